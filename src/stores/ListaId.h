#pragma once

#include <QList>
#include <QString>

namespace kalm {

// IDs written into an `IN (...)` list: only numbers go into a statement's text, and the
// leading 0 keeps an empty list valid, matching nothing.
template <typename T> QString ListaId(const QList<T>& ids)
{
    QString s = QStringLiteral("0");
    for (const T id : ids)
        s += QLatin1Char(',') + QString::number(id);
    return s;
}

} // namespace kalm
