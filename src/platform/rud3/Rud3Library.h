#pragma once

#include "platform/rud3/Rud3Api.h"

#include <QLibrary>
#include <QString>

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
    // An empty `fileName` means defaultFileName(), looked up at the first use.
    explicit Library(const QString& fileName = QString());
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // $KALM_RUD3_LIBRARY when set, else the maker's library in the program's folder.
    static QString defaultFileName();

    const Functions& functions();
    // Whether the library was loaded (after functions() has been called once).
    bool isLoaded() const { return loaded_; }
    // Why it was not.
    QString errorString() const { return error_; }

private:
    void load();

    QString fileName_;
    QLibrary library_;
    Functions functions_;
    bool tried_ = false;
    bool loaded_ = false;
    QString error_;
};

} // namespace kalm::rud3
