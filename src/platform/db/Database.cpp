#include "platform/db/Database.h"

#include "platform/db/Dialect.h"
#include "platform/db/Statement.h"
#include "platform/error/Error.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <ctime>
#include <sqlite3.h>
#include <typeinfo>
#ifdef Q_OS_UNIX
#include <dlfcn.h>
#endif

namespace kalm::db {

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::PostgreSQL:
        return QStringLiteral("PostgreSQL");
    case Kind::SQLite:
        return QStringLiteral("SQLite");
    case Kind::SQLServer:
        break;
    }
    return QStringLiteral("SQLServer");
}

Kind kindFromName(const QString& name)
{
    const QString n = name.trimmed();
    if (n.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0)
        return Kind::PostgreSQL;
    if (n.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0)
        return Kind::SQLite;
    return Kind::SQLServer;
}

struct Database::Data {
    QString connectionName;
    ConnectionParams params;
    std::unique_ptr<Dialect> dialect;
    bool open = false;
    bool inTransaction = false;
    bool direct = false; // rows may be read through the driver's SQLite connection
    bool lost = false;
    // connectionLost() was signalled for the present outage: a reconnection that fails again
    // at once is the same outage, not a new one to report.
    bool lostAnnounced = false;
};

namespace {

// With TZ unset, glibc re-reads /etc/localtime's status on every local-time conversion, which
// Qt makes for every QDateTime built from a column: a few hundred nanoseconds each, seconds
// for a large register. ":/etc/localtime" is the same zone, read once ("use the system's
// default", to glibc and to Qt alike). A change of the system's zone while the program runs
// is then not followed; summer time still is, it is in the file.

QString newConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("kalm-db-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

std::atomic<bool> directSqliteAllowed{true};

sqlite3* driverSqliteHandle(const QSqlDatabase& db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(v.constData());
}

// Whether the Qt driver of `db` and this program call one and the same SQLite library: the
// driver's plugin, asked for an SQLite function, must give the very function this program
// calls. A plugin with its own copy of SQLite gives its own copy, or nothing when the copy is
// hidden; a program linked with its own copy differs too. Unknown means no.
bool driverSharesOurSqlite(const QSqlDatabase& db)
{
#ifdef Q_OS_UNIX
    const QSqlDriver* driver = db.driver();
    if (!driver)
        return false;
    Dl_info plugin{};
    if (!dladdr(&typeid(*driver), &plugin) || !plugin.dli_fname)
        return false;
    void* library = dlopen(plugin.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return false;
    // The plugin's own symbols first, then the libraries it was linked with.
    void* theirs = dlsym(library, "sqlite3_libversion_number");
    dlclose(library);
    return theirs && theirs == reinterpret_cast<void*>(&sqlite3_libversion_number);
#else
    Q_UNUSED(db);
    return false;
#endif
}

void runPlain(const QSqlDatabase& db, const Dialect& dialect, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw Error(dialect.errorText(q.lastError()));
}

} // namespace

Database::Database(QObject* parent) : QObject(parent), d(std::make_unique<Data>())
{
    d->connectionName = newConnectionName();
    d->dialect = Dialect::create(d->params);
}

void Database::markLost()
{
    if (!d->open || d->lost)
        return;
    d->lost = true;
    if (d->lostAnnounced)
        return;
    d->lostAnnounced = true;
    QMetaObject::invokeMethod(this, &Database::connectionLost, Qt::QueuedConnection);
}

Database::~Database()
{
    close();
}

void Database::open(const ConnectionParams& params)
{
    close();
    d->params = params;
    connect();
}

void Database::connect()
{
    const ConnectionParams& params = d->params;
    d->dialect = Dialect::create(params);
    // Every error text of this connection passes the dialect, which knows one that means the
    // connection itself is gone.
    d->dialect->onConnectionLost = [this] { markLost(); };
    if (params.kind == Kind::SQLite) {
        // QSQLITE would create a missing file; the program creates no database of its own.
        if (params.name.trimmed().isEmpty())
            throw Error(QStringLiteral("Nie podano pliku bazy danych SQLite."));
        if (!QFileInfo(params.name).isFile())
            throw Error(QStringLiteral("Nie ma pliku bazy danych: %1").arg(params.name));
    }
    const QString driver = d->dialect->qtDriverName();
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw Error(QStringLiteral("Brak sterownika bazy danych Qt %1.").arg(driver));
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, d->connectionName);
        d->dialect->configure(db, params);
        if (!db.open()) {
            failure = d->dialect->errorText(db.lastError());
            if (failure.isEmpty())
                failure = QStringLiteral("Nie można połączyć się z bazą danych.");
        } else {
            try {
                for (const QString& sql : d->dialect->sessionStatements())
                    runPlain(db, *d->dialect, sql);
            } catch (const Error& e) {
                failure = e.text();
            }
            if (!failure.isEmpty())
                db.close();
        }
    }
    if (!failure.isEmpty()) {
        QSqlDatabase::removeDatabase(d->connectionName);
        throw Error(failure);
    }
    d->open = true;
    d->lost = false;
    if (params.kind == Kind::SQLite) {
        const QSqlDatabase db = connection();
        sqlite3* handle = driverSharesOurSqlite(db) ? driverSqliteHandle(db) : nullptr;
        d->direct = directSqliteAllowed && handle;
        d->dialect->attachSqlite(handle);
    }
}

void Database::close()
{
    if (!d->open)
        return;
    Q_EMIT closing();
    {
        QSqlDatabase db = connection();
        if (d->inTransaction)
            db.rollback();
        db.close();
    }
    d->inTransaction = false;
    d->open = false;
    d->direct = false;
    d->lost = false;
    d->lostAnnounced = false;
    QSqlDatabase::removeDatabase(d->connectionName);
}

bool Database::isOpen() const
{
    return d->open && !d->lost;
}

bool Database::isLost() const
{
    return d->open && d->lost;
}

void Database::ensureOpen()
{
    if (!d->open)
        throw Error(QStringLiteral("Brak połączenia z bazą danych."));
    if (!d->lost)
        return;
    if (d->inTransaction)
        throw Error(QStringLiteral("Utracono połączenie z bazą danych w trakcie transakcji."));
    // The data sets keep their rows: only the driver's connection is made again.
    {
        QSqlDatabase db = connection();
        db.close();
    }
    QSqlDatabase::removeDatabase(d->connectionName);
    d->open = false;
    d->direct = false;
    try {
        connect();
    } catch (const Error& e) {
        // Still gone: the connection stays lost, to be tried again by the next piece of work.
        d->open = true;
        d->lost = true;
        throw Error(QStringLiteral("Utracono połączenie z bazą danych:\n") + e.text());
    }
    Q_EMIT reconnected();
}

void Database::readRetrying(const std::function<void()>& read)
{
    ensureOpen();
    try {
        read();
    } catch (const Error&) {
        if (!isLost() || d->inTransaction)
            throw;
        ensureOpen();
        read();
    }
    d->lostAnnounced = false;
}

const ConnectionParams& Database::params() const
{
    return d->params;
}

Kind Database::kind() const
{
    return d->params.kind;
}

const Dialect& Database::dialect() const
{
    return *d->dialect;
}

void Database::beginTransaction()
{
    ensureOpen();
    if (d->inTransaction)
        throw Error(QStringLiteral("Transakcja jest już rozpoczęta."));
    QSqlDatabase db = connection();
    if (!db.transaction())
        throw Error(d->dialect->errorText(db.lastError()));
    d->inTransaction = true;
}

void Database::commit()
{
    if (!d->inTransaction)
        throw Error(QStringLiteral("Brak rozpoczętej transakcji."));
    QSqlDatabase db = connection();
    if (!db.commit())
        throw Error(d->dialect->errorText(db.lastError()));
    d->inTransaction = false;
}

void Database::rollback()
{
    if (!d->inTransaction)
        return;
    d->inTransaction = false;
    QSqlDatabase db = connection();
    if (!db.rollback())
        throw Error(d->dialect->errorText(db.lastError()));
}

bool Database::inTransaction() const
{
    return d->inTransaction;
}

int Database::execute(const QStringList& lines, const Params& params)
{
    ensureOpen();
    int changed = 0;
    guarded([&] {
        QSqlQuery q = detail::run(*this, detail::joinLines(lines), params, true);
        changed = q.numRowsAffected();
    });
    d->lostAnnounced = false;
    return changed;
}

QSqlDatabase Database::connection() const
{
    return QSqlDatabase::database(d->connectionName, false);
}

bool Database::readsSqliteDirectly() const
{
    return d->direct;
}

void setDirectSqliteReads(bool allowed)
{
    directSqliteAllowed = allowed;
}

// One savepoint name for every statement: PostgreSQL keeps same-named savepoints as a stack,
// and detail::run() can roll back to it before its prepared statement is freed.
const QString statementSavepoint = QStringLiteral("kalm_statement");

void Database::guarded(const std::function<void()>& work)
{
    if (!d->inTransaction || !d->dialect->needsStatementSavepoints()) {
        work();
        return;
    }
    const QSqlDatabase db = connection();
    runPlain(db, *d->dialect, QStringLiteral("SAVEPOINT ") + statementSavepoint);
    try {
        work();
    } catch (...) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + statementSavepoint);
        q.exec(QStringLiteral("RELEASE SAVEPOINT ") + statementSavepoint);
        throw;
    }
    runPlain(db, *d->dialect, QStringLiteral("RELEASE SAVEPOINT ") + statementSavepoint);
}

namespace detail {

sqlite3* directSqliteHandle(const Database& db)
{
    return db.readsSqliteDirectly() ? driverSqliteHandle(db.connection()) : nullptr;
}

QString joinLines(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

QStringList parameterNames(const QString& sql)
{
    QStringList names;
    QChar quote;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (c != QLatin1Char(':'))
            continue;
        if (i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
            ++i; // a "::type" cast
            continue;
        }
        if (i > 0 && (sql.at(i - 1).isLetterOrNumber() || sql.at(i - 1) == QLatin1Char('_')))
            continue;
        qsizetype j = i + 1;
        while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == QLatin1Char('_')))
            ++j;
        if (j == i + 1 || sql.at(i + 1).isDigit())
            continue;
        const QString name = sql.mid(i + 1, j - i - 1);
        bool seen = false;
        for (const QString& s : names)
            seen = seen || s.compare(name, Qt::CaseInsensitive) == 0;
        if (!seen)
            names << name;
        i = j - 1;
    }
    return names;
}

QVariant parameterValue(const Params& params, const QString& name)
{
    const QString bare = name.startsWith(QLatin1Char(':')) ? name.mid(1) : name;
    for (const auto& [key, value] : params) {
        const QString k = key.startsWith(QLatin1Char(':')) ? key.mid(1) : key;
        if (k.compare(bare, Qt::CaseInsensitive) == 0)
            return value;
    }
    throw Error(QStringLiteral("Brak wartości parametru :%1.").arg(bare));
}

QSqlQuery run(const Database& db, const QString& sql, const Params& params, bool forwardOnly)
{
    const Dialect& dialect = db.dialect();
    QSqlQuery q(db.connection());
    q.setForwardOnly(forwardOnly);
    const QStringList names = parameterNames(sql);
    if (names.isEmpty()) {
        if (!q.exec(sql))
            throw Error(dialect.errorText(q.lastError()));
        return q;
    }
    if (!q.prepare(sql))
        throw Error(dialect.errorText(q.lastError()));
    for (const QString& name : names)
        q.bindValue(QLatin1Char(':') + name, dialect.toParam(parameterValue(params, name)));
    if (!q.exec()) {
        const QString text = dialect.errorText(q.lastError());
        // Back to the statement's savepoint while the query still lives: freeing its prepared
        // statement inside an aborted transaction would fail.
        if (db.inTransaction() && dialect.needsStatementSavepoints())
            QSqlQuery(db.connection()).exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + statementSavepoint);
        throw Error(text);
    }
    return q;
}

} // namespace detail

void pinSystemTimeZone()
{
#ifdef Q_OS_LINUX
    static const bool pinned = [] {
        if (qEnvironmentVariableIsSet("TZ"))
            return false;
        qputenv("TZ", ":/etc/localtime");
        tzset();
        return true;
    }();
    Q_UNUSED(pinned);
#endif
}

} // namespace kalm::db
