#include "core/Zegar.h"

namespace kalm {

namespace {
QDateTime& ustawiony()
{
    static QDateTime t;
    return t;
}
} // namespace

QDateTime teraz()
{
    return ustawiony().isValid() ? ustawiony() : QDateTime::currentDateTime();
}

void ustawZegar(const QDateTime& t)
{
    ustawiony() = t;
}

} // namespace kalm
