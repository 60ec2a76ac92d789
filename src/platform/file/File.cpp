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

void writeAtomically(const QString& fileName, QByteArrayView bytes)
{
    const auto fail = [&fileName](const QString& reason) {
        throw Error(
            QStringLiteral("Nie można zapisać pliku %1: %2").arg(QDir::toNativeSeparators(fileName), reason));
    };

    // Without this check root would write through a read-only file or folder.
    const QFileInfo file(fileName);
    const QFileInfo folder(file.absolutePath());
    if (folder.isDir() && !anyoneMayWrite(folder))
        fail(QStringLiteral("folder jest tylko do odczytu"));
    if (file.isFile() && !anyoneMayWrite(file))
        fail(QStringLiteral("plik jest tylko do odczytu"));

    QSaveFile out(fileName);
    out.setDirectWriteFallback(false); // never write into the old file itself
    if (!out.open(QIODevice::WriteOnly))
        fail(out.errorString());
    // A short write (disk full, file size limit) sets no error of its own, and committing
    // would put the cut file in place of the old one.
    if (out.write(bytes.data(), bytes.size()) != bytes.size()) {
        const QString reason = out.error() != QFileDevice::NoError
                                   ? out.errorString()
                                   : QStringLiteral("nie udało się zapisać całej treści");
        fail(reason); // the temporary file goes with `out`
    }
    if (!out.commit())
        fail(out.errorString());
}

} // namespace kalm::file
