#include "platform/db/Database.h"

#include "platform/db/Dialect.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "platform/db/Watchdog.h"
#include "platform/error/Error.h"

#include <QAtomicInt>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlResult>
#include <QThread>
#include <atomic>
#include <ctime>
#include <sqlite3.h>
#include <utility>
#include <vector>
#ifdef KALM_DB_LIBPQ
#include <libpq-fe.h>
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
    int savepoints = 0;  // open savepoints of the transaction
    bool direct = false; // rows may be read through the driver's SQLite connection
    bool pooled = false; // throughPool()
    bool lost = false;
    // connectionLost() was signalled for the present outage: a reconnection that fails again
    // at once is the same outage, not a new one to report.
    bool lostAnnounced = false;
    bool transient = false; // Dialect::transientFailure() since the transaction began
    int retries = 0;
    std::function<void()> commitCheck;

    detail::Watchdog watchdog;
    std::chrono::milliseconds deadline = Database::defaultStatementDeadline;
    int underDeadline = 0; // nesting of underDeadline() calls
    bool timedOut = false; // the last work ran past its deadline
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

// Whether the Qt driver of `db` and this program call one and the same SQLite library: a
// plugin with its own copy of SQLite gives its own copy, or nothing when the copy is hidden; a
// program linked with its own copy differs too.
bool driverSharesOurSqlite(const QSqlDatabase& db)
{
    return detail::driverCallsOurs(db, "sqlite3_libversion_number",
                                   reinterpret_cast<void*>(&sqlite3_libversion_number));
}

// The cancel of a statement past its deadline gets this long to be answered before the
// connection is cut.
std::chrono::milliseconds graceOf(std::chrono::milliseconds deadline)
{
    return std::min(deadline, std::chrono::milliseconds(5000));
}

// Which server of the host list libpq reached ("db2:5432"); empty where that is not known.
QString connectedServer(const QSqlDatabase& db)
{
#ifdef KALM_DB_LIBPQ
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (db.driverName() != QLatin1String("QPSQL") || !v.isValid() ||
        (qstrcmp(v.typeName(), "pg_conn*") != 0 && qstrcmp(v.typeName(), "PGconn*") != 0) ||
        !detail::driverCallsOurs(db, "PQhost", reinterpret_cast<void*>(&PQhost)))
        return {};
    PGconn* conn = *static_cast<PGconn* const*>(v.constData());
    if (!conn || !PQhost(conn))
        return {};
    const QString host = QString::fromLocal8Bit(PQhost(conn));
    const QString port = QString::fromLatin1(PQport(conn) ? PQport(conn) : "");
    return port.isEmpty() ? host : host + QLatin1Char(':') + port;
#else
    Q_UNUSED(db);
    return {};
#endif
}

// Whether the server's own port differs from the one libpq connected to: a pool (or another
// relay) stands between. A Unix socket's server has no port to compare.
bool behindPool(const QSqlDatabase& db)
{
#ifdef KALM_DB_LIBPQ
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (db.driverName() != QLatin1String("QPSQL") || !v.isValid() ||
        (qstrcmp(v.typeName(), "pg_conn*") != 0 && qstrcmp(v.typeName(), "PGconn*") != 0) ||
        !detail::driverCallsOurs(db, "PQport", reinterpret_cast<void*>(&PQport)))
        return false;
    PGconn* conn = *static_cast<PGconn* const*>(v.constData());
    const QByteArray connected = conn && PQport(conn) ? QByteArray(PQport(conn)) : QByteArray();
    QSqlQuery q(db);
    if (connected.isEmpty() || !q.exec(QStringLiteral("select inet_server_port()")) || !q.next() ||
        q.isNull(0))
        return false;
    return q.value(0).toInt() != connected.toInt();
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
    d->dialect->onTransientFailure = [this] { d->transient = true; };
    if (params.kind == Kind::SQLite) {
        // QSQLITE would create a missing file; the program creates no database of its own.
        if (params.name.trimmed().isEmpty())
            throw Error(QStringLiteral("Nie podano pliku bazy danych SQLite."));
        if (!QFileInfo(params.name).isFile())
            throw Error(QStringLiteral("Nie ma pliku bazy danych: %1").arg(params.name));
    }
    if (const QString problem = hostListProblem(params); !problem.isEmpty())
        throw Error(problem);
    d->dialect->serverName = params.host.trimmed();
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
            d->watchdog.attach(db);
            try {
                underDeadline([&] {
                    for (const QString& sql :
                         d->dialect->sessionStatements() + d->dialect->deadlineStatements(d->deadline))
                        runPlain(db, *d->dialect, sql);
                    d->dialect->attachServer(db);
                    d->pooled = params.kind == Kind::PostgreSQL && !d->dialect->viaOdbc() && behindPool(db);
                });
                if (const QString server = connectedServer(db); !server.isEmpty())
                    d->dialect->serverName = server;
            } catch (const Error& e) {
                failure = e.text();
            }
            if (!failure.isEmpty()) {
                d->watchdog.detach();
                db.close();
            }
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
    rollback();
    d->watchdog.detach();
    connection().close();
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
    d->watchdog.detach();
    connection().close();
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
        // A server that let a statement run past its deadline is not restarted, only slow or
        // stopped: a second try would keep the desk waiting once more.
        if (!isLost() || d->inTransaction || d->timedOut)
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

QString Database::polishOrder(const QString& column) const
{
    return d->dialect ? d->dialect->polishOrder(column) : column;
}

void Database::beginTransaction(TransactionMode mode)
{
    ensureOpen();
    if (d->inTransaction)
        throw Error(QStringLiteral("Transakcja jest już rozpoczęta."));
    d->transient = false;
    const auto begin = [&] {
        underDeadline([&] {
            QSqlDatabase db = connection();
            if (mode == TransactionMode::Immediate && d->params.kind == Kind::SQLite) {
                // The driver's own begin is a deferred one; its commit and rollback are plain
                // COMMIT and ROLLBACK, which end this one as well.
                QSqlQuery q(db);
                if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
                    throw Error(QStringLiteral("Nie można rozpocząć transakcji:\n") +
                                d->dialect->errorText(q.lastError()));
            } else if (!db.transaction()) {
                throw Error(QStringLiteral("Nie można rozpocząć transakcji:\n") + failureText(db));
            }
        });
    };
    try {
        begin();
    } catch (const Error&) {
        // A session the server ended while the desk was idle (a restart, a failover) shows at
        // the first statement after it, often this BEGIN: nothing of the transaction was sent
        // yet, so it begins once more on a new session. A server past the deadline is not
        // asked twice.
        if (!isLost() || d->timedOut)
            throw;
        ensureOpen();
        begin();
    }
    d->lostAnnounced = false;
    d->inTransaction = true;
    d->savepoints = 0;
}

void Database::commit()
{
    if (!d->inTransaction)
        throw Error(QStringLiteral("Brak rozpoczętej transakcji."));
    if (d->commitCheck)
        d->commitCheck();
    try {
        underDeadline([&] {
            QSqlDatabase db = connection();
            if (!db.commit())
                throw Error(QStringLiteral("Nie można zatwierdzić transakcji:\n") + failureText(db));
        });
    } catch (const Error& e) {
        // A refused commit undid the work; one whose connection went may have kept it.
        if (isLost())
            throw CommitLost(e.text());
        throw;
    }
    d->inTransaction = false;
}

void Database::rollback() noexcept
{
    if (!d->inTransaction)
        return;
    d->inTransaction = false;
    // A lost session took its transaction with it.
    if (!isOpen())
        return;
    try {
        underDeadline([&] {
            QSqlDatabase db = connection();
            if (!db.rollback())
                throw Error(failureText(db));
        });
    } catch (...) {
        // Whether the server still holds the transaction is not known: a new session is the
        // sure way out of it.
        markLost();
    }
}

QString Database::failureText(const QSqlDatabase& db)
{
    // A driver that found its connection closed refuses without an error of its own.
    if (!db.isOpen()) {
        markLost();
        return QStringLiteral("Utracono połączenie z bazą danych.");
    }
    return d->dialect->errorText(db.lastError());
}

std::chrono::milliseconds Database::statementDeadline() const
{
    return d->deadline;
}

void Database::setStatementDeadline(std::chrono::milliseconds deadline)
{
    d->deadline = std::max(deadline, std::chrono::milliseconds(1));
    if (!isOpen())
        return;
    const QStringList statements = d->dialect->deadlineStatements(d->deadline);
    if (statements.isEmpty())
        return;
    underDeadline([&] {
        for (const QString& sql : statements)
            runPlain(connection(), *d->dialect, sql);
    });
}

QString Database::deadlineText(std::chrono::milliseconds deadline, bool cut) const
{
    const qint64 ms = deadline.count();
    const QString time = ms % 1000 == 0 ? QString::number(ms / 1000)
                                        : QLocale(QLocale::Polish).toString(double(ms) / 1000.0, 'g', 3);
    QString text = d->params.kind == Kind::SQLite
                       ? QStringLiteral("Baza danych nie odpowiedziała w ciągu %1 s.").arg(time)
                       : QStringLiteral("Serwer bazy danych nie odpowiedział w ciągu %1 s.").arg(time);
    text += cut ? QStringLiteral(" Połączenie z serwerem zostało zerwane.")
                : QStringLiteral(" Polecenie przerwano.");
    return text;
}

void Database::underDeadline(const std::function<void()>& work)
{
    if (d->underDeadline > 0) {
        work();
        return;
    }
    const std::chrono::milliseconds deadline = d->deadline;
    d->timedOut = false;
    ++d->underDeadline;
    d->watchdog.arm(deadline, graceOf(deadline));
    const auto finish = [this] {
        --d->underDeadline;
        d->watchdog.setStatement(QVariant());
        return d->watchdog.disarm();
    };
    try {
        work();
    } catch (const Error&) {
        const detail::Watchdog::Outcome outcome = finish();
        if (!outcome.timedOut)
            throw;
        d->timedOut = true;
        if (outcome.socketShut)
            markLost();
        throw Error(deadlineText(deadline, outcome.socketShut || isLost()));
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void Database::watchStatement(const QVariant& handle) const
{
    d->watchdog.setStatement(handle);
}

DeadlineScope::DeadlineScope(Database& db, std::chrono::milliseconds deadline)
    : db_(db), before_(db.statementDeadline())
{
    db_.setStatementDeadline(deadline);
}

DeadlineScope::~DeadlineScope()
{
    try {
        db_.setStatementDeadline(before_);
    } catch (...) {
        // The server keeps the longer time-out; this side has its deadline back all the same.
    }
}

void Database::setCommitCheck(std::function<void()> check)
{
    d->commitCheck = std::move(check);
}

bool Database::inTransaction() const
{
    return d->inTransaction;
}

bool Database::runTransaction(const std::function<bool()>& work, TransactionMode mode)
{
    if (inTransaction()) {
        Transaction nested(*this, mode);
        if (!work())
            return false;
        nested.commit();
        return true;
    }
    for (int attempt = 1;; ++attempt) {
        try {
            Transaction transaction(*this, mode);
            if (!work())
                return false;
            transaction.commit();
            return true;
        } catch (const Error&) {
            // A lost connection took the transaction's work with it; that is for the caller.
            if (!transientFailure() || isLost() || attempt == transactionAttempts)
                throw;
        }
        ++d->retries;
        // The other transaction gets a moment to finish first; desks that lost together do
        // not meet again at once.
        QThread::usleep(1000 * (attempt * 5 + QRandomGenerator::global()->bounded(10)));
    }
}

int Database::transactionRetries() const
{
    return d->retries;
}

bool Database::transientFailure() const
{
    return d->transient;
}

QString Database::beginSavepoint()
{
    if (!d->inTransaction)
        throw Error(QStringLiteral("Brak rozpoczętej transakcji."));
    const QString name = QStringLiteral("kalm_t%1").arg(d->savepoints + 1);
    underDeadline([&] { runPlain(connection(), *d->dialect, d->dialect->savepointStatement(name)); });
    ++d->savepoints;
    return name;
}

void Database::releaseSavepoint(const QString& name)
{
    if (!d->inTransaction || d->savepoints == 0)
        throw Error(QStringLiteral("Brak rozpoczętej transakcji."));
    const QString sql = d->dialect->releaseSavepointStatement(name);
    if (!sql.isEmpty())
        underDeadline([&] { runPlain(connection(), *d->dialect, sql); });
    --d->savepoints;
}

void Database::rollbackToSavepoint(const QString& name) noexcept
{
    if (!d->inTransaction || d->savepoints == 0 || !isOpen())
        return;
    --d->savepoints;
    try {
        underDeadline([&] {
            const QSqlDatabase db = connection();
            runPlain(db, *d->dialect, d->dialect->rollbackToSavepointStatement(name));
            const QString release = d->dialect->releaseSavepointStatement(name);
            if (!release.isEmpty())
                runPlain(db, *d->dialect, release);
        });
    } catch (...) {
        markLost();
    }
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

bool Database::throughPool() const
{
    return d->pooled;
}

void setDirectSqliteReads(bool allowed)
{
    directSqliteAllowed = allowed;
}

namespace {
std::atomic<bool> directPgAllowed{true};
} // namespace

void setDirectPgReads(bool allowed)
{
    directPgAllowed = allowed;
}

// One savepoint name for every statement: PostgreSQL keeps same-named savepoints as a stack,
// and detail::run() can roll back to it before its prepared statement is freed.
const QString statementSavepoint = QStringLiteral("kalm_statement");

void Database::guarded(const std::function<void()>& work)
{
    if (!d->inTransaction || !d->dialect->needsStatementSavepoints()) {
        underDeadline(work);
        return;
    }
    underDeadline([&] {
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
    });
}

namespace detail {

sqlite3* directSqliteHandle(const Database& db)
{
    return db.readsSqliteDirectly() ? driverSqliteHandle(db.connection()) : nullptr;
}

pg_conn* directPgHandle(const Database& db)
{
#ifdef KALM_DB_LIBPQ
    if (!directPgAllowed || db.kind() != Kind::PostgreSQL)
        return nullptr;
    const QSqlDatabase c = db.connection();
    if (c.driverName() != QLatin1String("QPSQL") || !c.driver())
        return nullptr;
    const QVariant v = c.driver()->handle();
    if (!v.isValid() || (qstrcmp(v.typeName(), "pg_conn*") != 0 && qstrcmp(v.typeName(), "PGconn*") != 0))
        return nullptr;
    PGconn* conn = *static_cast<PGconn* const*>(v.constData());
    if (!conn || !driverCallsOurs(c, "PQexecPrepared", reinterpret_cast<void*>(&PQexecPrepared)))
        return nullptr;
    const PGTransactionStatusType t = PQtransactionStatus(conn);
    return t == PQTRANS_IDLE || t == PQTRANS_INTRANS ? conn : nullptr;
#else
    Q_UNUSED(db);
    return nullptr;
#endif
}

QString joinLines(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

namespace {

// Calls `param(start, end)` for each ":Name" of `sql`, from its colon to the end of its name:
// nothing inside quotes or comments, no "::" cast, no colon inside a word or before a digit.
template <typename F> void forEachParameter(const QString& sql, F&& param)
{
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
        param(i, j);
        i = j - 1;
    }
}

} // namespace

QString pgErrorText(const Database& db, pg_result* r, pg_conn* conn)
{
#ifdef KALM_DB_LIBPQ
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const QSqlError e(QString(), QString::fromUtf8(PQerrorMessage(conn)),
                      PQstatus(conn) == CONNECTION_BAD ? QSqlError::ConnectionError
                                                       : QSqlError::StatementError,
                      QString::fromLatin1(state ? state : ""));
    return db.dialect().errorText(e);
#else
    Q_UNUSED(r);
    Q_UNUSED(conn);
    return db.dialect().errorText(QSqlError());
#endif
}

QString numberedPlaceholders(QString sql, const QStringList& names)
{
    QString out;
    out.reserve(sql.size());
    qsizetype copied = 0;
    forEachParameter(sql, [&](qsizetype start, qsizetype end) {
        const QStringView name = QStringView(sql).sliced(start + 1, end - start - 1);
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (name.compare(names.at(i), Qt::CaseInsensitive) == 0) {
                out += QStringView(sql).sliced(copied, start - copied);
                out += QLatin1Char('$') + QString::number(i + 1);
                copied = end;
                break;
            }
        }
    });
    out += QStringView(sql).sliced(copied);
    return out;
}

QStringList parameterNames(const QString& sql)
{
    QStringList names;
    forEachParameter(sql, [&](qsizetype start, qsizetype end) {
        const QString name = sql.mid(start + 1, end - start - 1);
        bool seen = false;
        for (const QString& s : names)
            seen = seen || s.compare(name, Qt::CaseInsensitive) == 0;
        if (!seen)
            names << name;
    });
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

// `sql` with each ":Name" replaced by its value as an SQL literal of the connection's driver.
static QString withLiterals(const Database& db, const QString& sql, const Params& params)
{
    const QSqlDriver* driver = db.connection().driver();
    QString out;
    qsizetype copied = 0;
    forEachParameter(sql, [&](qsizetype start, qsizetype end) {
        out += QStringView(sql).sliced(copied, start - copied);
        const QVariant value =
            db.dialect().toParam(parameterValue(params, sql.mid(start + 1, end - start - 1)));
        QSqlField field(QString(), value.metaType());
        field.setValue(value);
        out += driver->formatValue(field);
        copied = end;
    });
    out += QStringView(sql).sliced(copied);
    return out;
}

QSqlQuery run(const Database& db, const QString& sql, const Params& params, bool forwardOnly)
{
    const Dialect& dialect = db.dialect();
    QSqlQuery q(db.connection());
    q.setForwardOnly(forwardOnly);
    const QStringList names = parameterNames(sql);
    // ODBC cancels a statement by its handle, which exists once the statement is prepared.
    const bool odbc = dialect.qtDriverName() == QLatin1String("QODBC");
    if (names.isEmpty() && !odbc) {
        if (!q.exec(sql))
            throw Error(dialect.errorText(q.lastError()));
        return q;
    }
    if (db.throughPool()) {
        // Qt's driver would PREPARE the statement under a name of its own, EXECUTE and
        // DEALLOCATE it, three statements a pool may send to three server sessions: the values
        // go into the text instead, written by the driver as it writes them into its EXECUTE.
        if (!q.exec(withLiterals(db, sql, params)))
            throw Error(dialect.errorText(q.lastError()));
        return q;
    }
    if (!q.prepare(sql))
        throw Error(dialect.errorText(q.lastError()));
    for (const QString& name : names)
        q.bindValue(QLatin1Char(':') + name, dialect.toParam(parameterValue(params, name)));
    if (odbc && q.result())
        db.watchStatement(q.result()->handle());
    const bool ran = q.exec();
    if (odbc)
        db.watchStatement(QVariant());
    if (!ran) {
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

struct PreparedStatement::Data {
    Database& db;
    sqlite3* h = nullptr;
    sqlite3_stmt* st = nullptr;
    std::vector<int> sqliteIndex; // SQLite's number of each placeholder, in order of appearance
#ifdef KALM_DB_LIBPQ
    // PostgreSQL through the Qt driver's own libpq connection: the statement prepared on the
    // server under a name, values sent as the caller's C strings.
    PGconn* pg = nullptr;
    QByteArray pgName;
    QByteArray pgText; // through a pool: the statement's text, sent with each run instead of a name
    std::vector<const char*> pgValues;
    std::vector<QByteArray> pgNumbers; // the texts of numbers bound
    PGresult* pgRows = nullptr;        // the rows of a read
    int pgRow = -1;
#endif
    // Elsewhere: the Qt query, and the text of the row read.
    std::unique_ptr<QSqlQuery> q;
    QStringList names;
    mutable QList<QByteArray> texts;
    int changed = 0;

    explicit Data(Database& d) : db(d) {}

    [[noreturn]] void fail() const
    {
        const QSqlError e(QString(), QString::fromUtf8(sqlite3_errmsg(h)), QSqlError::StatementError,
                          QString::number(sqlite3_extended_errcode(h)));
        throw Error(db.dialect().errorText(e));
    }
#ifdef KALM_DB_LIBPQ
    // Throws the error of the statement whose result is `r` (detail::pgErrorText), and frees `r`.
    [[noreturn]] void failPg(PGresult* r) const
    {
        failPg(r, pg);
    }
    [[noreturn]] void failPg(PGresult* r, PGconn* conn) const
    {
        const QString text = detail::pgErrorText(db, r, conn);
        PQclear(r);
        throw Error(text);
    }
    PGresult* execPg() const
    {
        if (pgName.isEmpty())
            return PQexecParams(pg, pgText.constData(), int(pgValues.size()), nullptr, pgValues.data(),
                                nullptr, nullptr, 0);
        return PQexecPrepared(pg, pgName.constData(), int(pgValues.size()), pgValues.data(), nullptr, nullptr,
                              0);
    }
    void clearRows()
    {
        PQclear(pgRows);
        pgRows = nullptr;
        pgRow = -1;
    }
#endif
};

namespace {

#ifdef KALM_DB_LIBPQ
std::atomic<int> pgStatements{0};
#endif

} // namespace

PreparedStatement::PreparedStatement(Database& db, const QString& sql) : d(std::make_unique<Data>(db))
{
    d->names = detail::parameterNames(sql);
    // Preparing goes to the server (PQprepare, an ODBC driver's prepare): a round trip like
    // any statement, under the same deadline.
    db.underDeadline([&] { prepareNow(sql); });
}

void PreparedStatement::prepareNow(const QString& sql)
{
    Database& db = d->db;
    d->h = detail::directSqliteHandle(db);
    if (d->h) {
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v3(d->h, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &d->st,
                               nullptr) != SQLITE_OK)
            d->fail();
        for (const QString& name : std::as_const(d->names))
            d->sqliteIndex.push_back(sqlite3_bind_parameter_index(d->st, (u':' + name).toUtf8().constData()));
        return;
    }
#ifdef KALM_DB_LIBPQ
    if (PGconn* conn = detail::directPgHandle(db)) {
        d->pg = conn;
        d->pgValues.assign(std::size_t(d->names.size()), nullptr);
        d->pgNumbers.resize(std::size_t(d->names.size()));
        const QByteArray text = detail::numberedPlaceholders(sql, d->names).toUtf8();
        if (db.throughPool()) {
            // The next transaction may run in another server session, which would not know the
            // name: the text goes with each run instead (PQexecParams), prepared and freed there.
            d->pgText = text;
            return;
        }
        d->pgName = "kalm_ps_" + QByteArray::number(++pgStatements);
        PGresult* r = PQprepare(conn, d->pgName.constData(), text.constData(), int(d->names.size()), nullptr);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            // Nothing was prepared under the name: nothing to free.
            d->pg = nullptr;
            d->failPg(r, conn);
        }
        PQclear(r);
        return;
    }
#endif
    d->q = std::make_unique<QSqlQuery>(db.connection());
    d->q->setForwardOnly(true);
    if (!d->q->prepare(sql))
        throw Error(db.dialect().errorText(d->q->lastError()));
}

PreparedStatement::~PreparedStatement()
{
    // Freeing a statement prepared on a server is a round trip as well: under the deadline, so
    // that a stopped server cuts the connection instead of holding the desk. A destructor
    // throws nothing; what failed goes to the log, and a lost connection tells the rest.
    try {
        d->db.underDeadline([this] { freeNow(); });
    } catch (const std::exception& e) {
        qWarning("Prepared statement not freed: %s", e.what());
    } catch (...) {
        qWarning("Prepared statement not freed.");
    }
}

void PreparedStatement::freeNow()
{
    if (d->st) {
        sqlite3_finalize(d->st);
        d->st = nullptr;
    }
#ifdef KALM_DB_LIBPQ
    d->clearRows();
    // A failed transaction refuses every statement until it ends: the name then stays with
    // the session, unused; a lost connection took it with it.
    PGconn* conn = std::exchange(d->pg, nullptr);
    if (conn && !d->pgName.isEmpty() && !d->db.isLost() && PQstatus(conn) == CONNECTION_OK &&
        PQtransactionStatus(conn) != PQTRANS_INERROR) {
        PGresult* r = PQexec(conn, ("DEALLOCATE " + d->pgName).constData());
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            d->failPg(r, conn);
        PQclear(r);
    }
#endif
    d->q.reset();
}

void PreparedStatement::bindText(int index, const QByteArray& utf8)
{
    if (d->st) {
        if (utf8.isNull())
            sqlite3_bind_null(d->st, d->sqliteIndex.at(std::size_t(index)));
        else
            // The caller keeps the bytes until the step: SQLite need not copy them.
            sqlite3_bind_text64(d->st, d->sqliteIndex.at(std::size_t(index)), utf8.constData(),
                                sqlite3_uint64(utf8.size()), SQLITE_STATIC, SQLITE_UTF8);
        return;
    }
#ifdef KALM_DB_LIBPQ
    if (d->pg) {
        d->pgValues.at(std::size_t(index)) = utf8.isNull() ? nullptr : utf8.constData();
        return;
    }
#endif
    d->q->bindValue(index, utf8.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QString::fromUtf8(utf8));
}

void PreparedStatement::bindInt(int index, qint64 value)
{
    if (d->st) {
        sqlite3_bind_int64(d->st, d->sqliteIndex.at(std::size_t(index)), value);
        return;
    }
#ifdef KALM_DB_LIBPQ
    if (d->pg) {
        QByteArray& text = d->pgNumbers.at(std::size_t(index));
        text.setNum(value);
        d->pgValues.at(std::size_t(index)) = text.constData();
        return;
    }
#endif
    d->q->bindValue(index, value);
}

qint64 PreparedStatement::runNow()
{
    if (d->st) {
        sqlite3_reset(d->st);
        int rc = sqlite3_step(d->st);
        qint64 first = 0;
        if (rc == SQLITE_ROW)
            first = sqlite3_column_int64(d->st, 0);
        while (rc == SQLITE_ROW)
            rc = sqlite3_step(d->st);
        if (rc != SQLITE_DONE) {
            // The message before the reset, which would keep only the code.
            const QSqlError e(QString(), QString::fromUtf8(sqlite3_errmsg(d->h)), QSqlError::StatementError,
                              QString::number(sqlite3_extended_errcode(d->h)));
            sqlite3_reset(d->st);
            throw Error(d->db.dialect().errorText(e));
        }
        d->changed = sqlite3_changes(d->h);
        sqlite3_reset(d->st);
        return first;
    }
#ifdef KALM_DB_LIBPQ
    if (d->pg) {
        d->clearRows();
        PGresult* r = d->execPg();
        const ExecStatusType s = PQresultStatus(r);
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
            d->failPg(r);
        const qint64 first = s == PGRES_TUPLES_OK && PQntuples(r) > 0 && PQnfields(r) > 0
                                 ? QByteArrayView(PQgetvalue(r, 0, 0)).toLongLong()
                                 : 0;
        d->changed = QByteArrayView(PQcmdTuples(r)).toInt();
        PQclear(r);
        return first;
    }
#endif
    QSqlQuery& q = execQuery();
    const qint64 first = q.isSelect() && q.next() ? q.value(0).toLongLong() : 0;
    d->changed = q.numRowsAffected();
    q.finish();
    return first;
}

// Each run under the statement deadline, as every statement of the program.
qint64 PreparedStatement::run()
{
    qint64 first = 0;
    d->db.underDeadline([&] { first = runNow(); });
    return first;
}

void PreparedStatement::start()
{
    d->db.underDeadline([&] { startNow(); });
}

bool PreparedStatement::next()
{
    bool row = false;
    d->db.underDeadline([&] { row = nextNow(); });
    return row;
}

int PreparedStatement::changed() const
{
    return d->changed;
}

void PreparedStatement::startNow()
{
    if (d->st) {
        sqlite3_reset(d->st);
        return;
    }
#ifdef KALM_DB_LIBPQ
    if (d->pg) {
        d->clearRows();
        PGresult* r = d->execPg();
        if (PQresultStatus(r) != PGRES_TUPLES_OK)
            d->failPg(r);
        d->pgRows = r;
        return;
    }
#endif
    execQuery();
}

// Through Qt's driver; an ODBC statement is watched while it runs, so that the deadline can
// cancel it.
QSqlQuery& PreparedStatement::execQuery()
{
    QSqlQuery& q = *d->q;
    const bool odbc = d->db.dialect().qtDriverName() == QLatin1String("QODBC");
    if (odbc && q.result())
        d->db.watchStatement(q.result()->handle());
    const bool ran = q.exec();
    if (odbc)
        d->db.watchStatement(QVariant());
    if (!ran)
        throw Error(d->db.dialect().errorText(q.lastError()));
    return q;
}

bool PreparedStatement::nextNow()
{
    if (d->st) {
        const int rc = sqlite3_step(d->st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            d->fail();
        return rc == SQLITE_ROW;
    }
#ifdef KALM_DB_LIBPQ
    if (d->pg)
        return d->pgRows && ++d->pgRow < PQntuples(d->pgRows);
#endif
    d->texts.clear();
    return d->q->next();
}

qint64 PreparedStatement::intValue(int column) const
{
    if (d->st)
        return sqlite3_column_int64(d->st, column);
#ifdef KALM_DB_LIBPQ
    if (d->pg)
        return QByteArrayView(PQgetvalue(d->pgRows, d->pgRow, column)).toLongLong();
#endif
    return d->q->value(column).toLongLong();
}

QByteArrayView PreparedStatement::textValue(int column) const
{
    if (d->st) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(d->st, column));
        return t ? QByteArrayView(t, sqlite3_column_bytes(d->st, column)) : QByteArrayView();
    }
#ifdef KALM_DB_LIBPQ
    if (d->pg) {
        if (PQgetisnull(d->pgRows, d->pgRow, column))
            return {};
        return QByteArrayView(PQgetvalue(d->pgRows, d->pgRow, column),
                              PQgetlength(d->pgRows, d->pgRow, column));
    }
#endif
    const QVariant v = d->q->value(column);
    if (v.isNull())
        return {};
    d->texts.append(v.toString().toUtf8());
    return d->texts.last();
}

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
