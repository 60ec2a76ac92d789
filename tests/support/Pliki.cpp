#include "Pliki.h"

#include <QFile>

namespace kalm::test {

QByteArray czytajPlik(const QString& sciezka)
{
    QFile f(sciezka);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace kalm::test
