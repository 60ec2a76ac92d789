#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kalm::report {

// The rows a report prints, as the report sees them: a count and the display text of a field.
// The register hands its query through this, so the report knows nothing of the data layer.
class RowSource
{
public:
    virtual ~RowSource() = default;
    virtual int rowCount() const = 0;
    // The text of field `field` (as the template names it) in row `row`, counted from 0;
    // an empty text for a field the rows do not have.
    virtual QString text(int row, const QString& field) const = 0;
};

// Rows held in memory: field names and one list of texts per row, in the fields' order.
class TableRows : public RowSource
{
public:
    TableRows() = default;
    explicit TableRows(QStringList fields) : fields_(std::move(fields)) {}

    void append(QStringList row) { rows_.append(std::move(row)); }
    int rowCount() const override;
    // Field names are compared without regard to letter case.
    QString text(int row, const QString& field) const override;

private:
    QStringList fields_;
    QList<QStringList> rows_;
};

} // namespace kalm::report
