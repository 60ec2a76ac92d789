/*
 * Chooses the Polish noun form by the last two digits: 22 gives `kilka` (units 2, tens 2), 12
 * gives `wiele` (tens 1), and a negative count uses its magnitude.
 */
#include "core/Odmiana.h"

namespace kalm {

QString Odmiana(int n, const QString& jeden, const QString& kilka, const QString& wiele)
{
    const int m = n < 0 ? -n : n;
    if (m == 1)
        return jeden;
    const int jednosci = m % 10;
    const int dziesiatki = m % 100 / 10;
    return jednosci >= 2 && jednosci <= 4 && dziesiatki != 1 ? kilka : wiele;
}

QString Liczba(int n, const QString& jeden, const QString& kilka, const QString& wiele)
{
    return QString::number(n) + QLatin1Char(' ') + Odmiana(n, jeden, kilka, wiele);
}

} // namespace kalm
