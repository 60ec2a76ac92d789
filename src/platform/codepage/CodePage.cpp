#include "platform/codepage/CodePage.h"

#include <QStringDecoder>
#include <array>

namespace kalm::codepage {

namespace {

// Unicode of the bytes 0x80..0xFF. The five bytes Windows leaves unassigned (0x81, 0x83,
// 0x88, 0x90, 0x98) map to the C1 controls of the same number, as Windows itself does, so
// that every byte survives a trip through Unicode and back. A fixed table rather than ICU:
// ICU turns an unmappable character into SUB (0x1A), we need "?".
constexpr std::array<char16_t, 128> upperHalf = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, // 0x98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, // 0xA0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, // 0xA8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, // 0xB8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, // 0xC0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, // 0xC8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, // 0xD0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, // 0xD8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, // 0xE0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, // 0xE8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, // 0xF0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9, // 0xF8
};

constexpr char replacement = '?';

char toByte(char16_t unit)
{
    if (unit < 0x80)
        return static_cast<char>(unit);
    for (std::size_t i = 0; i < upperHalf.size(); ++i) {
        if (upperHalf[i] == unit)
            return static_cast<char>(0x80 + i);
    }
    return replacement;
}

} // namespace

QByteArray toAnsi(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSurrogate()) {
            // A character outside the basic plane is one character: one "?", not two.
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            bytes.append(replacement);
            continue;
        }
        bytes.append(toByte(c.unicode()));
    }
    return bytes;
}

QString fromAnsi(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        text.append(u < 0x80 ? QChar(char16_t(u)) : QChar(upperHalf[u - 0x80]));
    }
    return text;
}

namespace {

constexpr QByteArrayView utf8Mark("\xEF\xBB\xBF");
constexpr QByteArrayView utf16LEMark("\xFF\xFE");
constexpr QByteArrayView utf16BEMark("\xFE\xFF");

bool allAscii(QByteArrayView bytes)
{
    for (const char b : bytes) {
        if (static_cast<unsigned char>(b) >= 0x80)
            return false;
    }
    return true;
}

QString decodeUtf16(QByteArrayView bytes, QStringConverter::Encoding encoding)
{
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    // Half a unit at the end is a broken character of its own: Qt's decoder drops it when it is
    // all there is after the mark.
    QString text = decoder.decode(bytes.first(bytes.size() - bytes.size() % 2));
    if (bytes.size() % 2 != 0)
        text.append(QChar::ReplacementCharacter);
    // Qt copies unpaired surrogates through; broken UTF-8 becomes U+FFFD, so does broken UTF-16,
    // or the text would reach regular expressions and the database as invalid UTF-16.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace

Encoding detectEncoding(QByteArrayView bytes)
{
    if (bytes.startsWith(utf8Mark))
        return Encoding::Utf8;
    if (bytes.startsWith(utf16LEMark))
        return Encoding::Utf16LE;
    if (bytes.startsWith(utf16BEMark))
        return Encoding::Utf16BE;
    return !allAscii(bytes) && bytes.isValidUtf8() ? Encoding::Utf8 : Encoding::Windows1250;
}

QString decodeText(QByteArrayView bytes)
{
    switch (detectEncoding(bytes)) {
    case Encoding::Utf8:
        return QString::fromUtf8(bytes.startsWith(utf8Mark) ? bytes.sliced(utf8Mark.size()) : bytes);
    case Encoding::Utf16LE:
        return decodeUtf16(bytes.sliced(utf16LEMark.size()), QStringConverter::Utf16LE);
    case Encoding::Utf16BE:
        return decodeUtf16(bytes.sliced(utf16BEMark.size()), QStringConverter::Utf16BE);
    case Encoding::Windows1250:
        break;
    }
    return fromAnsi(bytes);
}

QString trimControl(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.sliced(begin, end - begin).toString();
}

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool isBidiControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString removeControl(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (!isControl(c.unicode()))
            result.append(c);
    }
    return result;
}

qsizetype indexOfControl(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isControl(text.at(i).unicode()))
            return i;
    }
    return -1;
}

qsizetype indexOfBidiControl(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isBidiControl(text.at(i).unicode()))
            return i;
    }
    return -1;
}

} // namespace kalm::codepage
