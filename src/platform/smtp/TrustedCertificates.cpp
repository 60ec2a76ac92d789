/*
 * Stores certificates the operator trusts in an INI file through QSettings, one group per server,
 * named by its trimmed, lower-cased host and 16-bit port. find() reads a group back and treats any
 * record without a 32-byte fingerprint as no pin. trust() first makes sure the file exists with
 * owner-only permissions, then writes the fingerprint text, subject and Base64 DER into the group
 * and flushes it. Any settings status other than NoError becomes a thrown Error.
 */
#include "platform/smtp/TrustedCertificates.h"

#include "platform/error/Error.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace kalm::smtp {

namespace {

const QString keyFingerprint = QStringLiteral("Odcisk");
const QString keySubject = QStringLiteral("Wlasciciel");
const QString keyCertificate = QStringLiteral("Certyfikat");

// One group for each server; the port belongs to it, since one host may run several servers.
QString group(const QString& host, int port)
{
    // Example: host " Mail.X " with port 65561 gives "mail.x:25", since 65561 & 0xFFFF is 25, so
    // letter case and stray spaces in the settings still find the same record.
    return host.trimmed().toLower() + u':' + QString::number(port & 0xFFFF);
}

constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

TrustedCertificates::TrustedCertificates(QString fileName) : fileName_(std::move(fileName)) {}

Certificate TrustedCertificates::find(const QString& host, int port) const
{
    // With no file name or no file yet, nothing is trusted, and the empty Certificate's sha256 is
    // empty.
    if (fileName_.isEmpty() || !QFile::exists(fileName_))
        return {};
    QSettings file(fileName_, QSettings::IniFormat);
    file.beginGroup(group(host, port));
    Certificate c;
    c.der = QByteArray::fromBase64(file.value(keyCertificate).toString().toLatin1());
    c.subject = file.value(keySubject).toString();
    // The fingerprint is stored as colon-separated hex text (fingerprintText), so the colons are
    // stripped first and 64 hex digits decode to the 32 bytes checked below.
    c.sha256 = QByteArray::fromHex(file.value(keyFingerprint).toString().remove(u':').toLatin1());
    // A record without a whole fingerprint pins nothing.
    if (c.sha256.size() != 32)
        return {};
    return c;
}

void TrustedCertificates::trust(const QString& host, int port, const Certificate& certificate)
{
    const auto failed = [this](const QString& reason) {
        return Error(QStringLiteral("Nie można zapisać pliku %1: %2")
                         .arg(QDir::toNativeSeparators(fileName_), reason));
    };
    if (fileName_.isEmpty() || certificate.sha256.size() != 32)
        throw failed(QStringLiteral("brak certyfikatu do zapisania"));
    // Made for the owner alone before anything is written; the settings writer keeps the mode
    // of the file it replaces.
    if (!QFile::exists(fileName_)) {
        QFile created(fileName_);
        // NewOnly fails if the file appeared in the meantime, so an existing file is never
        // truncated here.
        if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly))
            throw failed(created.errorString());
    }
    // This also runs on a file that already existed, so one made earlier with wider rights is
    // narrowed before anything is written.
    if (!QFile::setPermissions(fileName_, ownerOnly))
        throw failed(QStringLiteral("nie można ustawić uprawnień"));
    QSettings file(fileName_, QSettings::IniFormat);
    file.beginGroup(group(host, port));
    // setValue replaces each key in this server's group, so trusting again overwrites the
    // certificate kept before for the same host and port.
    file.setValue(keyFingerprint, fingerprintText(certificate.sha256));
    file.setValue(keySubject, certificate.subject);
    file.setValue(keyCertificate, QString::fromLatin1(certificate.der.toBase64()));
    file.endGroup();
    // sync() writes now, so status() reports this write.
    file.sync();
    if (file.status() != QSettings::NoError)
        throw failed(file.status() == QSettings::AccessError ? QStringLiteral("brak dostępu")
                                                             : QStringLiteral("błędny format pliku"));
}

} // namespace kalm::smtp
