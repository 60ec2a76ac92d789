#include "platform/locale/Polski.h"

#include <QCollator>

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

} // namespace kalm
