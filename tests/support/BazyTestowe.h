#pragma once

#include "Pliki.h"

#include "platform/db/Database.h"

#include <QByteArray>
#include <QString>
#include <QTest>

namespace kalm::test {

// The project's schema script for a kind of database, as text.
QString schemat(db::Kind kind);
// Runs the project's schema script on an open connection.
void utworzSchemat(db::Database& baza);

// Whether the test script started a PostgreSQL server for this run (KALM_PG_HOST).
bool mamyPostgres();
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

} // namespace kalm::test

// Stops a case whose PostgreSQL database is not ready. Without a server for this run (no
// KALM_PG_HOST) the case is skipped; once the test script has started one, a broken schema
// script or a failed CREATE DATABASE is a fault and fails the case.
#define KALM_WYMAGAJ_PG(gotowa, blad)                                                                        \
    do {                                                                                                     \
        if (!(gotowa)) {                                                                                     \
            if (!kalm::test::mamyPostgres())                                                                 \
                QSKIP(qPrintable(blad));                                                                     \
            QFAIL(qPrintable(QStringLiteral("PostgreSQL set-up failed: ") + (blad)));                        \
        }                                                                                                    \
    } while (false)
