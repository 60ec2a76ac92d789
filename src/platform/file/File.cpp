#include "platform/file/File.h"

#include "platform/error/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kalm::file {

namespace {

bool anyoneMayWrite(const QFileInfo& info)
{
    // The mode bits only: WriteUser tells what the current user may do, and root may do anything.
    return info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther);
}

// Why a file operation failed, in the desk's language: Qt hands on the C library's English
// texts. `savedErrno` is errno taken right after the failing call (0 when unknown).
QString reasonOf(int savedErrno, const QFileDevice& device)
{
    switch (savedErrno) {
    case ENOSPC:
        return QStringLiteral("brak miejsca na dysku");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("przekroczono przydział miejsca na dysku");
#endif
    case EFBIG:
        return QStringLiteral("plik przekroczyłby największy dozwolony rozmiar");
    case EROFS:
        return QStringLiteral("system plików jest tylko do odczytu");
    case EACCES:
    case EPERM:
        return QStringLiteral("brak uprawnień");
    case EIO:
        return QStringLiteral("błąd wejścia-wyjścia urządzenia");
    case ENOENT:
        return QStringLiteral("nie ma takiego folderu");
    default:
        break;
    }
    // Qt marks a write refused for want of space so, whatever errno became since.
    if (device.error() == QFileDevice::ResourceError)
        return QStringLiteral("brak miejsca na dysku");
    // A write cut short may leave only Qt's "Unknown error".
    const QString text = device.errorString();
    return device.error() == QFileDevice::NoError || text.isEmpty() || text == QLatin1String("Unknown error")
               ? QStringLiteral("nie udało się zapisać całej treści")
               : text;
}

// Hands what a writer such as the PDF writer writes on to the temporary file, and keeps the
// errno of the first failure for commit(): the writer itself does not look at its device.
class Sink : public QIODevice
{
public:
    explicit Sink(QSaveFile& out) : out_(out) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

    bool failed = false;
    int failedErrno = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        if (failed)
            return -1;
        errno = 0;
        if (out_.write(data, len) != len || out_.error() != QFileDevice::NoError) {
            failed = true;
            failedErrno = errno;
            return -1;
        }
        return len;
    }

private:
    QSaveFile& out_;
};

} // namespace

QByteArray readAll(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Nie można odczytać pliku %1: %2")
                        .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Nie można odczytać pliku %1: %2")
                        .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    return bytes;
}

struct AtomicWriter::Data {
    explicit Data(const QString& name) : out(name) {}
    QSaveFile out;
    std::unique_ptr<Sink> sink;
};

AtomicWriter::AtomicWriter(const QString& fileName, NewFile mode) : fileName_(fileName)
{
    // Without this check root would write through a read-only file or folder.
    const QFileInfo file(fileName);
    const QFileInfo folder(file.absolutePath());
    if (folder.isDir() && !anyoneMayWrite(folder))
        fail(QStringLiteral("folder jest tylko do odczytu"));
    if (file.isDir())
        fail(QStringLiteral("w miejscu pliku jest folder"));
    if (file.isFile() && !anyoneMayWrite(file))
        fail(QStringLiteral("plik jest tylko do odczytu"));
    const bool existed = file.exists();

    d = std::make_unique<Data>(fileName);
    d->out.setDirectWriteFallback(false); // never write into the old file itself
    errno = 0;
    if (!d->out.open(QIODevice::WriteOnly))
        fail(reasonOf(errno, d->out));
#ifdef Q_OS_UNIX
    // The temporary file is still empty: nobody else can have read anything from it yet.
    if (!existed && mode == NewFile::OwnerOnly) {
        errno = 0;
        if (!d->out.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
            abandon(errno);
    }
#else
    Q_UNUSED(existed);
    Q_UNUSED(mode);
#endif
}

AtomicWriter::~AtomicWriter() = default; // an uncommitted QSaveFile removes its temporary file

void AtomicWriter::fail(const QString& reason) const
{
    throw Error(
        QStringLiteral("Nie można zapisać pliku %1: %2").arg(QDir::toNativeSeparators(fileName_), reason));
}

void AtomicWriter::abandon(int savedErrno)
{
    const QString reason = reasonOf(savedErrno, d->out);
    d->out.cancelWriting();
    fail(reason);
}

void AtomicWriter::write(QByteArrayView bytes)
{
    // A short write (disk full, file size limit) may set no error of its own, and committing
    // would put the cut file in place of the old one.
    errno = 0;
    if (d->out.write(bytes.data(), bytes.size()) != bytes.size() || d->out.error() != QFileDevice::NoError)
        abandon(errno);
}

QIODevice* AtomicWriter::device()
{
    if (!d->sink)
        d->sink = std::make_unique<Sink>(d->out);
    return d->sink.get();
}

void AtomicWriter::commit()
{
    // QSaveFile::commit() writes out what its buffer still holds and then renames the file
    // into place even when that last write failed: on a full disk the old file would be
    // replaced by an empty or cut one. So the buffer goes out here, checked, before commit().
    if (d->sink && d->sink->failed)
        abandon(d->sink->failedErrno);
    errno = 0;
    if (d->out.error() != QFileDevice::NoError || !d->out.flush())
        abandon(errno);
#ifdef Q_OS_UNIX
    // Some file systems report a failed write only when the data reaches the disk (a network
    // file system, a quota kept by a server); commit() syncs too but does not look at the result.
    errno = 0;
    if (::fsync(d->out.handle()) != 0)
        abandon(errno);
#endif
    errno = 0;
    if (!d->out.commit())
        fail(reasonOf(errno, d->out));
}

void writeAtomically(const QString& fileName, QByteArrayView bytes, NewFile mode)
{
    AtomicWriter out(fileName, mode);
    out.write(bytes);
    out.commit();
}

bool makeOwnerOnlyPath(const QString& folder)
{
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    QStringList missing;
    for (QString p = path; !QFileInfo::exists(p);) {
        missing.prepend(p);
        const QString parent = QFileInfo(p).absolutePath();
        if (parent == p)
            break;
        p = parent;
    }
    // Another process may make one of them meanwhile; only the end result counts.
    for (const QString& p : std::as_const(missing)) {
#ifdef Q_OS_UNIX
        QDir().mkdir(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#else
        QDir().mkdir(p); // Qt would turn the mode into an ACL shutting out the machine's other users
#endif
    }
    return QFileInfo(path).isDir();
}

} // namespace kalm::file
