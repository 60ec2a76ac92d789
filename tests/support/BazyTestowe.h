#pragma once

#include "Pliki.h"

#include "platform/db/Database.h"

#include <QByteArray>
#include <QLockFile>
#include <QString>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

namespace kalm::test {

// The project's schema script for a kind of database, as text.
QString schemat(db::Kind kind);
// Runs the project's schema script on an open connection.
void utworzSchemat(db::Database& baza);

// Whether the test script started a PostgreSQL server for this run (KALM_PG_HOST).
bool mamyPostgres();
// Whether the run must have that server (KALM_PG_REQUIRED, set by tools/test): a PostgreSQL
// case that would be skipped for want of it fails instead.
bool wymaganyPostgres();
// Why a PostgreSQL case cannot run without a server, in the words of a skip or a failure.
QString brakPostgres();
// Connection values for a database of that server; with `odbcDriver` through QODBC.
db::ConnectionParams parametryPostgres(const QString& nazwaBazy, const QString& odbcDriver = QString());
// Runs one statement on the server's maintenance database (creating, dropping test databases,
// ending other sessions); false with the error's text on failure.
bool pgAdmin(const QString& sql, QString* blad);
// A fresh, empty database of that name (an older one of the name is dropped first).
bool utworzBazePostgres(const QString& nazwaBazy, QString* blad);
void usunBazePostgres(const QString& nazwaBazy);

// A database of its own on that server, made from the project's schema and dropped at the
// end; unusable (with the reason in `blad`) when the run has no server or the set-up fails
// (KALM_WYMAGAJ_PG below tells the two apart).
class BazaPG
{
public:
    explicit BazaPG(const QString& przyrostek);
    ~BazaPG();
    BazaPG(const BazaPG&) = delete;
    BazaPG& operator=(const BazaPG&) = delete;

    bool gotowa = false;
    QString blad;
    db::ConnectionParams params() const { return parametryPostgres(nazwa); }

private:
    QString nazwa;
};

// The test server's COMMIT made to wait, as for a synchronous standby that never answers, in
// the sessions that ask for it (`set synchronous_commit = on`, `czekaj()`); everyone else
// commits at once. Put back when it goes. The setting is the whole server's: test programs
// running side by side take turns with it (a lock file per server).
class ZawieszonyCommit
{
public:
    ZawieszonyCommit();
    ~ZawieszonyCommit();
    ZawieszonyCommit(const ZawieszonyCommit&) = delete;
    ZawieszonyCommit& operator=(const ZawieszonyCommit&) = delete;

    bool gotowy = false;
    QString blad;
    // The session of `baza` waits at its commits from now on: true once it has seen the setting.
    static bool czekaj(db::Database& baza);

private:
    std::unique_ptr<QLockFile> kolej;
};

// In a thread of its own, from when it is made: waits for a session of database `nazwaBazy`
// whose COMMIT waits so, and ends that session, as a cut connection would; the server keeps
// the work ("already committed locally"). With `zamknijBaze` the database first stops taking
// new connections (ALLOW_CONNECTIONS false), so the session cannot come back to look.
class ZrywaczCommitu
{
public:
    explicit ZrywaczCommitu(const QString& nazwaBazy, bool zamknijBaze = false);
    ~ZrywaczCommitu();
    ZrywaczCommitu(const ZrywaczCommitu&) = delete;
    ZrywaczCommitu& operator=(const ZrywaczCommitu&) = delete;

    // Waits for the thread: whether it ended a session, else why not in `blad`.
    bool zerwany();
    QString blad;

private:
    std::thread watek;
    std::atomic<bool> przerwij{false};
    bool wynik = false;
};

} // namespace kalm::test

// Stops a PostgreSQL case when the run has no server (no KALM_PG_HOST): skipped, or failed
// when the run requires one (a server that did not start must not pass as skips).
#define KALM_POMIN_BEZ_PG()                                                                                  \
    do {                                                                                                     \
        if (!kalm::test::mamyPostgres()) {                                                                   \
            if (kalm::test::wymaganyPostgres())                                                              \
                QFAIL(qPrintable(kalm::test::brakPostgres()));                                               \
            QSKIP(qPrintable(kalm::test::brakPostgres()));                                                   \
        }                                                                                                    \
    } while (false)

// Stops a case whose PostgreSQL database is not ready. Without a server for this run the case
// is skipped (or failed, as above); once the test script has started one, a broken schema
// script or a failed CREATE DATABASE is a fault and fails the case.
#define KALM_WYMAGAJ_PG(gotowa, blad)                                                                        \
    do {                                                                                                     \
        if (!(gotowa)) {                                                                                     \
            KALM_POMIN_BEZ_PG();                                                                             \
            QFAIL(qPrintable(QStringLiteral("PostgreSQL set-up failed: ") + (blad)));                        \
        }                                                                                                    \
    } while (false)
