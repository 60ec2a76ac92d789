#include "platform/locale/Polski.h"

#include <QCollator>
#include <array>

namespace kalm {

QLocale polishLocale()
{
    return QLocale(QLocale::Polish, QLocale::Poland);
}

void usePolishLocale()
{
    QLocale::setDefault(polishLocale());
}

int comparePolish(QStringView a, QStringView b)
{
    // One collator per thread: SQLite calls the comparison on whichever thread reads.
    thread_local const QCollator collator = [] {
        QCollator c(polishLocale());
        c.setCaseSensitivity(Qt::CaseSensitive);
        c.setNumericMode(false);
        return c;
    }();
    const int c = collator.compare(a, b);
    if (c != 0)
        return c;
    return a.compare(b);
}

namespace {

// A character without its case and marks: the base of its canonical decomposition (ó is o and
// an acute accent), then case-folded. Ł and ł have no decomposition: they are l.
char16_t zlozony(char16_t u)
{
    if (u == 0x0141 || u == 0x0142)
        return u'l';
    QChar c(u);
    while (c.decompositionTag() == QChar::Canonical) {
        const QString d = c.decomposition();
        if (d.isEmpty())
            break;
        c = d.at(0);
    }
    return c.toCaseFolded().unicode();
}

// The Latin letters of European names, folded once.
constexpr char16_t granicaTablicy = 0x0250;
const std::array<char16_t, granicaTablicy>& tablica()
{
    static const std::array<char16_t, granicaTablicy> t = [] {
        std::array<char16_t, granicaTablicy> a{};
        for (char16_t u = 0; u < granicaTablicy; ++u)
            a[u] = u < 0x80 ? (u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u) : zlozony(u);
        return a;
    }();
    return t;
}

} // namespace

QChar foldForSearch(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u >= u'A' && u <= u'Z' ? QChar(char16_t(u + 32)) : c;
    if (u < granicaTablicy)
        return QChar(tablica()[u]);
    return QChar(zlozony(u));
}

QString foldForSearch(QStringView text)
{
    QString wynik(text.size(), Qt::Uninitialized);
    QChar* w = wynik.data();
    for (const QChar c : text)
        *w++ = foldForSearch(c);
    return wynik;
}

bool startsWithFolded(QStringView text, QStringView folded)
{
    if (folded.size() > text.size())
        return false;
    for (qsizetype i = 0; i < folded.size(); ++i)
        if (foldForSearch(text[i]) != folded[i])
            return false;
    return true;
}

bool containsFolded(QStringView text, QStringView folded)
{
    if (folded.isEmpty())
        return true;
    for (qsizetype i = 0; i + folded.size() <= text.size(); ++i)
        if (startsWithFolded(text.mid(i), folded))
            return true;
    return false;
}

} // namespace kalm
