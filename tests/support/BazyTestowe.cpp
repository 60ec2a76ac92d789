#include "BazyTestowe.h"

#include "platform/db/Script.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace kalm::test {

QString schemat(db::Kind kind)
{
    const QString nazwa = kind == db::Kind::SQLite       ? QStringLiteral("sqlite")
                          : kind == db::Kind::PostgreSQL ? QStringLiteral("postgresql")
                                                         : QStringLiteral("sqlserver");
    return QString::fromUtf8(czytajPlik(QStringLiteral(KALM_SOURCE_DIR "/db/schema-%1.sql").arg(nazwa)));
}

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

QString brakPostgres()
{
    return wymaganyPostgres()
               ? QStringLiteral(
                     "KALM_PG_REQUIRED is set but KALM_PG_HOST is not: the run must have its "
                     "PostgreSQL server (tools/pg-server start DIR), and this case cannot run without it")
               : QStringLiteral(
                     "KALM_PG_HOST is not set: no PostgreSQL server for this run (tools/test starts one)");
}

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

bool utworzBazePostgres(const QString& nazwaBazy, QString* blad)
{
    usunBazePostgres(nazwaBazy);
    return pgAdmin(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8'").arg(nazwaBazy), blad);
}

void usunBazePostgres(const QString& nazwaBazy)
{
    pgAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(nazwaBazy), nullptr);
}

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

} // namespace kalm::test
