/*
 * Serves report fields from rows held in memory, finding a field's column by a case-insensitive
 * scan.
 */
#include "platform/report/RowSource.h"

namespace kalm::report {

int TableRows::rowCount() const
{
    return static_cast<int>(rows_.size());
}

QString TableRows::text(int row, const QString& field) const
{
    if (row < 0 || row >= rows_.size())
        return QString();
    for (qsizetype column = 0; column < fields_.size(); ++column) {
        if (fields_[column].compare(field, Qt::CaseInsensitive) == 0)
            return rows_[row].value(column);
    }
    return QString();
}

} // namespace kalm::report
