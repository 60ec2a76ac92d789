// A connection that goes away while the program runs: the server restarted or stopped, the
// database file damaged. PostgreSQL cases run when the test script started a server.

#include "BazyTestowe.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/error/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace kalm::db;
using namespace kalm::test;
using namespace std::chrono_literals;

namespace {

// The private server stopped, as `kill -STOP` stops it: the postmaster and every process it
// started. Its kernel still takes connections and acknowledges data; nothing answers. Whatever
// way the test leaves, the processes go on.
class SerwerZatrzymany
{
public:
    explicit SerwerZatrzymany(const QString& katalogDanych)
    {
        QFile pid(katalogDanych + u"/postmaster.pid"_s);
        if (!pid.open(QIODevice::ReadOnly)) {
            blad = u"cannot read %1: %2"_s.arg(pid.fileName(), pid.errorString());
            return;
        }
        const qint64 postmaster = pid.readLine().trimmed().toLongLong();
        if (postmaster <= 0) {
            blad = u"no process number in %1"_s.arg(pid.fileName());
            return;
        }
        zatrzymaj(pid_t(postmaster)); // first, so that it starts no new process meanwhile
        const QStringList procesy = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& p : procesy) {
            bool liczba = false;
            const qint64 nr = p.toLongLong(&liczba);
            if (!liczba)
                continue;
            QFile stat(u"/proc/%1/stat"_s.arg(p));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ...": the name may hold blanks, the last ")" ends it.
            const QByteArray linia = stat.readAll();
            const QList<QByteArray> pola = linia.mid(linia.lastIndexOf(')') + 2).split(' ');
            if (pola.size() > 1 && pola.at(1).toLongLong() == postmaster)
                zatrzymaj(pid_t(nr));
        }
    }
    ~SerwerZatrzymany()
    {
        {
            std::lock_guard lock(mutex);
            koniec = true;
        }
        budzik.notify_all();
        if (straz.joinable())
            straz.join();
        wznow();
    }
    SerwerZatrzymany(const SerwerZatrzymany&) = delete;
    SerwerZatrzymany& operator=(const SerwerZatrzymany&) = delete;

    void wznow()
    {
        std::lock_guard lock(mutex);
        for (const pid_t p : std::as_const(zatrzymane))
            ::kill(p, SIGCONT);
        zatrzymane.clear();
    }

    // For a case whose fault is a wait without end: the server goes on by itself after `czas`,
    // so that the case fails on what the late answer brings instead of hanging the run.
    void wznowNajpozniejPo(std::chrono::seconds czas)
    {
        straz = std::thread([this, czas] {
            std::unique_lock lock(mutex);
            if (budzik.wait_for(lock, czas, [this] { return koniec; }))
                return;
            for (const pid_t p : std::as_const(zatrzymane))
                ::kill(p, SIGCONT);
            zatrzymane.clear();
        });
    }

    QString blad;

private:
    void zatrzymaj(pid_t p)
    {
        if (::kill(p, SIGSTOP) == 0)
            zatrzymane.append(p);
    }
    QList<pid_t> zatrzymane;
    std::mutex mutex;
    std::condition_variable budzik;
    bool koniec = false;
    std::thread straz;
};

// Where the private server keeps its data (postmaster.pid among it).
QString katalogDanychSerwera()
{
    QSqlDatabase polaczenie = QSqlDatabase::database(u"kalm-test-katalog"_s, false);
    QString katalog;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, u"kalm-test-katalog"_s);
        db.setHostName(qEnvironmentVariable("KALM_PG_HOST"));
        db.setPort(qEnvironmentVariableIntValue("KALM_PG_PORT"));
        db.setUserName(qEnvironmentVariable("KALM_PG_USER"));
        db.setPassword(qEnvironmentVariable("KALM_PG_PASSWORD"));
        db.setDatabaseName(u"postgres"_s);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(u"SHOW data_directory"_s) && q.next())
                katalog = q.value(0).toString();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(u"kalm-test-katalog"_s);
    return katalog;
}

} // namespace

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

    // Every person's first name and phone, "Imie|Telefon".
    QStringList osoby()
    {
        DataSet ds(db.get());
        ds.setSql({u"select Imie, Telefon from Osoby order by ID"_s});
        ds.open();
        QStringList wynik;
        for (int r = 0; r < ds.recordCount(); ++r)
            wynik << ds.value(r, u"Imie"_s).toString() + u'|' + ds.value(r, u"Telefon"_s).toString();
        return wynik;
    }

private Q_SLOTS:
    void init()
    {
        KALM_POMIN_BEZ_PG();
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
            db->execute({u"update Osoby set Imie = 'Jan2', Telefon = '2'"_s});
            QFAIL("the write went through a dead session");
        } catch (const kalm::Error& e) {
            QVERIFY2(!e.text().trimmed().isEmpty(), "an error without its text");
        }
        QVERIFY(db->isLost());
        QVERIFY(!db->isOpen());
        QTRY_COMPARE(utracone.size(), 1);
        db->execute({u"update Osoby set Imie = 'Jan3'"_s});
        QVERIFY(db->isOpen());
        // Replayed before the next write it would leave its phone, after it its name.
        QCOMPARE(osoby(), QStringList{u"Jan3|"_s});
    }

    // A session ended while the desk was idle (a restart, a failover) is found at the next
    // transaction's BEGIN: nothing of it was sent, so it begins on a new session unseen.
    void transactionAfterTheSessionEndedBeginsOnANewOne()
    {
        QSignalSpy odzyskane(db.get(), &Database::reconnected);
        zerwijPolaczenia();
        try {
            db->beginTransaction();
            db->execute({u"update Osoby set Imie = 'Po przerwie'"_s});
            db->commit();
        } catch (const kalm::Error& e) {
            QFAIL(qPrintable(e.text()));
        }
        QCOMPARE(odzyskane.size(), 1);
        QCOMPARE(osoby(), QStringList{u"Po przerwie|"_s});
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

    // A session that finds itself unable to write (as on a standby): the refusal is the desk's
    // own words naming the server, nothing is stored, and the next write connects again.
    void readOnlyServerIsNamedAndLeftForOneThatWrites_data()
    {
        QTest::addColumn<bool>("wTransakcji");
        QTest::newRow("single statement") << false;
        QTest::newRow("in a transaction") << true;
    }
    void readOnlyServerIsNamedAndLeftForOneThatWrites()
    {
        QFETCH(bool, wTransakcji);
        QSqlQuery(db->connection()).exec(u"set default_transaction_read_only = on"_s);
        QSignalSpy utracone(db.get(), &Database::connectionLost);
        const QString serwer =
            qEnvironmentVariable("KALM_PG_HOST") + u':' + qEnvironmentVariable("KALM_PG_PORT");
        try {
            if (wTransakcji) {
                db->beginTransaction();
                db->execute({u"update Osoby set Imie = 'Tylko odczyt'"_s});
                db->commit();
            } else {
                db->execute({u"update Osoby set Imie = 'Tylko odczyt'"_s});
            }
            QFAIL("a write went through a session that only reads");
        } catch (const kalm::Error& e) {
            QVERIFY2(e.text().startsWith(u"Serwer bazy danych %1 pozwala tylko na odczyt"_s.arg(serwer)),
                     qPrintable(e.text()));
        }
        db->rollback();
        QVERIFY(db->isLost());
        QTRY_COMPARE(utracone.size(), 1);
        db->execute({u"update Osoby set Imie = 'Po zmianie'"_s});
        QCOMPARE(osoby(), QStringList{u"Po zmianie|"_s});
    }

    // Several hosts: libpq tries them in turn and the desk names the one it reached.
    void severalHostsReachTheOneThatAnswers()
    {
        db.reset();
        // A port nobody listens on: the first server refuses at once.
        const int gniazdo = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in adres{};
        adres.sin_family = AF_INET;
        adres.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t dlugosc = sizeof adres;
        QVERIFY(::bind(gniazdo, reinterpret_cast<sockaddr*>(&adres), sizeof adres) == 0 &&
                ::getsockname(gniazdo, reinterpret_cast<sockaddr*>(&adres), &dlugosc) == 0);
        const int zamkniety = ntohs(adres.sin_port);
        ::close(gniazdo);
        ConnectionParams p = parametryPostgres(nazwa);
        const QString serwer = p.host;
        p.host = u"127.0.0.1:%1, %2"_s.arg(zamkniety).arg(serwer);
        db = std::make_unique<Database>();
        db->open(p);
        QCOMPARE(db->dialect().serverName, serwer);
        QCOMPARE(policzOsoby(), 1);
    }

    // A row held by another desk's transaction: the statement waits for the lock until its
    // deadline, is cancelled, and the connection goes on (inside a transaction as well).
    void rowLockedElsewhereEndsAtTheDeadline_data()
    {
        QTest::addColumn<bool>("wTransakcji");
        QTest::addColumn<QString>("odbc");
        QTest::newRow("alone") << false << QString();
        QTest::newRow("in a transaction") << true << QString();
        // ODBC cancels the statement by its handle, as for SQL Server.
        QTest::newRow("ODBC, alone") << false << u"PostgreSQL Unicode"_s;
        QTest::newRow("ODBC, in a transaction") << true << u"PostgreSQL Unicode"_s;
    }
    void rowLockedElsewhereEndsAtTheDeadline()
    {
        QFETCH(bool, wTransakcji);
        QFETCH(QString, odbc);
        if (!odbc.isEmpty()) {
            db = std::make_unique<Database>();
            db->open(parametryPostgres(nazwa, odbc));
        }
        Database inne;
        inne.open(parametryPostgres(nazwa));
        inne.beginTransaction();
        inne.execute({u"update Osoby set Telefon = '1' where Nazwisko = 'Nowak'"_s});

        const DeadlineScope termin(*db, 2s);
        // Without the server's own limit: only the client's cancel may end the wait.
        db->execute({u"SET statement_timeout = 0"_s});
        if (wTransakcji)
            db->beginTransaction();
        try {
            db->execute({u"update Osoby set Telefon = :t where Nazwisko = 'Nowak'"_s}, {{u"t"_s, u"2"_s}});
            QFAIL("the update went past a row locked by another transaction");
        } catch (const kalm::Error& e) {
            QCOMPARE(e.text(), u"Serwer bazy danych nie odpowiedział w ciągu 2 s. Polecenie przerwano."_s);
        }
        QVERIFY(db->isOpen());
        QCOMPARE(db->inTransaction(), wTransakcji);
        inne.rollback();
        // The same connection, and its transaction, carry on.
        db->execute({u"update Osoby set Telefon = '3' where Nazwisko = 'Nowak'"_s});
        if (wTransakcji)
            db->commit();
        DataSet ds(db.get());
        ds.setSql({u"select Telefon from Osoby"_s});
        ds.open();
        QCOMPARE(ds.value(u"Telefon"_s).toString(), u"3"_s);
    }

    void theDeadlineFollowsItsScope()
    {
        QCOMPARE(db->statementDeadline(), Database::defaultStatementDeadline);
        {
            const DeadlineScope termin(*db, 120s);
            QCOMPARE(db->statementDeadline(), 120s);
            DataSet ds(db.get());
            ds.setSql({u"select current_setting('statement_timeout') as T"_s});
            ds.open();
            // The server's own limit lies past the client's deadline and the cancel's grace.
            QCOMPARE(ds.value(u"T"_s).toString(), u"126s"_s);
        }
        QCOMPARE(db->statementDeadline(), Database::defaultStatementDeadline);
    }

    // A stopped server answers neither the statement nor its cancel: the connection is cut at
    // the end of the grace, the call returns with the deadline's text, and once the server is
    // back the next piece of work connects again. A rollback on the cut connection neither
    // throws nor waits.
    void stoppedServerIsCutAtTheDeadline_data()
    {
        QTest::addColumn<bool>("zapis");
        QTest::newRow("read") << false;
        QTest::newRow("write in a transaction") << true;
    }
    void stoppedServerIsCutAtTheDeadline()
    {
        QFETCH(bool, zapis);
        const QString katalog = katalogDanychSerwera();
        QVERIFY2(!katalog.isEmpty(), "the server does not name its data directory");
        const DeadlineScope termin(*db, 2s);
        DataSet osoby(db.get());
        osoby.setSql({u"select * from Osoby"_s});
        osoby.open();
        if (zapis)
            db->beginTransaction();
        QSignalSpy utracone(db.get(), &Database::connectionLost);
        {
            SerwerZatrzymany stop(katalog);
            QVERIFY2(stop.blad.isEmpty(), qPrintable(stop.blad));
            try {
                if (zapis) {
                    osoby.append();
                    osoby.setValue(u"Imie"_s, u"Anna"_s);
                    osoby.setValue(u"Nazwisko"_s, u"Kowalska"_s);
                    osoby.setValue(u"Operator"_s, false);
                    osoby.setValue(u"Aktywny"_s, true);
                    osoby.post();
                } else {
                    policzOsoby();
                }
                QFAIL("a statement went through a stopped server");
            } catch (const kalm::Error& e) {
                QCOMPARE(
                    e.text(),
                    u"Serwer bazy danych nie odpowiedział w ciągu 2 s. Połączenie z serwerem zostało zerwane."_s);
            }
            QVERIFY(db->isLost());
            if (zapis) {
                osoby.cancel();
                db->rollback();
                QVERIFY(!db->inTransaction());
            }
        }
        QTRY_COMPARE(utracone.size(), 1);
        QCOMPARE(policzOsoby(), 1);
        QVERIFY(db->isOpen());
    }

    // A prepared statement's own round trips, preparing it on the server and freeing it there,
    // end at the deadline like any statement: a stopped server cuts the connection instead of
    // holding the desk, and freeing never throws.
    void preparedStatementEndsAtTheDeadline_data()
    {
        QTest::addColumn<bool>("zwolnienie");
        QTest::newRow("prepare") << false;
        QTest::newRow("free") << true;
    }
    void preparedStatementEndsAtTheDeadline()
    {
        QFETCH(bool, zwolnienie);
        const QString katalog = katalogDanychSerwera();
        QVERIFY2(!katalog.isEmpty(), "the server does not name its data directory");
        const DeadlineScope termin(*db, 2s);
        const QString sql = u"select count(*) from Osoby where Imie = :Imie"_s;
        std::unique_ptr<PreparedStatement> st;
        if (zwolnienie)
            st = std::make_unique<PreparedStatement>(*db, sql);
        {
            SerwerZatrzymany stop(katalog);
            QVERIFY2(stop.blad.isEmpty(), qPrintable(stop.blad));
            stop.wznowNajpozniejPo(60s);
            if (zwolnienie) {
                st.reset();
            } else {
                try {
                    PreparedStatement(*db, sql);
                    QFAIL("a statement was prepared on a stopped server");
                } catch (const kalm::Error& e) {
                    QCOMPARE(
                        e.text(),
                        u"Serwer bazy danych nie odpowiedział w ciągu 2 s. Połączenie z serwerem zostało zerwane."_s);
                }
            }
            QVERIFY2(db->isLost(), "the stopped server was waited for until it went on");
        }
        QCOMPARE(policzOsoby(), 1);
        QVERIFY(db->isOpen());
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
