/*
 * Mounts a private tmpfs of a chosen size on a folder and can fill it to the last byte. The
 * constructor either mounts and sets `zamontowany_` or leaves a reason in `powod_`; `zapelnij`
 * then works only on a mounted disk and reports free space through `wolneMiejsce`, and the
 * destructor detaches the mount. Off Linux nothing is mounted and the space queries return -1.
 */
#include "MalyDysk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace kalm::test {

MalyDysk::MalyDysk(const QString& folder, qint64 bajty) : folder_(QDir::cleanPath(folder))
{
#ifdef Q_OS_LINUX
    if (!QDir().mkpath(folder_)) {
        powod_ = QStringLiteral("nie można utworzyć folderu %1").arg(folder_);
        return;
    }
    const QByteArray opcje = "size=" + QByteArray::number(bajty) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                opcje.constData()) != 0) {
        // errno is saved at once, because building the message below may make calls that change
        // it.
        const int blad = errno;
        powod_ = QStringLiteral("montowanie tmpfs na %1 odmówione: %2%3")
                     .arg(folder_, QString::fromLocal8Bit(std::strerror(blad)),
                          wolnoMontowac() ? QString() : QStringLiteral(" (potrzebny root)"));
        return;
    }
    zamontowany_ = true;
#else
    Q_UNUSED(bajty);
    powod_ = QStringLiteral("tmpfs jest tylko w Linuksie");
#endif
}

bool MalyDysk::wolnoMontowac()
{
#ifdef Q_OS_LINUX
    // The effective capabilities, a hexadecimal mask; CAP_SYS_ADMIN is bit 21.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& linia : status.readAll().split('\n')) {
        if (linia.startsWith("CapEff:")) {
            bool ok = false;
            const qulonglong maska = linia.mid(7).trimmed().toULongLong(&ok, 16);
            // Bit 21 is tested after shifting: a mask of 0x200000 gives 1, so mounting is allowed.
            return ok && (maska >> 21 & 1) != 0;
        }
    }
#endif
    return false;
}

MalyDysk::~MalyDysk()
{
#ifdef Q_OS_LINUX
    // Detached even while something still holds a file there.
    if (zamontowany_)
        ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
#endif
}

qint64 MalyDysk::zapelnij(qint64 wolne)
{
#ifdef Q_OS_LINUX
    if (!zamontowany_)
        return -1;
    const QByteArray nazwa = QFile::encodeName(folder_ + QStringLiteral("/.wypelnienie"));
    const int fd = ::open(nazwa.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return -1;
    // Starts with 64 KiB pieces and halves down to 1 byte, so the last bytes still fit.
    const QByteArray kawalek(64 * 1024, 'w');
    // Pieces ever smaller, down to one byte, until the file system takes nothing more.
    for (qsizetype rozmiar = kawalek.size(); rozmiar > 0; rozmiar /= 2) {
        // A short or failed write ends the loop at this size, and the next, smaller size is tried.
        while (::write(fd, kawalek.constData(), std::size_t(rozmiar)) == rozmiar) {
        }
    }
    struct stat st = {};
    // The file is shortened by `wolne` bytes, or emptied if it is smaller. For example, a
    // 300000-byte file with `wolne` 4096 becomes 295904 bytes.
    const bool zwolnione = wolne <= 0 || (::fstat(fd, &st) == 0 &&
                                          ::ftruncate(fd, st.st_size > wolne ? st.st_size - wolne : 0) == 0);
    ::close(fd);
    return zwolnione ? wolneMiejsce() : -1;
#else
    Q_UNUSED(wolne);
    return -1;
#endif
}

qint64 MalyDysk::wolneMiejsce() const
{
#ifdef Q_OS_LINUX
    struct statvfs s = {};
    if (::statvfs(QFile::encodeName(folder_).constData(), &s) != 0)
        return -1;
    // Counts only the blocks open to unprivileged users, in fragment-size units.
    return qint64(s.f_bavail) * qint64(s.f_frsize);
#else
    return -1;
#endif
}

} // namespace kalm::test
