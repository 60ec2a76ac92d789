#pragma once

#include "platform/rud3/Rud3Api.h"

#include <QLibrary>
#include <QString>
#include <QStringList>

namespace kalm::rud3 {

// The reader library's functions, resolved at run time.
struct Functions {
    Rud3GetDeviceCountFn getDeviceCount;
    Rud3GetSerialNumberFn getSerialNumber;
    Rud3OpenFn open;
    Rud3WriteFn write;
    Rud3ReadFn read;
    Rud3CloseFn close;
};

// Loads the reader library on first use. When it cannot be loaded (missing, not a library, or
// lacking one of the six functions), every function answers DeviceNotFound, so the user is told
// through the usual reader message instead of the program failing to start.
class Library
{
public:
    // An empty `fileName` means the places of defaultFileNames(), looked up at the first use.
    explicit Library(const QString& fileName = QString());
    // The first of `places` that has the library (a name without a folder: through the system's
    // library path).
    explicit Library(const QStringList& places);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Where the library is looked for, in this order: $KALM_RUD3_LIBRARY alone when set; else
    // the maker's library beside the program, in the package's library folder (lib/kalm beside
    // the program's bin/), and by its name alone through the system's library path. The first
    // place that has it is used.
    static QStringList defaultFileNames();

    const Functions& functions();
    // Whether the library was loaded (after functions() has been called once).
    bool isLoaded() const { return loaded_; }
    // Why it was not.
    QString errorString() const { return error_; }

private:
    void load();
    bool loadFile(const QString& fileName);

    QStringList places_;
    QLibrary library_;
    Functions functions_;
    bool tried_ = false;
    bool loaded_ = false;
    QString error_;
};

} // namespace kalm::rud3
