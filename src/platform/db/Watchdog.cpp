#include "platform/db/Watchdog.h"

#include <QSqlDriver>
#include <condition_variable>
#include <mutex>
#include <sqlite3.h>
#include <thread>
#include <typeinfo>

#ifdef Q_OS_UNIX
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#ifdef KALM_DB_LIBPQ
#include <libpq-fe.h>
#endif
#ifdef KALM_DB_ODBC
#ifdef Q_OS_WIN
#include <windows.h>
#endif
#include <sql.h>
#endif

namespace kalm::db::detail {

using Clock = std::chrono::steady_clock;

bool driverCallsOurs(const QSqlDatabase& db, const char* symbol, void* ours)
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
    void* theirs = dlsym(library, symbol);
    dlclose(library);
    return theirs && theirs == ours;
#else
    Q_UNUSED(db);
    Q_UNUSED(symbol);
    Q_UNUSED(ours);
    return false;
#endif
}

namespace {

template <typename T> T handleOf(const QVariant& v, const char* typeName)
{
    if (!v.isValid() || qstrcmp(v.typeName(), typeName) != 0)
        return nullptr;
    return *static_cast<const T*>(v.constData());
}

} // namespace

struct Watchdog::Data {
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool stop = false;
    // Until when the thread sleeps; a statement due earlier wakes it.
    Clock::time_point sleepsUntil = Clock::time_point::max();

    // The present statement.
    bool armed = false;
    int stage = 0; // 0: running, 1: cancelled, 2: socket shut
    Clock::time_point due;
    std::chrono::milliseconds grace{0};
    Watchdog::Outcome outcome;

    // The connection's means of cancelling; read by the thread under the mutex only.
#ifdef KALM_DB_LIBPQ
    std::shared_ptr<PGcancel> pgCancel;
#endif
    int socket = -1; // our own duplicate of the PostgreSQL connection's socket
    sqlite3* sqlite = nullptr;
    void* odbcStatement = nullptr;
    bool odbc = false;

    void run();
    void cancel();
    void shutSocket();
};

void Watchdog::Data::run()
{
    std::unique_lock lock(mutex);
    while (!stop) {
        if (!armed || stage == 2) {
            sleepsUntil = Clock::time_point::max();
            wake.wait(lock);
            continue;
        }
        if (Clock::now() < due) {
            sleepsUntil = due;
            wake.wait_until(lock, due);
            sleepsUntil = Clock::time_point::max();
            continue;
        }
        if (stage == 0) {
            outcome.timedOut = true;
            stage = 1;
            due = Clock::now() + grace;
            cancel();
        } else {
            stage = 2;
            shutSocket();
        }
    }
}

// Under the mutex: the statement is still running, so the handles are alive.
void Watchdog::Data::cancel()
{
#ifdef KALM_DB_LIBPQ
    if (pgCancel) {
        // PQcancel connects to the server and waits for it to close that connection: a stopped
        // server keeps it waiting, so it runs on a thread of its own, which holds the cancel
        // object for as long as it needs it.
        std::thread([cancel = pgCancel] {
            char error[256];
            PQcancel(cancel.get(), error, int(sizeof error));
        }).detach();
    }
#endif
    if (sqlite)
        sqlite3_interrupt(sqlite);
#ifdef KALM_DB_ODBC
    if (odbcStatement)
        SQLCancel(static_cast<SQLHANDLE>(odbcStatement));
#endif
}

void Watchdog::Data::shutSocket()
{
#ifdef Q_OS_UNIX
    // Our duplicate names the same socket as the driver's descriptor, and stays ours even when
    // the driver has closed its own and the number has gone to another file.
    if (socket >= 0)
        ::shutdown(socket, SHUT_RDWR);
#endif
}

Watchdog::Watchdog() : d(std::make_shared<Data>()) {}

Watchdog::~Watchdog()
{
    detach();
    {
        std::lock_guard lock(d->mutex);
        d->stop = true;
    }
    d->wake.notify_all();
    if (d->thread.joinable())
        d->thread.join();
}

void Watchdog::attach(const QSqlDatabase& db)
{
    detach();
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    std::lock_guard lock(d->mutex);
#ifdef KALM_DB_LIBPQ
    // QPSQL names the type by the structure's own name.
    PGconn* conn = handleOf<PGconn*>(handle, "pg_conn*");
    if (!conn)
        conn = handleOf<PGconn*>(handle, "PGconn*");
    if (conn && driverCallsOurs(db, "PQcancel", reinterpret_cast<void*>(&PQcancel))) {
        d->pgCancel = std::shared_ptr<PGcancel>(PQgetCancel(conn), PQfreeCancel);
#ifdef Q_OS_UNIX
        if (PQsocket(conn) >= 0)
            d->socket = fcntl(PQsocket(conn), F_DUPFD_CLOEXEC, 0);
#endif
    }
#endif
    if (sqlite3* h = handleOf<sqlite3*>(handle, "sqlite3*");
        h && driverCallsOurs(db, "sqlite3_interrupt", reinterpret_cast<void*>(&sqlite3_interrupt)))
        d->sqlite = h;
#ifdef KALM_DB_ODBC
    d->odbc = db.driverName() == QLatin1String("QODBC") &&
              driverCallsOurs(db, "SQLCancel", reinterpret_cast<void*>(&SQLCancel));
#endif
}

void Watchdog::detach()
{
    std::lock_guard lock(d->mutex);
#ifdef KALM_DB_LIBPQ
    d->pgCancel.reset();
#endif
#ifdef Q_OS_UNIX
    if (d->socket >= 0)
        ::close(d->socket);
#endif
    d->socket = -1;
    d->sqlite = nullptr;
    d->odbcStatement = nullptr;
    d->odbc = false;
}

bool Watchdog::canCancel() const
{
    std::lock_guard lock(d->mutex);
#ifdef KALM_DB_LIBPQ
    if (d->pgCancel)
        return true;
#endif
    return d->sqlite || d->odbc;
}

bool Watchdog::canShutSocket() const
{
    std::lock_guard lock(d->mutex);
    return d->socket >= 0;
}

void Watchdog::setStatement(const QVariant& handle)
{
    std::lock_guard lock(d->mutex);
    if (!d->odbc) {
        d->odbcStatement = nullptr;
        return;
    }
    // QODBC hands its SQLHANDLE over as a plain pointer.
    d->odbcStatement = handle.isValid() && handle.metaType().sizeOf() == int(sizeof(void*))
                           ? *static_cast<void* const*>(handle.constData())
                           : nullptr;
}

void Watchdog::arm(std::chrono::milliseconds deadline, std::chrono::milliseconds grace)
{
    std::lock_guard lock(d->mutex);
    if (!d->thread.joinable())
        d->thread = std::thread([data = d] { data->run(); });
    d->armed = true;
    d->stage = 0;
    d->outcome = Outcome();
    d->due = Clock::now() + deadline;
    d->grace = grace;
    // A statement costs no wake-up of the thread while it already sleeps until an earlier
    // time: it looks again then.
    if (d->due < d->sleepsUntil)
        d->wake.notify_one();
}

Watchdog::Outcome Watchdog::disarm()
{
    std::lock_guard lock(d->mutex);
    d->armed = false;
    return d->outcome;
}

} // namespace kalm::db::detail
