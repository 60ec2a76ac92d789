/*
 * Holds the rows of one SQL query in memory as typed columns, lets a caller move over them and
 * read values in several forms, and edits or appends one row at a time, writing it back with a
 * single INSERT or UPDATE. open() loads rows by one of three routes: the SQLite C API directly,
 * libpq when it is built in and accepts the parameters, or Qt's generic QSqlQuery.
 * describeFields() then adds calculated, row-number and lookup fields after the result columns.
 * The fast typed readers answer from RowStore cells and otherwise fall back to value(), which lays
 * pending edits over the current row. post() keys prepared SQLite statements by a statement shape
 * and keeps them until the set closes, its update table changes or the connection handle changes.
 */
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
#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <sqlite3.h>
#ifdef KALM_DB_LIBPQ
#include <libpq-fe.h>
#endif

namespace kalm::db {

using detail::RowStore;

namespace {

// Used for date-time cells of any field with no display format of its own; textOf() uses a
// separate date-only default for QDate values.
const QString defaultDateTimeFormat = QStringLiteral("dd-MM-yyyy HH:mm");

// One extra field placed after the result columns. calculate() checks rowNumber first, then uses
// calc when there is no lookup, and otherwise turns the source field's integer into text through
// lookup.
struct Calculated {
    QString name;
    DataSet::Calculator calc; // a general calculation, or
    QString source;           // the integer field that `lookup` turns into a text
    DataSet::Lookup lookup;
    // Stays -1 when no field has the source's name; calculate() then throws on every read of the
    // field.
    int sourceIndex = -1;   // found at every opening
    bool rowNumber = false; // or the row's position from 1
};

// Maps a SQLite declared column type to a store type by substring tests in a fixed order, so the
// first match wins: "BIGINT" gives Int, "VARCHAR(20)" gives Text, "TIMESTAMP" gives DateTime and
// "NUMERIC" gives Unknown. A null declaration, as an expression column has, is Unknown.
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

// Wraps SQLite's latest message and extended error code in a QSqlError, so the dialect words it
// the same way as errors from Qt's drivers. It must run before any further call on the handle,
// because both values describe the most recent API call.
QString sqliteError(sqlite3* h, const Dialect& dialect)
{
    const QSqlError e(QString(), QString::fromUtf8(sqlite3_errmsg(h)), QSqlError::StatementError,
                      QString::number(sqlite3_extended_errcode(h)));
    return dialect.errorText(e);
}

// Binds one value at a 1-based index. Null binds as NULL, integer kinds (bool included) as 64-bit
// integers, floating kinds as double, byte arrays as blobs and anything else as UTF-8 text.
// SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the local QByteArray is
// gone when this returns.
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
// that reads as a date-time is kept as one; SQLite lets any cell hold anything. Each cell is
// taken once as SQLite's value and read from there: the column calls would look the cell up
// and check the statement again for its type and then for its contents. The statement and its
// values stay in this thread.
void appendSqliteRow(sqlite3_stmt* st, RowStore& rows)
{
    const int ncol = rows.columnCount();
    rows.beginRow();
    for (int c = 0; c < ncol; ++c) {
        sqlite3_value* v = sqlite3_column_value(st, c);
        switch (sqlite3_value_type(v)) {
        case SQLITE_NULL:
            rows.appendNull(c);
            break;
        case SQLITE_INTEGER:
            rows.appendInt(c, sqlite3_value_int64(v));
            break;
        case SQLITE_FLOAT:
            rows.appendReal(c, sqlite3_value_double(v));
            break;
        case SQLITE_TEXT: {
            const char* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
            const std::size_t n = std::size_t(sqlite3_value_bytes(v));
            std::int64_t msecs = 0;
            // Only a column declared as a date tries the parse. Text that fails it stays text, so
            // one column can hold both kinds of cell.
            if (rows.declaredType(c) == RowStore::Type::DateTime && RowStore::parseDateTime(t, n, &msecs))
                rows.appendDateTime(c, msecs);
            else
                rows.appendText(c, t, n);
            break;
        }
        // Blob is the only storage class left, and it is kept as a QByteArray variant.
        default: {
            const void* b = sqlite3_value_blob(v);
            rows.appendVariant(c, QByteArray(static_cast<const char*>(b), sqlite3_value_bytes(v)));
            break;
        }
        }
    }
    rows.finishRow();
}

// The one table of "select ... from Table [where ...]", for post() when no update table is set.
QString tableOfStatement(const QString& sql)
{
    // Matches one identifier right after "from" that is followed by the end of the text or by
    // where, order or group. simplified() first folds newlines and runs of blanks, so lines joined
    // from setSql() still match. "select * from Orders where ID = :id" gives "Orders"; "from
    // Orders o" and "from A, B" give nothing, because an alias or a comma cannot come before the
    // keyword.
    static const QRegularExpression re(
        QStringLiteral("\\bfrom\\s+([A-Za-z_][A-Za-z0-9_]*)\\s*(?:$|where\\b|order\\b|group\\b)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(sql.simplified());
    // Any " join " in the text gives an empty result even when an identifier matched, and post()
    // throws on an empty table name.
    if (!m.hasMatch() || sql.contains(QLatin1String(" join "), Qt::CaseInsensitive))
        return QString();
    return m.captured(1);
}

} // namespace

// A statement of post() prepared on SQLite, with the position in post()'s parameter list of
// each of its parameters (the list has the same names in the same order for the same text).
struct PreparedWrite {
    sqlite3_stmt* statement = nullptr;
    // params[i] is the index in post()'s value list that is bound to SQLite parameter i + 1.
    std::vector<int> params;
};

// Private state of a DataSet. rows holds only the result columns. names, byName, formatOf and
// dateTimeFormats cover every field: first the persistent result columns, then the calculated ones
// in the order they were added.
struct DataSet::Data {
    QPointer<Database> db;
    QStringList sql;
    Params params;
    QString updateTable;
    QList<Calculated> calculated;
    QMap<QString, QString> formats; // lower-case field name -> format

    State state = State::Inactive;
    RowStore rows;
    RowStore merged;            // replaceRows() builds here, then the two change places
    QStringList names;          // persistent, then calculated
    QHash<QString, int> byName; // exact spelling -> index
    QList<QString> formatOf;    // per field index; empty: the default
    std::vector<detail::DateTimeFormat> dateTimeFormats; // per field index, the default filled in
    // The number of result columns. An index below it reads the store; an index at or above it
    // reads calculated[index - persistent].
    int persistent = 0;
    // -1 when there is no current row. During Insert it equals the row count, one past the stored
    // rows.
    int current = -1;
    bool bof = true;
    bool eof = true;

    // Statements post() ran on SQLite, prepared once each through the C API: an import posts
    // thousands of rows with the same few statements. Finalized when the data set closes
    // (which it does before its connection closes).
    sqlite3* statementsOf = nullptr;
    QHash<QByteArray, PreparedWrite> statements; // by shape (see runWrite)
    // Also clears statementsOf, so the next runWrite() prepares again against whatever handle it
    // finds.
    void finalizeStatements()
    {
        for (const PreparedWrite& p : std::as_const(statements))
            sqlite3_finalize(p.statement);
        statements.clear();
        statementsOf = nullptr;
    }
    ~Data() { finalizeStatements(); }

    // A pending append or edit: the values set so far, by field index.
    QMap<int, QVariant> pending;
    // The row that cancel() returns to when it drops an append.
    int rowBeforeInsert = -1;

    int fieldCount() const { return int(names.size()); }
    // True only for the current row while an edit or insert is open. Readers must then go through
    // value() so that values not yet posted show.
    bool pendingRow(int row) const
    {
        return state != State::Browse && state != State::Inactive && row == current;
    }

    // Opening, step by step: the rows into `rows`, then the fields over them.
    QStringList load();
    QStringList loadDirect(sqlite3* h, const QString& sql);
    QStringList loadGeneric(const QString& sql);
#ifdef KALM_DB_LIBPQ
    std::optional<QStringList> loadPg(pg_conn* conn, const QString& sql);
#endif
    void describeFields(const QStringList& columns);
    void forgetFields();
    QVariant calculate(const DataSet& ds, int row, int index) const;
    int indexOfName(const QString& field) const;
    // Keeps formatOf and dateTimeFormats the same length as names, which is why every place that
    // adds a name calls this once for it.
    void addFormat(const QString& format)
    {
        formatOf << format;
        dateTimeFormats.emplace_back(format.isEmpty() ? defaultDateTimeFormat : format);
    }
    QString textOf(const QVariant& v, int index) const;
};

// A value as the grid shows it; the typed cells take a shorter way to the same text.
QString DataSet::Data::textOf(const QVariant& v, int index) const
{
    if (v.isNull())
        return QString();
    switch (v.metaType().id()) {
    case QMetaType::QDateTime:
        // Date-times are formatted through the field's prepared format from wall-clock
        // milliseconds, the same form the typed cells store.
        return dateTimeFormats[std::size_t(index)].format(RowStore::wallClock(v.toDateTime()));
    case QMetaType::QDate: {
        const QString& f = formatOf.at(index);
        return v.toDate().toString(f.isEmpty() ? QStringLiteral("dd-MM-yyyy") : f);
    }
    case QMetaType::Double:
        // Fifteen significant digits: 0.1 + 0.2 prints as 0.3 and not as 0.30000000000000004.
        return QString::number(v.toDouble(), 'g', 15);
    default:
        return v.toString();
    }
}

// Picks a loader for the connection: a direct SQLite handle comes first, then libpq if it accepts
// the parameters, and otherwise Qt's generic route. Each loader fills rows and returns the column
// names.
QStringList DataSet::Data::load()
{
    const QString sql = detail::joinLines(this->sql);
    if (sqlite3* h = detail::directSqliteHandle(*db))
        return loadDirect(h, sql);
#ifdef KALM_DB_LIBPQ
    if (pg_conn* conn = detail::directPgHandle(*db))
        if (std::optional<QStringList> columns = loadPg(conn, sql))
            return *columns;
#endif
    return loadGeneric(sql);
}

// The SQLite C API straight into the typed columns: no QVariant per cell.
QStringList DataSet::Data::loadDirect(sqlite3* h, const QString& sql)
{
    const Dialect& dialect = db->dialect();
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* st = nullptr;
    // A failed prepare throws before the finalizer exists.
    if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK)
        throw Error(sqliteError(h, dialect));
    // Finalizes the statement on every exit, including the throws below.
    struct Finalize {
        sqlite3_stmt* st;
        ~Finalize() { sqlite3_finalize(st); }
    } finalize{st};
    // Only named parameters are bound. A nameless "?" is left unbound and therefore reads as NULL
    // in SQLite.
    for (int i = 1; i <= sqlite3_bind_parameter_count(st); ++i) {
        if (const char* name = sqlite3_bind_parameter_name(st, i))
            bindSqlite(st, i, dialect.toParam(detail::parameterValue(params, QString::fromUtf8(name))));
    }
    const QStringList columns = describeSqliteColumns(st, rows);
    int rc;
    // Each step appends one row. Any code other than SQLITE_DONE after the loop is an error, and
    // open() then releases the rows already appended.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        appendSqliteRow(st, rows);
    if (rc != SQLITE_DONE)
        throw Error(sqliteError(h, dialect));
    return columns;
}

#ifdef KALM_DB_LIBPQ
namespace {

// PostgreSQL's type numbers (pg_type.oid) of the columns read straight into typed cells.
enum : Oid {
    boolOid = 16,
    byteaOid = 17,
    charOid = 18,
    nameOid = 19,
    int8Oid = 20,
    int2Oid = 21,
    int4Oid = 23,
    textOid = 25,
    oidOid = 26,
    float4Oid = 700,
    float8Oid = 701,
    bpcharOid = 1042,
    varcharOid = 1043,
    dateOid = 1082,
    timestampOid = 1114,
    timestamptzOid = 1184,
    numericOid = 1700,
};

// A value as the text libpq sends for a parameter; nothing for a kind it is not written for
// here (Qt's driver then takes the statement).
std::optional<QByteArray> pgParamText(const QVariant& v)
{
    if (v.isNull())
        return QByteArray();
    switch (v.metaType().id()) {
    case QMetaType::QString:
        return v.toString().toUtf8(); // a null text as NULL, as Qt's driver binds it
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return v.toString().toLatin1();
    case QMetaType::Double:
        // Seventeen significant digits are enough for any double to be read back as the same
        // value.
        return QByteArray::number(v.toDouble(), 'g', 17);
    // Bool, date, date-time and every other kind end up here, so such statements take Qt's driver
    // instead.
    default:
        return std::nullopt;
    }
}

} // namespace

// PostgreSQL through the Qt driver's own libpq connection, in one round trip (Qt's driver
// prepares, executes and frees a statement with values: three), each cell from its text
// straight into a typed cell. Nothing when a parameter is of a kind not written here: the
// statement has not run, Qt's driver runs it.
std::optional<QStringList> DataSet::Data::loadPg(pg_conn* conn, const QString& sql)
{
    const Dialect& dialect = db->dialect();
    // The texts follow the order of names, the same list numberedPlaceholders() is given, so each
    // value lines up with its placeholder.
    const QStringList names = detail::parameterNames(sql);
    std::vector<QByteArray> texts;
    texts.reserve(std::size_t(names.size()));
    for (const QString& name : names) {
        std::optional<QByteArray> t = pgParamText(dialect.toParam(detail::parameterValue(params, name)));
        // Returns before anything has been sent to the server, so loadGeneric() can still run the
        // statement.
        if (!t)
            return std::nullopt;
        texts.push_back(std::move(*t));
    }
    std::vector<const char*> values;
    for (const QByteArray& t : texts)
        values.push_back(t.isNull() ? nullptr : t.constData());
    const QByteArray text = detail::numberedPlaceholders(sql, names).toUtf8();
    // No parameter types are given, so the server infers them, and the final 0 requests text
    // results.
    PGresult* r =
        PQexecParams(conn, text.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    struct Clear {
        PGresult* r;
        ~Clear() { PQclear(r); }
    } clear{r};
    // PGRES_COMMAND_OK is accepted too; such a result has no columns and no rows.
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw Error(detail::pgErrorText(*db, r, conn));
    const int ncol = PQnfields(r);
    const int nrow = PQntuples(r);
    QStringList columns;
    // The type numbers are kept per column so the row loop below can switch on them.
    std::vector<Oid> types(static_cast<std::size_t>(ncol), 0);
    rows.reset(ncol);
    for (int c = 0; c < ncol; ++c) {
        columns << QString::fromUtf8(PQfname(r, c));
        types[std::size_t(c)] = PQftype(r, c);
        // Variant stays the type for kinds kept as QVariant: bool, bytea, date and timestamptz
        // break out of the switch with it.
        RowStore::Type type = RowStore::Type::Variant;
        switch (types[std::size_t(c)]) {
        case int2Oid:
        case int4Oid:
        case int8Oid:
        case oidOid:
            type = RowStore::Type::Int;
            break;
        case float4Oid:
        case float8Oid:
        case numericOid:
            type = RowStore::Type::Real;
            break;
        case timestampOid:
            type = RowStore::Type::DateTime;
            break;
        case boolOid:
        case byteaOid:
        case dateOid:
        case timestamptzOid:
            break;
        default:
            type = RowStore::Type::Text; // as Qt's driver gives any other type: its text
            break;
        }
        rows.setColumn(c, columns.last(), type);
    }
    for (int i = 0; i < nrow; ++i) {
        rows.beginRow();
        for (int c = 0; c < ncol; ++c) {
            if (PQgetisnull(r, i, c)) {
                rows.appendNull(c);
                continue;
            }
            const char* v = PQgetvalue(r, i, c);
            const std::size_t size = std::size_t(PQgetlength(r, i, c));
            switch (types[std::size_t(c)]) {
            case int2Oid:
            case int4Oid:
            case int8Oid:
            case oidOid: {
                std::int64_t n = 0;
                // from_chars stops at the first character that is not a digit and leaves n at 0 if
                // nothing parses.
                std::from_chars(v, v + size, n);
                rows.appendInt(c, n);
                break;
            }
            case float4Oid:
            case float8Oid:
            case numericOid:
                rows.appendReal(c, QByteArrayView(v, qsizetype(size)).toDouble());
                break;
            case timestampOid: {
                // The server writes the fraction without its trailing zeros: ".5" for 500 ms.
                char full[23];
                std::int64_t ms = 0;
                bool ok = false;
                // 19 characters is "yyyy-MM-dd HH:mm:ss" and 23 adds ".zzz"; both parse as they
                // are.
                if (size == 19 || size == 23) {
                    ok = RowStore::parseDateTime(v, size, &ms);
                } else if (size > 23 && size <= 26 && v[19] == '.') {
                    // Microseconds, rounded to milliseconds as Qt's driver rounds them.
                    ok = RowStore::parseDateTime(v, 23, &ms);
                    // v[23] is the fourth digit of the fraction, so ".1235" rounds 123 ms up to
                    // 124.
                    if (ok && v[23] >= '5')
                        ++ms;
                } else if (size > 20 && size < 23) {
                    // A fraction of one or two digits is padded with zeros to three: ".5" becomes
                    // ".500", which is 500 ms.
                    std::memcpy(full, v, size);
                    std::memset(full + size, '0', 23 - size);
                    ok = RowStore::parseDateTime(full, 23, &ms);
                }
                // Any other length goes through QDateTime's parser and is stored as a variant,
                // which is invalid if that parse fails too.
                if (ok)
                    rows.appendDateTime(c, ms);
                else
                    rows.appendVariant(c, QDateTime::fromString(QString::fromLatin1(v, qsizetype(size)),
                                                                QStringLiteral("yyyy-MM-dd HH:mm:ss.z")));
                break;
            }
            case boolOid:
                // The text format writes booleans as "t" or "f".
                rows.appendVariant(c, QVariant(v[0] == 't'));
                break;
            case timestamptzOid: {
                // "2024-04-01 09:30:00.5+02": ISO once the blank is a T and the offset has minutes.
                QString iso = QString::fromLatin1(v, qsizetype(size));
                // Position 10 is the blank between the date and the time.
                iso[10] = u'T';
                // An offset in whole hours such as "+02" gets ":00" added. An offset such as
                // "+05:30" already has a colon three characters from the end and is left alone.
                if (iso.size() > 3 && (iso.at(iso.size() - 3) == u'+' || iso.at(iso.size() - 3) == u'-'))
                    iso += QStringLiteral(":00");
                // Converted to local time for display.
                rows.appendVariant(c, QDateTime::fromString(iso, Qt::ISODateWithMs).toLocalTime());
                break;
            }
            case dateOid:
                rows.appendVariant(c,
                                   QDate::fromString(QString::fromLatin1(v, qsizetype(size)), Qt::ISODate));
                break;
            case byteaOid: {
                std::size_t n = 0;
                // PQunescapeBytea decodes the text form into a buffer that libpq allocates; the
                // bytes are copied into a QByteArray before the buffer is freed.
                unsigned char* b = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &n);
                rows.appendVariant(c, QByteArray(reinterpret_cast<const char*>(b), qsizetype(n)));
                PQfreemem(b);
                break;
            }
            default:
                // Text and every type not listed keep the server's text bytes as they are.
                rows.appendText(c, v, size);
                break;
            }
        }
        rows.finishRow();
    }
    return columns;
}
#endif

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
        // The dialect may mark a text column as holding date-times, and such a column gets
        // date-time cells.
        if (type == RowStore::Type::Text && dialect.textColumnIsDateTime(columns.last()))
            type = RowStore::Type::DateTime;
        rows.setColumn(c, columns.last(), type);
    }
    while (q.next()) {
        rows.beginRow();
        for (int c = 0; c < ncol; ++c)
            rows.appendVariant(c, q.value(c));
        rows.finishRow();
    }
    // A failure while stepping shows only in lastError(), which is checked after the loop.
    if (q.lastError().isValid())
        throw Error(dialect.errorText(q.lastError()));
    return columns;
}

// Names of the result columns (as the dialect spells them), then the calculated fields, each
// with its display format; lookups find their source field.
void DataSet::Data::describeFields(const QStringList& columns)
{
    // Runs after load(), so it drops the previous names before adding the new ones; calculated
    // fields keep the order in which they were added.
    forgetFields();
    const Dialect& dialect = db->dialect();
    persistent = int(columns.size());
    for (const QString& n : columns)
        names << dialect.fieldName(n);
    for (const Calculated& c : calculated)
        names << c.name;
    for (int i = 0; i < fieldCount(); ++i) {
        // A repeated spelling keeps its first index: with two columns named "ID", byName points to
        // the first one.
        if (!byName.contains(names.at(i)))
            byName.insert(names.at(i), i);
        // Formats are keyed by lower-case name, so a format set for "Amount" also applies to a
        // column named "AMOUNT".
        addFormat(formats.value(names.at(i).toLower()));
    }
    for (Calculated& c : calculated)
        c.sourceIndex = c.lookup ? indexOfName(c.source) : -1;
}

// Tries the exact spelling through the hash first, then scans the names case-insensitively, so
// "id" finds "ID" at the cost of one pass. Returns -1 when neither finds the name.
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
    dateTimeFormats.clear();
    persistent = 0;
}

// Called only for index >= persistent. A lookup whose key is null or not an integer gives an empty
// text: a source value of "12" converts and is looked up as 12, while "x" gives "".
QVariant DataSet::Data::calculate(const DataSet& ds, int row, int index) const
{
    const Calculated& c = calculated.at(index - persistent);
    if (c.rowNumber)
        return row + 1;
    if (!c.lookup)
        return c.calc(ds, row);
    if (c.sourceIndex < 0)
        throw Error(QStringLiteral("Nie ma pola %1.").arg(c.source));
    const QVariant key = ds.value(row, c.sourceIndex);
    bool ok = false;
    const qint64 k = key.toLongLong(&ok);
    return key.isNull() || !ok ? QString() : c.lookup(k);
}

// setDatabase() runs only after d exists, because it calls close().
DataSet::DataSet(Database* db, QObject* parent) : QObject(parent), d(std::make_unique<Data>())
{
    setDatabase(db);
}

DataSet::~DataSet() = default;

// Closes first, so rows and prepared statements never outlive a change of connection. It then
// follows the new database's closing signal, so the set closes together with its database.
void DataSet::setDatabase(Database* db)
{
    // Passing the same database does nothing and leaves the set open.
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

// Names match case-insensitively, with or without a leading colon: setParam(":Id", 5) followed by
// setParam("id", 6) leaves one parameter, "Id", with the value 6.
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
    // Drops the prepared statements, because their text names the table.
    d->finalizeStatements();
    d->updateTable = table;
}

// On an open set the field is added at the end straight away, together with its format. On a
// closed set it waits for describeFields() at the next open.
void DataSet::addCalculatedField(const QString& name, Calculator calc)
{
    d->calculated.append({name, std::move(calc), QString(), Lookup(), -1});
    if (isActive()) {
        d->names << name;
        d->byName.insert(name, d->fieldCount() - 1);
        d->addFormat(d->formats.value(name.toLower()));
    }
}

void DataSet::addRowNumberField(const QString& name)
{
    // The calculator stays empty; rowNumber makes calculate() return row + 1 before any calculator
    // call.
    addCalculatedField(name, Calculator());
    d->calculated.last().rowNumber = true;
}

void DataSet::addLookupField(const QString& name, const QString& source, Lookup lookup)
{
    d->calculated.append({name, Calculator(), source, std::move(lookup), -1});
    if (isActive()) {
        d->names << name;
        d->byName.insert(name, d->fieldCount() - 1);
        d->addFormat(d->formats.value(name.toLower()));
        // Resolved at once on an open set; on a closed one describeFields() resolves it at the
        // next open.
        d->calculated.last().sourceIndex = d->indexOfName(source);
    }
}

// The format is remembered for later opens and applied at once on an open set. An empty format
// restores the default date-time pattern.
void DataSet::setDisplayFormat(const QString& field, const QString& format)
{
    d->formats.insert(field.toLower(), format);
    const int index = fieldIndex(field);
    if (index >= 0) {
        d->formatOf[index] = format;
        d->dateTimeFormats[std::size_t(index)] =
            detail::DateTimeFormat(format.isEmpty() ? defaultDateTimeFormat : format);
    }
}

void DataSet::open()
{
    if (!d->db)
        throw Error(QStringLiteral("Brak połączenia z bazą danych."));
    d->db->ensureOpen();
    // Closed, but with its memory kept for the new rows: a register reopens at every change of
    // its filter.
    shut(false);
    QStringList columns;
    try {
        // The load runs inside readRetrying, and rows are cleared at the start of each attempt so
        // that a retry never keeps rows from a failed attempt.
        d->db->readRetrying([&] {
            d->rows.reset(0);
            d->db->guarded([&] { columns = d->load(); });
        });
    } catch (...) {
        // On failure the store's memory is given back. The set stays inactive, because shut() has
        // already run.
        d->rows.release();
        throw;
    }
    // Fields are described only after a load has succeeded.
    d->describeFields(columns);
    d->state = State::Browse;
    // The first row becomes current if there is one, otherwise -1. bof starts true, and eof starts
    // true only for an empty result.
    d->current = d->rows.rowCount() > 0 ? 0 : -1;
    d->bof = true;
    d->eof = d->rows.rowCount() == 0;
    Q_EMIT opened();
    Q_EMIT currentRowChanged(d->current);
}

void DataSet::close()
{
    shut(true);
}

// Statements are finalized, and memory is released if asked, even on an inactive set, so close()
// always lets go of them. The remaining steps run, and closed() is emitted, only for an open set.
void DataSet::shut(bool giveMemoryBack)
{
    d->finalizeStatements();
    if (giveMemoryBack)
        d->rows.release();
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
    // 1-based; it is 0 when there is no current row.
    return d->current + 1;
}

void DataSet::setCurrentRow(int row)
{
    // Rows out of range and a closed set are ignored.
    if (!isActive() || row < 0 || row >= recordCount())
        return;
    // bof and eof clear even when the row stays the same, so choosing the current row again after
    // reaching the end resets eof.
    d->bof = d->eof = false;
    if (row == d->current)
        return;
    // Pending changes are posted before the row changes; if post() throws, the current row stays
    // as it was.
    if (d->state != State::Browse)
        post();
    d->current = row;
    Q_EMIT currentRowChanged(row);
}

void DataSet::first()
{
    // On an empty set setCurrentRow(0) does nothing, so both bof and eof stay true.
    setCurrentRow(0);
    d->bof = true;
    d->eof = isEmpty();
}

void DataSet::next()
{
    // At the last row this posts any pending changes and sets eof without moving, so a loop that
    // runs until eof() ends after that row has been read.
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
    // recordCount() - 1 is -1 on an empty set, and setCurrentRow() ignores it.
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

// Searches from the first row for the first equal value and makes that row current. false leaves
// the current row as it was.
bool DataSet::locate(const QString& field, const QVariant& value, bool caseInsensitive)
{
    const int index = fieldIndex(field);
    if (index < 0)
        throw Error(QStringLiteral("Nie ma pola %1.").arg(field));
    const int n = recordCount();
    int found = -1;
    const bool textNeedle = value.metaType().id() == QMetaType::QString;
    // Fast paths for result columns: an exact text search compares the stored UTF-8 bytes, and an
    // integer search compares stored integers. A miss on either path returns false at once,
    // without the generic pass.
    if (index < d->persistent && !value.isNull()) {
        const RowStore::Type type = d->rows.type(index);
        if (type == RowStore::Type::Text && textNeedle && !caseInsensitive) {
            // Byte comparison of the stored UTF-8: no string is built per row.
            const QByteArray needle = value.toString().toUtf8();
            const std::string_view nv(needle.constData(), std::size_t(needle.size()));
            for (int r = 0; r < n && found < 0; ++r)
                if (!d->rows.isNull(r, index) && d->rows.textOf(r, index) == nv)
                    found = r;
        } else if (type == RowStore::Type::Int && !textNeedle) {
            bool ok = false;
            const qlonglong needle = value.toLongLong(&ok);
            for (int r = 0; ok && r < n && found < 0; ++r)
                if (!d->rows.isNull(r, index) && d->rows.integer(r, index) == needle)
                    found = r;
            // A needle that does not convert to an integer cannot equal any stored integer, so the
            // search ends with false.
            if (!ok)
                return false;
        }
        if (found >= 0) {
            setCurrentRow(found);
            return true;
        }
        if ((type == RowStore::Type::Text && textNeedle && !caseInsensitive) ||
            (type == RowStore::Type::Int && !textNeedle))
            return false;
    }
    // Generic pass: a null needle matches the first null. If either side is text, both are
    // compared as text under the chosen case rule; anything else goes through QVariant::compare.
    // So the text "12" finds the integer 12 in a calculated field.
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
    // On a closed set only the names of the calculated fields are known.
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

// Returns a null variant for an unknown field or row. On the pending row a set value wins. An
// appended row has no stored cells, so its unset result columns read null, while its calculated
// fields are still computed. An edited row reads its unset fields from the store.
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

// Avoids QVariant for stored rows: typed result cells format themselves, row numbers print
// directly, and a lookup over an Int column reads the integer cell. Everything else, including the
// pending row, formats value() through textOf().
QString DataSet::displayText(int row, int fieldIndex) const
{
    if (fieldIndex < 0 || fieldIndex >= d->fieldCount())
        return QString();
    if (!d->pendingRow(row) && row >= 0 && row < d->rows.rowCount()) {
        // Straight from the typed cells: no QVariant, no QDateTime.
        if (fieldIndex < d->persistent) {
            if (d->rows.type(fieldIndex) != RowStore::Type::Variant)
                return d->rows.displayText(row, fieldIndex, d->dateTimeFormats[std::size_t(fieldIndex)]);
        } else {
            const Calculated& c = d->calculated.at(fieldIndex - d->persistent);
            if (c.rowNumber)
                return QString::number(row + 1);
            if (c.lookup && c.sourceIndex >= 0 && c.sourceIndex < d->persistent &&
                d->rows.type(c.sourceIndex) == RowStore::Type::Int)
                return d->rows.isNull(row, c.sourceIndex) ? QString()
                                                          : c.lookup(d->rows.integer(row, c.sourceIndex));
        }
    }
    return d->textOf(value(row, fieldIndex), fieldIndex);
}

bool DataSet::isNull(int row, int fieldIndex) const
{
    if (fieldIndex >= 0 && fieldIndex < d->persistent && !d->pendingRow(row) && row >= 0 &&
        row < d->rows.rowCount())
        return d->rows.isNull(row, fieldIndex);
    return value(row, fieldIndex).isNull();
}

// Reads the integer cell directly for a stored row of an Int column, with null as 0. Otherwise it
// converts value(), which gives 0 whenever toLongLong fails.
qint64 DataSet::number(int row, int fieldIndex) const
{
    if (fieldIndex >= 0 && fieldIndex < d->persistent && !d->pendingRow(row) && row >= 0 &&
        row < d->rows.rowCount() && d->rows.type(fieldIndex) == RowStore::Type::Int)
        return d->rows.isNull(row, fieldIndex) ? 0 : d->rows.integer(row, fieldIndex);
    return value(row, fieldIndex).toLongLong();
}

// Decodes the stored UTF-8 directly for a stored Text cell; otherwise converts value() to a
// string.
QString DataSet::text(int row, int fieldIndex) const
{
    if (fieldIndex >= 0 && fieldIndex < d->persistent && !d->pendingRow(row) && row >= 0 &&
        row < d->rows.rowCount() && d->rows.type(fieldIndex) == RowStore::Type::Text) {
        if (d->rows.isNull(row, fieldIndex))
            return QString();
        const std::string_view t = d->rows.textOf(row, fieldIndex);
        return QString::fromUtf8(t.data(), qsizetype(t.size()));
    }
    return value(row, fieldIndex).toString();
}

// Returns the cell's wall-clock milliseconds minus RowStore::unixEpochWall, so the epoch itself
// gives 0. A null value, or one that does not convert to a date-time, also gives 0.
qint64 DataSet::msecs(int row, int fieldIndex) const
{
    if (fieldIndex >= 0 && fieldIndex < d->persistent && !d->pendingRow(row) && row >= 0 &&
        row < d->rows.rowCount() && d->rows.type(fieldIndex) == RowStore::Type::DateTime)
        return d->rows.isNull(row, fieldIndex) ? 0
                                               : d->rows.wallMsecs(row, fieldIndex) - RowStore::unixEpochWall;
    const QVariant v = value(row, fieldIndex);
    if (v.isNull() || !v.canConvert<QDateTime>())
        return 0;
    return RowStore::wallClock(v.toDateTime()) - RowStore::unixEpochWall;
}

QString DataSet::formatDateTime(qint64 msecs, const QString& format)
{
    // The inverse of msecs(): it adds the epoch offset back before formatting, so
    // formatDateTime(msecs(r, f), fmt) shows the same wall-clock time as the cell.
    return detail::DateTimeFormat(format).format(msecs + RowStore::unixEpochWall);
}

// The view stays valid only until scratch or the store changes: a text cell points into the store,
// and other kinds point into scratch. A null stored cell gives an empty view. Other types,
// calculated fields and the pending row go through displayText().
std::string_view DataSet::displayUtf8(int row, int fieldIndex, std::string& scratch) const
{
    scratch.clear();
    if (fieldIndex >= 0 && fieldIndex < d->persistent && !d->pendingRow(row) && row >= 0 &&
        row < d->rows.rowCount()) {
        if (d->rows.isNull(row, fieldIndex))
            return {};
        switch (d->rows.type(fieldIndex)) {
        case RowStore::Type::Text:
            return d->rows.textOf(row, fieldIndex);
        case RowStore::Type::Int: {
            // 24 bytes hold any int64 in decimal: 19 digits plus a sign.
            char b[24];
            const auto end = std::to_chars(b, b + sizeof b, d->rows.integer(row, fieldIndex)).ptr;
            scratch.assign(b, end);
            return scratch;
        }
        case RowStore::Type::DateTime:
            d->dateTimeFormats[std::size_t(fieldIndex)].appendUtf8(d->rows.wallMsecs(row, fieldIndex),
                                                                   scratch);
            return scratch;
        default:
            break;
        }
    }
    const QByteArray t = displayText(row, fieldIndex).toUtf8();
    scratch.assign(t.constData(), std::size_t(t.size()));
    return scratch;
}

bool DataSet::isRowNumberField(int fieldIndex) const
{
    return fieldIndex >= d->persistent && fieldIndex < d->fieldCount() &&
           d->calculated.at(fieldIndex - d->persistent).rowNumber;
}

// Gives -1 for result columns, for calculated fields that are not lookups, and for lookups whose
// source was not found.
int DataSet::lookupSource(int fieldIndex) const
{
    if (fieldIndex < d->persistent || fieldIndex >= d->fieldCount())
        return -1;
    const Calculated& c = d->calculated.at(fieldIndex - d->persistent);
    return c.lookup ? c.sourceIndex : -1;
}

// Posts any pending change first, then puts the cursor one past the last row. The new row exists
// only in pending until post() stores it.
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
    // Calling it while an edit or insert is already open keeps the pending values.
    if (d->state != State::Browse)
        return;
    if (d->current < 0)
        throw Error(QStringLiteral("Brak bieżącego wiersza do zmiany."));
    d->pending.clear();
    d->state = State::Edit;
}

void DataSet::setValue(const QString& field, const QVariant& value)
{
    const int index = fieldIndex(field);
    if (index < 0)
        throw Error(QStringLiteral("Nie ma pola %1.").arg(field));
    setValue(index, value);
}

// Rejects calculated fields and any field named ID in any case, because the database assigns it. A
// value equal to the stored one is still recorded, and post() skips it later. Only an edit emits
// rowChanged.
void DataSet::setValue(int index, const QVariant& value)
{
    if (d->state != State::Edit && d->state != State::Insert)
        throw Error(QStringLiteral("Zbiór danych nie jest w trybie edycji."));
    if (index < 0 || index >= d->fieldCount())
        throw Error(QStringLiteral("Nie ma pola numer %1.").arg(index));
    if (index >= d->persistent)
        throw Error(QStringLiteral("Pole %1 jest wyliczane.").arg(d->names.at(index)));
    if (d->names.at(index).compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0)
        throw Error(QStringLiteral("Pole ID nadaje baza danych."));
    d->pending.insert(index, value);
    if (d->state == State::Edit)
        Q_EMIT rowChanged(d->current);
}

namespace {

// Runs one statement of post(): `values` are bound to :v0, :v1, ... and, after them, to
// :kalm_id; `text` builds the statement. On SQLite the statement goes through the C API and is
// prepared once per `shape` (the same shape always builds the same text), elsewhere through
// Qt. `firstValue` receives the first column of the first result row (the new ID of an
// INSERT), `changed` the number of rows changed.
void runWrite(Database& db, QHash<QByteArray, PreparedWrite>& cache, sqlite3*& cacheOf,
              const QByteArray& shape, const std::function<QString()>& text, const QList<QVariant>& values,
              QVariant* firstValue, int* changed)
{
    const Dialect& dialect = db.dialect();
    sqlite3* h = detail::directSqliteHandle(db);
    // Without a SQLite handle, the values become the named parameters v0, v1, ... plus kalm_id set
    // to the last value, and the text is built again on every call.
    if (!h) {
        Params params;
        for (qsizetype i = 0; i < values.size(); ++i)
            params.append({QStringLiteral("v%1").arg(i), values.at(i)});
        params.append({QStringLiteral("kalm_id"), values.isEmpty() ? QVariant() : values.last()});
        QSqlQuery q = detail::run(db, text(), params, true);
        if (firstValue && q.next())
            *firstValue = q.value(0);
        if (changed)
            *changed = q.numRowsAffected();
        return;
    }
    // Statements belong to the handle they were prepared on, so a different handle finalizes the
    // whole cache before it is used.
    if (cacheOf != h) {
        for (const PreparedWrite& p : std::as_const(cache))
            sqlite3_finalize(p.statement);
        cache.clear();
        cacheOf = h;
    }
    auto it = cache.find(shape);
    if (it == cache.end()) {
        PreparedWrite p;
        const QByteArray utf8 = text().toUtf8();
        // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused many times.
        if (sqlite3_prepare_v3(h, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &p.statement,
                               nullptr) != SQLITE_OK)
            throw Error(sqliteError(h, dialect));
        for (int i = 1; i <= sqlite3_bind_parameter_count(p.statement); ++i) {
            const QByteArray name = sqlite3_bind_parameter_name(p.statement, i);
            bool ok = false;
            // Maps each SQLite parameter to a value: ":v3" to values[3] and ":kalm_id" to the last
            // value, so binding is correct whatever order the text uses. Any other name finalizes
            // the statement and throws, leaving the cache unchanged.
            const int v = name.startsWith(":v") ? name.mid(2).toInt(&ok) : -1;
            if (name == ":kalm_id")
                p.params.push_back(int(values.size()) - 1);
            else if (ok && v >= 0 && v < values.size())
                p.params.push_back(v);
            else {
                sqlite3_finalize(p.statement);
                throw Error(QStringLiteral("Brak wartości parametru %1.").arg(QString::fromUtf8(name)));
            }
        }
        it = cache.insert(shape, p);
    }
    sqlite3_stmt* st = it->statement;
    for (std::size_t i = 0; i < it->params.size(); ++i)
        bindSqlite(st, int(i) + 1, dialect.toParam(values.at(it->params[i])));
    int rc = sqlite3_step(st);
    // Only the first column of the first row is kept, read as an integer.
    if (rc == SQLITE_ROW && firstValue)
        *firstValue = QVariant(qlonglong(sqlite3_column_int64(st, 0)));
    // The remaining rows are stepped through so the statement runs to completion.
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        // The error text is read before the reset; the reset then leaves the cached statement
        // ready for its next use.
        const QString error = sqliteError(h, dialect);
        sqlite3_reset(st);
        throw Error(error);
    }
    if (changed)
        *changed = sqlite3_changes(h);
    // Reset so the next call can bind and step again; the old bindings stay until they are bound
    // again.
    sqlite3_reset(st);
}

} // namespace

// Does nothing outside Edit and Insert. It uses the update table, or else the single table parsed
// from the query. An edit writes only the fields whose value differs from the stored one, and an
// insert writes every field that was set and needs the statement to return the new ID.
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

    QList<int> indexes;
    QList<QVariant> values;
    // What the statement looks like: insert or update, and of which fields. The same shape
    // gives the same statement text, so it is prepared once.
    QByteArray shape;
    // The shape is 'I' or 'U' followed by each written field index as two bytes, low byte first:
    // inserting fields 2 and 5 gives 'I', 2, 0, 5, 0. pending is a QMap, so indexes come in
    // ascending order and the same fields always give the same shape.
    shape.append(d->state == State::Insert ? 'I' : 'U');
    for (auto it = d->pending.constBegin(); it != d->pending.constEnd(); ++it) {
        if (d->state == State::Edit) {
            const QVariant old = d->rows.value(d->current, it.key());
            // A value counts as unchanged only if both its null-ness and its value match the
            // stored cell.
            if (old.isNull() == it.value().isNull() && old == it.value())
                continue; // unchanged: not written
        }
        values.append(it.value());
        indexes.append(it.key());
        shape.append(char(it.key() & 0xFF)).append(char(it.key() >> 8));
    }
    // Built lazily: on SQLite it is called only when the shape is not yet in the cache.
    const auto text = [&] {
        QStringList fields;
        for (const int i : std::as_const(indexes))
            fields << d->names.at(i);
        return d->state == State::Insert ? dialect.insertStatement(table, fields)
                                         : dialect.updateStatement(table, fields);
    };

    if (d->state == State::Insert) {
        QVariant newId;
        d->db->guarded(
            [&] { runWrite(*d->db, d->statements, d->statementsOf, shape, text, values, &newId, nullptr); });
        // Throws when no ID came back; the state and the pending values stay as they were.
        if (newId.isNull())
            throw Error(
                QStringLiteral("Baza danych nie podała numeru ID nowego wiersza tabeli %1.").arg(table));
        // The new row goes to the end of the store whatever the query's order, and its ID is set
        // only when the result has an ID column.
        const int row = d->rows.rowCount();
        d->rows.addRow();
        for (qsizetype i = 0; i < indexes.size(); ++i)
            d->rows.set(row, indexes.at(i), values.at(i));
        if (idIndex >= 0 && idIndex < d->persistent)
            d->rows.set(row, idIndex, newId.toLongLong());
        d->pending.clear();
        d->state = State::Browse;
        d->current = row;
        Q_EMIT rowInserted(row);
        Q_EMIT currentRowChanged(row);
        return;
    }

    // An edit with no changed field runs no statement and simply returns to Browse.
    if (!indexes.isEmpty()) {
        if (idIndex < 0 || idIndex >= d->persistent)
            throw Error(QStringLiteral("Zbiór danych nie ma pola ID."));
        const QVariant id = d->rows.value(d->current, idIndex);
        // The row's ID goes last, where runWrite() binds it to :kalm_id.
        values.append(id);
        int changed = 0;
        d->db->guarded([&] {
            runWrite(*d->db, d->statements, d->statementsOf, shape, text, values, nullptr, &changed);
        });
        // Zero changed rows means the table no longer has the row; the pending values remain and
        // the state stays Edit.
        if (changed == 0)
            throw Error(QStringLiteral("W tabeli %1 nie ma już wiersza o ID %2.").arg(table, id.toString()));
        for (qsizetype i = 0; i < indexes.size(); ++i)
            d->rows.set(d->current, indexes.at(i), values.at(i));
    }
    d->pending.clear();
    d->state = State::Browse;
    Q_EMIT rowChanged(d->current);
}

void DataSet::cancel()
{
    // Drops the pending values; an insert goes back to the row that was current before append().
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

// Drops every stored row whose key is in keys, then merges the listed rows of from in by key. Both
// sides must already be sorted ascending by key: old keys 1, 3, 5 with keys {3} and new keys 2, 3
// give 1, 2, 3 (the new row), 5.
void DataSet::replaceRows(int key, const QSet<qint64>& keys, const DataSet& from, const QList<int>& fromRows)
{
    if (d->state != State::Browse)
        throw Error(
            QStringLiteral("Wiersze można podmienić tylko w otwartym zbiorze bez niezapisanych zmian."));
    // from must have the same number of result columns, and key must be one of them.
    if (!from.isActive() || from.d->persistent != d->persistent || key < 0 || key >= d->persistent)
        throw Error(QStringLiteral("Podmieniane wiersze mają inne kolumny niż zbiór."));
    // The key column is found in from by its name in this set.
    const int fromKey = from.fieldIndex(d->names.at(key));
    if (fromKey < 0)
        throw Error(QStringLiteral("Podmieniane wiersze mają inne kolumny niż zbiór."));
    const int before = d->current;
    const bool hadCurrent = before >= 0 && before < d->rows.rowCount();
    const qint64 currentKey = hadCurrent ? number(before, key) : 0;

    RowStore& out = d->merged;
    out.resetLike(d->rows);
    const int n = d->rows.rowCount();
    // The keys once each, as plain numbers where the column holds them so.
    const auto keysOf = [](const DataSet& ds, int field, int count, const auto& row) {
        std::vector<qint64> k(static_cast<std::size_t>(count));
        const RowStore& rs = ds.d->rows;
        const bool plain = rs.type(field) == RowStore::Type::Int;
        for (int r = 0; r < count; ++r)
            k[std::size_t(r)] =
                plain && !rs.isNull(row(r), field) ? rs.integer(row(r), field) : ds.number(row(r), field);
        return k;
    };
    const std::vector<qint64> oldKeys = keysOf(*this, key, n, [](int r) { return r; });
    const std::vector<qint64> newKeys =
        keysOf(from, fromKey, int(fromRows.size()), [&fromRows](int r) { return fromRows.at(r); });
    int i = 0;
    qsizetype j = 0;
    int current = -1;
    while (i < n || j < fromRows.size()) {
        // A replaced old row is skipped; its position can pass to the matching new row below.
        if (i < n && keys.contains(oldKeys[std::size_t(i)])) {
            ++i;
            continue;
        }
        // Both sides are in order of their keys: the smaller comes first, old rows on a tie.
        const bool old =
            j >= fromRows.size() || (i < n && oldKeys[std::size_t(i)] <= newKeys[std::size_t(j)]);
        if (old) {
            if (hadCurrent && i == before)
                current = out.rowCount();
            out.appendRowOf(d->rows, i++);
        } else {
            // When the old current row was replaced, the first new row with its key becomes
            // current.
            if (hadCurrent && current < 0 && newKeys[std::size_t(j)] == currentKey)
                current = out.rowCount();
            const int r = fromRows.at(j++);
            out.appendRowOf(from.d->rows, r);
        }
    }
    // The merged rows take the place of the old ones, and merged is emptied, ready for the next
    // call.
    d->rows.swap(out);
    out.reset(0);
    const int count = d->rows.rowCount();
    // With no match the old position is clamped: position 7 in a result of 5 rows becomes 4.
    if (current < 0)
        current = count == 0 ? -1 : std::clamp(hadCurrent ? before : 0, 0, count - 1);
    d->current = current;
    // Both bof and eof are true only when the merged set is empty.
    d->bof = d->eof = count == 0;
    Q_EMIT rowsReplaced();
    Q_EMIT currentRowChanged(d->current);
}

} // namespace kalm::db
