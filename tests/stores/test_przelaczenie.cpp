// A desk's work across the loss of its primary PostgreSQL server: a private primary with a
// streaming standby on loopback (tools/pg-server pair, the primary waiting for the standby at
// each commit), the primary stopped the hard way while a delivery's commit waits for its answer,
// the standby promoted. The pair is stopped whatever way the test ends.

#include "BazyTestowe.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/error/Error.h"
#include "stores/MagazynPaczek.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace kalm;
using kalm::MagazynPaczek;
using namespace kalm::db;

namespace {

const QString pgServer = QStringLiteral(KALM_SOURCE_DIR "/tools/pg-server");

bool mamySerwerPostgres()
{
    return !QDir(u"/usr/lib/postgresql"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
}

// The pair's servers, stopped when it goes.
class Para
{
public:
    Para()
    {
        QProcess p;
        p.start(pgServer, {u"pair"_s, katalog.path(), u"sync"_s});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            blad = u"tools/pg-server pair failed: "_s + QString::fromUtf8(p.readAllStandardError());
            return;
        }
        const QString wyjscie = QString::fromUtf8(p.readAllStandardOutput());
        for (const QString& s : wyjscie.split(u' ')) {
            if (s.startsWith(u"KALM_PG_PORT="_s))
                port = s.mid(13).trimmed().toInt();
            if (s.startsWith(u"KALM_PG_STANDBY_PORT="_s))
                zapasowy = s.mid(21).trimmed().toInt();
        }
        gotowa = port > 0 && zapasowy > 0;
        if (!gotowa)
            blad = u"tools/pg-server pair gave no ports: "_s + wyjscie;
    }
    ~Para() { polecenie(u"stop"_s); }
    Para(const Para&) = delete;
    Para& operator=(const Para&) = delete;

    // crash, promote, stop: true when it did so.
    bool polecenie(const QString& co) const { return QProcess::execute(pgServer, {co, katalog.path()}) == 0; }
    QString serwer(int p) const { return u"127.0.0.1:%1"_s.arg(p); }

    QTemporaryDir katalog;
    bool gotowa = false;
    QString blad;
    int port = 0;
    int zapasowy = 0;
};

ConnectionParams parametry(const QString& hosty, const QString& baza)
{
    return {Kind::PostgreSQL, hosty, baza, u"kalm"_s, u"kalm"_s, QString()};
}

const QString nazwaBazy = u"kalm_przelaczenie"_s;

} // namespace

class TestPrzelaczenie : public QObject
{
    Q_OBJECT

    std::unique_ptr<Para> para;
    int anna = 0;

    // Runs one statement on the maintenance database of the server on `port` (a standby too).
    bool admin(int port, const QString& sql, QString* blad = nullptr)
    {
        const QString nazwa = u"kalm-admin-%1"_s.arg(port);
        bool ok = false;
        {
            QSqlDatabase c = QSqlDatabase::addDatabase(u"QPSQL"_s, nazwa);
            c.setHostName(u"127.0.0.1"_s);
            c.setPort(port);
            c.setDatabaseName(u"postgres"_s);
            c.setUserName(u"kalm"_s);
            c.setPassword(u"kalm"_s);
            QSqlQuery q(c);
            ok = c.open() && q.exec(sql);
            if (!ok && blad)
                *blad = c.lastError().text() + q.lastError().text();
        }
        QSqlDatabase::removeDatabase(nazwa);
        return ok;
    }

    // PKod and how many rows hold it, on the server the desk reaches now.
    QStringList kody(Database& db)
    {
        DataSet ds(&db);
        ds.setSql({u"select PKod, count(*) as N from Paczki group by PKod order by PKod"_s});
        ds.open();
        QStringList wynik;
        for (int r = 0; r < ds.recordCount(); ++r)
            wynik << ds.value(r, u"PKod"_s).toString() + u'×' + ds.value(r, u"N"_s).toString();
        return wynik;
    }

    // An error must fail the case, not end the program before the pair is stopped.
    template <typename Krok> void bezpiecznie(Krok krok)
    {
        try {
            krok();
        } catch (const std::exception& e) {
            QFAIL(qPrintable(kalm::errorText(e)));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        bezpiecznie([this] { przygotuj(); });
    }
    void cleanupTestCase() { para.reset(); }
    void standbyAloneIsRefusedNamingIt()
    {
        bezpiecznie([this] { sameZapasowy(); });
    }
    void deliveriesSurviveTheLossOfThePrimary()
    {
        bezpiecznie([this] { przelaczenie(); });
    }

private:
    void przygotuj()
    {
        if (!mamySerwerPostgres()) {
            if (kalm::test::wymaganyPostgres())
                QFAIL("the PostgreSQL server programs are not installed (/usr/lib/postgresql)");
            QSKIP("the PostgreSQL server programs are not installed (/usr/lib/postgresql), so no standby can "
                  "run");
        }
        para = std::make_unique<Para>();
        QVERIFY2(para->gotowa, qPrintable(para->blad));
        QString blad;
        QVERIFY2(admin(para->port, u"create database "_s + nazwaBazy, &blad), qPrintable(blad));
        Database db;
        db.open(parametry(para->serwer(para->port), nazwaBazy));
        kalm::test::utworzSchemat(db);
        db.execute(
            {u"insert into Osoby (Imie, Nazwisko, Operator, Aktywny) values ('Anna', 'Nowak', 1, 1)"_s});
        DataSet ds(&db);
        ds.setSql({u"select ID from Osoby"_s});
        ds.open();
        anna = ds.value(u"ID"_s).toInt();
    }

    // A standby alone: the desk says in its own words that it only reads, naming it.
    void sameZapasowy()
    {
        Database db;
        try {
            db.open(parametry(para->serwer(para->zapasowy), nazwaBazy));
            QFAIL("the desk connected to a standby");
        } catch (const kalm::Error& e) {
            QVERIFY2(
                e.text().startsWith(u"Nie ma połączenia z serwerem bazy danych, który przyjmuje zapisy: %1 "
                                    "pozwala tylko na odczyt"_s.arg(para->serwer(para->zapasowy))),
                qPrintable(e.text()));
        }
    }

    // The primary lost while a delivery's commit waits for the answer (the standby has the
    // work, not yet applied); the standby promoted. The desk, its standby listed first, works
    // on the primary, finds the lost commit's work on the new primary and reports it saved,
    // and goes on writing there: every reported save once, none missing.
    void przelaczenie()
    {
        Database db;
        db.open(parametry(para->serwer(para->zapasowy) + u',' + para->serwer(para->port), nazwaBazy));
        QCOMPARE(db.dialect().serverName, para->serwer(para->port));
        const DeadlineScope termin(db, 20s);
        const QDateTime poczatek(QDate(2026, 12, 14), QTime(8, 0));
        QStringList zapisane;
        const auto dostawa = [&](int i) {
            const QString kod = u"F-%1"_s.arg(i, 2, 10, QLatin1Char('0'));
            MagazynPaczek(db).ZapiszDostawe({{kod, anna, QString()}}, 1, poczatek.addSecs(60 * i));
            zapisane << kod;
        };
        for (int i = 1; i <= 3; ++i)
            dostawa(i);

        // The next commit waits until the standby has applied it, which it is kept from doing.
        QString blad;
        QVERIFY2(admin(para->zapasowy, u"select pg_wal_replay_pause()"_s, &blad), qPrintable(blad));
        QSqlQuery(db.connection()).exec(u"set synchronous_commit = remote_apply"_s);
        std::atomic<bool> przelaczono{false};
        QString bladPrzelaczenia;
        std::thread przelacznik([&] {
            const QString nazwa = u"kalm-przelacznik"_s;
            {
                QSqlDatabase c = QSqlDatabase::addDatabase(u"QPSQL"_s, nazwa);
                c.setHostName(u"127.0.0.1"_s);
                c.setPort(para->port);
                c.setDatabaseName(u"postgres"_s);
                c.setUserName(u"kalm"_s);
                c.setPassword(u"kalm"_s);
                bool czeka = false;
                if (c.open()) {
                    for (int proba = 0; proba < 2000 && !czeka; ++proba) {
                        QSqlQuery q(c);
                        czeka =
                            q.exec(u"select count(*) from pg_stat_activity where wait_event = 'SyncRep'"_s) &&
                            q.next() && q.value(0).toInt() > 0;
                        if (!czeka)
                            std::this_thread::sleep_for(10ms);
                    }
                }
                if (!czeka)
                    bladPrzelaczenia = u"no commit waited for the standby: "_s + c.lastError().text();
                // The primary frozen first, so that it cannot answer the commit any more, and
                // killed only once the standby is promoted: the desk, its connection gone, finds
                // the new primary at once.
                else if (!para->polecenie(u"freeze"_s) || !para->polecenie(u"promote"_s) ||
                         !para->polecenie(u"crash"_s))
                    bladPrzelaczenia = u"tools/pg-server freeze, promote or crash failed"_s;
                else
                    przelaczono = true;
            }
            QSqlDatabase::removeDatabase(nazwa);
        });
        QSignalSpy odzyskane(&db, &Database::reconnected);
        QString wynik;
        try {
            dostawa(4);
        } catch (const std::exception& e) {
            wynik = kalm::errorText(e);
        }
        przelacznik.join();
        QVERIFY2(przelaczono, qPrintable(bladPrzelaczenia));
        QVERIFY2(wynik.isEmpty(), qPrintable(wynik));
        QCOMPARE(odzyskane.size(), 1);
        QCOMPARE(db.dialect().serverName, para->serwer(para->zapasowy));

        for (int i = 5; i <= 6; ++i)
            dostawa(i);
        QStringList oczekiwane;
        for (const QString& kod : std::as_const(zapisane))
            oczekiwane << kod + u"×1"_s;
        QCOMPARE(kody(db), oczekiwane);
    }
};

QTEST_GUILESS_MAIN(TestPrzelaczenie)
#include "test_przelaczenie.moc"
