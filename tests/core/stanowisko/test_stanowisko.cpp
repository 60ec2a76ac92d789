// The persons directory read in a worker at start: whatever looks a person up before the read
// has ended waits for it and finds the person, on SQLite always and on PostgreSQL when the test
// script has started a server. The read is held back by another desk's lock on the persons'
// table, so that every lookup surely comes while it still runs.

#include "BazyTestowe.h"
#include "Srodowisko.h"

#include "core/Stanowisko.h"
#include "platform/db/Database.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <future>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;
using namespace kalm::db;
using namespace kalm;

namespace {

constexpr int innych = 20000;
const QString nazwa = u"Żak Żaneta"_s;
const QString karta = u"0004521873"_s;
const QString adres = u"zaneta@example.com"_s;
constexpr int blokadaMs = 400;

// Another desk holds the persons' table locked for a while, from a thread of its own (a
// connection belongs to the thread that made it); returns once the lock is taken.
class Blokada
{
public:
    explicit Blokada(const ConnectionParams& p)
    {
        std::promise<QString> zalozona;
        std::future<QString> wynik = zalozona.get_future();
        watek = std::thread([p, &zalozona] {
            Database baza;
            try {
                baza.open(p);
                if (p.kind == Kind::SQLite) {
                    baza.execute({u"begin exclusive"_s});
                } else {
                    baza.execute({u"begin"_s});
                    baza.execute({u"lock table Osoby in access exclusive mode"_s});
                }
            } catch (const std::exception& e) {
                zalozona.set_value(QString::fromUtf8(e.what()));
                return;
            }
            zalozona.set_value(QString());
            std::this_thread::sleep_for(std::chrono::milliseconds(blokadaMs));
            try {
                baza.execute({u"commit"_s});
            } catch (const std::exception&) {
                // The lock goes with the connection anyway.
            }
        });
        blad = wynik.get();
    }
    ~Blokada() { watek.join(); }
    QString blad;

private:
    std::thread watek;
};

} // namespace

class TestStanowisko : public QObject
{
    Q_OBJECT
public:
    explicit TestStanowisko(Kind kind) : kind(kind) {}

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void lookupWaitsForTheRead_data();
    void lookupWaitsForTheRead();
    void readFailedInTheWorkerIsReadAgain_data();
    void readFailedInTheWorkerIsReadAgain();
    void signInAndOutAnnounced();

private:
    ConnectionParams params() const { return kind == Kind::SQLite ? env->parametryBazy() : pg->params(); }

    Kind kind;
    std::unique_ptr<kalm::test::Srodowisko> env;
    std::unique_ptr<kalm::test::BazaPG> pg;
    int id = 0;
};

void TestStanowisko::initTestCase()
{
    env = std::make_unique<kalm::test::Srodowisko>();
    if (kind == Kind::PostgreSQL) {
        pg = std::make_unique<kalm::test::BazaPG>(u"stanowisko"_s);
        KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
    } else {
        env->utworzBaze();
    }
    Database baza;
    baza.open(params());
    // Many persons before her in the database's order, so that the read takes a while.
    baza.execute(
        {u"with recursive N(I) as (select 1 union all select I + 1 from N where I < %1)"_s.arg(innych),
         u"insert into Osoby (Imie, Nazwisko, Operator, Aktywny)"_s,
         u"select 'Jan', 'Kowalski-' || I, 0, 1 from N"_s});
    baza.execute({u"insert into Osoby (Imie, Nazwisko, NrRFID, EMail, Operator, Aktywny)"_s,
                  u"values ('Żaneta', 'Żak', :K, :E, 0, 1)"_s},
                 {{u"K"_s, karta}, {u"E"_s, adres}});
    baza.execute(
        {u"insert into Osoby (Imie, Nazwisko, Operator, Aktywny) values ('Adam', 'Zieliński', 0, 0)"_s});
    Stanowisko stan;
    stan.Polaczenie()->open(params());
    stan.WczytajOsoby();
    id = stan.IdOsoby(nazwa).toInt();
    QVERIFY(id > innych);
}

void TestStanowisko::cleanupTestCase()
{
    pg.reset();
    env.reset();
}

void TestStanowisko::lookupWaitsForTheRead_data()
{
    QTest::addColumn<QString>("co");
    // Whether the event loop ran in between, which starts the worker: the lookup then comes
    // while the worker waits for the lock; otherwise before it has started.
    QTest::addColumn<bool>("petla");
    QTest::newRow("card as the reader gives it") << u"karta"_s << true;
    QTest::newRow("card, the worker not started yet") << u"karta"_s << false;
    QTest::newRow("name from a list") << u"nazwa"_s << true;
    QTest::newRow("ID as text") << u"id"_s << true;
    QTest::newRow("ID as a number") << u"liczba"_s << true;
    QTest::newRow("ID as a number, the worker not started yet") << u"liczba"_s << false;
    QTest::newRow("active persons' list") << u"lista"_s << true;
}

// A card read, a name chosen or an ID shown right at start: the lookup waits for the read
// in the worker and finds her, never "unknown" for a directory not read yet.
void TestStanowisko::lookupWaitsForTheRead()
{
    QFETCH(QString, co);
    QFETCH(bool, petla);
    Stanowisko stan;
    stan.Polaczenie()->open(params());
    const Blokada blokada(params());
    QVERIFY2(blokada.blad.isEmpty(), qPrintable(blokada.blad));
    QElapsedTimer t;
    t.start();
    stan.WczytajOsobyWTle();
    if (petla)
        QTest::qWait(50);
    if (co == u"karta"_s) {
        QCOMPARE(stan.IdKarty(u"4521873"_s), id);
        QCOMPARE(stan.NazwaKarty(karta), nazwa);
    } else if (co == u"nazwa"_s) {
        QCOMPARE(stan.IdOsoby(nazwa), QString::number(id));
    } else if (co == u"id"_s) {
        QCOMPARE(stan.NazwaOsoby(QString::number(id)), nazwa);
        QCOMPARE(stan.EMailOsoby(QString::number(id)), adres);
    } else if (co == u"liczba"_s) {
        QCOMPARE(stan.NazwaOsoby(qint64(id)), nazwa);
        QCOMPARE(stan.Katalog().NazwaOsoby(qint64(id)), nazwa);
    } else {
        QStringList lista;
        stan.ListaAktywnych(lista);
        QCOMPARE(lista.size(), innych + 1);
        QCOMPARE(lista.last(), nazwa);
    }
    // It came while the lock still held the read back.
    QVERIFY2(t.elapsed() >= blokadaMs / 2, qPrintable(QString::number(t.elapsed())));
}

void TestStanowisko::readFailedInTheWorkerIsReadAgain_data()
{
    QTest::addColumn<bool>("polaczony");
    QTest::newRow("read again on the desk's connection") << true;
    QTest::newRow("that connection closed too") << false;
}

// The worker cannot open its connection (the file gone from its folder while the desk still
// holds it open): the first lookup reads the directory on the desk's connection; when that
// fails as well, nobody is found and the reason is signalled once the event loop runs.
void TestStanowisko::readFailedInTheWorkerIsReadAgain()
{
    if (kind != Kind::SQLite)
        QSKIP("a file that goes away is SQLite's");
    QFETCH(bool, polaczony);
    const QString kopia = env->plikBazy() + u".kopia"_s;
    QFile::remove(kopia);
    QVERIFY(QFile::copy(env->plikBazy(), kopia));
    Stanowisko stan;
    QSignalSpy bledy(&stan, &Stanowisko::OsobyNieWczytane);
    stan.Polaczenie()->open({Kind::SQLite, QString(), kopia, QString(), QString(), {}});
    QVERIFY(QFile::rename(kopia, kopia + u"2"_s));
    stan.WczytajOsobyWTle();
    if (!polaczony)
        stan.Polaczenie()->close();
    QCOMPARE(stan.IdKarty(karta), polaczony ? id : 0);
    QCOMPARE(stan.NazwaOsoby(QString::number(id)), polaczony ? nazwa : QString());
    QCOMPARE(bledy.size(), 0);
    if (!polaczony) {
        QTRY_COMPARE(bledy.size(), 1);
        QVERIFY2(!bledy[0][0].toString().isEmpty(), "no reason given");
    }
    QFile::remove(kopia + u"2"_s);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int status = 0;
    for (const Kind kind : {Kind::SQLite, Kind::PostgreSQL}) {
        qInfo("%s", kind == Kind::SQLite ? "SQLite" : "PostgreSQL");
        TestStanowisko test(kind);
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}

// Each change of the operator is announced once, with who it is (0: nobody); a new sign-in
// forgets the refusal of the last one, so that a refusal after it is announced again.
void TestStanowisko::signInAndOutAnnounced()
{
    Stanowisko stan;
    stan.Polaczenie()->open(params());
    QSignalSpy zmiany(&stan, &Stanowisko::OperatorZmieniony);
    QSignalSpy odwolania(&stan, &Stanowisko::OperatorOdwolany);
    // Żaneta is no operator: every check refuses her.
    stan.Zaloguj(id);
    QCOMPARE(stan.IdOperatora(), id);
    QVERIFY(!stan.SprawdzOperatora().isEmpty());
    QVERIFY(!stan.OdwolanieOperatora().isEmpty());
    stan.Zaloguj(id);
    QCOMPARE(stan.OdwolanieOperatora(), QString());
    QVERIFY(!stan.SprawdzOperatora().isEmpty());
    stan.Wyloguj();
    stan.Wyloguj();
    QCOMPARE(stan.IdOperatora(), 0);
    QCOMPARE(stan.SprawdzOperatora(), QString());

    QList<int> ogloszeni;
    for (const QList<QVariant>& sygnal : zmiany)
        ogloszeni << sygnal.at(0).toInt();
    QCOMPARE(ogloszeni, (QList<int>{id, 0}));
    QCOMPARE(odwolania.size(), 2);
}

#include "test_stanowisko.moc"
