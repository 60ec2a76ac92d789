/*
 * Teraz returns the installed function's time, falling back to the system clock while none is set.
 */
#include "core/Zegar.h"

namespace kalm {
namespace {
std::function<QDateTime()>& zrodlo()
{
    static std::function<QDateTime()> z;
    return z;
}
} // namespace

QDateTime Teraz()
{
    return zrodlo() ? zrodlo()() : QDateTime::currentDateTime();
}

void UstawZegar(std::function<QDateTime()> zegar)
{
    zrodlo() = std::move(zegar);
}

} // namespace kalm
