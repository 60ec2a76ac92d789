#pragma once

#include <QString>
#include <QTest>
#include <QtGlobal>

namespace kalm::test {

// A small file system of its own (tmpfs) mounted on a folder for the length of a test and
// filled up, so that writes there fail for want of space exactly as on a full disk: the data
// goes to Qt's buffer and the write to the file system fails later. (A file-size limit is no
// stand-in: it fails the write call itself.) Mounting needs the right to mount (root, as the
// tests run in CI); where it is refused `zamontowany()` is false and `powod()` says why, and
// the test skips, or fails when the run had the right and the mount was still refused:
//     MalyDysk dysk(folder);
//     KALM_WYMAGAJ_DYSKU(dysk);
class MalyDysk
{
public:
    // Mounts a fresh tmpfs of `bajty` bytes on `folder`, creating the folder when missing.
    // What the folder held is hidden until the unmount.
    explicit MalyDysk(const QString& folder, qint64 bajty = 256 * 1024);
    // Unmounts; whatever was written there is gone.
    ~MalyDysk();
    MalyDysk(const MalyDysk&) = delete;
    MalyDysk& operator=(const MalyDysk&) = delete;

    bool zamontowany() const { return zamontowany_; }
    QString powod() const { return powod_; }
    // Whether this process may mount file systems (CAP_SYS_ADMIN in effect): then a refused
    // mount is a fault of the run, not a lack of rights.
    static bool wolnoMontowac();

    // Fills the disk with a file of its own until not one byte more fits, then frees `wolne`
    // bytes of it again (the file system counts whole pages). Returns the bytes left free.
    qint64 zapelnij(qint64 wolne = 0);
    // Bytes free on the disk now.
    qint64 wolneMiejsce() const;

private:
    QString folder_;
    bool zamontowany_ = false;
    QString powod_;
};

} // namespace kalm::test

// Stops a case whose small disk is not mounted: skipped without the right to mount, failed with it.
#define KALM_WYMAGAJ_DYSKU(dysk)                                                                             \
    do {                                                                                                     \
        if (!(dysk).zamontowany()) {                                                                         \
            if (kalm::test::MalyDysk::wolnoMontowac())                                                       \
                QFAIL(qPrintable(QStringLiteral("the run may mount, yet: ") + (dysk).powod()));              \
            QSKIP(qPrintable((dysk).powod()));                                                               \
        }                                                                                                    \
    } while (false)
