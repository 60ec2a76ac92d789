#pragma once

#include "platform/db/Database.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kalm::db {

// A static-cursor data set: all rows of a query held in memory, a current row, persistent
// fields from the result and calculated fields computed when a row is read. Field names
// are found without regard to letter case. Editing (append / edit / setValue / post) writes
// one INSERT or UPDATE by `ID` into the update table with bound parameters and reads back
// the new `ID`; an UPDATE writes only the fields whose values differ from the row as it was
// read, so a save never undoes what another desk changed meanwhile in the other fields.
// Errors are thrown as kalm::Error.
class DataSet : public QObject
{
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit, Insert };
    // Computes a calculated field of row `row` (0-based).
    using Calculator = std::function<QVariant(const DataSet& ds, int row)>;
    // The text for an integer key (a name for a person's ID); empty when there is none.
    using Lookup = std::function<QString(qint64 key)>;

    explicit DataSet(Database* db = nullptr, QObject* parent = nullptr);
    ~DataSet() override;

    void setDatabase(Database* db);
    Database* database() const;

    // The statement as lines (joined by CR LF when run).
    void setSql(const QStringList& lines);
    QStringList sql() const;
    void setParam(const QString& name, const QVariant& value);
    void clearParams();
    // Table that post() writes to, keyed by its `ID` column. Unset, it is the one table of a
    // plain "select ... from Table [where/order by ...]" statement.
    void setUpdateTable(const QString& table);

    // A calculator runs for every cell the grid paints: one that reads another field finds
    // it by index (fieldIndex() once), or is a lookup field.
    void addCalculatedField(const QString& name, Calculator calc);
    // A calculated field holding the row's position, from 1 (a grid's "L.p."): its text is
    // written straight from the position, with no calculator run per cell.
    void addRowNumberField(const QString& name);
    // A calculated text field: what `lookup` gives for the integer in field `source` of the
    // same row, empty for NULL. The source field is found once per opening, not per row.
    void addLookupField(const QString& name, const QString& source, Lookup lookup);
    // Display format of a date-time field, in Qt's notation ("dd-MM-yyyy HH:mm").
    void setDisplayFormat(const QString& field, const QString& format);

    // Opening again keeps the memory of the rows before for the new ones (a register reopens
    // at every change of its filter); close() gives it back.
    void open();
    void close();
    bool isActive() const;
    State state() const;

    int recordCount() const;
    bool isEmpty() const;
    // Position of the current row: 0-based, -1 when there is none; recNo() is 1-based, 0 when none.
    int currentRow() const;
    int recNo() const;
    void setCurrentRow(int row);
    void first();
    void next();
    void prior();
    void last();
    bool bof() const;
    bool eof() const;

    // Makes the first row whose field equals `value` current; false (row unchanged) when none.
    bool locate(const QString& field, const QVariant& value, bool caseInsensitive = false);

    QStringList fieldNames() const;             // persistent fields, then calculated ones
    int fieldIndex(const QString& field) const; // -1 when unknown
    bool hasField(const QString& field) const;

    // Values of the current row (a pending edit included); null for NULL.
    QVariant value(const QString& field) const;
    QVariant value(int row, const QString& field) const;
    QVariant value(int row, int fieldIndex) const;
    // A value as the grid shows it (display format applied; empty for NULL).
    QString displayText(int row, const QString& field) const;
    QString displayText(int row, int fieldIndex) const;

    // Typed reads for code that walks every row: no QVariant per cell. NULL reads as 0 or an
    // empty text (isNull() tells); a field of another type is converted as value() would be.
    // Date-times are milliseconds of the desk's wall clock counted from 1970-01-01 00:00, as
    // if that wall clock were UTC: no time zone is consulted.
    bool isNull(int row, int fieldIndex) const;
    qint64 number(int row, int fieldIndex) const;
    QString text(int row, int fieldIndex) const;
    qint64 msecs(int row, int fieldIndex) const;
    // Such milliseconds as text in a display format ("dd-MM-yyyy  HH:mm").
    static QString formatDateTime(qint64 msecs, const QString& format);
    // A value as displayText() gives it, in UTF-8, for writers of many rows (an export): a
    // stored text as it is, an integer or a date-time (its display format applied) written
    // into `scratch`, anything else through displayText(); empty for NULL. The view holds
    // until the data set or `scratch` changes.
    std::string_view displayUtf8(int row, int fieldIndex, std::string& scratch) const;
    // The field whose integer a lookup field turns into its text; -1 for any other field.
    int lookupSource(int fieldIndex) const;
    // Whether the field is a row number (addRowNumberField): a view that shows only some rows
    // numbers them by their place in it.
    bool isRowNumberField(int fieldIndex) const;

    // A new row is not counted until it is posted: meanwhile the current row is recordCount(),
    // value() reads what was set so far (NULL for the rest), and post() adds it at the end,
    // whatever the statement's order. A refused post leaves the row being appended or edited,
    // so that it can be corrected and posted again; cancel() drops it. Moving to another row
    // posts a pending change first.
    void append();
    void edit();
    void setValue(const QString& field, const QVariant& value);
    // The same by the field's position (fieldIndex()), for many rows without a name lookup each.
    void setValue(int fieldIndex, const QVariant& value);
    void post();
    void cancel();

    // Takes fresh rows for some keys of an open data set ordered by the integer field `key`
    // (read again by a statement of the same columns): every row whose key is in `keys` goes,
    // and rows `fromRows` of `from` (in order of their keys) come in where their keys place
    // them. The current row stays on its key, or at its place when its row went. Only while
    // browsing; nothing is written.
    void replaceRows(int key, const QSet<qint64>& keys, const DataSet& from, const QList<int>& fromRows);

Q_SIGNALS:
    void opened();
    void closed();
    void currentRowChanged(int row);
    // A row's values changed (edit posted), or a row was added at `row`.
    void rowChanged(int row);
    void rowInserted(int row);
    // Rows went and came (replaceRows): a view shows them anew.
    void rowsReplaced();

private:
    // Closes; the rows' memory goes back only when asked.
    void shut(bool giveMemoryBack);

    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace kalm::db
