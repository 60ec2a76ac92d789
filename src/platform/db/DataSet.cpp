#include "platform/db/DataSet.h"

#include "platform/db/Dialect.h"
#include "platform/db/RowStore.h"
#include "platform/db/Statement.h"
#include "platform/error/Error.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <sqlite3.h>

namespace kalm::db {

using detail::RowStore;

namespace {

const QString defaultDateTimeFormat = QStringLiteral("dd-MM-yyyy HH:mm");

struct Calculated {
    QString name;
    DataSet::Calculator calc; // a general calculation, or
    QString source;           // the integer field that `lookup` turns into a text
    DataSet::Lookup lookup;
    int sourceIndex = -1; // found at every opening
};

RowStore::Type typeFromDeclaration(const char* decl)
{
    if (!decl)
        return RowStore::Type::Unknown;
    const QByteArray d = QByteArray(decl).toUpper();
    if (d.contains("INT") || d.contains("BIT") || d.contains("BOOL"))
        return RowStore::Type::Int;
    if (d.contains("DATE") || d.contains("TIME"))
        return RowStore::Type::DateTime;
    if (d.contains("CHAR") || d.contains("CLOB") || d.contains("TEXT"))
        return RowStore::Type::Text;
    if (d.contains("REAL") || d.contains("FLOA") || d.contains("DOUB"))
        return RowStore::Type::Real;
    return RowStore::Type::Unknown;
}

QString sqliteError(sqlite3* h, const Dialect& dialect)
{
    const QSqlError e(QString(), QString::fromUtf8(sqlite3_errmsg(h)), QSqlError::StatementError,
                      QString::number(sqlite3_extended_errcode(h)));
    return dialect.errorText(e);
}

void bindSqlite(sqlite3_stmt* st, int index, const QVariant& v)
{
    if (v.isNull()) {
        sqlite3_bind_null(st, index);
        return;
    }
    switch (v.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        sqlite3_bind_int64(st, index, v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(st, index, v.toDouble());
        break;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        sqlite3_bind_blob64(st, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QByteArray t = v.toString().toUtf8();
        sqlite3_bind_text64(st, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT,
                            SQLITE_UTF8);
        break;
    }
    }
}

// Sets the store's columns up from a prepared statement: names, and types as declared.
QStringList describeSqliteColumns(sqlite3_stmt* st, RowStore& rows)
{
    const int ncol = sqlite3_column_count(st);
    QStringList columns;
    rows.reset(ncol);
    for (int c = 0; c < ncol; ++c) {
        columns << QString::fromUtf8(sqlite3_column_name(st, c));
        rows.setColumn(c, columns.last(), typeFromDeclaration(sqlite3_column_decltype(st, c)));
    }
    return columns;
}

// The current row of a statement, cell by cell as SQLite holds it. Text in a date-time column
// that reads as a date-time is kept as one; SQLite lets any cell hold anything.
void appendSqliteRow(sqlite3_stmt* st, RowStore& rows)
{
    const int ncol = rows.columnCount();
    for (int c = 0; c < ncol; ++c) {
        switch (sqlite3_column_type(st, c)) {
        case SQLITE_NULL:
            rows.appendNull(c);
            break;
        case SQLITE_INTEGER:
            rows.appendInt(c, sqlite3_column_int64(st, c));
            break;
        case SQLITE_FLOAT:
            rows.appendReal(c, sqlite3_column_double(st, c));
            break;
        case SQLITE_TEXT: {
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            const std::size_t n = std::size_t(sqlite3_column_bytes(st, c));
            std::int64_t msecs = 0;
            if (rows.declaredType(c) == RowStore::Type::DateTime && RowStore::parseDateTime(t, n, &msecs))
                rows.appendDateTime(c, msecs);
            else
                rows.appendText(c, t, n);
            break;
        }
        default: {
            const void* b = sqlite3_column_blob(st, c);
            rows.appendVariant(c, QByteArray(static_cast<const char*>(b), sqlite3_column_bytes(st, c)));
            break;
        }
        }
    }
    rows.finishRow();
}

// The one table of "select ... from Table [where ...]", for post() when no update table is set.
QString tableOfStatement(const QString& sql)
{
    static const QRegularExpression re(
        QStringLiteral("\\bfrom\\s+([A-Za-z_][A-Za-z0-9_]*)\\s*(?:$|where\\b|order\\b|group\\b)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(sql.simplified());
    if (!m.hasMatch() || sql.contains(QLatin1String(" join "), Qt::CaseInsensitive))
        return QString();
    return m.captured(1);
}

} // namespace

struct DataSet::Data {
    QPointer<Database> db;
    QStringList sql;
    Params params;
    QString updateTable;
    QList<Calculated> calculated;
    QMap<QString, QString> formats; // lower-case field name -> format

    State state = State::Inactive;
    RowStore rows;
    QStringList names;          // persistent, then calculated
    QHash<QString, int> byName; // exact spelling -> index
    QList<QString> formatOf;    // per field index; empty: the default
    int persistent = 0;
    int current = -1;
    bool bof = true;
    bool eof = true;

    // A pending append or edit: the values set so far, by field index.
    QMap<int, QVariant> pending;
    int rowBeforeInsert = -1;

    int fieldCount() const { return int(names.size()); }
    bool pendingRow(int row) const
    {
        return state != State::Browse && state != State::Inactive && row == current;
    }

    // Opening, step by step: the rows into `rows`, then the fields over them.
    QStringList load();
    QStringList loadDirect(sqlite3* h, const QString& sql);
    QStringList loadGeneric(const QString& sql);
    void describeFields(const QStringList& columns);
    void forgetFields();
    QVariant calculate(const DataSet& ds, int row, int index) const;
    int indexOfName(const QString& field) const;
};

QStringList DataSet::Data::load()
{
    const QString sql = detail::joinLines(this->sql);
    if (sqlite3* h = detail::directSqliteHandle(*db))
        return loadDirect(h, sql);
    return loadGeneric(sql);
}

// The SQLite C API straight into the typed columns: no QVariant per cell.
QStringList DataSet::Data::loadDirect(sqlite3* h, const QString& sql)
{
    const Dialect& dialect = db->dialect();
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
        throw Error(sqliteError(h, dialect));
    struct Finalize {
        sqlite3_stmt* st;
        ~Finalize() { sqlite3_finalize(st); }
    } finalize{st};
    for (int i = 1; i <= sqlite3_bind_parameter_count(st); ++i) {
        if (const char* name = sqlite3_bind_parameter_name(st, i))
            bindSqlite(st, i, dialect.toParam(detail::parameterValue(params, QString::fromUtf8(name))));
    }
    const QStringList columns = describeSqliteColumns(st, rows);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        appendSqliteRow(st, rows);
    if (rc != SQLITE_DONE)
        throw Error(sqliteError(h, dialect));
    return columns;
}

// Any driver, through Qt's generic interface: one QVariant per cell, kept typed all the same.
QStringList DataSet::Data::loadGeneric(const QString& sql)
{
    const Dialect& dialect = db->dialect();
    QSqlQuery q = detail::run(*db, sql, params, true);
    const QSqlRecord rec = q.record();
    const int ncol = rec.count();
    QStringList columns;
    rows.reset(ncol);
    for (int c = 0; c < ncol; ++c) {
        columns << rec.fieldName(c);
        RowStore::Type type = RowStore::typeOfMeta(rec.field(c).metaType(), RowStore::Type::Unknown);
        if (type == RowStore::Type::Text && dialect.textColumnIsDateTime(columns.last()))
            type = RowStore::Type::DateTime;
        rows.setColumn(c, columns.last(), type);
    }
    while (q.next()) {
        for (int c = 0; c < ncol; ++c)
            rows.appendVariant(c, q.value(c));
        rows.finishRow();
    }
    if (q.lastError().isValid())
        throw Error(dialect.errorText(q.lastError()));
    return columns;
}

// Names of the result columns (as the dialect spells them), then the calculated fields, each
// with its display format; lookups find their source field.
void DataSet::Data::describeFields(const QStringList& columns)
{
    forgetFields();
    const Dialect& dialect = db->dialect();
    persistent = int(columns.size());
    for (const QString& n : columns)
        names << dialect.fieldName(n);
    for (const Calculated& c : calculated)
        names << c.name;
    for (int i = 0; i < fieldCount(); ++i) {
        if (!byName.contains(names.at(i)))
            byName.insert(names.at(i), i);
        formatOf << formats.value(names.at(i).toLower());
    }
    for (Calculated& c : calculated)
        c.sourceIndex = c.lookup ? indexOfName(c.source) : -1;
}

int DataSet::Data::indexOfName(const QString& field) const
{
    const auto it = byName.constFind(field);
    if (it != byName.constEnd())
        return it.value();
    for (int i = 0; i < fieldCount(); ++i)
        if (names.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void DataSet::Data::forgetFields()
{
    names.clear();
    byName.clear();
    formatOf.clear();
    persistent = 0;
}

QVariant DataSet::Data::calculate(const DataSet& ds, int row, int index) const
{
    const Calculated& c = calculated.at(index - persistent);
    if (!c.lookup)
        return c.calc(ds, row);
    if (c.sourceIndex < 0)
        throw Error(QStringLiteral("Nie ma pola %1.").arg(c.source));
    const QVariant key = ds.value(row, c.sourceIndex);
    bool ok = false;
    const qint64 k = key.toLongLong(&ok);
    return key.isNull() || !ok ? QString() : c.lookup(k);
}

DataSet::DataSet(Database* db, QObject* parent) : QObject(parent), d(std::make_unique<Data>())
{
    setDatabase(db);
}

DataSet::~DataSet() = default;

void DataSet::setDatabase(Database* db)
{
    if (d->db == db)
        return;
    close();
    if (d->db)
        disconnect(d->db, nullptr, this, nullptr);
    d->db = db;
    if (db)
        connect(db, &Database::closing, this, &DataSet::close);
}

Database* DataSet::database() const
{
    return d->db;
}

void DataSet::setSql(const QStringList& lines)
{
    d->sql = lines;
}

QStringList DataSet::sql() const
{
    return d->sql;
}

void DataSet::setParam(const QString& name, const QVariant& value)
{
    const QString bare = name.startsWith(QLatin1Char(':')) ? name.mid(1) : name;
    for (auto& p : d->params) {
        if (p.first.compare(bare, Qt::CaseInsensitive) == 0) {
            p.second = value;
            return;
        }
    }
    d->params.append({bare, value});
}

void DataSet::clearParams()
{
    d->params.clear();
}

void DataSet::setUpdateTable(const QString& table)
{
    d->updateTable = table;
}

void DataSet::addCalculatedField(const QString& name, Calculator calc)
{
    d->calculated.append({name, std::move(calc), QString(), Lookup(), -1});
    if (isActive()) {
        d->names << name;
        d->byName.insert(name, d->fieldCount() - 1);
        d->formatOf << d->formats.value(name.toLower());
    }
}

void DataSet::addLookupField(const QString& name, const QString& source, Lookup lookup)
{
    d->calculated.append({name, Calculator(), source, std::move(lookup), -1});
    if (isActive()) {
        d->names << name;
        d->byName.insert(name, d->fieldCount() - 1);
        d->formatOf << d->formats.value(name.toLower());
        d->calculated.last().sourceIndex = d->indexOfName(source);
    }
}

void DataSet::setDisplayFormat(const QString& field, const QString& format)
{
    d->formats.insert(field.toLower(), format);
    const int index = fieldIndex(field);
    if (index >= 0)
        d->formatOf[index] = format;
}

void DataSet::open()
{
    if (!d->db)
        throw Error(QStringLiteral("Brak połączenia z bazą danych."));
    d->db->ensureOpen();
    close();
    QStringList columns;
    try {
        d->db->readRetrying([&] {
            d->rows.reset(0);
            d->db->guarded([&] { columns = d->load(); });
        });
    } catch (...) {
        d->rows.reset(0);
        throw;
    }
    d->describeFields(columns);
    d->state = State::Browse;
    d->current = d->rows.rowCount() > 0 ? 0 : -1;
    d->bof = true;
    d->eof = d->rows.rowCount() == 0;
    Q_EMIT opened();
    Q_EMIT currentRowChanged(d->current);
}

void DataSet::close()
{
    if (d->state == State::Inactive)
        return;
    d->state = State::Inactive;
    d->pending.clear();
    d->rows.reset(0);
    d->forgetFields();
    d->current = -1;
    d->bof = d->eof = true;
    Q_EMIT closed();
}

bool DataSet::isActive() const
{
    return d->state != State::Inactive;
}

DataSet::State DataSet::state() const
{
    return d->state;
}

int DataSet::recordCount() const
{
    return d->rows.rowCount();
}

bool DataSet::isEmpty() const
{
    return d->rows.rowCount() == 0;
}

int DataSet::currentRow() const
{
    return d->current;
}

int DataSet::recNo() const
{
    return d->current + 1;
}

void DataSet::setCurrentRow(int row)
{
    if (!isActive() || row < 0 || row >= recordCount())
        return;
    d->bof = d->eof = false;
    if (row == d->current)
        return;
    if (d->state != State::Browse)
        post();
    d->current = row;
    Q_EMIT currentRowChanged(row);
}

void DataSet::first()
{
    setCurrentRow(0);
    d->bof = true;
    d->eof = isEmpty();
}

void DataSet::next()
{
    if (d->current + 1 < recordCount()) {
        setCurrentRow(d->current + 1);
    } else {
        if (d->state != State::Browse && isActive())
            post();
        d->eof = true;
    }
}

void DataSet::prior()
{
    if (d->current > 0) {
        setCurrentRow(d->current - 1);
    } else {
        if (d->state != State::Browse && isActive())
            post();
        d->bof = true;
    }
}

void DataSet::last()
{
    setCurrentRow(recordCount() - 1);
    d->eof = true;
    d->bof = isEmpty();
}

bool DataSet::bof() const
{
    return d->bof;
}

bool DataSet::eof() const
{
    return d->eof;
}

bool DataSet::locate(const QString& field, const QVariant& value, bool caseInsensitive)
{
    const int index = fieldIndex(field);
    if (index < 0)
        throw Error(QStringLiteral("Nie ma pola %1.").arg(field));
    const int n = recordCount();
    int found = -1;
    const bool textNeedle = value.metaType().id() == QMetaType::QString;
    if (index < d->persistent && !value.isNull()) {
        const RowStore::Column& c = d->rows.column(index);
        if (c.type == RowStore::Type::Text && textNeedle && !caseInsensitive) {
            // Byte comparison of the stored UTF-8: no string is built per row.
            const QByteArray needle = value.toString().toUtf8();
            const std::string_view nv(needle.constData(), std::size_t(needle.size()));
            for (int r = 0; r < n && found < 0; ++r)
                if (!d->rows.isNull(r, index) && d->rows.textOf(r, index) == nv)
                    found = r;
        } else if (c.type == RowStore::Type::Int && !textNeedle) {
            bool ok = false;
            const qlonglong needle = value.toLongLong(&ok);
            for (int r = 0; ok && r < n && found < 0; ++r)
                if (!d->rows.isNull(r, index) && c.ints[std::size_t(r)] == needle)
                    found = r;
            if (!ok)
                return false;
        }
        if (found >= 0) {
            setCurrentRow(found);
            return true;
        }
        if ((c.type == RowStore::Type::Text && textNeedle && !caseInsensitive) ||
            (c.type == RowStore::Type::Int && !textNeedle))
            return false;
    }
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int r = 0; r < n && found < 0; ++r) {
        const QVariant v = this->value(r, index);
        if (v.isNull() || value.isNull()) {
            if (v.isNull() && value.isNull())
                found = r;
            continue;
        }
        const bool text = textNeedle || v.metaType().id() == QMetaType::QString;
        if (text ? v.toString().compare(value.toString(), cs) == 0
                 : QVariant::compare(v, value) == QPartialOrdering::Equivalent)
            found = r;
    }
    if (found < 0)
        return false;
    setCurrentRow(found);
    return true;
}

QStringList DataSet::fieldNames() const
{
    if (isActive())
        return d->names;
    QStringList names;
    for (const Calculated& c : d->calculated)
        names << c.name;
    return names;
}

int DataSet::fieldIndex(const QString& field) const
{
    return d->indexOfName(field);
}

bool DataSet::hasField(const QString& field) const
{
    return fieldIndex(field) >= 0;
}

QVariant DataSet::value(const QString& field) const
{
    return value(d->current, field);
}

QVariant DataSet::value(int row, const QString& field) const
{
    const int index = fieldIndex(field);
    if (index < 0)
        throw Error(QStringLiteral("Nie ma pola %1.").arg(field));
    return value(row, index);
}

QVariant DataSet::value(int row, int fieldIndex) const
{
    if (fieldIndex < 0 || fieldIndex >= d->fieldCount())
        return QVariant();
    if (d->pendingRow(row)) {
        const auto it = d->pending.constFind(fieldIndex);
        if (it != d->pending.constEnd())
            return it.value();
        if (d->state == State::Insert && fieldIndex < d->persistent)
            return QVariant();
    } else if (row < 0 || row >= d->rows.rowCount()) {
        return QVariant();
    }
    if (fieldIndex >= d->persistent)
        return d->calculate(*this, row, fieldIndex);
    return d->rows.value(row, fieldIndex);
}

QString DataSet::displayText(int row, const QString& field) const
{
    return displayText(row, fieldIndex(field));
}

QString DataSet::displayText(int row, int fieldIndex) const
{
    const QVariant v = value(row, fieldIndex);
    if (v.isNull())
        return QString();
    switch (v.metaType().id()) {
    case QMetaType::QDateTime: {
        const QString& f = d->formatOf.at(fieldIndex);
        return v.toDateTime().toString(f.isEmpty() ? defaultDateTimeFormat : f);
    }
    case QMetaType::QDate: {
        const QString& f = d->formatOf.at(fieldIndex);
        return v.toDate().toString(f.isEmpty() ? QStringLiteral("dd-MM-yyyy") : f);
    }
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'g', 15);
    default:
        return v.toString();
    }
}

void DataSet::append()
{
    if (!isActive())
        throw Error(QStringLiteral("Zbiór danych nie jest otwarty."));
    if (d->state != State::Browse)
        post();
    d->rowBeforeInsert = d->current;
    d->pending.clear();
    d->state = State::Insert;
    d->current = recordCount();
    d->bof = d->eof = false;
    Q_EMIT currentRowChanged(d->current);
}

void DataSet::edit()
{
    if (!isActive())
        throw Error(QStringLiteral("Zbiór danych nie jest otwarty."));
    if (d->state != State::Browse)
        return;
    if (d->current < 0)
        throw Error(QStringLiteral("Brak bieżącego wiersza do zmiany."));
    d->pending.clear();
    d->state = State::Edit;
}

void DataSet::setValue(const QString& field, const QVariant& value)
{
    if (d->state != State::Edit && d->state != State::Insert)
        throw Error(QStringLiteral("Zbiór danych nie jest w trybie edycji."));
    const int index = fieldIndex(field);
    if (index < 0)
        throw Error(QStringLiteral("Nie ma pola %1.").arg(field));
    if (index >= d->persistent)
        throw Error(QStringLiteral("Pole %1 jest wyliczane.").arg(field));
    if (d->names.at(index).compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
        throw Error(QStringLiteral("Pole ID nadaje baza danych."));
    d->pending.insert(index, value);
    if (d->state == State::Edit)
        Q_EMIT rowChanged(d->current);
}

void DataSet::post()
{
    if (d->state != State::Edit && d->state != State::Insert)
        return;
    QString table = d->updateTable;
    if (table.isEmpty())
        table = tableOfStatement(detail::joinLines(d->sql));
    if (table.isEmpty())
        throw Error(QStringLiteral("Zbiór danych nie ma tabeli do zapisu."));
    const Dialect& dialect = d->db->dialect();
    const int idIndex = fieldIndex(QStringLiteral("ID"));

    QStringList fields;
    Params params;
    QList<int> indexes;
    for (auto it = d->pending.constBegin(); it != d->pending.constEnd(); ++it) {
        if (d->state == State::Edit) {
            const QVariant old = d->rows.value(d->current, it.key());
            if (old.isNull() == it.value().isNull() && old == it.value())
                continue; // unchanged: not written
        }
        params.append({QStringLiteral("v%1").arg(fields.size()), it.value()});
        fields << d->names.at(it.key());
        indexes << it.key();
    }

    if (d->state == State::Insert) {
        QVariant newId;
        d->db->guarded([&] {
            QSqlQuery q = detail::run(*d->db, dialect.insertStatement(table, fields), params, true);
            if (q.next())
                newId = q.value(0);
        });
        if (newId.isNull())
            throw Error(
                QStringLiteral("Baza danych nie podała numeru ID nowego wiersza tabeli %1.").arg(table));
        const int row = d->rows.rowCount();
        d->rows.addRow();
        for (qsizetype i = 0; i < indexes.size(); ++i)
            d->rows.set(row, indexes.at(i), params.at(i).second);
        if (idIndex >= 0 && idIndex < d->persistent)
            d->rows.set(row, idIndex, newId.toLongLong());
        d->pending.clear();
        d->state = State::Browse;
        d->current = row;
        Q_EMIT rowInserted(row);
        Q_EMIT currentRowChanged(row);
        return;
    }

    if (!fields.isEmpty()) {
        if (idIndex < 0 || idIndex >= d->persistent)
            throw Error(QStringLiteral("Zbiór danych nie ma pola ID."));
        const QVariant id = d->rows.value(d->current, idIndex);
        params.append({QStringLiteral("kalm_id"), id});
        int changed = 0;
        d->db->guarded([&] {
            QSqlQuery q = detail::run(*d->db, dialect.updateStatement(table, fields), params, true);
            changed = q.numRowsAffected();
        });
        if (changed == 0)
            throw Error(QStringLiteral("W tabeli %1 nie ma już wiersza o ID %2.").arg(table, id.toString()));
        for (qsizetype i = 0; i < indexes.size(); ++i)
            d->rows.set(d->current, indexes.at(i), params.at(i).second);
    }
    d->pending.clear();
    d->state = State::Browse;
    Q_EMIT rowChanged(d->current);
}

void DataSet::cancel()
{
    if (d->state == State::Insert) {
        d->pending.clear();
        d->state = State::Browse;
        d->current = d->rowBeforeInsert;
        Q_EMIT currentRowChanged(d->current);
    } else if (d->state == State::Edit) {
        d->pending.clear();
        d->state = State::Browse;
        Q_EMIT rowChanged(d->current);
    }
}

} // namespace kalm::db
