#pragma once

// Internal to the data layer: the deadline of the statement that runs on a connection.
//
// Statements block the thread that runs them (the UI thread) until the server answers, and a
// server that is stopped, or a network that drops packets, never answers: the kernel of a
// stopped server still acknowledges what is sent, so neither keepalives nor the server's own
// time-outs end the wait. A thread of the watchdog's own watches the deadline: when it passes,
// the statement is cancelled (PostgreSQL asks the server over a connection of its own, ODBC
// cancels the statement handle, SQLite interrupts the connection); when even the cancel
// brings no answer within a grace time, the PostgreSQL connection's socket is shut, so that
// the waiting call returns with an error.

#include <QSqlDatabase>
#include <QVariant>
#include <chrono>
#include <memory>

namespace kalm::db::detail {

class Watchdog
{
public:
    Watchdog();
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Takes the means of cancelling from a connection just opened; forgets them before it closes.
    void attach(const QSqlDatabase& db);
    void detach();
    // Whether a statement past its deadline can be cancelled on the attached connection, and
    // whether its socket can be shut when the cancel brings no answer.
    bool canCancel() const;
    bool canShutSocket() const;

    // The ODBC statement handle (a QSqlResult's handle()) of the statement about to run, or
    // an invalid value when it has finished: ODBC cancels statements, not connections.
    void setStatement(const QVariant& handle);

    struct Outcome {
        bool timedOut = false;   // the deadline passed and the statement was cancelled
        bool socketShut = false; // the cancel brought no answer in time: the socket was shut
    };
    // The statement starts: it may run for `deadline`, and the cancel gets `grace` more.
    void arm(std::chrono::milliseconds deadline, std::chrono::milliseconds grace);
    // It ended (either way): what the watchdog had to do meanwhile.
    Outcome disarm();

private:
    struct Data;
    std::shared_ptr<Data> d;
};

// Whether the Qt driver of `db` and this program call one and the same library: the driver's
// plugin, asked for `symbol`, must give the very function `ours`. Unknown means no.
bool driverCallsOurs(const QSqlDatabase& db, const char* symbol, void* ours);

} // namespace kalm::db::detail
