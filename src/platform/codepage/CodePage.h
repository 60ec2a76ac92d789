#pragma once

#include <QByteArray>
#include <QString>

namespace kalm::codepage {

// Windows-1250, the 8-bit code page of the desks' settings files and password digests.
// A character the code page lacks becomes "?".
QByteArray toAnsi(const QString& text);
QString fromAnsi(const QByteArray& bytes);

} // namespace kalm::codepage
