#pragma once

#include "platform/error/Error.h"

#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>

class QSqlQuery;

namespace kalm::db {

// The three kinds of database a desk can use (key `Typ` of section `BazaDanych`).
enum class Kind { SQLServer, PostgreSQL, SQLite };
QString kindName(Kind kind);            // "SQLServer", "PostgreSQL", "SQLite"
Kind kindFromName(const QString& name); // case-insensitive; anything unknown is SQLServer

// The four connection values; for SQLite `name` is the database file and the rest unused.
// `host` may carry a port: "server:port" or "server,port" (SQL Server also "server\instance").
struct ConnectionParams {
    Kind kind = Kind::SQLServer;
    QString host;
    QString name;
    QString user;
    QString password;
    // ODBC driver to go through instead of the kind's own Qt driver: for SQL Server empty
    // means the platform's usual one (FreeTDS on Linux); for PostgreSQL a name such as
    // "PostgreSQL Unicode" runs the same SQL through QODBC. Not used for SQLite.
    QString odbcDriver{};
};

// Named parameters of a statement, ":Name" in its text.
using Params = QList<QPair<QString, QVariant>>;

// A commit whose answer never came: the connection went while COMMIT was on its way or waited
// for the server, which may have kept the work or not. Whoever wrote the work looks for it
// (once connected again) before saying which.
class CommitLost : public Error
{
public:
    using Error::Error;
};

class Dialect;

// The one connection of the program. Errors are thrown as kalm::Error carrying the
// driver's own text. Transactions run at READ COMMITTED.
//
// Every statement runs under a deadline (30 s unless set): when it passes, the statement is
// cancelled, and when the server does not answer the cancel either (a stopped server, a
// network that drops packets), the connection is cut and counts as lost. The error then says
// how long the server was waited for.
class Database : public QObject
{
    Q_OBJECT
public:
    explicit Database(QObject* parent = nullptr);
    ~Database() override;

    void open(const ConnectionParams& params);
    // Closes every data set opened on this connection (they get `closing` first).
    void close();
    // Open and not lost.
    bool isOpen() const;
    // Whether the connection went away after it was opened (the server stopped or restarted,
    // the network or the database file failed): isOpen() is false from then on, data sets keep
    // the rows they hold, and connectionLost() is signalled once.
    bool isLost() const;
    // Before work that needs the database: a lost connection is opened again once with the
    // values it was last opened with (not inside a transaction, whose work went with it).
    // Throws when the connection is closed or cannot be opened again.
    void ensureOpen();
    // Runs `read`, work that only reads; when it fails because the connection was lost, it is
    // opened again once and `read` runs once more, so a restarted server costs no error.
    void readRetrying(const std::function<void()>& read);
    const ConnectionParams& params() const;
    Kind kind() const;
    const Dialect& dialect() const;
    // An ORDER BY term that sorts the text `column` in Polish order on this connection
    // (Dialect::polishOrder); the column itself before the first connection.
    QString polishOrder(const QString& column) const;

    // How a transaction takes its locks. Immediate: SQLite takes the file's write lock at the
    // start (BEGIN IMMEDIATE), so that two desks sharing one file wait for each other there
    // instead of one failing at its first write; the servers begin as usual.
    enum class TransactionMode { Deferred, Immediate };

    // Prefer Transaction, which ends what it began on every path.
    void beginTransaction(TransactionMode mode = TransactionMode::Deferred);
    // Throws CommitLost when the connection went with the commit's answer.
    void commit();
    // Never throws: it runs where an error is being handled already, and must not put its own
    // failure in the place of that error. A rollback that fails leaves the connection lost, so
    // that the next piece of work opens a new session (the server then drops the transaction).
    void rollback() noexcept;
    bool inTransaction() const;
    // Work run inside every transaction right before its commit (not a savepoint's): it may
    // read, and refuses the commit by throwing, the transaction then still open for whoever
    // began it to undo. Unset: none.
    void setCommitCheck(std::function<void()> check);

    // Runs `work` in a transaction of its own, `mode` as for beginTransaction(), and commits it
    // when `work` returns true (false undoes it); returns what `work` returned. When the server
    // ends the transaction because another one crossed it (a deadlock's loser, a serialization
    // failure), the whole of it is undone and `work` runs again from its start, a bounded
    // number of times, a little later each time; any other error, or the last such one, is
    // thrown with nothing stored. Inside an open transaction `work` runs once, nested: the
    // outer one is what would have to run again.
    bool runTransaction(const std::function<bool()>& work, TransactionMode mode = TransactionMode::Immediate);
    static constexpr int transactionAttempts = 5;
    // Transactions run again so far on this connection, for the load figures.
    int transactionRetries() const;
    // Whether the last error of this connection since its transaction began was one that
    // running the transaction again may mend (Dialect::transientFailure()).
    bool transientFailure() const;

    // Savepoints inside the open transaction, innermost last (Transaction's nested form).
    // beginSavepoint() returns the name it set; releaseSavepoint() keeps its work in the
    // transaction; rollbackToSavepoint() undoes it and never throws: when it fails, nothing
    // about the transaction is known any more, and the connection counts as lost.
    QString beginSavepoint();
    void releaseSavepoint(const QString& name);
    void rollbackToSavepoint(const QString& name) noexcept;

    // How long one statement (or the commit) may take. The server is told as well (PostgreSQL's
    // statement_timeout, a little longer, for when this program is gone; SQL Server's
    // LOCK_TIMEOUT). Best changed outside a transaction; DeadlineScope changes it for a while.
    std::chrono::milliseconds statementDeadline() const;
    void setStatementDeadline(std::chrono::milliseconds deadline);
    static constexpr std::chrono::milliseconds defaultStatementDeadline{30000};
    // The text of a statement that ran past `deadline`; `cut`: the connection was cut too.
    QString deadlineText(std::chrono::milliseconds deadline, bool cut) const;

    // Runs a statement given as lines (joined by CR LF) with bound parameters; returns the
    // number of rows it changed.
    int execute(const QStringList& lines, const Params& params = {});

    // The Qt connection, for the data layer itself.
    QSqlDatabase connection() const;

    // Whether data sets on this connection read SQLite rows through the SQLite C API with the
    // Qt driver's own handle. That is sound only when the driver calls the very SQLite library
    // this program calls (a Qt built with its own copy of SQLite does not), which is checked
    // when connecting; otherwise rows come through Qt's generic query interface.
    bool readsSqliteDirectly() const;
    // Whether a PostgreSQL connection reaches its server through something in between, a
    // connection pool such as PgBouncer (the server's port is not the one connected to). A pool
    // in transaction mode may give each transaction another server session, which keeps no
    // statement prepared in an earlier one: statements then go with their values each time.
    bool throughPool() const;

    // Runs `work` (statements of the data layer) so that, inside a transaction, a failing
    // statement leaves the transaction usable on every kind.
    void guarded(const std::function<void()>& work);
    // Runs `work` under the statement deadline (one deadline for the whole of it; nested calls
    // run under the outer one). A statement of `work` that overran it throws the deadline's
    // text instead of the driver's.
    void underDeadline(const std::function<void()>& work);
    // The ODBC statement handle (QSqlResult::handle()) that is about to run, invalid when done.
    void watchStatement(const QVariant& handle) const;

Q_SIGNALS:
    void closing();
    // Queued, so that a window learns of it after the failing statement has been handled.
    void connectionLost();
    // A lost connection was opened again.
    void reconnected();

private:
    void connect();
    void markLost();
    // Why a transaction call of the driver failed.
    QString failureText(const QSqlDatabase& db);

    struct Data;
    std::unique_ptr<Data> d;
};

// One statement prepared once and run many times, its ":Name" placeholders (each named once)
// bound by position in order of appearance: for work of many rows, such as an import. On
// SQLite read directly (Database::readsSqliteDirectly()) it goes through the SQLite C API,
// and text is bound as the caller's UTF-8 bytes, not copied; elsewhere through Qt. Errors
// throw kalm::Error with the dialect's text. Each run, and each step of a read, runs under the
// statement deadline, and so do preparing it and freeing it. The statement must not outlive the
// connection.
class PreparedStatement
{
public:
    PreparedStatement(Database& db, const QString& sql);
    ~PreparedStatement();
    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;

    // `utf8` is read when the statement runs: it must stay unchanged until run() returns.
    // A null QByteArray binds NULL, an empty one an empty text.
    void bindText(int index, const QByteArray& utf8);
    // A temporary would be gone before the statement runs.
    void bindText(int index, QByteArray&& utf8) = delete;
    void bindText(int index, const char* utf8) = delete;
    void bindInt(int index, qint64 value);
    // Runs the statement with the values bound (they stay bound for the next run). Returns
    // the first column of its first row as a number (an INSERT ... RETURNING ID), else 0.
    qint64 run();
    // Rows changed by the last run().
    int changed() const;

    // Reading: starts the statement (a SELECT); next() steps to each row in turn, and the
    // columns of the row are read by number until the next step.
    void start();
    bool next();
    qint64 intValue(int column) const;
    // The text of the column as UTF-8; null for NULL.
    QByteArrayView textValue(int column) const;

private:
    void prepareNow(const QString& sql);
    void freeNow();
    qint64 runNow();
    void startNow();
    bool nextNow();
    QSqlQuery& execQuery();

    struct Data;
    std::unique_ptr<Data> d;
};

// Gives the statements run while it lives another deadline (a long import, a short one in a
// test), then puts back the one before.
class DeadlineScope
{
public:
    DeadlineScope(Database& db, std::chrono::milliseconds deadline);
    ~DeadlineScope();
    DeadlineScope(const DeadlineScope&) = delete;
    DeadlineScope& operator=(const DeadlineScope&) = delete;

private:
    Database& db_;
    std::chrono::milliseconds before_;
};

// Allows or forbids reading SQLite rows directly for connections opened from now on (allowed
// by default, where it is safe); the generic path gives the same values, only slower.
void setDirectSqliteReads(bool allowed);
// The same for PostgreSQL through libpq (data sets and prepared statements), decided at each
// statement.
void setDirectPgReads(bool allowed);

// With TZ unset, glibc re-reads /etc/localtime's status on every local-time conversion, which
// Qt makes for every QDateTime built from a column: a few hundred nanoseconds each, seconds
// for a large register. Pointing TZ at ":/etc/localtime" keeps the same zone, read once; a
// change of the system's zone while the program runs is then not followed (summer time still
// is, it is in the file). Call once at start, before any thread exists; nothing when TZ is set.
void pinSystemTimeZone();

} // namespace kalm::db
