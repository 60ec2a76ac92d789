#include "registers/CzytnikCSV.h"

#include "platform/codepage/CodePage.h"

#include <algorithm>
#include <array>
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
// split as they are and only the fields are decoded. `separator` 0: none.
template <typename C>
void polaLinii(const C* linia, qsizetype n, C separator, QStringList& pola, std::basic_string<C>& bufor)
{
    if (n == 0)
        return;
    const C* const koniec = linia + n;
    const C* r = linia;
    for (;;) {
        while (r < koniec && *r == C(' '))
            ++r;
        const C* sep = separator ? std::find(r, koniec, separator) : koniec;
        if (sep == koniec) {
            pola.append(ostatniePole(r, koniec - r, bufor));
            return;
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
                return;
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
            return;
        r = nastepny + 1;
    }
}

template <typename C>
std::optional<TabelaCSV> czytaj(const C* tekst, qsizetype n,
                                const std::function<bool(qsizetype zrobione, qsizetype wszystkie)>& postep)
{
    std::vector<std::pair<qsizetype, qsizetype>> linie; // start, length
    for (qsizetype poz = 0; poz < n;) {
        qsizetype koniec = poz;
        while (koniec < n && tekst[koniec] != C('\r') && tekst[koniec] != C('\n'))
            ++koniec;
        linie.emplace_back(poz, koniec - poz);
        // CR LF, LF or a lone CR; at the end of the text no line follows.
        poz = koniec + 1;
        if (koniec < n && tekst[koniec] == C('\r') && poz < n && tekst[poz] == C('\n'))
            ++poz;
    }

    TabelaCSV tabela;
    {
        QStringList dwie;
        for (std::size_t i = 0; i < std::min<std::size_t>(2, linie.size()); ++i)
            dwie.append(naTekst(tekst + linie[i].first, linie[i].second));
        QList<QStringView> widoki;
        for (const QString& l : std::as_const(dwie))
            widoki.append(l);
        tabela.Separator = zgadnijSeparator(widoki);
    }
    const qsizetype wszystkie = qsizetype(linie.size());
    const C separator = C(tabela.Separator.unicode());
    std::basic_string<C> bufor;
    tabela.Wiersze.reserve(wszystkie);
    // Often enough for a progress bar and a cancel button, seldom enough to cost nothing.
    constexpr qsizetype co = 4096;
    for (qsizetype i = 0; i < wszystkie; ++i) {
        if (postep && i % co == 0 && !postep(i, wszystkie))
            return std::nullopt;
        // Lines of a file mostly have as many fields as the one before.
        QStringList pola;
        pola.reserve(i > 0 ? tabela.Wiersze.at(i - 1).size() : 0);
        polaLinii(tekst + linie[std::size_t(i)].first, linie[std::size_t(i)].second, separator, pola, bufor);
        tabela.Wiersze.append(std::move(pola));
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
