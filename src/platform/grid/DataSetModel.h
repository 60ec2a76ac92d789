#pragma once

#include "platform/db/DataSet.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <optional>
#include <vector>

class QAbstractProxyModel;
class QTableView;

namespace kalm::db {

// One grid column: what it shows and how.
struct Column {
    QString caption;
    QString field;
    int width = 100;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool visible = true;
};

// Shows a data set in a grid. The columns' order is the list's order; hidden columns stay
// in the model. Rows alternate white and `bandColor` when banding is on.
// Nothing the view calls while painting throws: a cell whose value cannot be had (a calculated
// field that fails) shows empty, the failure is logged once, and the first one since the data
// set was opened reaches the operator once through the general error display, after the
// painting is over.
class DataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DataSetModel(DataSet* dataSet, QObject* parent = nullptr);
    ~DataSetModel() override;

    DataSet* dataSet() const;
    void setColumns(const QList<Column>& columns);
    const QList<Column>& columns() const;
    int columnOf(const QString& field) const;
    void setColumnVisible(const QString& field, bool visible);
    // A new header text for column `column`; widths, order and visibility stay.
    void setCaption(int column, const QString& caption);
    void setBanded(bool on, const QColor& bandColor = QColor(245, 245, 245));

    // Sets the view up (widths, hidden columns, whole-row single selection) and keeps its
    // selection and the data set's current row in step both ways. With `proxy` (whose source
    // is this model, rows filtered but columns kept) the view shows the proxy, and rows are
    // mapped through it; a current row the proxy hides leaves the view without a current row.
    void attach(QTableView* view, QAbstractProxyModel* proxy = nullptr);

    // Shows only the data set's rows listed (ascending), or every row again with nothing. The
    // data set opened again shows every row. A current row left out leaves the view without one.
    void setRowFilter(std::optional<std::vector<int>> rows);
    bool rowFilterSet() const;
    // The data set's row shown at `row` of this model.
    int dataSetRow(int row) const;

    // Without the general check's two virtual calls per cell: a grid asks for millions.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace kalm::db
