#pragma once

#include <QByteArray>
#include <QString>

namespace kalm::test {

// The whole content of a file; empty when it cannot be read.
QByteArray czytajPlik(const QString& sciezka);

// The permission bits of a file or folder as the mode is written (0600 for rw-------), from the
// owner, group and others' rights; -1 when it is not there.
int trybPliku(const QString& sciezka);

} // namespace kalm::test
