#include "Pliki.h"

#include <QFile>
#include <QFileInfo>

namespace kalm::test {

QByteArray czytajPlik(const QString& sciezka)
{
    QFile f(sciezka);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int trybPliku(const QString& sciezka)
{
    if (!QFileInfo::exists(sciezka))
        return -1;
    const int p = int(QFile::permissions(sciezka));
    // Qt keeps the owner's rights at 0x7000, the group's at 0x70 and the others' at 0x7.
    return ((p >> 12) & 7) << 6 | ((p >> 4) & 7) << 3 | (p & 7);
}

} // namespace kalm::test
