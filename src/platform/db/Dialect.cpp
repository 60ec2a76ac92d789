#include "platform/db/Dialect.h"

#include "platform/locale/Polski.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>
#include <algorithm>
#include <sqlite3.h>

namespace kalm::db {

namespace {

// Unique constraints whose name the windows look for in an error text.
struct UniqueConstraint {
    const char* table;
    QStringList columns;
    const char* name;
};

const QList<UniqueConstraint>& uniqueConstraints()
{
    static const QList<UniqueConstraint> list{
        {"Osoby", {QStringLiteral("Imie"), QStringLiteral("Nazwisko")}, "UK_OsobyImieNazwisko"}};
    return list;
}

// The columns of the schema, spelt as the program spells them.
const QHash<QString, QString>& schemaColumns()
{
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        for (const char* name : {"ID", "PKod", "OperDostID", "OperWydID", "AdresatID", "OdbiorcaID",
                                 "DTDostawy", "DTWydania", "Opis", "Imie", "Nazwisko", "NrRFID", "EMail",
                                 "Telefon", "Login", "Haslo", "Operator", "Aktywny"}) {
            const QString s = QString::fromLatin1(name);
            m.insert(s.toLower(), s);
        }
        return m;
    }();
    return map;
}

bool isSchemaDateTimeColumn(const QString& column)
{
    return column.compare(QLatin1String("DTDostawy"), Qt::CaseInsensitive) == 0 ||
           column.compare(QLatin1String("DTWydania"), Qt::CaseInsensitive) == 0;
}

QString columnList(const QStringList& fields)
{
    return fields.join(QStringLiteral(", "));
}

QString valueList(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QStringLiteral(":v%1").arg(i);
    return names.join(QStringLiteral(", "));
}

// Host text split into server and port; `separators` are the characters that may stand
// before the port. No port gives -1.
std::pair<QString, int> splitHost(const QString& host, const QString& separators)
{
    const QString h = host.trimmed();
    for (qsizetype i = h.size() - 1; i > 0; --i) {
        if (separators.contains(h.at(i))) {
            bool ok = false;
            const int port = h.mid(i + 1).trimmed().toInt(&ok);
            if (ok && h.left(i).count(QLatin1Char(':')) == 0)
                return {h.left(i).trimmed(), port};
            break;
        }
    }
    return {h, -1};
}

// SQLite's own lower(), LIKE and NOCASE fold ASCII letters only; codes with Polish letters
// need the whole of Unicode. Registered on the program's connections, never in the file, so
// that the sqlite3 tool and older desks still open it. NULL stays NULL.
constexpr const char* sqliteCaseFoldName = "kalm_casefold";

void sqliteCaseFold(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    sqlite3_value* value = argv[0];
    if (sqlite3_value_type(value) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const int size = sqlite3_value_bytes(value);
    if (!text) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    // Most codes are ASCII: folded byte by byte, without leaving UTF-8.
    int ascii = 0;
    while (ascii < size && static_cast<unsigned char>(text[ascii]) < 0x80)
        ++ascii;
    if (ascii == size) {
        char small[64];
        QByteArray large;
        char* out = small;
        if (size > int(sizeof small)) {
            large.resize(size);
            out = large.data();
        }
        for (int i = 0; i < size; ++i) {
            const char c = text[i];
            out[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        }
        sqlite3_result_text(ctx, out, size, SQLITE_TRANSIENT);
        return;
    }
    const QByteArray folded = QString::fromUtf8(text, size).toCaseFolded().toUtf8();
    sqlite3_result_text(ctx, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

// SQLite's own collations order by code points (Ł after Z); names sort in Polish order through
// this one, registered like the function above and likewise never named in the file.
constexpr const char* sqlitePolishCollationName = "kalm_pl";

int sqlitePolishCollation(void*, int sizeA, const void* a, int sizeB, const void* b)
{
    return kalm::comparePolish(QString::fromUtf8(static_cast<const char*>(a), sizeA),
                               QString::fromUtf8(static_cast<const char*>(b), sizeB));
}

bool hasLetters(const QString& value)
{
    return std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c.isLetter(); });
}

class SqliteDialect : public Dialect
{
public:
    SqliteDialect() : Dialect(Kind::SQLite, QString()) {}

    void configure(QSqlDatabase& db, const ConnectionParams& params) const override
    {
        db.setDatabaseName(params.name);
        // Another desk or program (kalm-db) may hold the file for a moment; how long it is
        // waited for follows the statement deadline (deadlineStatements()).
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeout_.count()));
    }

    // SQLite transactions are serializable and there is no weaker level to ask for. The
    // journal stays the file's own (a rollback journal, as created): WAL keeps its index in
    // shared memory beside the file, which a network share between two desks does not share,
    // so two desks on one share could each read and write a different state of the file.
    QStringList sessionStatements() const override { return {}; }

    // Another desk's write transaction holds the file for milliseconds; it is waited for half
    // the statement deadline, so that a file held for longer is named as such before the
    // deadline interrupts the statement.
    QStringList deadlineStatements(std::chrono::milliseconds deadline) const override
    {
        busyTimeout_ = std::max(deadline / 2, std::chrono::milliseconds(1));
        return {QStringLiteral("PRAGMA busy_timeout = %1").arg(busyTimeout_.count())};
    }

    QString insertStatement(const QString& table, const QStringList& fields) const override
    {
        if (fields.isEmpty())
            return QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING ID").arg(table);
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING ID")
            .arg(table, columnList(fields), valueList(fields.size()));
    }

    bool textColumnIsDateTime(const QString& column) const override { return isSchemaDateTimeColumn(column); }

    void attachSqlite(sqlite3* handle) override
    {
        caseFold_ = handle && sqlite3_create_function_v2(
                                  handle, sqliteCaseFoldName, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                  &sqliteCaseFold, nullptr, nullptr, nullptr) == SQLITE_OK;
        polish_ =
            handle && sqlite3_create_collation_v2(handle, sqlitePolishCollationName, SQLITE_UTF8, nullptr,
                                                  &sqlitePolishCollation, nullptr) == SQLITE_OK;
    }

    // Without the collation (a driver with its own copy of SQLite) names keep code-point order.
    QString polishOrder(const QString& column) const override
    {
        if (!polish_)
            return column;
        return QStringLiteral("%1 COLLATE %2").arg(column, QLatin1String(sqlitePolishCollationName));
    }

    // LIKE and NOCASE fold ASCII letters themselves: a value of ASCII alone compares the same
    // with them, at no cost per row. A value with other letters is compared with both sides
    // folded (the bound side once per statement, the function being deterministic). Without
    // the function (a driver with its own copy of SQLite) only ASCII letters fold.
    QString likeIgnoringCase(const QString& column, const QString& param, const QString& value) const override
    {
        if (!needsFolding(value))
            return QStringLiteral("%1 LIKE :%2").arg(column, param);
        return QStringLiteral("%3(%1) LIKE %3(:%2)").arg(column, param, QLatin1String(sqliteCaseFoldName));
    }

    QString equalIgnoringCase(const QString& column, const QString& param,
                              const QString& value) const override
    {
        if (!needsFolding(value))
            return QStringLiteral("%1 = :%2 COLLATE NOCASE").arg(column, param);
        return QStringLiteral("%3(%1) = %3(:%2)").arg(column, param, QLatin1String(sqliteCaseFoldName));
    }

    QVariant toParam(const QVariant& value) const override
    {
        if (value.isNull())
            return Dialect::toParam(value);
        switch (value.metaType().id()) {
        case QMetaType::QDateTime:
            return sqliteDateTimeText(value.toDateTime());
        case QMetaType::QDate:
            return sqliteDateTimeText(value.toDate().startOfDay());
        default:
            return Dialect::toParam(value);
        }
    }

    // SQLite names the columns, not the constraint: "UNIQUE constraint failed: Osoby.Imie,
    // Osoby.Nazwisko".
    QString errorText(const QSqlError& error) const override
    {
        QString text = Dialect::errorText(error);
        if (busy(error)) {
            const qint64 ms = busyTimeout_.count();
            const QString time = ms % 1000 == 0 ? QString::number(ms / 1000)
                                                : QString::number(double(ms) / 1000.0, 'g', 2)
                                                      .replace(QLatin1Char('.'), QLatin1Char(','));
            return QStringLiteral("Baza danych jest zajęta przez inne stanowisko (czekano %1 s). "
                                  "Spróbuj ponownie za chwilę.\n(%2)")
                .arg(time, text);
        }
        static const QRegularExpression re(QStringLiteral("UNIQUE constraint failed: ([^\\n]*)"));
        const QRegularExpressionMatch m = re.match(text);
        if (!m.hasMatch())
            return text;
        QStringList failed = m.captured(1).split(QLatin1Char(','));
        for (QString& f : failed)
            f = f.trimmed();
        for (const UniqueConstraint& c : uniqueConstraints()) {
            if (failed.size() != c.columns.size() || text.contains(QLatin1String(c.name)))
                continue;
            bool same = true;
            for (qsizetype i = 0; i < failed.size() && same; ++i)
                same = failed.at(i).compare(QLatin1String(c.table) + QLatin1Char('.') + c.columns.at(i),
                                            Qt::CaseInsensitive) == 0;
            if (same)
                text += QStringLiteral(" (%1)").arg(QLatin1String(c.name));
        }
        return text;
    }

private:
    // SQLITE_BUSY: another connection holds the lock this one waited for. The driver's commit
    // keeps only the text.
    static bool busy(const QSqlError& error)
    {
        bool ok = false;
        const int primary = error.nativeErrorCode().toInt(&ok) & 0xff;
        if (ok)
            return primary == SQLITE_BUSY;
        return error.databaseText().contains(QLatin1String("database is locked"));
    }

    bool needsFolding(const QString& value) const
    {
        if (!caseFold_)
            return false;
        for (const QChar c : value) {
            if (c.unicode() >= 0x80)
                return true;
        }
        return false;
    }

    bool caseFold_ = false;
    bool polish_ = false;
    mutable std::chrono::milliseconds busyTimeout_{Database::defaultStatementDeadline / 2};
};

class PostgresDialect : public Dialect
{
public:
    explicit PostgresDialect(const QString& odbcDriver) : Dialect(Kind::PostgreSQL, odbcDriver) {}

    void configure(QSqlDatabase& db, const ConnectionParams& params) const override
    {
        if (viaOdbc()) {
            db.setDatabaseName(odbcConnectionString(odbcDriver(), params));
            db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=15"));
            return;
        }
        // Several servers go to libpq as its own lists, which it tries in turn (a new connection
        // after a lost one too) until one takes writes: a standby is passed over.
        QStringList servers;
        QStringList ports;
        bool anyPort = false;
        for (const HostPort& h : hostList(params.host)) {
            servers << h.host;
            ports << (h.port > 0 ? QString::number(h.port) : QString());
            anyPort = anyPort || h.port > 0;
        }
        db.setHostName(servers.join(QLatin1Char(',')));
        db.setDatabaseName(params.name);
        db.setUserName(params.user);
        db.setPassword(params.password);
        // Keepalives find a connection whose network went away while nothing was being sent.
        QString options =
            QStringLiteral("connect_timeout=15;keepalives=1;keepalives_idle=60;keepalives_interval=10;"
                           "keepalives_count=3;target_session_attrs=read-write");
        // An empty entry of the list is the usual port.
        if (anyPort)
            options += QStringLiteral(";port=") + ports.join(QLatin1Char(','));
        db.setConnectOptions(options);
    }

    QStringList sessionStatements() const override
    {
        return {QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED"),
                // The server's side of the keepalives: a desk that vanished (its network gone)
                // does not keep its locks for the hours of the system's default.
                QStringLiteral("SET tcp_keepalives_idle = 60"),
                QStringLiteral("SET tcp_keepalives_interval = 10"),
                QStringLiteral("SET tcp_keepalives_count = 3")};
    }

    // A little past the client's deadline and the grace of its cancel: the client gives up
    // first; the server's own limit counts when the client cannot reach it any more.
    QStringList deadlineStatements(std::chrono::milliseconds deadline) const override
    {
        const qint64 ms = deadline.count() + std::min<qint64>(deadline.count(), 5000) + 1000;
        return {QStringLiteral("SET statement_timeout = %1").arg(ms)};
    }

    QString insertStatement(const QString& table, const QStringList& fields) const override
    {
        if (fields.isEmpty())
            return QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING ID").arg(table);
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING ID")
            .arg(table, columnList(fields), valueList(fields.size()));
    }

    QVariant toParam(const QVariant& value) const override
    {
        if (value.isNull() || viaOdbc())
            return Dialect::toParam(value);
        // QPSQL sends a QDateTime as a UTC "timestamp with time zone", which the server turns
        // into its own zone's wall clock; the columns hold the desk's wall clock, so it goes as text.
        switch (value.metaType().id()) {
        case QMetaType::QDateTime:
            return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        case QMetaType::QDate:
            return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        default:
            return Dialect::toParam(value);
        }
    }

    bool needsStatementSavepoints() const override { return true; }

    // Letters fold by the database's character type (LC_CTYPE); under the "C" locale ASCII only.
    // lower() on both sides is what ILIKE does, a third quicker here; it still folds every row,
    // so a value without letters (a code of digits) has no case and keeps the plain comparison.
    QString likeIgnoringCase(const QString& column, const QString& param, const QString& value) const override
    {
        if (!hasLetters(value))
            return Dialect::likeIgnoringCase(column, param, value);
        return QStringLiteral("lower(%1) LIKE lower(:%2)").arg(column, param);
    }

    QString equalIgnoringCase(const QString& column, const QString& param,
                              const QString& value) const override
    {
        if (!hasLetters(value))
            return Dialect::equalIgnoringCase(column, param, value);
        return QStringLiteral("lower(%1) = lower(:%2)").arg(column, param);
    }

    QString fieldName(const QString& fromDriver) const override
    {
        if (fromDriver != fromDriver.toLower())
            return fromDriver;
        return schemaColumns().value(fromDriver, fromDriver);
    }

    // The database's own collation follows its locale, often "C" (code points). A Polish one
    // is taken from what the server has: ICU's (any encoding) before the system's of the
    // database's encoding; none leaves the database's order.
    void attachServer(const QSqlDatabase& db) override
    {
        polish_.clear();
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral(
                "select collname from pg_collation where (collname = 'pl-x-icu' or collname ilike "
                "'pl\\_PL%') "
                "and collencoding in (-1, pg_char_to_encoding(getdatabaseencoding())) "
                "order by collname = 'pl-x-icu' desc, collname = 'pl-PL-x-icu' desc, collname limit 1")) ||
            !q.next())
            return;
        polish_ = q.value(0).toString();
    }

    QString polishOrder(const QString& column) const override
    {
        if (polish_.isEmpty())
            return column;
        return QStringLiteral("%1 COLLATE \"%2\"")
            .arg(column, QString(polish_).replace(QLatin1Char('"'), QStringLiteral("\"\"")));
    }

private:
    QString polish_;
};

class SqlServerDialect : public Dialect
{
public:
    explicit SqlServerDialect(const QString& odbcDriver) : Dialect(Kind::SQLServer, odbcDriver) {}

    void configure(QSqlDatabase& db, const ConnectionParams& params) const override
    {
        db.setDatabaseName(odbcConnectionString(odbcDriver(), params));
        // FreeTDS otherwise waits minutes on a server that accepts TCP and never answers.
        db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=15"));
    }

    QStringList sessionStatements() const override
    {
        return {QStringLiteral("SET TRANSACTION ISOLATION LEVEL READ COMMITTED")};
    }

    // SQL Server has no limit of a statement's time of its own; the wait for a lock, the
    // usual long one, ends at the client's deadline.
    QStringList deadlineStatements(std::chrono::milliseconds deadline) const override
    {
        return {QStringLiteral("SET LOCK_TIMEOUT %1").arg(deadline.count())};
    }

    QString insertStatement(const QString& table, const QStringList& fields) const override
    {
        if (fields.isEmpty())
            return QStringLiteral("INSERT INTO %1 OUTPUT INSERTED.ID DEFAULT VALUES").arg(table);
        return QStringLiteral("INSERT INTO %1 (%2) OUTPUT INSERTED.ID VALUES (%3)")
            .arg(table, columnList(fields), valueList(fields.size()));
    }

    // A database made with another collation still sorts names the Polish way.
    QString polishOrder(const QString& column) const override
    {
        return QStringLiteral("%1 COLLATE Polish_CI_AS").arg(column);
    }

    QString savepointStatement(const QString& name) const override
    {
        return QStringLiteral("SAVE TRANSACTION ") + name;
    }
    QString rollbackToSavepointStatement(const QString& name) const override
    {
        return QStringLiteral("ROLLBACK TRANSACTION ") + name;
    }
    // A savepoint lasts until the transaction ends.
    QString releaseSavepointStatement(const QString& name) const override
    {
        Q_UNUSED(name);
        return QString();
    }
};

} // namespace

std::unique_ptr<Dialect> Dialect::create(const ConnectionParams& params)
{
    switch (params.kind) {
    case Kind::SQLite:
        return std::make_unique<SqliteDialect>();
    case Kind::PostgreSQL:
        return std::make_unique<PostgresDialect>(params.odbcDriver.trimmed());
    case Kind::SQLServer:
        break;
    }
    const QString driver = params.odbcDriver.trimmed();
    return std::make_unique<SqlServerDialect>(driver.isEmpty() ? defaultSqlServerOdbcDriver() : driver);
}

Dialect::~Dialect() = default;

QString Dialect::qtDriverName() const
{
    if (viaOdbc())
        return QStringLiteral("QODBC");
    return kind_ == Kind::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
}

QStringList Dialect::sessionStatements() const
{
    return {};
}

QStringList Dialect::deadlineStatements(std::chrono::milliseconds deadline) const
{
    Q_UNUSED(deadline);
    return {};
}

QString Dialect::savepointStatement(const QString& name) const
{
    return QStringLiteral("SAVEPOINT ") + name;
}

QString Dialect::rollbackToSavepointStatement(const QString& name) const
{
    return QStringLiteral("ROLLBACK TO SAVEPOINT ") + name;
}

QString Dialect::releaseSavepointStatement(const QString& name) const
{
    return QStringLiteral("RELEASE SAVEPOINT ") + name;
}

QString Dialect::updateStatement(const QString& table, const QStringList& fields) const
{
    QStringList sets;
    for (qsizetype i = 0; i < fields.size(); ++i)
        sets << QStringLiteral("%1 = :v%2").arg(fields.at(i)).arg(i);
    return QStringLiteral("UPDATE %1 SET %2 WHERE ID = :kalm_id").arg(table, sets.join(QStringLiteral(", ")));
}

// SQL Server's usual collations (Polish_CI_AS and the like) ignore letter case themselves.
QString Dialect::likeIgnoringCase(const QString& column, const QString& param, const QString&) const
{
    return QStringLiteral("%1 LIKE :%2").arg(column, param);
}

QString Dialect::equalIgnoringCase(const QString& column, const QString& param, const QString&) const
{
    return QStringLiteral("%1 = :%2").arg(column, param);
}

QVariant Dialect::toParam(const QVariant& value) const
{
    // Booleans go as 1 and 0: the flag columns are bit, smallint or integer.
    if (value.metaType().id() == QMetaType::Bool)
        return value.isNull() ? QVariant(QMetaType::fromType<int>()) : QVariant(value.toBool() ? 1 : 0);
    return value;
}

namespace {

// The server's reason as the clerk reads it: the first line of its message, without the
// driver's tags ("[FreeTDS][SQL Server]"), the severity ("ERROR:  ", "FATAL:  ", in the
// server's language) and a closing ";". What follows that line (PostgreSQL's "LINE 3:" with
// the statement and its caret, DETAIL, HINT, the code Qt appends) is for the log.
QString primaryMessage(const QString& full)
{
    QString line;
    for (const QStringView l : QStringView(full).split(u'\n')) {
        line = l.trimmed().toString();
        if (!line.isEmpty())
            break;
    }
    static const QRegularExpression tags(QStringLiteral("^(\\[[^\\]\\n]*\\])+"));
    static const QRegularExpression severity(QStringLiteral("^\\p{Lu}+:\\s+"));
    line.remove(tags);
    line.remove(severity);
    if (line.endsWith(u';'))
        line.chop(1);
    return line.trimmed();
}

} // namespace

QString Dialect::readOnlyText() const
{
    return QStringLiteral(
               "Serwer bazy danych %1 pozwala tylko na odczyt (to serwer zapasowy albo zapisy na nim "
               "wyłączono). Nic nie zapisano; stanowisko połączy się z serwerem, który przyjmuje zapisy.")
        .arg(serverName);
}

namespace {

// The servers libpq passed over because they only read, as its message names them.
QStringList readOnlyServers(const QString& full)
{
    static const QRegularExpression re(
        QStringLiteral("connection to server (?:at \"([^\"]*)\"(?: \\([^)]*\\))?, port (\\d+)|on socket "
                       "\"([^\"]*)\") failed: session is read-only"));
    QStringList names;
    for (auto it = re.globalMatch(full); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        names << (m.captured(3).isEmpty() ? m.captured(1) + QLatin1Char(':') + m.captured(2) : m.captured(3));
    }
    return names;
}

} // namespace

QString Dialect::errorText(const QSqlError& error) const
{
    const QString full = error.databaseText().trimmed();
    if (kind_ == Kind::PostgreSQL) {
        // A standby, or a server whose writes were switched off, refuses every write with the
        // same words: the desk says so in its own and goes to look for the server that writes.
        const QString all = full + QLatin1Char('\n') + error.driverText();
        if (error.nativeErrorCode().trimmed() == QLatin1String("25006") ||
            all.contains(QLatin1String("read-only transaction"))) {
            qWarning("Database error: %s", qUtf8Printable(full));
            if (onConnectionLost)
                onConnectionLost();
            return readOnlyText();
        }
        if (all.contains(QLatin1String("session is read-only"))) {
            qWarning("Database error: %s", qUtf8Printable(all));
            QStringList names = readOnlyServers(all);
            if (names.isEmpty())
                names << serverName;
            return QStringLiteral(
                       "Nie ma połączenia z serwerem bazy danych, który przyjmuje zapisy: %1 %2 tylko na "
                       "odczyt (serwer zapasowy). Stanowisko połączy się, gdy serwer główny będzie "
                       "dostępny.")
                .arg(names.join(QStringLiteral(", ")),
                     names.size() > 1 ? QStringLiteral("pozwalają") : QStringLiteral("pozwala"));
        }
    }
    QString text = primaryMessage(full);
    if (text.isEmpty())
        text = primaryMessage(error.driverText().trimmed());
    // What the message leaves out is not lost: the log keeps the whole of it.
    if (text != full && !full.isEmpty())
        qWarning("Database error: %s", qUtf8Printable(full));
    const bool lost = connectionLost(error);
    if (text.isEmpty() && lost)
        text = QStringLiteral("Utracono połączenie z bazą danych.");
    else if (text.isEmpty() && !error.nativeErrorCode().isEmpty())
        text = QStringLiteral("Nieznany błąd bazy danych (kod %1).").arg(error.nativeErrorCode());
    else if (text.isEmpty())
        text = QStringLiteral("Sterownik bazy danych nie podał przyczyny błędu.");
    if (lost && onConnectionLost)
        onConnectionLost();
    if (onTransientFailure && transientFailure(error))
        onTransientFailure();
    return text;
}

bool Dialect::transientFailure(const QSqlError& error) const
{
    if (kind_ == Kind::SQLite)
        return false;
    // SQLSTATE 40P01 (deadlock) and 40001 (serialization failure) as QPSQL reports them;
    // SQL Server's own number for the deadlock victim, 1205. QODBC gives the driver's native
    // number instead of the SQLSTATE: for PostgreSQL through ODBC the server's own words tell.
    const QString code = error.nativeErrorCode().trimmed();
    if (code == QLatin1String("40P01") || code == QLatin1String("40001"))
        return true;
    if (kind_ == Kind::SQLServer)
        return code.split(QLatin1Char(';')).contains(QLatin1String("1205"));
    const QString text = error.databaseText();
    return text.contains(QLatin1String("deadlock detected")) ||
           text.contains(QLatin1String("could not serialize access"));
}

bool Dialect::connectionLost(const QSqlError& error) const
{
    const QString code = error.nativeErrorCode();
    const QString text = error.databaseText() + QLatin1Char(' ') + error.driverText();
    if (kind_ == Kind::SQLite) {
        // Qt's SQLite driver files every statement that fails while it steps as a connection
        // error, a refused duplicate too: only SQLite's own result code tells. Primary codes
        // (the low byte of an extended one): I/O error, corrupt image, cannot open, not a
        // database.
        bool ok = false;
        const int primary = code.toInt(&ok) & 0xff;
        if (!ok)
            return error.type() == QSqlError::ConnectionError;
        return primary == 10 || primary == 11 || primary == 14 || primary == 26;
    }
    if (error.type() == QSqlError::ConnectionError)
        return true;
    // SQLSTATE class 08 (connection exception) and the server's shutdown codes, as PostgreSQL
    // and ODBC drivers report them, and libpq's texts for a connection that died.
    static const QRegularExpression states(QStringLiteral("\\b(08[0-9A-Z]{3}|57P0[123])\\b"));
    static const char* const texts[] = {
        "server closed the connection",       "terminating connection",        "no connection to the server",
        "could not receive data from server", "could not send data to server", "connection not open",
        "SSL connection has been closed",     "Communication link failure"};
    if (states.match(code).hasMatch() || states.match(text).hasMatch())
        return true;
    for (const char* t : texts) {
        if (text.contains(QLatin1String(t), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString sqliteDateTimeText(const QDateTime& dt)
{
    return dt.toString(QLatin1String(sqliteDateTimeFormat));
}

QString odbcValue(const QString& value)
{
    static const QString special = QStringLiteral("[]{}(),;?*=!@");
    bool plain = !value.isEmpty() && value == value.trimmed();
    for (QChar c : value)
        plain = plain && !special.contains(c);
    if (plain)
        return value;
    QString escaped = value;
    escaped.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

QList<HostPort> hostList(const QString& text)
{
    QList<HostPort> list;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString t = part.trimmed();
        if (t.isEmpty())
            continue;
        bool number = false;
        const int port = t.toInt(&number);
        if (number && !list.isEmpty() && list.last().port < 0 &&
            !list.last().host.contains(QLatin1Char('\\'))) {
            list.last().port = port;
            continue;
        }
        const qsizetype colon = t.indexOf(QLatin1Char(':'));
        if (colon > 0 && colon == t.lastIndexOf(QLatin1Char(':'))) {
            bool ok = false;
            const int p = t.mid(colon + 1).trimmed().toInt(&ok);
            if (ok) {
                list.append({t.left(colon).trimmed(), p});
                continue;
            }
        }
        list.append({t, -1});
    }
    return list;
}

QString hostListProblem(const ConnectionParams& params)
{
    if (params.kind == Kind::SQLite)
        return {};
    const QList<HostPort> hosts = hostList(params.host);
    for (const HostPort& h : hosts) {
        // An IPv6 address has several colons, and no port this way.
        if (h.host.count(QLatin1Char(':')) == 1)
            return QStringLiteral("Numer portu serwera „%1” nie jest liczbą.").arg(h.host);
        if (h.port == 0 || h.port > 65535)
            return QStringLiteral("Numer portu serwera „%1” musi być liczbą od 1 do 65535.").arg(h.host);
    }
    if (hosts.size() < 2)
        return {};
    const QString driver = params.odbcDriver.trimmed();
    if (params.kind == Kind::PostgreSQL) {
        if (driver.isEmpty())
            return {};
        return QStringLiteral(
            "Kilka serwerów PostgreSQL można podać tylko przy połączeniu bez sterownika ODBC.");
    }
    const QString sqlServerDriver = driver.isEmpty() ? defaultSqlServerOdbcDriver() : driver;
    if (sqlServerDriver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive))
        return QStringLiteral(
            "Sterownik FreeTDS łączy się z jednym serwerem SQL Server: nie zna serwera zapasowego. "
            "Podaj jeden serwer (albo nazwę odbiornika grupy dostępności).");
    if (hosts.size() > 2)
        return QStringLiteral(
            "SQL Server ma jeden serwer zapasowy: podaj najwyżej dwa serwery, główny i zapasowy.");
    return {};
}

QString odbcConnectionString(const QString& driver, const ConnectionParams& params)
{
    const bool microsoftDriver =
        params.kind == Kind::SQLServer && !driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive);
    QString s =
        QStringLiteral("DRIVER={%1};").arg(QString(driver).replace(QLatin1Char('}'), QStringLiteral("}}")));
    const QList<HostPort> hosts = hostList(params.host);
    if (microsoftDriver && hosts.size() > 1) {
        // The second server is the mirror the driver turns to when the first cannot be reached.
        const auto server = [](const HostPort& h) {
            return h.port > 0 ? QStringLiteral("%1,%2").arg(h.host).arg(h.port) : h.host;
        };
        s += QStringLiteral("SERVER=%1;Failover_Partner=%2;")
                 .arg(odbcValue(server(hosts.at(0))), odbcValue(server(hosts.at(1))));
    } else if (microsoftDriver) {
        // Microsoft's drivers read "server,port" and "server\instance" themselves.
        s += QStringLiteral("SERVER=%1;").arg(odbcValue(params.host.trimmed()));
    } else {
        const QString host = params.host.trimmed();
        const bool instance = params.kind == Kind::SQLServer && host.contains(QLatin1Char('\\'));
        const auto [server, port] =
            instance ? std::pair<QString, int>{host, -1} : splitHost(host, QStringLiteral(":,"));
        s += QStringLiteral("SERVER=%1;").arg(odbcValue(server));
        if (!instance)
            s += QStringLiteral("PORT=%1;")
                     .arg(port > 0 ? port : (params.kind == Kind::SQLServer ? 1433 : 5432));
    }
    s += QStringLiteral("DATABASE=%1;UID=%2;PWD={%3};")
             .arg(odbcValue(params.name), odbcValue(params.user),
                  QString(params.password).replace(QLatin1Char('}'), QStringLiteral("}}")));
    if (params.kind == Kind::SQLServer && !microsoftDriver)
        s += QStringLiteral("ClientCharset=UTF-8;");
    return s;
}

QString defaultSqlServerOdbcDriver()
{
#ifdef Q_OS_WIN
    return QStringLiteral("SQL Server");
#else
    return QStringLiteral("FreeTDS");
#endif
}

} // namespace kalm::db
