/*
 * Shared helpers for the tests' databases: the schema script for each kind, read from db/, and the
 * PostgreSQL server's connection taken from the KALM_PG_* variables. Throwaway databases are
 * created and dropped through the postgres maintenance database, and two tools handle commits that
 * wait for a synchronous standby. ZawieszonyCommit takes a lock file per server port, sets local
 * commits and kalm_nikt as the synchronous standby name server-wide, and resets both when
 * destroyed; its czekaj makes one session's commits wait and returns true only after a probe's
 * commit is seen waiting in SyncRep. ZrywaczCommitu watches from its own thread for such a commit
 * in a named database and terminates its backend, and zerwany joins that thread and reports the
 * outcome.
 */
#include "BazyTestowe.h"

#include "platform/db/Script.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <thread>

namespace kalm::test {

// Only SQLite and PostgreSQL are matched by name; any other kind reads the sqlserver script.
QString schemat(db::Kind kind)
{
    const QString nazwa = kind == db::Kind::SQLite       ? QStringLiteral("sqlite")
                          : kind == db::Kind::PostgreSQL ? QStringLiteral("postgresql")
                                                         : QStringLiteral("sqlserver");
    return QString::fromUtf8(czytajPlik(QStringLiteral(KALM_SOURCE_DIR "/db/schema-%1.sql").arg(nazwa)));
}

// The script is chosen by the kind of the database already opened, so one call serves every
// backend.
void utworzSchemat(db::Database& baza)
{
    db::runScript(baza, schemat(baza.kind()));
}

bool mamyPostgres()
{
    return !qEnvironmentVariableIsEmpty("KALM_PG_HOST");
}

bool wymaganyPostgres()
{
    return qEnvironmentVariableIntValue("KALM_PG_REQUIRED") != 0;
}

// The text depends on KALM_PG_REQUIRED, so that a run which needs the server says so rather than
// reporting a plain skip.
QString brakPostgres()
{
    return wymaganyPostgres()
               ? QStringLiteral(
                     "KALM_PG_REQUIRED is set but KALM_PG_HOST is not: the run must have its "
                     "PostgreSQL server (tools/pg-server start DIR), and this case cannot run without it")
               : QStringLiteral(
                     "KALM_PG_HOST is not set: no PostgreSQL server for this run (tools/test starts one)");
}

// Same host:port form as BazaPG::params, plus an ODBC driver name passed through unchanged.
db::ConnectionParams parametryPostgres(const QString& nazwaBazy, const QString& odbcDriver)
{
    db::ConnectionParams p;
    p.kind = db::Kind::PostgreSQL;
    p.host = qEnvironmentVariable("KALM_PG_HOST") + QLatin1Char(':') + qEnvironmentVariable("KALM_PG_PORT");
    p.name = nazwaBazy;
    p.user = qEnvironmentVariable("KALM_PG_USER");
    p.password = qEnvironmentVariable("KALM_PG_PASSWORD");
    p.odbcDriver = odbcDriver;
    return p;
}

// blad may be null; when it is given, it receives the open error or the statement error, whichever
// came first.
bool pgAdmin(const QString& sql, QString* blad)
{
    const QString polaczenie = QStringLiteral("kalm-test-admin");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), polaczenie);
        db.setHostName(qEnvironmentVariable("KALM_PG_HOST"));
        db.setPort(qEnvironmentVariableIntValue("KALM_PG_PORT"));
        db.setUserName(qEnvironmentVariable("KALM_PG_USER"));
        db.setPassword(qEnvironmentVariable("KALM_PG_PASSWORD"));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok && blad)
                *blad = q.lastError().text();
            db.close();
        } else if (blad) {
            *blad = db.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(polaczenie);
    return ok;
}

// The earlier drop lets a leftover of the same name be replaced; only CREATE's result is returned.
bool utworzBazePostgres(const QString& nazwaBazy, QString* blad)
{
    usunBazePostgres(nazwaBazy);
    return pgAdmin(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8'").arg(nazwaBazy), blad);
}

void usunBazePostgres(const QString& nazwaBazy)
{
    // FORCE ends any sessions still on the database; failure is ignored, so a name that does not
    // exist costs nothing.
    pgAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(nazwaBazy), nullptr);
}

// Same steps as the inline class in BazaPG.h, built from the shared helpers here; nazwa is set
// before creation so the destructor drops whatever was made.
BazaPG::BazaPG(const QString& przyrostek)
{
    if (!mamyPostgres()) {
        blad = brakPostgres();
        return;
    }
    nazwa = QStringLiteral("kalm_test_%1_%2").arg(przyrostek).arg(QCoreApplication::applicationPid());
    if (!utworzBazePostgres(nazwa, &blad))
        return;
    try {
        db::Database baza;
        baza.open(params());
        utworzSchemat(baza);
        gotowa = true;
    } catch (const std::exception& e) {
        blad = QString::fromUtf8(e.what());
    }
}

BazaPG::~BazaPG()
{
    if (!nazwa.isEmpty())
        usunBazePostgres(nazwa);
}

ZawieszonyCommit::ZawieszonyCommit()
{
    // One lock per server port in the temp directory, so test programs that change the same
    // server's settings take turns.
    kolej = std::make_unique<QLockFile>(
        QDir::tempPath() +
        QStringLiteral("/kalm-test-pg-%1-commit.lock").arg(qEnvironmentVariable("KALM_PG_PORT")));
    kolej->setStaleLockTime(0);
    // Waits up to 120 s; if the lock is not taken, gotowy stays false and blad says why.
    if (!kolej->tryLock(120000)) {
        blad = QStringLiteral("another test program kept the server's commit setting for two minutes");
        return;
    }
    // Sessions commit locally unless they ask otherwise, so that only the test's own waits.
    gotowy = pgAdmin(QStringLiteral("ALTER SYSTEM SET synchronous_commit = 'local'"), &blad) &&
             pgAdmin(QStringLiteral("ALTER SYSTEM SET synchronous_standby_names = 'kalm_nikt'"), &blad) &&
             pgAdmin(QStringLiteral("SELECT pg_reload_conf()"), &blad);
}

ZawieszonyCommit::~ZawieszonyCommit()
{
    // Only the holder of the lock resets the server, so a program that never got it leaves another
    // program's settings in place.
    if (!kolej->isLocked())
        return;
    pgAdmin(QStringLiteral("ALTER SYSTEM RESET synchronous_standby_names"), nullptr);
    pgAdmin(QStringLiteral("ALTER SYSTEM RESET synchronous_commit"), nullptr);
    pgAdmin(QStringLiteral("SELECT pg_reload_conf()"), nullptr);
}

namespace {

// Returned configured but not opened; the caller opens it and must call removeDatabase under the
// same name once the handle is gone.
QSqlDatabase polaczenieAdmina(const QString& nazwa)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), nazwa);
    db.setHostName(qEnvironmentVariable("KALM_PG_HOST"));
    db.setPort(qEnvironmentVariableIntValue("KALM_PG_PORT"));
    db.setUserName(qEnvironmentVariable("KALM_PG_USER"));
    db.setPassword(qEnvironmentVariable("KALM_PG_PASSWORD"));
    db.setDatabaseName(QStringLiteral("postgres"));
    return db;
}

// Whether a commit now waits for the standby: a probe commits in a thread of its own, and once
// it is seen waiting it is let go (a cancelled wait keeps the commit). A probe that commits
// without waiting, or is never seen, says no.
bool probaCzeka()
{
    // pid stays 0 until the probe's session is known, and the observer does not query before then;
    // skonczona ends the observer's loop when the probe returns without being seen.
    std::atomic<int> pid{0};
    std::atomic<bool> skonczona{false};
    std::thread proba([&] {
        const QString nazwa = QStringLiteral("kalm-test-proba-commitu");
        {
            QSqlDatabase db = polaczenieAdmina(nazwa);
            if (db.open()) {
                QSqlQuery q(db);
                // Never longer than this, should nobody let it go.
                if (q.exec(QStringLiteral("set statement_timeout = 5000")) &&
                    q.exec(QStringLiteral("set synchronous_commit = on")) &&
                    q.exec(QStringLiteral("select pg_backend_pid()")) && q.next()) {
                    pid = q.value(0).toInt();
                    // The begin and commit results are not checked; a commit that fails or goes
                    // through without waiting is simply never seen in SyncRep.
                    q.exec(QStringLiteral("begin"));
                    // Something written: a transaction that wrote nothing does not wait.
                    q.exec(QStringLiteral("create temp table kalm_proba_commitu (x int) on commit drop"));
                    q.exec(QStringLiteral("commit"));
                }
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(nazwa);
        skonczona = true;
    });
    bool czeka = false;
    {
        const QString nazwa = QStringLiteral("kalm-test-obserwator-commitu");
        {
            QSqlDatabase db = polaczenieAdmina(nazwa);
            if (db.open()) {
                // Polls every 5 ms until the probe is seen waiting or its thread has finished.
                while (!skonczona && !czeka) {
                    if (pid) {
                        QSqlQuery q(db);
                        czeka = q.exec(QStringLiteral("select 1 from pg_stat_activity where pid = %1 and "
                                                      "wait_event = 'SyncRep'")
                                           .arg(pid.load())) &&
                                q.next();
                        // Cancelling releases the probe at once, so join below does not wait out
                        // the 5 s statement timeout.
                        if (czeka)
                            q.exec(QStringLiteral("select pg_cancel_backend(%1)").arg(pid.load()));
                    }
                    QThread::msleep(5);
                }
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(nazwa);
    }
    // Joining before return is required, since the thread holds references to pid and skonczona.
    proba.join();
    return czeka;
}

} // namespace

// Sets synchronous_commit on for this session, then waits for the server-wide settings to reach
// it; false means commits cannot yet be counted on to wait.
bool ZawieszonyCommit::czekaj(db::Database& baza)
{
    baza.execute({QStringLiteral("set synchronous_commit = on")});
    // The server's new settings reach a session at its next statement once it has had the signal.
    bool widzi = false;
    // Up to 500 tries 10 ms apart, about 5 s, for the session to report kalm_nikt.
    for (int i = 0; i < 500 && !widzi; ++i) {
        QSqlQuery q(baza.connection());
        widzi = q.exec(QStringLiteral("show synchronous_standby_names")) && q.next() &&
                q.value(0).toString() == QStringLiteral("kalm_nikt");
        if (!widzi)
            QThread::msleep(10);
    }
    if (!widzi)
        return false;
    // A commit waits only once the server's checkpointer has taken the setting too, which on a
    // loaded machine can come after the session sees it (the commit then went through at once):
    // a probe's commit must be seen waiting first.
    for (int i = 0; i < 200; ++i) {
        if (probaCzeka())
            return true;
        QThread::msleep(10);
    }
    return false;
}

ZrywaczCommitu::ZrywaczCommitu(const QString& nazwaBazy, bool zamknijBaze)
{
    // The thread shares przerwij, wynik and blad with the object; the destructor and zerwany both
    // join it before those are read for the last time.
    watek = std::thread([this, nazwaBazy, zamknijBaze] {
        const QString polaczenie = QStringLiteral("kalm-test-zrywacz");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), polaczenie);
            db.setHostName(qEnvironmentVariable("KALM_PG_HOST"));
            db.setPort(qEnvironmentVariableIntValue("KALM_PG_PORT"));
            db.setUserName(qEnvironmentVariable("KALM_PG_USER"));
            db.setPassword(qEnvironmentVariable("KALM_PG_PASSWORD"));
            db.setDatabaseName(QStringLiteral("postgres"));
            if (!db.open()) {
                blad = db.lastError().text();
            } else {
                // nazwaBazy is spliced into the text as given, so it must be a plain database
                // name.
                const QString czeka =
                    QStringLiteral("select pid from pg_stat_activity where datname = '%1' and "
                                   "wait_event = 'SyncRep'")
                        .arg(nazwaBazy);
                // Up to two minutes for the commit to come: a loaded sanitizer run can take that
                // long to reach it, and the wait ends at once when it does.
                for (int i = 0; i < 12000 && !przerwij && !wynik; ++i) {
                    QSqlQuery q(db);
                    if (q.exec(czeka) && q.next()) {
                        const QString pid = q.value(0).toString();
                        QSqlQuery z(db);
                        // With zamknijBaze, new connections to the database are refused before the
                        // backend is ended, so no session can connect to it again afterwards.
                        if (zamknijBaze &&
                            !z.exec(
                                QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(nazwaBazy))) {
                            blad = z.lastError().text();
                            break;
                        }
                        // wynik is true only when pg_terminate_backend answers true for the
                        // waiting backend; the loop ends after the first waiting commit, whatever
                        // the outcome.
                        wynik = z.exec(QStringLiteral("select pg_terminate_backend(%1)").arg(pid)) &&
                                z.next() && z.value(0).toBool();
                        if (!wynik)
                            blad = z.lastError().text();
                        break;
                    }
                    QThread::msleep(10);
                }
                // Reached with no result and no error only when the polls ran out or przerwij was
                // set.
                if (!wynik && blad.isEmpty())
                    blad = QStringLiteral("no commit waited");
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(polaczenie);
    });
}

ZrywaczCommitu::~ZrywaczCommitu()
{
    // Stops the polling loop, so the join waits for at most one more poll.
    przerwij = true;
    if (watek.joinable())
        watek.join();
}

bool ZrywaczCommitu::zerwany()
{
    // Joining first makes wynik final before it is read.
    if (watek.joinable())
        watek.join();
    return wynik;
}

} // namespace kalm::test
