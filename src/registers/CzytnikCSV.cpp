#include "registers/CzytnikCSV.h"

#include "platform/codepage/CodePage.h"
#include "platform/error/Error.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace kalm {

namespace {

constexpr std::array<char16_t, 10> kandydaci = {u',', u';', u'#', u'\t', u'|', u'@', u'*', u'-', u'+', u'&'};
constexpr char16_t cudzyslow = u'"';
constexpr char16_t vt = 0x0b;

// Occurrences of `c` in the line; with `bezParzystych`, runs of an even length do not count.
qsizetype policz(QStringView linia, QChar c, bool bezParzystych)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < linia.size();) {
        if (linia[i] != c) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < linia.size() && linia[j] == c)
            ++j;
        if (!bezParzystych || (j - i) % 2 != 0)
            n += j - i;
        i = j;
    }
    return n;
}

QChar zgadnijSeparator(const QList<QStringView>& linie)
{
    if (linie.isEmpty())
        return {};
    if (linie.size() >= 2) {
        for (const bool bezParzystych : {true, false}) {
            QChar najlepszy;
            qsizetype ile = 0;
            for (const char16_t c : kandydaci) {
                const qsizetype a = policz(linie[0], c, bezParzystych);
                if (a > ile && a == policz(linie[1], c, bezParzystych)) {
                    najlepszy = c;
                    ile = a;
                }
            }
            if (!najlepszy.isNull())
                return najlepszy;
        }
    }
    QChar najlepszy;
    qsizetype ile = 0;
    for (const char16_t c : kandydaci) {
        qsizetype n = policz(linie[0], c, false);
        if (linie.size() >= 2)
            n = std::max(n, policz(linie[1], c, false));
        if (n > ile) {
            najlepszy = c;
            ile = n;
        }
    }
    return najlepszy;
}

// The text of code units: UTF-8 bytes or UTF-16 units.
QString naTekst(const char* p, qsizetype n)
{
    return QString::fromUtf8(p, n);
}
QString naTekst(const char16_t* p, qsizetype n)
{
    return QString(reinterpret_cast<const QChar*>(p), n);
}

// A field's text, a VT in it made a line break.
template <typename C> QString pole(const C* p, qsizetype n)
{
    QString tekst = naTekst(p, n);
    if (std::find(p, p + n, C(vt)) != p + n)
        tekst.replace(QChar(vt), u'\n');
    return tekst;
}

// The last field: its opening quote and a quote at its end go, doubled quotes become single.
template <typename C> QString ostatniePole(const C* p, qsizetype n, std::basic_string<C>& bufor)
{
    if (n == 0 || p[0] != C(cudzyslow))
        return pole(p, n);
    ++p;
    --n;
    if (n > 0 && p[n - 1] == C(cudzyslow))
        --n;
    bufor.clear();
    for (qsizetype i = 0; i < n; ++i) {
        bufor.push_back(p[i]);
        if (p[i] == C(cudzyslow) && i + 1 < n && p[i + 1] == C(cudzyslow))
            ++i;
    }
    return pole(bufor.data(), qsizetype(bufor.size()));
}

// PolaLiniiCSV() over code units: in UTF-8 every unit the rules look at (blank, quote, the
// separators, VT) is one byte that never occurs inside another character, so the bytes are
// split as they are and only the fields are decoded. `separator` 0: none. Returns false, the
// fields left incomplete, as soon as the line has more than `najwiecej` fields.
template <typename C>
bool polaLinii(const C* linia, qsizetype n, C separator, QStringList& pola, std::basic_string<C>& bufor,
               qsizetype najwiecej = std::numeric_limits<qsizetype>::max())
{
    if (n == 0)
        return true;
    const C* const koniec = linia + n;
    const C* r = linia;
    for (;;) {
        if (pola.size() == najwiecej)
            return false;
        while (r < koniec && *r == C(' '))
            ++r;
        const C* sep = separator ? std::find(r, koniec, separator) : koniec;
        if (sep == koniec) {
            pola.append(ostatniePole(r, koniec - r, bufor));
            return true;
        }
        if (*r != C(cudzyslow)) {
            pola.append(pole(r, sep - r));
            r = sep + 1;
            continue;
        }
        bufor.clear();
        const C* i = r + 1;
        for (;;) {
            if (i >= koniec) {
                pola.append(QString()); // never closed: empty, and the line is used up
                return true;
            }
            if (*i == C(cudzyslow)) {
                if (i + 1 < koniec && i[1] == C(cudzyslow)) {
                    bufor.push_back(C(cudzyslow));
                    i += 2;
                    continue;
                }
                break;
            }
            bufor.push_back(*i);
            ++i;
        }
        pola.append(pole(bufor.data(), qsizetype(bufor.size())));
        const C* nastepny = std::find(i + 1, koniec, separator);
        if (nastepny == koniec)
            return true;
        r = nastepny + 1;
    }
}

// The line that starts at `poz`: its length, and where the next one starts (CR LF, LF or a
// lone CR end a line; at the end of the text no line follows).
template <typename C> std::pair<qsizetype, qsizetype> linia(const C* tekst, qsizetype n, qsizetype poz)
{
    qsizetype koniec = poz;
    while (koniec < n && tekst[koniec] != C('\r') && tekst[koniec] != C('\n'))
        ++koniec;
    qsizetype nastepna = koniec + 1;
    if (koniec < n && tekst[koniec] == C('\r') && nastepna < n && tekst[nastepna] == C('\n'))
        ++nastepna;
    return {koniec - poz, nastepna};
}

QString liczba(qsizetype n)
{
    return QLocale(QLocale::Polish).toString(n);
}

// One pass over the text: each line is split into its fields as it is found, so nothing of
// the file is held twice, and a file past the limits stops there.
template <typename C>
std::optional<TabelaCSV> czytaj(const C* tekst, qsizetype n,
                                const std::function<bool(qsizetype zrobione, qsizetype wszystkie)>& postep)
{
    TabelaCSV tabela;
    {
        QStringList dwie;
        for (qsizetype poz = 0; poz < n && dwie.size() < 2;) {
            const auto [dlugosc, nastepna] = linia(tekst, n, poz);
            dwie.append(naTekst(tekst + poz, dlugosc));
            poz = nastepna;
        }
        QList<QStringView> widoki;
        for (const QString& l : std::as_const(dwie))
            widoki.append(l);
        tabela.Separator = zgadnijSeparator(widoki);
    }
    const C separator = C(tabela.Separator.unicode());
    std::basic_string<C> bufor;
    // Often enough for a progress bar and a cancel button, seldom enough to cost nothing.
    constexpr qsizetype co = 4096;
    for (qsizetype poz = 0; poz < n;) {
        const qsizetype numer = tabela.Wiersze.size();
        if (postep && numer % co == 0 && !postep(poz, n))
            return std::nullopt;
        if (numer == NajwiecejWierszyCSV)
            throw Error(
                QStringLiteral("Plik ma ponad %1 wierszy; lista osób do importu może mieć najwyżej %1 "
                               "wierszy.")
                    .arg(liczba(NajwiecejWierszyCSV)));
        const auto [dlugosc, nastepna] = linia(tekst, n, poz);
        // Lines of a file mostly have as many fields as the one before.
        QStringList pola;
        pola.reserve(numer > 0 ? tabela.Wiersze.last().size() : 0);
        if (!polaLinii(tekst + poz, dlugosc, separator, pola, bufor, NajwiecejPolCSV))
            throw Error(
                QStringLiteral("Wiersz %1 pliku ma ponad %2 pól; wiersz listy osób do importu może mieć "
                               "najwyżej %2 pól.")
                    .arg(liczba(numer + 1), liczba(NajwiecejPolCSV)));
        tabela.Wiersze.append(std::move(pola));
        poz = nastepna;
    }
    return tabela;
}

} // namespace

QStringList PolaLiniiCSV(QStringView linia, QChar separator)
{
    QStringList pola;
    std::u16string bufor;
    polaLinii(linia.utf16(), linia.size(), char16_t(separator.unicode()), pola, bufor);
    return pola;
}

std::optional<TabelaCSV> CzytajCSV(QByteArrayView bajty,
                                   const std::function<bool(qsizetype zrobione, qsizetype wszystkie)>& postep)
{
    // UTF-8 (plain ASCII included, the same in Windows-1250) is split as bytes; other
    // encodings, and UTF-8 marked but broken, are decoded first.
    const codepage::Encoding kodowanie = codepage::detectEncoding(bajty);
    static constexpr QByteArrayView znacznikUtf8("\xEF\xBB\xBF");
    // A mark is never data: marks repeated at the start (a file that passed twice through a
    // program adding one) go with the first, so a file of marks alone has no rows.
    QByteArrayView bezZnacznika = bajty;
    while (bezZnacznika.startsWith(znacznikUtf8))
        bezZnacznika = bezZnacznika.sliced(3);
    const bool bajtami = kodowanie == codepage::Encoding::Utf8
                             ? !bajty.startsWith(znacznikUtf8) || bezZnacznika.isValidUtf8()
                             : kodowanie == codepage::Encoding::Windows1250 && bajty.isValidUtf8();
    if (bajtami)
        return czytaj(bezZnacznika.data(), bezZnacznika.size(), postep);
    const QString tekst = codepage::decodeText(bajty);
    qsizetype znaczniki = 0;
    while (znaczniki < tekst.size() && tekst.at(znaczniki) == QChar::ByteOrderMark)
        ++znaczniki;
    return czytaj(reinterpret_cast<const char16_t*>(tekst.utf16()) + znaczniki, tekst.size() - znaczniki,
                  postep);
}

TabelaCSV CzytajCSV(QByteArrayView bajty)
{
    return *CzytajCSV(bajty, {});
}

} // namespace kalm
