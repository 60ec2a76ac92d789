#pragma once

#include <QByteArray>
#include <QString>

// The MD5 digest (RFC 1321) of exactly the given bytes as 32 lowercase hexadecimal digits;
// the form in which operators' passwords are stored.
QString Md5Hex(const QByteArray& ansiText);

// The digest of a typed password over its Windows-1250 bytes, a character the code page
// lacks counting as "?".
QString Md5HexHasla(const QString& haslo);
