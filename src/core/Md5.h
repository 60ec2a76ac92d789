#pragma once

#include <QByteArray>
#include <QString>

namespace kalm {

// The MD5 digest (RFC 1321) of exactly the given bytes as 32 lowercase hexadecimal digits;
// the form in which operators' passwords are stored.
QString Md5Hex(const QByteArray& ansiText);

// The digest of a typed password over the Windows-1250 bytes of its composed form (NFC, so
// "a" followed by a combining ogonek is "ą"), a character the code page lacks counting as "?".
QString Md5HexHasla(const QString& haslo);

// Why a new password cannot be stored, or an empty text when it can: every character must
// have its own byte in Windows-1250, or two different passwords would share one digest.
QString BladNowegoHasla(const QString& haslo);

// Whether a typed password matches a stored digest: both compared as 8-bit code-page bytes,
// letter case included. A missing digest (NULL or empty) matches nothing.
bool ZgodneHaslo(const QString& haslo, const QString& zapisanySkrot);

} // namespace kalm
