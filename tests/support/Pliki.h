#pragma once

#include <QByteArray>
#include <QString>

namespace kalm::test {

// The whole content of a file; empty when it cannot be read.
QByteArray czytajPlik(const QString& sciezka);

} // namespace kalm::test
