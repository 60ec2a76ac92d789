// A connection that goes away while the program runs: the server restarted or stopped, the
// database file damaged. PostgreSQL cases run when the test script started a server.

#include "BazyTestowe.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/error/Error.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm::db;
using namespace kalm::test;

class TestPolaczenie : public QObject
{
    Q_OBJECT

    QString nazwa;
    std::unique_ptr<Database> db;

    // Ends this program's sessions on the test database, as a server restart does.
    void zerwijPolaczenia()
    {
        QString blad;
        QVERIFY2(pgAdmin(u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%1'"_s.arg(
                             nazwa),
                         &blad),
                 qPrintable(blad));
    }

    int policzOsoby()
    {
        DataSet ds(db.get());
        ds.setSql({u"select count(*) as N from Osoby"_s});
        ds.open();
        return ds.value(u"N"_s).toInt();
    }

private Q_SLOTS:
    void init()
    {
        if (!mamyPostgres())
            QSKIP("KALM_PG_HOST is not set: no PostgreSQL server for this run (tools/test starts one)");
        nazwa = u"kalm_polaczenie_%1"_s.arg(QCoreApplication::applicationPid());
        QString blad;
        QVERIFY2(utworzBazePostgres(nazwa, &blad), qPrintable(blad));
        db = std::make_unique<Database>();
        db->open(parametryPostgres(nazwa));
        utworzSchemat(*db);
        db->execute(
            {u"insert into Osoby (Imie, Nazwisko, Operator, Aktywny) values ('Jan', 'Nowak', 0, 1)"_s});
    }

    void cleanup()
    {
        db.reset();
        if (!nazwa.isEmpty())
            usunBazePostgres(nazwa);
    }

    void restartedServerCostsNoErrorWhenReading()
    {
        QSignalSpy utracone(db.get(), &Database::connectionLost);
        QSignalSpy odzyskane(db.get(), &Database::reconnected);
        zerwijPolaczenia();
        // The read fails on the dead session, the connection is made again once, and the read
        // is repeated: the window that opened it sees its rows.
        QCOMPARE(policzOsoby(), 1);
        QVERIFY(db->isOpen());
        QCOMPARE(odzyskane.size(), 1);
        QTRY_COMPARE(utracone.size(), 1);
    }

    void writeFailsWithItsTextThenTheNextOneReconnects()
    {
        QSignalSpy utracone(db.get(), &Database::connectionLost);
        zerwijPolaczenia();
        // A write is not repeated: whether the server got it is not known.
        try {
            db->execute({u"update Osoby set Imie = 'Jan2'"_s});
            QFAIL("the write went through a dead session");
        } catch (const kalm::Error& e) {
            QVERIFY2(!e.text().trimmed().isEmpty(), "an error without its text");
        }
        QVERIFY(db->isLost());
        QVERIFY(!db->isOpen());
        QTRY_COMPARE(utracone.size(), 1);
        db->execute({u"update Osoby set Imie = 'Jan3'"_s});
        QVERIFY(db->isOpen());
        QCOMPARE(policzOsoby(), 1);
    }

    void serverAwayStaysLostUntilItIsBack()
    {
        zerwijPolaczenia();
        // The database is gone altogether (as a stopped server is): every try says so.
        usunBazePostgres(nazwa);
        for (int proba = 0; proba < 2; ++proba) {
            try {
                policzOsoby();
                QFAIL("read from a database that is gone");
            } catch (const kalm::Error& e) {
                QVERIFY2(e.text().startsWith(u"Utracono połączenie z bazą danych:\n"_s) &&
                             e.text().size() > 40,
                         qPrintable(e.text()));
            }
            QVERIFY(db->isLost());
        }
        QString blad;
        QVERIFY2(utworzBazePostgres(nazwa, &blad), qPrintable(blad));
        db->ensureOpen();
        QVERIFY(db->isOpen());
        utworzSchemat(*db);
        QCOMPARE(policzOsoby(), 0);
    }

    void lostInsideATransactionIsNotHidden()
    {
        db->beginTransaction();
        db->execute({u"update Osoby set Imie = 'W transakcji'"_s});
        zerwijPolaczenia();
        // The transaction's work is gone with its session: no silent reconnection may pretend
        // otherwise.
        QVERIFY_THROWS_EXCEPTION(kalm::Error, policzOsoby());
        QVERIFY(db->isLost());
        QVERIFY_THROWS_EXCEPTION(kalm::Error, db->ensureOpen());
        try {
            db->rollback();
        } catch (const kalm::Error&) {
        }
        QVERIFY(!db->inTransaction());
        db->ensureOpen();
        QCOMPARE(policzOsoby(), 1);
    }
};

// SQLite: a damaged file counts as a lost connection.
class TestPolaczenieSqlite : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void damagedFile()
    {
        QTemporaryDir dir;
        const QString plik = dir.filePath(u"kalm.sqlite"_s);
        QFile(plik).open(QIODevice::WriteOnly);
        Database db;
        db.open({Kind::SQLite, QString(), plik, QString(), QString(), {}});
        utworzSchemat(db);
        QSignalSpy utracone(&db, &Database::connectionLost);
        {
            QFile f(plik);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.write(QByteArray(4096, 'x'));
        }
        DataSet ds(&db);
        ds.setSql({u"select * from Osoby"_s});
        try {
            ds.open();
            QFAIL("read a damaged file");
        } catch (const kalm::Error& e) {
            QVERIFY2(!e.text().trimmed().isEmpty(), "an error without its text");
        }
        QVERIFY(db.isLost());
        QTRY_COMPARE(utracone.size(), 1);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestPolaczenieSqlite sqlite;
    TestPolaczenie postgres;
    return QTest::qExec(&sqlite, argc, argv) | QTest::qExec(&postgres, argc, argv);
}
#include "test_polaczenie.moc"
