#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kalm::codepage {

// Windows-1250, the 8-bit code page of the desks' settings files and password digests.
// A character the code page lacks becomes "?".
QByteArray toAnsi(const QString& text);
QString fromAnsi(QByteArrayView bytes);

// How the text files the desk reads (settings, profiles, imported lists) are encoded.
enum class Encoding { Windows1250, Utf8, Utf16LE, Utf16BE };

// A byte-order mark names the encoding (UTF-8, UTF-16 LE or BE). Without one, bytes that are
// valid UTF-8 and hold a byte above 127 are UTF-8: files saved by today's editors are read
// right, and a Windows-1250 file of Polish text is almost never valid UTF-8. Anything else,
// plain ASCII included, is Windows-1250.
Encoding detectEncoding(QByteArrayView bytes);
// The bytes of a text file as text, in the encoding detectEncoding() finds, without the mark.
// Never fails: a broken UTF-16 sequence becomes U+FFFD.
QString decodeText(QByteArrayView bytes);

// The text without the blanks and control characters (codes up to 32) at both ends, as the
// desk trims what comes from files, devices and names alike.
QString trimControl(QStringView text);

// The text without any control character (C0, DEL, C1), wherever it stands: a scanner that
// sends ESC or a prefix byte in the middle of a code must not store it in the code.
QString removeControl(QStringView text);
// Where the first control character (C0, DEL, C1) stands in the text, or -1.
qsizetype indexOfControl(QStringView text);
// Where the first invisible bidirectional formatting character (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069) stands in the text, or -1. Such a character shows a
// name or an address reversed, unlike what is stored.
qsizetype indexOfBidiControl(QStringView text);

} // namespace kalm::codepage
