/*
 * Presents a DataSet as a flat table model for a QTableView and keeps the view's current row and
 * the data set's current row following each other. Columns map to fields by name once per reset,
 * and an optional row filter maps model rows to data-set rows through an ascending list. The data
 * set's signals drive resets, row inserts and cell refreshes. The view's selection changes move
 * the data set, while the data set's current-row changes move the selection, with a shared flag
 * that stops each side echoing back. Cell failures are caught, logged and reported later outside
 * painting.
 */
#include "platform/grid/DataSetModel.h"

#include "platform/error/Error.h"
#include "platform/ui/Guard.h"

#include <QAbstractProxyModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <functional>
#include <utility>

namespace kalm::db {

namespace {

// A text moved into a variant: a grid asks for millions of them, and QVariant(const QString&)
// would share the text only to drop the temporary right after. The variant is made as its own
// constructor makes it (type, then the text in its inline storage), written out so that no call
// into the library and no default text are made per cell.
QVariant textVariant(QString text)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    // The QString is moved into the variant's own storage, so no shared copy is made and then
    // dropped.
    return QVariant(std::in_place_type<QString>, std::move(text));
#else
    // Qt before 6.6 has no in-place constructor: the same steps through its public data handle.
    static_assert(QVariant::Private::CanUseInternalSpace<QString>);
    QVariant v;
    QVariant::Private& p = v.data_ptr();
    p = QVariant::Private(QMetaType::fromType<QString>());
    new (&p.data.data) QString(std::move(text));
    return v;
#endif
}

} // namespace

struct DataSetModel::Data {
    DataSet* ds = nullptr;
    QList<Column> columns;
    QList<int> fieldIndexes; // per column; -1 while the field is unknown
    int rows = 0;
    bool filtered = false;
    std::vector<int> shownRows; // the data set's rows shown, while filtered
    bool banded = false;
    QColor bandColor{245, 245, 245};
    QPointer<QTableView> view;
    QPointer<QAbstractProxyModel> proxy; // between this model and the view, when there is one
    QMetaObject::Connection viewConnection;
    // True while one side is being moved to follow the other, so the selection change this causes
    // is not sent back to the data set, and the reverse.
    bool syncing = false;
    std::function<void(int)> showRow; // moves the view's selection to a data-set row
    bool failed = false;              // a cell failed since the data set was opened

    // A cell that could not be computed: logged and reported once, outside the painting.
    void fail(const DataSetModel* model, std::exception_ptr error);

    // Row count the view sees: with shownRows {2, 5, 9} it is 3 whatever the data set holds.
    int shown() const { return filtered ? int(shownRows.size()) : rows; }
    // Precondition: row is within shown(); no bounds check here.
    int dataSetRow(int row) const { return filtered ? shownRows[std::size_t(row)] : row; }
    // Where a data set's row is shown; -1 when the filter leaves it out.
    int modelRow(int dataSetRow) const
    {
        if (!filtered)
            return dataSetRow;
        // Binary search, so shownRows must be ascending: with {2, 5, 9}, row 5 gives 1, while row
        // 6 lands on 9 and gives -1.
        const auto it = std::lower_bound(shownRows.begin(), shownRows.end(), dataSetRow);
        return it != shownRows.end() && *it == dataSetRow ? int(it - shownRows.begin()) : -1;
    }
};

void DataSetModel::Data::fail(const DataSetModel* model, std::exception_ptr error)
{
    // Only the first failure since the last opening is logged and reported; `shown` clears the
    // flag.
    if (failed)
        return;
    failed = true;
    try {
        // Rethrown only to read its message; the exception_ptr stays valid for the deferred
        // report.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        qWarning("Grid cell: %s", qUtf8Printable(kalm::errorText(e)));
    } catch (...) {
        qWarning("Grid cell: unknown error");
    }
    // A zero-delay timer runs after the current painting returns, and with the model as context it
    // is dropped if the model is gone first.
    QTimer::singleShot(0, model, [error] { kalm::ui::guard([&] { std::rethrow_exception(error); }); });
}

DataSetModel::DataSetModel(DataSet* dataSet, QObject* parent)
    : QAbstractTableModel(parent), d(std::make_unique<Data>())
{
    d->ds = dataSet;
    // Snapshot of the count; rows changes only through the handlers below.
    d->rows = dataSet->recordCount();

    // Looks each column's field up by name; the order matches `columns`, so data() can index by
    // column.
    const auto resolve = [this] {
        d->fieldIndexes.clear();
        for (const Column& c : d->columns)
            d->fieldIndexes << d->ds->fieldIndex(c.field);
    };
    // Any reset drops the row filter, since its row numbers may no longer hold.
    const auto reset = [this, resolve] {
        beginResetModel();
        d->rows = d->ds->recordCount();
        d->filtered = false;
        d->shownRows = {};
        resolve();
        endResetModel();
    };
    d->showRow = [this](int row) {
        if (!d->view || d->syncing || !d->view->selectionModel())
            return;
        d->syncing = true;
        QItemSelectionModel* sel = d->view->selectionModel();
        // A row beyond the count is ignored; a negative one clears the selection but not the
        // current index.
        if (row >= 0 && row < d->rows) {
            const QModelIndex current = sel->currentIndex();
            // Keeps the current column, so moving rows does not jump the cursor sideways.
            QModelIndex target = index(d->modelRow(row), current.isValid() ? current.column() : 0);
            if (d->proxy)
                target = d->proxy->mapFromSource(target);
            if (target.isValid()) {
                sel->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                d->view->scrollTo(target);
            } else {
                // The filter or the proxy hides the row: the view is left with no current row at
                // all.
                sel->clear();
            }
        } else if (row < 0) {
            sel->clearSelection();
        }
        d->syncing = false;
    };
    const auto shown = [this, reset] {
        // A fresh opening may report a failing cell again.
        d->failed = false;
        reset();
        d->showRow(d->ds->currentRow());
    };
    connect(dataSet, &DataSet::opened, this, shown);
    connect(dataSet, &DataSet::rowsReplaced, this, shown);
    connect(dataSet, &DataSet::closed, this, reset);
    // Unfiltered, the row is inserted in place; filtered, the stored row numbers after it would be
    // off, so the whole model resets.
    connect(dataSet, &DataSet::rowInserted, this, [this, reset](int row) {
        if (d->filtered) {
            reset(); // a new row shows, and the filter that did not know it goes
            return;
        }
        beginInsertRows(QModelIndex(), row, row);
        d->rows = d->ds->recordCount();
        endInsertRows();
    });
    connect(dataSet, &DataSet::rowChanged, this, [this](int row) {
        // A hidden or out-of-range row emits nothing; without columns the index range would be
        // invalid.
        const int shown = row >= 0 && row < d->rows ? d->modelRow(row) : -1;
        if (shown >= 0 && !d->columns.isEmpty())
            Q_EMIT dataChanged(index(shown, 0), index(shown, int(d->columns.size()) - 1));
    });
    connect(dataSet, &DataSet::currentRowChanged, this, [this](int row) { d->showRow(row); });
}

DataSetModel::~DataSetModel() = default;

DataSet* DataSetModel::dataSet() const
{
    return d->ds;
}

void DataSetModel::setColumns(const QList<Column>& columns)
{
    // The field indexes are resolved as `resolve` does, and the view's widths are set only after
    // the reset has rebuilt its header.
    beginResetModel();
    d->columns = columns;
    d->fieldIndexes.clear();
    for (const Column& c : d->columns)
        d->fieldIndexes << d->ds->fieldIndex(c.field);
    endResetModel();
    if (d->view) {
        for (int i = 0; i < int(d->columns.size()); ++i) {
            d->view->setColumnWidth(i, d->columns.at(i).width);
            d->view->setColumnHidden(i, !d->columns.at(i).visible);
        }
    }
}

const QList<Column>& DataSetModel::columns() const
{
    return d->columns;
}

int DataSetModel::columnOf(const QString& field) const
{
    // Case-insensitive; the first matching column wins.
    for (int i = 0; i < int(d->columns.size()); ++i)
        if (d->columns.at(i).field.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void DataSetModel::setColumnVisible(const QString& field, bool visible)
{
    const int col = columnOf(field);
    if (col < 0)
        return;
    d->columns[col].visible = visible;
    if (d->view)
        d->view->setColumnHidden(col, !visible);
}

void DataSetModel::setCaption(int column, const QString& caption)
{
    // Out-of-range columns and unchanged captions emit nothing.
    if (column < 0 || column >= int(d->columns.size()) || d->columns.at(column).caption == caption)
        return;
    d->columns[column].caption = caption;
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

void DataSetModel::setBanded(bool on, const QColor& bandColor)
{
    d->banded = on;
    d->bandColor = bandColor;
    // Only the background role of every shown cell changes; an empty grid emits nothing.
    if (d->shown() > 0 && !d->columns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(d->shown() - 1, int(d->columns.size()) - 1),
                           {Qt::BackgroundRole});
}

void DataSetModel::attach(QTableView* view, QAbstractProxyModel* proxy)
{
    // A previous view stops moving the data set.
    if (d->view && d->viewConnection)
        disconnect(d->viewConnection);
    d->view = view;
    d->proxy = proxy;
    if (proxy)
        view->setModel(proxy);
    else
        view->setModel(this);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    for (int i = 0; i < int(d->columns.size()); ++i) {
        view->setColumnWidth(i, d->columns.at(i).width);
        view->setColumnHidden(i, !d->columns.at(i).visible);
    }
    // Connected after setModel, because setModel gives the view a new selection model.
    d->viewConnection = connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                                kalm::ui::guarded([this](const QModelIndex& viewCurrent) {
                                    const QModelIndex current =
                                        d->proxy ? d->proxy->mapToSource(viewCurrent) : viewCurrent;
                                    if (d->syncing || !current.isValid())
                                        return;
                                    // The view goes back to the data set's row when the data set stays where
                                    // it is.
                                    const auto backToDataSet = [this] {
                                        const int row = d->ds->currentRow();
                                        // Queued, so the view is moved back only after its own
                                        // selection change has finished.
                                        QMetaObject::invokeMethod(
                                            this, [this, row] { d->showRow(row); }, Qt::QueuedConnection);
                                    };
                                    if (d->ds->state() != DataSet::State::Browse) {
                                        backToDataSet(); // a pending edit keeps its row
                                        return;
                                    }
                                    d->syncing = true;
                                    // setCurrentRow may throw (a post that fails, for example):
                                    // the view is put back, and the error goes on to the guarded
                                    // wrapper.
                                    try {
                                        d->ds->setCurrentRow(d->dataSetRow(current.row()));
                                    } catch (...) {
                                        d->syncing = false;
                                        backToDataSet();
                                        throw;
                                    }
                                    d->syncing = false;
                                }));
    d->showRow(d->ds->currentRow());
}

void DataSetModel::setRowFilter(std::optional<std::vector<int>> rows)
{
    // Clearing an absent filter is a no-op; any given list always resets, even an equal one.
    if (!rows && !d->filtered)
        return;
    beginResetModel();
    d->filtered = rows.has_value();
    d->shownRows = rows ? std::move(*rows) : std::vector<int>();
    endResetModel();
    // The view follows the data set's row again, or loses its current row if the filter hides it.
    d->showRow(d->ds->currentRow());
}

bool DataSetModel::rowFilterSet() const
{
    return d->filtered;
}

int DataSetModel::dataSetRow(int row) const
{
    return row >= 0 && row < d->shown() ? d->dataSetRow(row) : -1;
}

QModelIndex DataSetModel::index(int row, int column, const QModelIndex& parent) const
{
    // Plain range checks instead of the base class's hasIndex, and only for the root parent.
    if (row < 0 || column < 0 || row >= d->shown() || column >= int(d->columns.size()) || parent.isValid())
        return QModelIndex();
    return createIndex(row, column);
}

int DataSetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : d->shown();
}

int DataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(d->columns.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= d->shown() || index.column() >= int(d->columns.size()))
        return QVariant();
    const int row = d->dataSetRow(index.row());
    switch (role) {
    case Qt::DisplayRole: {
        // value() gives -1 for a column past the list as well as for an unknown field.
        const int field = d->fieldIndexes.value(index.column(), -1);
        if (field < 0)
            return QString();
        // The rows shown are numbered without gaps, whichever of the data set's they are.
        if (d->ds->isRowNumberField(field))
            return QString::number(index.row() + 1);
        try {
            // Never throws into the view: a failing field shows empty.
            return textVariant(d->ds->displayText(row, field));
        } catch (...) {
            d->fail(this, std::current_exception());
            return QString();
        }
    }
    case Qt::TextAlignmentRole:
        return int(d->columns.at(index.column()).alignment);
    case Qt::BackgroundRole:
        if (!d->banded)
            return QVariant();
        // Counted on model rows, so filtered rows still alternate.
        return index.row() % 2 ? d->bandColor : QColor(Qt::white);
    case Qt::UserRole: {
        const int field = d->fieldIndexes.value(index.column(), -1);
        if (field < 0)
            return QVariant();
        if (d->ds->isRowNumberField(field))
            return index.row() + 1;
        try {
            return d->ds->value(row, field);
        } catch (...) {
            d->fail(this, std::current_exception());
            return QVariant();
        }
    }
    default:
        return QVariant();
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(d->columns.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return d->columns.at(section).caption;
    // Horizontal headers answer only the caption role.
    return QVariant();
}

} // namespace kalm::db
