#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

class QIODevice;

namespace kalm::file {

// The whole content of a file. Throws kalm::Error "Nie można odczytać pliku NAME: reason"
// when it cannot be read.
QByteArray readAll(const QString& fileName);

// Who may read a file that a write creates. An existing file always keeps its own permissions.
enum class NewFile {
    Shared,    // as the process's umask allows (exports meant to be passed on)
    OwnerOnly, // read and write for the owner alone, rw------- (files that hold passwords); on
               // Windows as Shared, the folder's rights decide
};

// Replaces the content of a file (creating it) with `bytes`, so that the file holds either
// its old content or the whole new one, never a part: the bytes go to a temporary file in
// the same folder, every write, the flush to the disk and the final rename are checked, and
// the temporary file takes the old file's place only when all went well. On any failure the
// old file stays as it was, no temporary file is left, and kalm::Error "Nie można zapisać
// pliku NAME: reason" is thrown, the reason in Polish where it is a known one (a full disk,
// a quota, a read-only file system). A file or folder that nobody may write counts as
// read-only, for root too, as the read-only attribute does on Windows.
void writeAtomically(const QString& fileName, QByteArrayView bytes, NewFile mode = NewFile::Shared);

// The same written piece by piece, for content too large to hold at once: the pieces go to a
// temporary file, commit() puts it in the file's place. Every write and the commit are
// checked and throw the same kalm::Error; a writer dropped without commit() (a failure, a
// cancelled export) removes its temporary file and leaves the old file as it was.
class AtomicWriter
{
public:
    // Throws when the temporary file cannot be made (a missing or read-only folder).
    explicit AtomicWriter(const QString& fileName, NewFile mode = NewFile::Shared);
    ~AtomicWriter();
    AtomicWriter(const AtomicWriter&) = delete;
    AtomicWriter& operator=(const AtomicWriter&) = delete;

    void write(QByteArrayView bytes);
    // The temporary file, for writers that take a device (a PDF writer); whatever fails on it
    // is found by commit().
    QIODevice* device();
    void commit();

private:
    [[noreturn]] void fail(const QString& reason) const;
    // Drops the temporary file and throws with the reason of the device's last failure.
    [[noreturn]] void abandon(int savedErrno);

    QString fileName_;
    struct Data;
    std::unique_ptr<Data> d;
};

// Creates the folder and every missing parent, each new one for its owner alone (rwx------);
// folders that exist are left as they are. False when the folder is not there afterwards. On
// Windows the new folders get the usual rights: the settings folder there is the machine's
// common one, shared by all its users.
bool makeOwnerOnlyPath(const QString& folder);

} // namespace kalm::file
