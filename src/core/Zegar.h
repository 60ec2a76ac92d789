#pragma once

#include <QDate>
#include <QDateTime>
#include <functional>

// The one source of "now" for everything the program stamps or filters by date, so that
// tests can put the desk on a chosen day (a month's end, a new year) without touching the
// system clock.
namespace kalm {

QDateTime Teraz();
inline QDate Dzis()
{
    return Teraz().date();
}

// Replaces the clock; an empty function gives the system clock back.
void UstawZegar(std::function<QDateTime()> zegar);

} // namespace kalm
