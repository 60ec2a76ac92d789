/*
 * Helpers for the settings: encoding the passwords kept in the ini file, reading and writing texts
 * of several lines kept as numbered keys of a section, and finding the settings and program
 * folders. Database passwords are stored as Base64 of each UTF-16 unit, low byte first, and SMTP
 * passwords as Base64 of Latin-1 bytes. A folder set by UstawFolderUstawien overrides the platform
 * default, so it must be set before ZnajdzFolderUstawien is asked.
 */
#include "core/Ustawienia.h"

#include "platform/codepage/CodePage.h"
#include "platform/file/File.h"
#include "platform/ini/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

namespace kalm {

namespace {

// Strict: a value with anything but the Base64 alphabet and its fill is not a password.
bool decodeBase64(const QString& text, QByteArray& bytes)
{
    // AbortOnBase64DecodingErrors makes any stray character fail the whole decode instead of
    // giving partial bytes; characters outside Latin-1 become '?' in toLatin1 and fail too.
    const auto result =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    bytes = *result;
    return true;
}

QString withTrailingSeparator(const QString& folder)
{
    // cleanPath drops a trailing or doubled separator, so exactly one separator is appended.
    const QString f = QDir::toNativeSeparators(QDir::cleanPath(folder));
    return f.endsWith(QDir::separator()) ? f : f + QDir::separator();
}

} // namespace

QString KodujHasloBazy(const QString& haslo)
{
    QByteArray bytes;
    bytes.reserve(haslo.size() * 2);
    for (const QChar c : haslo) {
        // Example: 'Ł' (U+0141) is stored as the bytes 0x41 and then 0x01.
        bytes.append(static_cast<char>(c.unicode() & 0xff));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return QString::fromLatin1(bytes.toBase64());
}

QString DekodujHasloBazy(const QString& zapis)
{
    QByteArray bytes;
    // An odd byte count cannot hold whole UTF-16 units, so it reads as no password, the same as
    // bad Base64.
    if (!decodeBase64(zapis, bytes) || bytes.size() % 2 != 0)
        return QString();
    QString haslo;
    haslo.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        const auto low = static_cast<unsigned char>(bytes[i]);
        const auto high = static_cast<unsigned char>(bytes[i + 1]);
        haslo.append(QChar(static_cast<char16_t>(low | high << 8)));
    }
    return haslo;
}

QString KodujHasloSmtp(const QString& haslo)
{
    QByteArray bytes;
    bytes.reserve(haslo.size());
    for (const QChar c : haslo)
        bytes.append(c.unicode() < 256 ? static_cast<char>(c.unicode()) : '?');
    return QString::fromLatin1(bytes.toBase64());
}

QString DekodujHasloSmtp(const QString& zapis)
{
    QByteArray bytes;
    if (!decodeBase64(zapis, bytes))
        return QString();
    return QString::fromLatin1(bytes);
}

QString CzytajTresc(const IniFile& ini, const QString& section, const QString& domyslna)
{
    const QStringList lines = ini.sectionValues(section);
    // An absent section, or one with no keys, gives the default instead of an empty text.
    if (lines.isEmpty())
        return domyslna;
    QString tresc;
    for (const QString& line : lines)
        tresc += u'\n' + line;
    return kalm::codepage::trimControl(tresc);
}

void ZapiszTresc(IniFile& ini, const QString& section, const QString& tresc)
{
    // Old keys go first, so a shorter text leaves no lines behind from a longer one.
    ini.eraseSectionKeys(section);
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = tresc.split(lineEnd);
    // A line end closes its line: a text ending in one has no empty line after it. An empty
    // text is one empty line, so that the section keeps a key and reads back empty.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i)
        ini.writeString(section, u'L' + QString::number(i), lines.at(i));
}

namespace {
QString& folderZWierszaPolecen()
{
    static QString folder;
    return folder;
}
} // namespace

void UstawFolderUstawien(const QString& folder)
{
    // An empty folder clears the override, so the platform default is used again.
    folderZWierszaPolecen() =
        folder.isEmpty() ? QString() : withTrailingSeparator(QDir(folder).absolutePath());
}

QString ZnajdzFolderUstawien()
{
    if (!folderZWierszaPolecen().isEmpty())
        return folderZWierszaPolecen();
#ifdef Q_OS_WIN
    QString common = qEnvironmentVariable("ProgramData");
    if (common.isEmpty())
        common = qEnvironmentVariable("ALLUSERSPROFILE");
    return withTrailingSeparator(common + QStringLiteral("/Davrik/KALM"));
#else
    // An unset or relative XDG_CONFIG_HOME is ignored, as the XDG rules ask.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return withTrailingSeparator(config + QStringLiteral("/Davrik/KALM"));
#endif
}

QString ZnajdzFolderProgramu()
{
    return withTrailingSeparator(QCoreApplication::applicationDirPath());
}

void UtworzFolder(const QString& folder)
{
    file::makeOwnerOnlyPath(folder);
}

} // namespace kalm
