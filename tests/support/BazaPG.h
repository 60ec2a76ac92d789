/*
 * Gives a test a PostgreSQL database of its own on the server named by the KALM_PG_* variables.
 * The constructor drops any database of the chosen name, creates it in UTF8, opens it through
 * db::Database and loads db/schema-postgresql.sql with db::runScript; gotowa becomes true only
 * when every step succeeds, and otherwise blad keeps the first error. params() builds the
 * connection to that database, and the destructor drops it with FORCE. All server-level statements
 * go through admin, which opens the postgres maintenance database under one fixed connection name.
 */
#pragma once

#include "platform/db/Database.h"
#include "platform/db/Script.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

namespace kalm::test {

// A database of its own on the private PostgreSQL server that tools/test (or
// `tools/pg-server start`) runs, made from the project's schema and dropped at the end.
// Unusable (with the reason in `blad`) when no server is given in KALM_PG_* variables.
class BazaPG
{
public:
    explicit BazaPG(const QString& przyrostek)
    {
        if (qEnvironmentVariableIsEmpty("KALM_PG_HOST")) {
            blad = QStringLiteral("KALM_PG_HOST is not set: no PostgreSQL server for this run "
                                  "(tools/test starts one)");
            return;
        }
        // The process ID in the name keeps two test programs that use the same suffix from sharing
        // one database.
        nazwa = QStringLiteral("kalm_test_%1_%2").arg(przyrostek).arg(QCoreApplication::applicationPid());
        // Dropping first clears a database of the same name left behind, so that CREATE does not
        // fail on it; this statement's own failure is ignored.
        admin(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(nazwa));
        // nazwa is already set here, so the destructor still drops the database even when creation
        // or the schema fails.
        if (!admin(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8'").arg(nazwa)))
            return;
        try {
            db::Database baza;
            baza.open(params());
            QFile schemat(QStringLiteral(KALM_SOURCE_DIR "/db/schema-postgresql.sql"));
            if (!schemat.open(QIODevice::ReadOnly)) {
                blad = QStringLiteral("no schema-postgresql.sql");
                return;
            }
            // An error from opening or from the script reaches the catch below and leaves gotowa
            // false.
            db::runScript(baza, QString::fromUtf8(schemat.readAll()));
            gotowa = true;
        } catch (const std::exception& e) {
            blad = QString::fromUtf8(e.what());
        }
    }
    ~BazaPG()
    {
        // nazwa stays empty only when no host was given, and then there is nothing to drop.
        if (!nazwa.isEmpty())
            admin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(nazwa));
    }
    BazaPG(const BazaPG&) = delete;
    BazaPG& operator=(const BazaPG&) = delete;

    bool gotowa = false;
    QString blad;

    db::ConnectionParams params() const
    {
        db::ConnectionParams p;
        p.kind = db::Kind::PostgreSQL;
        p.host =
            qEnvironmentVariable("KALM_PG_HOST") + QLatin1Char(':') + qEnvironmentVariable("KALM_PG_PORT");
        p.name = nazwa;
        p.user = qEnvironmentVariable("KALM_PG_USER");
        p.password = qEnvironmentVariable("KALM_PG_PASSWORD");
        return p;
    }

private:
    // Returns false and sets blad when either the connection or the statement fails.
    bool admin(const QString& sql)
    {
        bool ok = false;
        const QString polaczenie = QStringLiteral("kalm-test-pg-admin");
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
                if (!ok)
                    blad = q.lastError().text();
                db.close();
            } else {
                blad = db.lastError().text();
            }
        }
        QSqlDatabase::removeDatabase(polaczenie);
        return ok;
    }

    QString nazwa;
};

} // namespace kalm::test
