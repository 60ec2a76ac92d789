#include "platform/file/File.h"

#include "platform/error/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kalm::file {

namespace {

bool anyoneMayWrite(const QFileInfo& info)
{
    // The mode bits only: WriteUser tells what the current user may do, and root may do anything.
    return info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther);
}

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
};

AtomicWriter::AtomicWriter(const QString& fileName) : fileName_(fileName)
{
    // Without this check root would write through a read-only file or folder.
    const QFileInfo file(fileName);
    const QFileInfo folder(file.absolutePath());
    if (folder.isDir() && !anyoneMayWrite(folder))
        fail(QStringLiteral("folder jest tylko do odczytu"));
    if (file.isFile() && !anyoneMayWrite(file))
        fail(QStringLiteral("plik jest tylko do odczytu"));

    d = std::make_unique<Data>(fileName);
    d->out.setDirectWriteFallback(false); // never write into the old file itself
    if (!d->out.open(QIODevice::WriteOnly))
        fail(d->out.errorString());
}

AtomicWriter::~AtomicWriter() = default; // an uncommitted QSaveFile removes its temporary file

void AtomicWriter::fail(const QString& reason) const
{
    throw Error(
        QStringLiteral("Nie można zapisać pliku %1: %2").arg(QDir::toNativeSeparators(fileName_), reason));
}

void AtomicWriter::write(QByteArrayView bytes)
{
    // A short write (disk full, file size limit) sets no error of its own, and committing
    // would put the cut file in place of the old one.
    if (d->out.write(bytes.data(), bytes.size()) != bytes.size()) {
        const QString reason = d->out.error() != QFileDevice::NoError
                                   ? d->out.errorString()
                                   : QStringLiteral("nie udało się zapisać całej treści");
        d->out.cancelWriting();
        fail(reason);
    }
}

void AtomicWriter::commit()
{
    if (!d->out.commit())
        fail(d->out.errorString());
}

void writeAtomically(const QString& fileName, QByteArrayView bytes)
{
    AtomicWriter out(fileName);
    out.write(bytes);
    out.commit();
}

} // namespace kalm::file
