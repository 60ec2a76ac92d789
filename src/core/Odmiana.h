#pragma once

#include <QString>

namespace kalm {

// The Polish form of a noun after the number n: `jeden` for 1, `kilka` for 2-4, 22-24, 32-34 ...
// (not 12-14), `wiele` otherwise ("osoba", "osoby", "osób").
QString Odmiana(int n, const QString& jeden, const QString& kilka, const QString& wiele);
// "n " and the form of the noun.
QString Liczba(int n, const QString& jeden, const QString& kilka, const QString& wiele);

} // namespace kalm
