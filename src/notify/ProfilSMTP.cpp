/*
 * Stores an SMTP profile as "key=value" lines in ANSI text and reads it back. Writing leaves out
 * empty values, turns line breaks inside a value into spaces and encodes the password. Reading
 * decodes the bytes, splits them into lines and looks each key up without regard to letter case,
 * taking the first match. Port and SSL method are normalised on the way in, with fallbacks for
 * missing or bad values.
 */
#include "notify/ProfilSMTP.h"

#include "core/Ustawienia.h"
#include "platform/codepage/CodePage.h"
#include "platform/file/File.h"

#include <QFileInfo>
#include <QList>
#include <QStringView>

namespace kalm {

namespace {

const QString kluczHost = QStringLiteral("host");
const QString kluczPort = QStringLiteral("port");
const QString kluczSslTls = QStringLiteral("ssltls");
const QString kluczSslMethod = QStringLiteral("sslmethod");
const QString kluczUser = QStringLiteral("user");
const QString kluczPass = QStringLiteral("pass");
const QString kluczEMail = QStringLiteral("email");

constexpr int domyslnyPort = 25;

// Accepts CR, LF or CRLF as the end of a line; "a\r\nb\n" gives "a","b", while "a\n\nb" gives
// "a","","b". A final line break adds no empty line.
QList<QStringView> linie(QStringView tekst)
{
    QList<QStringView> wynik;
    for (qsizetype poz = 0; poz < tekst.size();) {
        qsizetype koniec = poz;
        while (koniec < tekst.size() && tekst[koniec] != u'\r' && tekst[koniec] != u'\n')
            ++koniec;
        wynik.append(tekst.sliced(poz, koniec - poz));
        poz = koniec + 1;
        if (koniec < tekst.size() && tekst[koniec] == u'\r' && poz < tekst.size() && tekst[poz] == u'\n')
            ++poz;
    }
    return wynik;
}

// The value of the first line whose key is `klucz`, in any letter case; empty when none.
QString wartosc(const QList<QStringView>& linie, const QString& klucz)
{
    for (const QStringView linia : linie) {
        // Only the first "=" splits, so a value may itself contain "="; a line without one is
        // skipped.
        const qsizetype rowna = linia.indexOf(u'=');
        if (rowna >= 0 && linia.first(rowna).compare(klucz, Qt::CaseInsensitive) == 0)
            return linia.sliced(rowna + 1).toString();
    }
    return QString();
}

// Falls back to the default for text that is not a decimal int, the empty text of a missing key
// included.
int liczba(const QString& tekst, int domyslna)
{
    bool ok = false;
    const int n = tekst.toInt(&ok, 10);
    return ok ? n : domyslna;
}

} // namespace

QByteArray ZapiszProfilSMTP(const ProfilSMTP& profil)
{
    // The order of these entries is the order of the lines in the file.
    const QString wpisy[][2] = {
        {kluczHost, profil.Host},
        {kluczPort, profil.Port},
        {kluczSslTls, profil.SslTls ? QStringLiteral("1") : QStringLiteral("0")},
        {kluczSslMethod, QString::number(profil.SslMethod)},
        {kluczUser, profil.User},
        {kluczPass, KodujHasloSmtp(profil.Pass)},
        {kluczEMail, profil.EMail},
    };
    QString tekst;
    for (const auto& [klucz, wartosc] : wpisy) {
        // An empty value writes no line; on reading, its absence gives an empty field again,
        // except for Port, which becomes "25".
        if (wartosc.isEmpty())
            continue;
        QString jednaLinia = wartosc; // a line break would end the entry
        jednaLinia.replace(u'\r', u' ').replace(u'\n', u' ');
        tekst += klucz + u'=' + jednaLinia + QStringLiteral("\r\n");
    }
    return codepage::toAnsi(tekst);
}

ProfilSMTP CzytajProfilSMTP(QByteArrayView bajty)
{
    const QString tekst = codepage::decodeText(bajty);
    const QList<QStringView> l = linie(tekst);
    ProfilSMTP profil;
    profil.Host = wartosc(l, kluczHost);
    // Port goes through int, so "0587" is read as "587" and "abc" as "25".
    profil.Port = QString::number(liczba(wartosc(l, kluczPort), domyslnyPort));
    // Only the exact text "1" turns TLS on.
    profil.SslTls = wartosc(l, kluczSslTls) == u"1";
    profil.SslMethod = liczba(wartosc(l, kluczSslMethod), 0);
    // A missing key gives 0, but a number outside 0..3 gives -1.
    if (profil.SslMethod < 0 || profil.SslMethod > 3)
        profil.SslMethod = -1;
    profil.User = wartosc(l, kluczUser);
    profil.Pass = DekodujHasloSmtp(wartosc(l, kluczPass));
    profil.EMail = wartosc(l, kluczEMail);
    return profil;
}

ProfilSMTP WczytajPlikSMTP(const QString& plik)
{
    return CzytajProfilSMTP(file::readAll(plik));
}

void ZapiszPlikSMTP(const QString& plik, const ProfilSMTP& profil)
{
    // The profile holds the password: a new file is for its owner alone.
    file::writeAtomically(plik, ZapiszProfilSMTP(profil), file::NewFile::OwnerOnly);
}

QString NazwaPlikuSMTP(const QString& nazwa)
{
    // "konto." becomes "konto.smtp" rather than "konto..smtp"; "konto" becomes "konto.smtp";
    // "konto.txt" is kept unchanged.
    if (nazwa.endsWith(u'.'))
        return nazwa + QStringLiteral("smtp");
    return QFileInfo(nazwa).suffix().isEmpty() ? nazwa + QStringLiteral(".smtp") : nazwa;
}

} // namespace kalm
