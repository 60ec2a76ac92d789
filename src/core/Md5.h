#pragma once

#include <QByteArray>
#include <QString>

// The MD5 digest (RFC 1321) of exactly the given bytes as 32 lowercase hexadecimal digits;
// the form in which operators' passwords are stored.
QString Md5Hex(const QByteArray& ansiText);

// The digest of a typed password over its Windows-1250 bytes, a character the code page
// lacks counting as "?".
QString Md5HexHasla(const QString& haslo);

// Whether a typed password matches a stored digest: both compared as 8-bit code-page bytes,
// letter case included. A missing digest (NULL or empty) matches nothing.
bool ZgodneHaslo(const QString& haslo, const QString& zapisanySkrot);
