#pragma once

#include <QDateTime>

namespace kalm {

// The program's one clock; tests may set a fixed time.
QDateTime teraz();
// A valid time fixes the clock at it; an invalid one returns it to the system time.
void ustawZegar(const QDateTime& t);

} // namespace kalm
