#pragma once

#include "platform/db/Database.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>

struct sqlite3;

namespace kalm::db {

// Everything that differs between the kinds of database: how the connection values reach the
// Qt driver, the statements post() writes, how values are bound and how errors read.
// One instance per open connection; it depends on the kind and on whether the connection
// goes through ODBC (SQL Server always; PostgreSQL when `ConnectionParams::odbcDriver` is set).
class Dialect
{
public:
    static std::unique_ptr<Dialect> create(const ConnectionParams& params);
    virtual ~Dialect();

    Kind kind() const { return kind_; }
    bool viaOdbc() const { return !odbcDriver_.isEmpty(); }
    // "QSQLITE", "QPSQL" or "QODBC".
    QString qtDriverName() const;

    // Puts the connection values into the Qt connection, quoted as the driver needs.
    virtual void configure(QSqlDatabase& db, const ConnectionParams& params) const = 0;
    // Statements run once right after connecting (isolation level and the like).
    virtual QStringList sessionStatements() const;
    // Statements that tell the server the client's statement deadline (run after connecting
    // and whenever it changes), so that the server itself gives up on what the client has
    // stopped waiting for.
    virtual QStringList deadlineStatements(std::chrono::milliseconds deadline) const;

    // INSERT of `fields` (bound as :v0, :v1, ... in this order) that yields the new row's
    // `ID` as a one-row, one-column result.
    virtual QString insertStatement(const QString& table, const QStringList& fields) const = 0;
    // UPDATE of `fields` (bound as :v0, :v1, ...) of the row whose `ID` is :kalm_id.
    QString updateStatement(const QString& table, const QStringList& fields) const;

    // A value as it is bound to a statement: date-times and booleans take each kind's form.
    virtual QVariant toParam(const QVariant& value) const;

    // The text of a driver error as the user reads it: the server's own reason (the first line
    // of its message, never the statement or the position in it; the whole text goes to the
    // log), and for a unique violation of a known constraint always that constraint's name.
    // Never empty. For an error that means the connection is gone it also calls onConnectionLost.
    virtual QString errorText(const QSqlError& error) const;
    // Whether the error means the connection itself is gone: the server stopped, restarted or
    // dropped it, the network failed, or the database file can no longer be read.
    virtual bool connectionLost(const QSqlError& error) const;
    std::function<void()> onConnectionLost;
    // Whether the server ended the transaction only because another one crossed it (the loser
    // of a deadlock, a serialization failure): the same work run again from its start will
    // most likely go through. errorText() calls onTransientFailure for such an error.
    virtual bool transientFailure(const QSqlError& error) const;
    std::function<void()> onTransientFailure;

    // PostgreSQL aborts the whole transaction on any failed statement; statements inside a
    // transaction then run under a savepoint so that a refused post can be corrected and
    // posted again, as on the other kinds.
    virtual bool needsStatementSavepoints() const { return false; }

    // A named savepoint inside the open transaction: set it, roll back to it, let it go (no
    // statement where a kind keeps none to let go).
    virtual QString savepointStatement(const QString& name) const;
    virtual QString rollbackToSavepointStatement(const QString& name) const;
    virtual QString releaseSavepointStatement(const QString& name) const;

    // Whether a column that the driver hands over as text holds date-times. SQLite keeps them
    // as text; reading through the SQLite C API the declared type tells, through Qt's generic
    // interface only the name can: the schema's date-time columns.
    virtual bool textColumnIsDateTime(const QString& column) const
    {
        Q_UNUSED(column);
        return false;
    }

    // Conditions on a text column that compare letters without regard to case, as SQL Server's
    // usual collation does by itself: `column` LIKE the pattern bound as :`param`, and `column`
    // equal to the value bound as :`param`. `value` is what will be bound, as the user typed
    // it; a kind may write a cheaper condition that compares the same for that value.
    virtual QString likeIgnoringCase(const QString& column, const QString& param, const QString& value) const;
    virtual QString equalIgnoringCase(const QString& column, const QString& param,
                                      const QString& value) const;

    // Called once the connection is open with the driver's SQLite handle when this program may
    // call SQLite on it (the driver calls the same library), else with null: the dialect adds
    // to the connection what its statements use. Nothing is stored in the database file.
    virtual void attachSqlite(sqlite3* handle) { Q_UNUSED(handle); }
    // Called once the connection is open (after its session statements): the dialect learns
    // from the server what its statements may use.
    virtual void attachServer(const QSqlDatabase& db) { Q_UNUSED(db); }

    // An ORDER BY term that sorts the text `column` in Polish alphabetical order (Ł after L,
    // Ó after O), as far as the connection offers such a collation; else the column itself.
    virtual QString polishOrder(const QString& column) const { return column; }

    // The server this connection reached, as the messages name it ("db2:5432"); set once
    // connected, the host text given until then.
    QString serverName;
    // The words of a refusal because the server only reads (a standby, or a server whose
    // writes were switched off); the connection then counts as lost, so that the next piece of
    // work connects again, to the server of the list that writes.
    QString readOnlyText() const;

    // Name of a result column as the data set shows it. PostgreSQL folds the schema's unquoted
    // names to lower case; they get back the spelling the rest of the program uses.
    virtual QString fieldName(const QString& fromDriver) const { return fromDriver; }

protected:
    Dialect(Kind kind, const QString& odbcDriver) : kind_(kind), odbcDriver_(odbcDriver) {}
    QString odbcDriver() const { return odbcDriver_; }

private:
    Kind kind_;
    QString odbcDriver_;
};

// One server of a host text, with its port (-1: the kind's usual one).
struct HostPort {
    QString host;
    int port = -1;
    bool operator==(const HostPort&) const = default;
};
// The servers of a host text: several separated by commas ("db1:5432,db2:5432"), each
// "server", "server:port", "server,port" (a number alone after a comma is the port of the
// server before it, as SQL Server writes it) or "server\instance". Blanks around each are
// dropped, empty entries skipped.
QList<HostPort> hostList(const QString& text);
// What is wrong with the host text for that kind and ODBC driver (several servers where the
// driver can take only one, a port that is no number), in the user's words; empty when fine.
QString hostListProblem(const ConnectionParams& params);

// Date-times as SQLite stores them: always this form, so that text comparison is time order.
inline constexpr const char* sqliteDateTimeFormat = "yyyy-MM-dd HH:mm:ss.zzz";
QString sqliteDateTimeText(const QDateTime& dt);

// One ODBC connection-string value, enclosed in braces (a "}" inside doubled) when it holds
// anything that could end or split it.
QString odbcValue(const QString& value);
// The DSN-less connection string of an ODBC driver: DRIVER, SERVER, PORT, DATABASE, UID, PWD.
// `host` may be "server", "server:port", "server,port" or "server\instance".
QString odbcConnectionString(const QString& driver, const ConnectionParams& params);
// ODBC driver used for SQL Server when none is given.
QString defaultSqlServerOdbcDriver();

} // namespace kalm::db
