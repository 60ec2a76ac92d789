#include "registers/CzytnikCSV.h"

#include "platform/codepage/CodePage.h"

#include <algorithm>
#include <array>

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

QString zVt(QString pole)
{
    return pole.replace(QChar(vt), u'\n');
}

// The last field: its opening quote and a quote at its end go, doubled quotes become single.
QString ostatniePole(QStringView tekst)
{
    if (!tekst.startsWith(cudzyslow))
        return zVt(tekst.toString());
    tekst = tekst.sliced(1);
    if (tekst.endsWith(cudzyslow))
        tekst.chop(1);
    return zVt(tekst.toString().replace(QStringLiteral("\"\""), QStringLiteral("\"")));
}

} // namespace

QStringList PolaLiniiCSV(QStringView linia, QChar separator)
{
    QStringList pola;
    if (linia.isEmpty())
        return pola;
    qsizetype poz = 0;
    for (;;) {
        while (poz < linia.size() && linia[poz] == u' ')
            ++poz;
        const QStringView reszta = linia.sliced(poz);
        const qsizetype sep = separator.isNull() ? -1 : reszta.indexOf(separator);
        if (sep < 0) {
            pola.append(ostatniePole(reszta));
            return pola;
        }
        if (!reszta.startsWith(cudzyslow)) {
            pola.append(zVt(reszta.first(sep).toString()));
            poz += sep + 1;
            continue;
        }
        QString pole;
        qsizetype i = 1;
        for (;;) {
            if (i >= reszta.size()) {
                pola.append(QString()); // never closed: empty, and the line is used up
                return pola;
            }
            if (reszta[i] == cudzyslow) {
                if (i + 1 < reszta.size() && reszta[i + 1] == cudzyslow) {
                    pole += QChar(cudzyslow);
                    i += 2;
                    continue;
                }
                break;
            }
            pole += reszta[i];
            ++i;
        }
        pola.append(zVt(pole));
        const qsizetype nastepny = reszta.indexOf(separator, i + 1);
        if (nastepny < 0)
            return pola;
        poz += nastepny + 1;
    }
}

std::optional<TabelaCSV> CzytajCSV(QByteArrayView bajty,
                                   const std::function<bool(qsizetype zrobione, qsizetype wszystkie)>& postep)
{
    const QString tekst = codepage::decodeText(bajty);
    QList<QStringView> linie;
    for (qsizetype poz = 0; poz < tekst.size();) {
        qsizetype koniec = poz;
        while (koniec < tekst.size() && tekst[koniec] != u'\r' && tekst[koniec] != u'\n')
            ++koniec;
        linie.append(QStringView(tekst).sliced(poz, koniec - poz));
        // CR LF, LF or a lone CR; at the end of the text no line follows.
        poz = koniec + 1;
        if (koniec < tekst.size() && tekst[koniec] == u'\r' && poz < tekst.size() && tekst[poz] == u'\n')
            ++poz;
    }

    TabelaCSV tabela;
    tabela.Separator = zgadnijSeparator(linie);
    tabela.Wiersze.reserve(linie.size());
    // Often enough for a progress bar and a cancel button, seldom enough to cost nothing.
    constexpr qsizetype co = 4096;
    for (qsizetype i = 0; i < linie.size(); ++i) {
        if (postep && i % co == 0 && !postep(i, linie.size()))
            return std::nullopt;
        tabela.Wiersze.append(PolaLiniiCSV(linie[i], tabela.Separator));
    }
    return tabela;
}

TabelaCSV CzytajCSV(QByteArrayView bajty)
{
    return *CzytajCSV(bajty, {});
}

} // namespace kalm
