// The stores against real databases: SQLite always, PostgreSQL when the test script has
// started a server. Two desks are two connections to one database.

#include "BazyTestowe.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/error/Error.h"
#include "stores/MagazynOsob.h"
#include "stores/MagazynPaczek.h"
#include "stores/MagazynUpowaznien.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <thread>

using namespace Qt::StringLiterals;
using namespace kalm;
using kalm::MagazynOsob;
using kalm::MagazynPaczek;
using kalm::MagazynUpowaznien;
using namespace kalm::db;

namespace {

QDateTime czas(int h, int m)
{
    return QDateTime(QDate(2026, 12, 3), QTime(h, m));
}

// One clock for every connection followed and for the test's own steps.
std::atomic<int> zegar{0};

// When each statement of an SQLite connection starts and ends, on that clock: a desk that
// waited for another shows as a statement that started before the other let go of the file
// and ended after it. (The Qt driver must call the SQLite this test links: readsSqliteDirectly.)
class Sledzenie
{
public:
    struct Instrukcja {
        int od = 0;
        int koniec = 0; // 0 while it runs
    };

    Sledzenie() = default;
    explicit Sledzenie(Database& baza) { sledz(baza); }
    ~Sledzenie() { przestan(); }
    Sledzenie(const Sledzenie&) = delete;
    Sledzenie& operator=(const Sledzenie&) = delete;

    // Follows the connection of `baza` (from its own thread) until przestan(), which must come
    // before the connection closes; what was seen stays.
    void sledz(Database& baza)
    {
        const QVariant v = baza.connection().driver()->handle();
        QMutexLocker l(&mutex_);
        if (qstrcmp(v.typeName(), "sqlite3*") == 0)
            h_ = *static_cast<sqlite3* const*>(v.constData());
        if (h_)
            sqlite3_trace_v2(h_, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &Sledzenie::zdarzenie, this);
    }
    void przestan()
    {
        QMutexLocker l(&mutex_);
        if (h_)
            sqlite3_trace_v2(h_, 0, nullptr, nullptr);
        h_ = nullptr;
    }

    // The first statement whose text starts with `poczatek`; od 0 when none has started yet.
    Instrukcja pierwsza(const QByteArray& poczatek) const
    {
        QMutexLocker l(&mutex_);
        for (const Wpis& w : wpisy_)
            if (w.sql.startsWith(poczatek))
                return w.czas;
        return {};
    }

private:
    struct Wpis {
        const void* st;
        QByteArray sql;
        Instrukcja czas;
    };

    static int zdarzenie(unsigned rodzaj, void* kontekst, void* p, void* x)
    {
        auto* s = static_cast<Sledzenie*>(kontekst);
        auto* st = static_cast<sqlite3_stmt*>(p);
        QMutexLocker l(&s->mutex_);
        if (rodzaj == SQLITE_TRACE_STMT) {
            // A trigger's statements come as comments ("-- ..."): not the desk's own.
            if (!QByteArray(static_cast<const char*>(x)).startsWith("--"))
                s->wpisy_.append({st, QByteArray(sqlite3_sql(st)).trimmed().toUpper(), {++zegar, 0}});
        } else {
            for (qsizetype i = s->wpisy_.size() - 1; i >= 0; --i)
                if (s->wpisy_[i].st == st && s->wpisy_[i].czas.koniec == 0) {
                    s->wpisy_[i].czas.koniec = ++zegar;
                    break;
                }
        }
        return 0;
    }

    mutable QMutex mutex_;
    sqlite3* h_ = nullptr;
    QList<Wpis> wpisy_;
};

// Polls `warunek` until it holds or `koniec` does (or 30 s pass); whether `warunek` held.
bool czekaj(const std::function<bool()>& warunek, const std::function<bool()>& koniec = {})
{
    QElapsedTimer t;
    t.start();
    while (!warunek()) {
        if ((koniec && koniec()) || t.elapsed() > 30000)
            return warunek();
        QThread::msleep(2);
    }
    return true;
}

} // namespace

class TestMagazyny : public QObject
{
    Q_OBJECT
public:
    explicit TestMagazyny(Kind kind) : kind(kind) {}

private Q_SLOTS:
    void init();
    void cleanup();

    void deliveryStoredWithOneTime();
    void deliveryAllOrNothing();
    void deliveryKeepsItsOrderInIds_data();
    void deliveryKeepsItsOrderInIds();
    void handoutGuardedAgainstAnotherDesk();
    void handoutOnlyToTheAddresseeListed_data();
    void handoutOnlyToTheAddresseeListed();
    void commitCutOnTheServer_data();
    void commitCutOnTheServer();
    void editOfWaitingParcelOnly_data();
    void editOfWaitingParcelOnly();
    void latestHandoutOfACode();
    void personsListInPolishOrder_data();
    void personsListInPolishOrder();
    void personWritesRefusedForAPersonGone();
    void addressKeyAsTheKindCompares_data();
    void addressKeyAsTheKindCompares();
    void writeWhileAnotherDeskHoldsTheFile_data();
    void writeWhileAnotherDeskHoldsTheFile();
    void importsAtTwoDesksAddEachPersonOnce();
    void importWritesExactlyWhatWasPlanned_data();
    void importWritesExactlyWhatWasPlanned();
    void authorisationsCountInTheirPeriod();
    void authorisationsRefusedWithAReason_data();
    void authorisationsRefusedWithAReason();

private:
    std::unique_ptr<Database> polacz();
    int osoba(const QString& imie, const QString& nazwisko, bool aktywny = true);
    qint64 paczka(const QString& kod, int adresat);
    QStringList wiersze(const QString& sql);

    Kind kind;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<kalm::test::BazaPG> pg;
    std::unique_ptr<Database> db;
};

std::unique_ptr<Database> TestMagazyny::polacz()
{
    auto baza = std::make_unique<Database>();
    if (kind == Kind::SQLite) {
        ConnectionParams p;
        p.kind = Kind::SQLite;
        p.name = dir->filePath(u"kalm.sqlite"_s);
        baza->open(p);
    } else {
        baza->open(pg->params());
    }
    return baza;
}

void TestMagazyny::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    if (kind == Kind::SQLite) {
        QFile f(dir->filePath(u"kalm.sqlite"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        db = polacz();
        kalm::test::utworzSchemat(*db);
        return;
    }
    KALM_POMIN_BEZ_PG();
    pg = std::make_unique<kalm::test::BazaPG>(u"magazyny"_s);
    QVERIFY2(pg->gotowa, qPrintable(pg->blad));
    db = polacz();
}

void TestMagazyny::cleanup()
{
    db.reset();
    pg.reset();
    dir.reset();
}

int TestMagazyny::osoba(const QString& imie, const QString& nazwisko, bool aktywny)
{
    db->execute({u"insert into Osoby (Imie, Nazwisko, Operator, Aktywny) values (:I, :N, 0, :A)"_s},
                {{u"I"_s, imie}, {u"N"_s, nazwisko}, {u"A"_s, aktywny ? 1 : 0}});
    return wiersze(u"select max(ID) from Osoby"_s).value(0).toInt();
}

qint64 TestMagazyny::paczka(const QString& kod, int adresat)
{
    MagazynPaczek(*db).ZapiszDostawe({{kod, adresat, QString()}}, 1, czas(8, 0));
    return wiersze(u"select max(ID) from Paczki"_s).value(0).toLongLong();
}

// Each row's columns joined by "|", NULL as "-".
QStringList TestMagazyny::wiersze(const QString& sql)
{
    DataSet ds(db.get());
    ds.setSql({sql});
    ds.open();
    QStringList wynik;
    for (int r = 0; r < ds.recordCount(); ++r) {
        QStringList kolumny;
        for (int c = 0; c < ds.fieldNames().size(); ++c) {
            const QVariant v = ds.value(r, c);
            kolumny << (v.isNull() ? u"-"_s
                        : v.metaType().id() == QMetaType::QDateTime
                            ? v.toDateTime().toString(u"yyyy-MM-dd HH:mm"_s)
                            : v.toString());
        }
        wynik << kolumny.join(u'|');
    }
    return wynik;
}

void TestMagazyny::deliveryStoredWithOneTime()
{
    const int anna = osoba(u"Anna"_s, u"Nowak"_s);
    const int jan = osoba(u"Jan"_s, u"Kowalski"_s);
    MagazynPaczek(*db).ZapiszDostawe(
        {{u"K-1"_s, anna, u"pilne"_s}, {u"K-2"_s, jan, QString()}, {u"K-3"_s, anna, u"a\r\nb"_s}}, 7,
        czas(9, 15));
    QCOMPARE(
        wiersze(u"select PKod, OperDostID, AdresatID, DTDostawy, Opis, OdbiorcaID from Paczki order by ID"_s),
        (QStringList{u"K-1|7|%1|2026-12-03 09:15|pilne|-"_s.arg(anna),
                     u"K-2|7|%1|2026-12-03 09:15||-"_s.arg(jan),
                     u"K-3|7|%1|2026-12-03 09:15|a\r\nb|-"_s.arg(anna)}));
    QVERIFY(!db->inTransaction());
}

// A parcel the database refuses (here by a trigger) leaves none of the delivery behind.
void TestMagazyny::deliveryAllOrNothing()
{
    const int anna = osoba(u"Anna"_s, u"Nowak"_s);
    if (kind == Kind::SQLite) {
        db->execute({u"create trigger odmowa before insert on Paczki when NEW.PKod = 'ZLY' "
                     "begin select raise(abort, 'kod odrzucony'); end"_s});
    } else {
        db->execute({u"create function odmowa() returns trigger as $$ begin if NEW.PKod = 'ZLY' then "
                     "raise exception 'kod odrzucony'; end if; return NEW; end $$ language plpgsql"_s});
        db->execute(
            {u"create trigger odmowa before insert on Paczki for each row execute function odmowa()"_s});
    }
    QVERIFY_THROWS_EXCEPTION(kalm::Error,
                             MagazynPaczek(*db).ZapiszDostawe(
                                 {{u"K-1"_s, anna, QString()}, {u"ZLY"_s, anna, QString()}}, 1, czas(9, 0)));
    QVERIFY(!db->inTransaction());
    QVERIFY(!db->isLost());
    QCOMPARE(wiersze(u"select count(*) from Paczki"_s), QStringList{u"0"_s});
    MagazynPaczek(*db).ZapiszDostawe({{u"K-1"_s, anna, QString()}}, 1, czas(9, 1));
    QCOMPARE(wiersze(u"select PKod from Paczki"_s), QStringList{u"K-1"_s});
}

void TestMagazyny::deliveryKeepsItsOrderInIds_data()
{
    QTest::addColumn<int>("ile");
    QTest::newRow("one parcel") << 1;
    QTest::newRow("a large delivery") << 300;
}

// Each parcel of a delivery gets its own row, its ID in the order scanned, all at one time;
// texts the statement must carry as they are (quotes, backslashes, braces, commas, "NULL")
// arrive unchanged; another desk's next parcel follows the delivery's IDs.
void TestMagazyny::deliveryKeepsItsOrderInIds()
{
    QFETCH(int, ile);
    const int anna = osoba(u"Anna"_s, u"Nowak"_s);
    const int jan = osoba(u"Jan"_s, u"Kowalski"_s);
    const QStringList trudne = {u"\"a\""_s, u"b\\c"_s, u"{d,e}"_s, u"NULL"_s,
                                u"'f' g"_s, u"żółć"_s, QString()};
    QList<MagazynPaczek::NowaPaczka> paczki;
    QStringList oczekiwane;
    for (int i = 0; i < ile; ++i) {
        // Codes in no sorted order, so that an ID given by code would show.
        const QString kod = u"K%1%2"_s.arg((i * 7919) % 1000, 3, 10, QLatin1Char('0')).arg(trudne[i % 6]);
        const int adresat = i % 3 ? anna : jan;
        const QString opis = i % 5 == 4 ? u"a\r\nb"_s : trudne[i % trudne.size()];
        paczki.append({kod, adresat, opis});
        oczekiwane << u"%1|9|%2|2026-12-03 11:30|%3|-"_s.arg(kod).arg(adresat).arg(opis);
    }
    MagazynPaczek(*db).ZapiszDostawe(paczki, 9, czas(11, 30));
    QVERIFY(!db->inTransaction());
    QCOMPARE(
        wiersze(u"select PKod, OperDostID, AdresatID, DTDostawy, Opis, OdbiorcaID from Paczki order by ID"_s),
        oczekiwane);
    // No description is stored as an empty text, not NULL.
    QCOMPARE(wiersze(u"select count(*) from Paczki where Opis is NULL"_s), QStringList{u"0"_s});

    const std::unique_ptr<Database> drugie = polacz();
    MagazynPaczek(*drugie).ZapiszDostawe({{u"PO"_s, anna, QString()}}, 4, czas(11, 31));
    QCOMPARE(
        wiersze(u"select PKod from Paczki where ID > (select max(ID) from Paczki where OperDostID = 9)"_s),
        QStringList{u"PO"_s});
}

// Two desks pick overlapping parcels: the second gets none of its parcels and learns which one
// went to the first; the first's handout stays as it was.
void TestMagazyny::handoutGuardedAgainstAnotherDesk()
{
    const int anna = osoba(u"Anna"_s, u"Nowak"_s);
    const int jan = osoba(u"Jan"_s, u"Kowalski"_s);
    const qint64 p1 = paczka(u"P-1"_s, anna);
    const qint64 p2 = paczka(u"P-2"_s, anna);
    const qint64 p3 = paczka(u"P-3"_s, anna);
    const std::unique_ptr<Database> drugie = polacz();

    const auto a = MagazynPaczek(*db).Wydaj({{p1, anna}, {p2, anna}}, 11, anna, czas(10, 0));
    QVERIFY(a.zapisane);
    const auto b = MagazynPaczek(*drugie).Wydaj({{p2, anna}, {p3, anna}}, 12, jan, czas(10, 1));
    QVERIFY(!b.zapisane);
    QCOMPARE(b.wydaneGdzieIndziej, QList<qint64>{p2});
    QVERIFY(!drugie->inTransaction());
    QCOMPARE(wiersze(u"select PKod, OperWydID, OdbiorcaID, DTWydania from Paczki order by ID"_s),
             (QStringList{u"P-1|11|%1|2026-12-03 10:00"_s.arg(anna),
                          u"P-2|11|%1|2026-12-03 10:00"_s.arg(anna), u"P-3|-|-|-"_s}));
    // The list put right, the second desk hands out what still waits.
    QVERIFY(MagazynPaczek(*drugie).Wydaj({{p3, anna}}, 12, jan, czas(10, 2)).zapisane);
    QCOMPARE(wiersze(u"select OdbiorcaID from Paczki where ID = %1"_s.arg(p3)),
             QStringList{QString::number(jan)});
}

void TestMagazyny::handoutOnlyToTheAddresseeListed_data()
{
    QTest::addColumn<QString>("przed"); // the addressee listed: "anna", "0" (none chosen), "NULL"
    QTest::addColumn<QString>("po");    // the addressee another desk gave it meanwhile
    QTest::newRow("kept") << u"anna"_s << u"anna"_s;
    QTest::newRow("another addressee") << u"anna"_s << u"jan"_s;
    QTest::newRow("none chosen, then one") << u"0"_s << u"jan"_s;
    QTest::newRow("none at all, then one") << u"NULL"_s << u"jan"_s;
    QTest::newRow("one, then none") << u"anna"_s << u"0"_s;
}

// A desk lists parcels under their addressees; another desk gives one of them another
// addressee meanwhile (as the parcel edit does). The handout holds only for parcels still
// addressed as listed: else nothing is stored and the result names the parcel with its
// addressee now.
void TestMagazyny::handoutOnlyToTheAddresseeListed()
{
    QFETCH(QString, przed);
    QFETCH(QString, po);
    const int anna = osoba(u"Anna"_s, u"Nowak"_s);
    const int jan = osoba(u"Jan"_s, u"Kowalski"_s);
    const auto id = [&](const QString& a) {
        return a == u"anna"_s  ? QVariant(anna)
               : a == u"jan"_s ? QVariant(jan)
               : a == u"0"_s   ? QVariant(0)
                               : QVariant();
    };
    const qint64 p1 = paczka(u"P-1"_s, anna);
    const qint64 p2 = paczka(u"P-2"_s, 0);
    db->execute({u"update Paczki set AdresatID = :A where ID = :ID"_s}, {{u"A"_s, id(przed)}, {u"ID"_s, p2}});
    const std::unique_ptr<Database> drugie = polacz();
    if (po != przed)
        QVERIFY(MagazynPaczek(*drugie).ZmienCzekajaca(p2, id(po), std::nullopt));

    const auto w = MagazynPaczek(*db).Wydaj({{p1, anna}, {p2, id(przed)}}, 11, jan, czas(10, 0));
    QVERIFY(!db->inTransaction());
    QCOMPARE(w.zapisane, po == przed);
    QVERIFY(w.wydaneGdzieIndziej.isEmpty());
    if (po == przed) {
        QVERIFY(w.zmienionyAdresat.isEmpty());
        QCOMPARE(wiersze(u"select count(*) from Paczki where OdbiorcaID = %1"_s.arg(jan)),
                 QStringList{u"2"_s});
        return;
    }
    QCOMPARE(w.zmienionyAdresat.size(), 1);
    QCOMPARE(w.zmienionyAdresat.first().first, p2);
    QCOMPARE(w.zmienionyAdresat.first().second.toInt(), id(po).toInt());
    QCOMPARE(wiersze(u"select count(*) from Paczki where OdbiorcaID is not NULL"_s), QStringList{u"0"_s});
    // Listed again under its addressee now, it goes.
    QVERIFY(MagazynPaczek(*db).Wydaj({{p1, anna}, {p2, id(po)}}, 11, jan, czas(10, 1)).zapisane);
}

void TestMagazyny::commitCutOnTheServer_data()
{
    QTest::addColumn<QString>("krok");
    QTest::addColumn<QString>("wynik"); // what the server did with the work, as the store learns it
    for (const char* k : {"dostawa", "wydanie", "edycja"})
        for (const char* w : {"zachowana", "cofnieta", "nie do sprawdzenia"})
            QTest::addRow("%s, %s", k, w) << QString::fromLatin1(k) << QString::fromLatin1(w);
}

// The connection goes while COMMIT is under way. The store connects again and looks for what it
// wrote: kept by the server ("already committed locally"), the work is saved and the call
// returns as usual; undone, it says so and the work may be saved again; when it cannot connect
// to look, it says it cannot tell, and the delivery saved again with that earlier time named
// stores no parcel twice.
void TestMagazyny::commitCutOnTheServer()
{
    if (kind != Kind::PostgreSQL)
        QSKIP("a commit cut while the server works on it is a server's case; SQLite writes in the process");
    QFETCH(QString, krok);
    QFETCH(QString, wynik);
    const int anna = osoba(u"Anna"_s, u"Nowak"_s);
    const int jan = osoba(u"Jan"_s, u"Kowalski"_s);
    const qint64 p1 = paczka(u"P-1"_s, anna);
    const QString nazwa = db->params().name;
    std::unique_ptr<kalm::test::ZawieszonyCommit> czeka;
    std::unique_ptr<kalm::test::ZrywaczCommitu> zrywacz;
    const auto otworz = qScopeGuard(
        [nazwa] { kalm::test::pgAdmin(u"ALTER DATABASE %1 ALLOW_CONNECTIONS true"_s.arg(nazwa), nullptr); });
    if (wynik == u"cofnieta"_s) {
        // A check deferred to the commit ends its own session there: the server undoes the work.
        db->execute(
            {u"create function kalm_zerwij() returns trigger as $$ begin "
             "perform pg_terminate_backend(pg_backend_pid()); return NULL; end $$ language plpgsql"_s});
        db->execute({u"create constraint trigger kalm_zerwij after insert or update on Paczki "
                     "deferrable initially deferred for each row execute function kalm_zerwij()"_s});
    } else {
        // The commit waits for a standby that never answers, and the session is ended meanwhile.
        czeka = std::make_unique<kalm::test::ZawieszonyCommit>();
        QVERIFY2(czeka->gotowy, qPrintable(czeka->blad));
        QVERIFY(kalm::test::ZawieszonyCommit::czekaj(*db));
        zrywacz = std::make_unique<kalm::test::ZrywaczCommitu>(nazwa, wynik == u"nie do sprawdzenia"_s);
    }
    const QDateTime t = czas(9, 0);
    QString blad;
    try {
        if (krok == u"dostawa"_s)
            MagazynPaczek(*db).ZapiszDostawe({{u"N-1"_s, jan, QString()}, {u"N-2"_s, anna, QString()}}, 1, t);
        else if (krok == u"wydanie"_s)
            QVERIFY(MagazynPaczek(*db).Wydaj({{p1, anna}}, 1, jan, t).zapisane);
        else
            QVERIFY(MagazynPaczek(*db).ZmienCzekajaca(p1, jan, u"Karton"_s));
    } catch (const MagazynPaczek::ZapisNiepewny& e) {
        blad = u"niepewny: "_s + e.text();
    } catch (const std::exception& e) {
        blad = kalm::errorText(e);
    }
    if (zrywacz)
        QVERIFY2(zrywacz->zerwany(), qPrintable(zrywacz->blad));
    QVERIFY(!db->inTransaction());
    const QString co = krok == u"dostawa"_s   ? u"dostawę"_s
                       : krok == u"wydanie"_s ? u"wydanie"_s
                                              : u"zmianę paczki"_s;
    const QString czego = krok == u"dostawa"_s   ? u"Dostawy"_s
                          : krok == u"wydanie"_s ? u"Wydania"_s
                                                 : u"Zmiany paczki"_s;
    if (wynik == u"zachowana"_s)
        QCOMPARE(blad, QString());
    else if (wynik == u"cofnieta"_s)
        QVERIFY2(blad.startsWith(czego + u" nie zapisano: połączenie z bazą danych zerwało się w chwili "
                                         "zatwierdzania. Można zapisać ponownie.\n("_s),
                 qPrintable(blad));
    else
        QVERIFY2(
            blad.startsWith(u"niepewny: Połączenie z bazą danych zerwało się w chwili zatwierdzania i nie "
                            "można sprawdzić, czy "_s +
                            co + u" zapisano:\n"_s),
            qPrintable(blad));
    QVERIFY(kalm::test::pgAdmin(u"ALTER DATABASE %1 ALLOW_CONNECTIONS true"_s.arg(nazwa), nullptr));

    const bool zapisana = wynik != u"cofnieta"_s;
    if (krok == u"dostawa"_s) {
        if (wynik == u"nie do sprawdzenia"_s)
            MagazynPaczek(*db).ZapiszDostawe({{u"N-1"_s, jan, QString()}, {u"N-2"_s, anna, QString()}}, 1,
                                             czas(9, 5), {t});
        const QStringList dostawa{u"N-1|%1|2026-12-03 09:00"_s.arg(jan),
                                  u"N-2|%1|2026-12-03 09:00"_s.arg(anna)};
        QCOMPARE(
            wiersze(u"select PKod, AdresatID, DTDostawy from Paczki where PKod like 'N-%' order by ID"_s),
            zapisana ? dostawa : QStringList());
    } else if (krok == u"wydanie"_s) {
        QCOMPARE(wiersze(u"select OdbiorcaID, OperWydID, DTWydania from Paczki where ID = %1"_s.arg(p1)),
                 QStringList{zapisana ? u"%1|1|2026-12-03 09:00"_s.arg(jan) : u"-|-|-"_s});
    } else {
        QCOMPARE(wiersze(u"select AdresatID, Opis from Paczki where ID = %1"_s.arg(p1)),
                 QStringList{zapisana ? u"%1|Karton"_s.arg(jan) : u"%1|"_s.arg(anna)});
    }
}

void TestMagazyny::editOfWaitingParcelOnly_data()
{
    QTest::addColumn<bool>("wydana");
    QTest::addColumn<bool>("zOpisem");
    QTest::newRow("waiting, description kept") << false << false;
    QTest::newRow("waiting, description changed") << false << true;
    QTest::newRow("handed out meanwhile") << true << true;
}

void TestMagazyny::editOfWaitingParcelOnly()
{
    QFETCH(bool, wydana);
    QFETCH(bool, zOpisem);
    const int anna = osoba(u"Anna"_s, u"Nowak"_s);
    const int jan = osoba(u"Jan"_s, u"Kowalski"_s);
    MagazynPaczek(*db).ZapiszDostawe({{u"E-1"_s, anna, u"stary"_s}}, 1, czas(8, 0));
    const qint64 id = wiersze(u"select ID from Paczki"_s).value(0).toLongLong();
    if (wydana) {
        const std::unique_ptr<Database> drugie = polacz();
        QVERIFY(MagazynPaczek(*drugie).Wydaj({{id, anna}}, 2, anna, czas(9, 0)).zapisane);
    }
    const bool zapisane = MagazynPaczek(*db).ZmienCzekajaca(
        id, jan, zOpisem ? std::optional<QString>(u"nowy"_s) : std::nullopt);
    QCOMPARE(zapisane, !wydana);
    QVERIFY(!db->inTransaction());
    const QString oczekiwany = wydana    ? u"%1|stary|%1"_s.arg(anna)
                               : zOpisem ? u"%1|nowy|-"_s.arg(jan)
                                         : u"%1|stary|-"_s.arg(jan);
    QCOMPARE(wiersze(u"select AdresatID, Opis, OdbiorcaID from Paczki"_s), QStringList{oczekiwany});
}

void TestMagazyny::latestHandoutOfACode()
{
    const int anna = osoba(u"Anna"_s, u"Nowak"_s);
    const int jan = osoba(u"Jan"_s, u"Kowalski"_s);
    const qint64 p1 = paczka(u"X-1"_s, anna);
    const qint64 p2 = paczka(u"X-1"_s, jan);
    paczka(u"BEZ-1"_s, 0);
    MagazynPaczek magazyn(*db);
    QVERIFY(!magazyn.OstatnieWydanie(u"X-1"_s));
    // The waiting parcel of a code names its addressee (the newest parcel's), 0 for none.
    QCOMPARE(magazyn.AdresatCzekajacej(u"X-1"_s), std::optional<qint64>(jan));
    QCOMPARE(magazyn.AdresatCzekajacej(u"BEZ-1"_s), std::optional<qint64>(0));
    QVERIFY(magazyn.Wydaj({{p2, jan}}, 1, jan, czas(12, 0)).zapisane);
    QCOMPARE(magazyn.AdresatCzekajacej(u"X-1"_s), std::optional<qint64>(anna));
    QVERIFY(magazyn.Wydaj({{p1, anna}}, 1, anna, czas(11, 0)).zapisane);
    QVERIFY(!magazyn.AdresatCzekajacej(u"X-1"_s));
    const auto w = magazyn.OstatnieWydanie(u"X-1"_s);
    QVERIFY(w);
    QCOMPARE(w->kiedy, czas(12, 0));
    QCOMPARE(w->odbiorca, qint64(jan));
    QVERIFY(!magazyn.OstatnieWydanie(u"X-2"_s));
}

void TestMagazyny::personsListInPolishOrder_data()
{
    QTest::addColumn<QString>("kolumna");
    QTest::addColumn<bool>("nieaktywni");
    QTest::addColumn<QStringList>("nazwiska");
    QTest::newRow("by surname, active")
        << u"Nazwisko"_s << false << QStringList{u"Górski"_s, u"Grabowska"_s, u"Wójcik"_s, u"Wróbel"_s};
    QTest::newRow("by surname, all") << u"Nazwisko"_s << true
                                     << QStringList{u"Górski"_s, u"Grabowska"_s, u"Łęcka"_s, u"Wójcik"_s,
                                                    u"Wróbel"_s};
    QTest::newRow("by ID, all") << u"ID"_s << true
                                << QStringList{u"Wróbel"_s, u"Wójcik"_s, u"Łęcka"_s, u"Grabowska"_s,
                                               u"Górski"_s};
}

void TestMagazyny::personsListInPolishOrder()
{
    QFETCH(QString, kolumna);
    QFETCH(bool, nieaktywni);
    QFETCH(QStringList, nazwiska);
    osoba(u"Piotr"_s, u"Wróbel"_s);
    osoba(u"Ewa"_s, u"Wójcik"_s);
    osoba(u"Ola"_s, u"Łęcka"_s, false);
    osoba(u"Iza"_s, u"Grabowska"_s);
    osoba(u"Adam"_s, u"Górski"_s);
    DataSet ds(db.get());
    MagazynOsob(*db).UstawListe(ds, kolumna, nieaktywni);
    ds.open();
    QStringList wynik;
    for (int r = 0; r < ds.recordCount(); ++r)
        wynik << ds.value(r, u"Nazwisko"_s).toString();
    QCOMPARE(wynik, nazwiska);
}

void TestMagazyny::personWritesRefusedForAPersonGone()
{
    const int anna = osoba(u"Anna"_s, u"Nowak"_s);
    MagazynOsob magazyn(*db);
    QVERIFY(magazyn.PrzypiszKarte(anna, u"0004521873"_s));
    QVERIFY(magazyn.ZmienHaslo(anna, u"900150983cd24fb0d6963f7d28e17f72"_s));
    QVERIFY(!magazyn.PrzypiszKarte(anna + 100, u"1"_s));
    QVERIFY(!magazyn.ZmienHaslo(anna + 100, u"x"_s));
    QVERIFY(!db->inTransaction());
    QCOMPARE(wiersze(u"select ID, NrRFID, Haslo from Osoby"_s),
             QStringList{u"%1|0004521873|900150983cd24fb0d6963f7d28e17f72"_s.arg(anna)});
}

void TestMagazyny::addressKeyAsTheKindCompares_data()
{
    QTest::addColumn<QString>("zapisany");
    QTest::addColumn<QString>("szukany");
    // SQL Server's default collation: letter case and trailing spaces ignored, accents not.
    QTest::addColumn<bool>("sqlServer");
    QTest::newRow("the same") << u"ewa@firma.test"_s << u"ewa@firma.test"_s << true;
    QTest::newRow("case") << u"Ewa@Firma.test"_s << u"ewa@firma.test"_s << true;
    QTest::newRow("Polish letter's case") << u"Łucja@firma.test"_s << u"łucja@firma.test"_s << true;
    QTest::newRow("trailing spaces") << u"ewa@firma.test  "_s << u"ewa@firma.test"_s << true;
    QTest::newRow("leading space") << u" ewa@firma.test"_s << u"ewa@firma.test"_s << false;
    QTest::newRow("accent") << u"lucja@firma.test"_s << u"łucja@firma.test"_s << false;
    QTest::newRow("another") << u"ewa@firma.test"_s << u"ewa@firma.tes"_s << false;
}

// The key that shares a read of the waiting parcels out among addresses matches as the
// database's own `O.EMail = :EMail` does: checked against the database on this kind, against
// SQL Server's default collation by its rules.
void TestMagazyny::addressKeyAsTheKindCompares()
{
    QFETCH(QString, zapisany);
    QFETCH(QString, szukany);
    QFETCH(bool, sqlServer);
    const int anna = osoba(u"Anna"_s, u"Nowak"_s);
    db->execute({u"update Osoby set EMail = :E where ID = :ID"_s}, {{u"E"_s, zapisany}, {u"ID"_s, anna}});
    DataSet ds(db.get());
    ds.setSql({u"select ID from Osoby where EMail = :E"_s});
    ds.setParam(u"E"_s, szukany);
    ds.open();
    const bool wBazie = ds.recordCount() == 1;
    QCOMPARE(MagazynPaczek::KluczAdresu(kind, zapisany) == MagazynPaczek::KluczAdresu(kind, szukany), wBazie);
    QCOMPARE(wBazie, zapisany == szukany);
    QCOMPARE(MagazynPaczek::KluczAdresu(Kind::SQLServer, zapisany) ==
                 MagazynPaczek::KluczAdresu(Kind::SQLServer, szukany),
             sqlServer);
}

namespace {
const QByteArray pisze = "BEGIN IMMEDIATE";
} // namespace

// Another desk holds the SQLite file, writing (its write lock) or reading (a read transaction,
// which the commit must wait out). Released within the wait, every store write goes through;
// held past it, the write fails naming the other workstation, with nothing stored.
void TestMagazyny::writeWhileAnotherDeskHoldsTheFile_data()
{
    QTest::addColumn<QString>("krok");
    QTest::addColumn<QByteArray>("drugie"); // what the other desk began
    QTest::addColumn<bool>("zwalnia");      // releases the file within the wait
    const QByteArray czyta = "BEGIN; SELECT count(*) FROM Paczki";
    // The import waits a minute (its statements' long deadline): held past that only in the
    // other steps.
    for (const QString& krok : {u"dostawa"_s, u"wydanie"_s, u"edycja"_s, u"haslo"_s, u"import"_s}) {
        if (krok != u"import"_s)
            QTest::addRow("%s, the other writing past the wait", qPrintable(krok)) << krok << pisze << false;
        QTest::addRow("%s, the other writing a moment", qPrintable(krok)) << krok << pisze << true;
    }
    QTest::addRow("dostawa, the other reading past the wait") << u"dostawa"_s << czyta << false;
    QTest::addRow("wydanie, the other reading a moment") << u"wydanie"_s << czyta << true;
}

void TestMagazyny::writeWhileAnotherDeskHoldsTheFile()
{
    if (kind != Kind::SQLite)
        QSKIP("a file shared by two desks is SQLite's case");
    QFETCH(QString, krok);
    QFETCH(QByteArray, drugie);
    QFETCH(bool, zwalnia);
    const int anna = osoba(u"Anna"_s, u"Nowak"_s);
    const int jan = osoba(u"Jan"_s, u"Kowalski"_s);
    const qint64 p1 = paczka(u"P-1"_s, anna);
    const QString paczki =
        u"select ID, PKod, AdresatID, OdbiorcaID, OperWydID, DTWydania, Opis from Paczki order by ID"_s;
    const QString osoby = u"select ID, Imie, Nazwisko, EMail, Haslo from Osoby order by ID"_s;
    const QStringList przed = wiersze(paczki) + wiersze(osoby);
    const auto zapisz = [&] {
        if (krok == u"dostawa"_s)
            MagazynPaczek(*db).ZapiszDostawe({{u"N-1"_s, jan, QString()}, {u"N-2"_s, anna, QString()}}, 1,
                                             czas(9, 0));
        else if (krok == u"wydanie"_s)
            QVERIFY(MagazynPaczek(*db).Wydaj({{p1, anna}}, 1, anna, czas(9, 0)).zapisane);
        else if (krok == u"edycja"_s)
            QVERIFY(MagazynPaczek(*db).ZmienCzekajaca(p1, jan, u"Karton"_s));
        else if (krok == u"haslo"_s)
            QVERIFY(MagazynOsob(*db).ZmienHaslo(anna, u"skrot"_s));
        else
            QCOMPARE(kalm::ZapisOsob::Importuj(*db, 2,
                                               [](int r, QByteArray& adres, kalm::ZapisOsob::Pola& pola) {
                                                   adres = "nowa" + QByteArray::number(r) + "@example.com";
                                                   pola[kalm::ZapisOsob::Imie] = "Nowa";
                                                   pola[kalm::ZapisOsob::Nazwisko] = QByteArray::number(r);
                                               })
                         .nowe,
                     2);
    };

    sqlite3* inne = nullptr;
    QCOMPARE(sqlite3_open(db->params().name.toUtf8().constData(), &inne), SQLITE_OK);
    QCOMPARE(sqlite3_exec(inne, drugie.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    if (zwalnia) {
        QVERIFY(db->readsSqliteDirectly());
        // The other desk's transaction ends once this one waits for it: at its BEGIN IMMEDIATE
        // while the other writes, at its COMMIT while the other reads.
        const QByteArray czeka = drugie == pisze ? "BEGIN" : "COMMIT";
        const Sledzenie sledzenie(*db);
        std::atomic<bool> zapisane{false};
        std::atomic<int> zwolnione{0};
        std::thread konczy([&] {
            czekaj([&] { return sledzenie.pierwsza(czeka).od > 0; }, [&] { return zapisane.load(); });
            zwolnione = ++zegar;
            sqlite3_exec(inne, "COMMIT", nullptr, nullptr, nullptr);
        });
        zapisz();
        zapisane = true;
        konczy.join();
        sqlite3_close(inne);
        const Sledzenie::Instrukcja czekala = sledzenie.pierwsza(czeka);
        QVERIFY2(czekala.od > 0 && czekala.od < zwolnione && czekala.koniec > zwolnione,
                 qPrintable(u"%1 ran from %2 to %3, the other desk let go at %4: it did not wait"_s
                                .arg(QString::fromLatin1(czeka))
                                .arg(czekala.od)
                                .arg(czekala.koniec)
                                .arg(zwolnione.load())));
        QVERIFY(!db->inTransaction());
        QVERIFY(wiersze(paczki) + wiersze(osoby) != przed);
        return;
    }
    QString blad;
    {
        // The wait is half the statement deadline: 0.2 s here.
        const DeadlineScope krotko(*db, std::chrono::milliseconds(400));
        try {
            zapisz();
        } catch (const kalm::Error& e) {
            blad = e.text();
        }
    }
    sqlite3_exec(inne, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(inne);
    QVERIFY2(blad.contains(u"Baza danych jest zajęta przez inne stanowisko (czekano 0,2 s). "
                           "Spróbuj ponownie za chwilę."_s),
             qPrintable(blad));
    QVERIFY(!db->inTransaction());
    QVERIFY(!db->isLost());
    QCOMPARE(wiersze(paczki) + wiersze(osoby), przed);
    // The file free again, the same write goes through.
    zapisz();
    QVERIFY(wiersze(paczki) + wiersze(osoby) != przed);
}

// Two desks import the same new addresses at once: the second import waits for the first and
// changes the persons it added instead of adding them again. The first goes on only once the
// second waits for it: at its BEGIN IMMEDIATE on SQLite, for the import's lock on the server.
void TestMagazyny::importsAtTwoDesksAddEachPersonOnce()
{
    const auto wiersz = [](int r, QByteArray& adres, kalm::ZapisOsob::Pola& pola) {
        adres = "nowa" + QByteArray::number(r) + "@example.com";
        pola[kalm::ZapisOsob::Imie] = "Nowa";
        pola[kalm::ZapisOsob::Nazwisko] = QByteArray::number(r);
        pola[kalm::ZapisOsob::Telefon] = "";
        pola[kalm::ZapisOsob::NrRFID] = "";
    };
    if (kind == Kind::SQLite)
        QVERIFY(db->readsSqliteDirectly());
    const std::unique_ptr<Database> podglad = polacz();
    // On the server: the second import's session waiting for a lock held by the first's.
    const auto czekaNaSerwerze = [&] {
        QSqlQuery q(podglad->connection());
        return q.exec(u"select count(*) from pg_locks where locktype = 'advisory' and not granted"
                      " and database = (select oid from pg_database where datname = current_database())"_s) &&
               q.next() && q.value(0).toInt() > 0;
    };
    Sledzenie pierwszeSledzone, drugieSledzone;
    if (kind == Kind::SQLite)
        pierwszeSledzone.sledz(*db);
    std::atomic<bool> drugieSkonczylo{false};
    bool czekalo = false;
    kalm::ZapisOsob::Wynik drugi;
    QString bladDrugiego;
    std::unique_ptr<std::thread> drugie;
    const kalm::ZapisOsob::Wynik pierwszy =
        kalm::ZapisOsob::Importuj(*db, 3, [&](int r, QByteArray& adres, kalm::ZapisOsob::Pola& pola) {
            if (r == 1 && !drugie) {
                // The other desk starts its import while this one is half-way.
                drugie = std::make_unique<std::thread>([&] {
                    try {
                        const std::unique_ptr<Database> baza = polacz();
                        if (kind == Kind::SQLite)
                            drugieSledzone.sledz(*baza);
                        drugi = kalm::ZapisOsob::Importuj(*baza, 3, wiersz);
                    } catch (const std::exception& e) {
                        bladDrugiego = kalm::errorText(e);
                    }
                    drugieSledzone.przestan();
                    drugieSkonczylo = true;
                });
                czekalo = czekaj(
                    [&] {
                        return kind == Kind::SQLite ? drugieSledzone.pierwsza("BEGIN").od > 0
                                                    : czekaNaSerwerze();
                    },
                    [&] { return drugieSkonczylo.load(); });
            }
            wiersz(r, adres, pola);
        });
    pierwszeSledzone.przestan();
    drugie->join();
    QVERIFY2(bladDrugiego.isEmpty(), qPrintable(bladDrugiego));
    QVERIFY2(czekalo, "the second import never waited for the first");
    if (kind == Kind::SQLite) {
        // The second began before the first's commit and had its write lock only after it.
        const Sledzenie::Instrukcja begin = drugieSledzone.pierwsza("BEGIN");
        const Sledzenie::Instrukcja commit = pierwszeSledzone.pierwsza("COMMIT");
        QVERIFY2(begin.od < commit.od && begin.koniec > commit.koniec,
                 qPrintable(
                     u"the second's BEGIN ran from %1 to %2, the first's COMMIT from %3 to %4"_s.arg(begin.od)
                         .arg(begin.koniec)
                         .arg(commit.od)
                         .arg(commit.koniec)));
    }
    QCOMPARE(pierwszy.nowe, 3);
    QCOMPARE(drugi.nowe, 0);
    QCOMPARE(drugi.zmienione, 3);
    QCOMPARE(wiersze(u"select EMail, count(*) from Osoby group by EMail order by EMail"_s),
             (QStringList{u"nowa0@example.com|1"_s, u"nowa1@example.com|1"_s, u"nowa2@example.com|1"_s}));
}

void TestMagazyny::importWritesExactlyWhatWasPlanned_data()
{
    QTest::addColumn<QString>("wMiedzyczasie"); // what another desk does between the plan and the write
    QTest::newRow("nothing") << QString();
    QTest::newRow("a listed person changed")
        << u"update Osoby set Telefon = '999' where EMail = 'jan@example.com'"_s;
    QTest::newRow("a listed person deleted") << u"delete from Osoby where EMail = 'jan@example.com'"_s;
    QTest::newRow("a new person's address taken")
        << u"insert into Osoby (Imie, Nazwisko, EMail, Operator, Aktywny) "
           "values ('Ewa', 'Inna', 'ewa@example.com', 0, 1)"_s;
}

// The plan says what will change (an empty cell keeping a phone, a card without its zeros no
// change) and the write does exactly that; persons changed at another desk in between stop it
// with nothing stored.
void TestMagazyny::importWritesExactlyWhatWasPlanned()
{
    QFETCH(QString, wMiedzyczasie);
    db->execute({u"insert into Osoby (Imie, Nazwisko, EMail, Telefon, NrRFID, Operator, Aktywny) values "
                 "('Zofia', 'Stara', 'z@example.com', '601', '0012345678', 0, 1), "
                 "('Jan', 'Nowak', 'jan@example.com', '5', NULL, 0, 1)"_s});
    const QList<QStringList> plik{{u"z@example.com"_s, u"Zofia"_s, u"Stara"_s, QString(), u"12345678"_s},
                                  {u"jan@example.com"_s, u"Janek"_s, u"Nowak"_s, QString(), QString()},
                                  {u"ewa@example.com"_s, u"Ewa"_s, u"Nowa"_s, u"700"_s, u"K9"_s}};
    kalm::WierszeImportu w;
    w.wierszy = int(plik.size());
    w.kolumny.fill(true);
    w.wiersz = [&](int r, QString& adres, std::array<QString, kalm::ZapisOsob::Pol>& pola) {
        adres = plik.at(r).at(0);
        for (int p = 0; p < kalm::ZapisOsob::Pol; ++p)
            pola[std::size_t(p)] = plik.at(r).at(1 + p);
    };
    kalm::KartyImportu karty;
    karty.klucz = [](QByteArrayView nr, std::string& k) {
        // Leading zeros aside, as the desk compares cards.
        while (nr.size() > 1 && nr.front() == '0')
            nr = nr.sliced(1);
        k = nr.toByteArray().toStdString();
    };
    const kalm::PlanImportu plan = kalm::ZapisOsob::Planuj(*db, w, false, karty);
    QCOMPARE(plan.nowe, 1);
    QCOMPARE(plan.zmienione, 1);
    QCOMPARE(plan.bezZmian, 1);

    const QString osoby = u"select ID, Imie, Nazwisko, EMail, Telefon, NrRFID from Osoby order by ID"_s;
    if (!wMiedzyczasie.isEmpty()) {
        polacz()->execute({wMiedzyczasie});
        const QStringList przed = wiersze(osoby);
        QVERIFY_THROWS_EXCEPTION(kalm::ZapisOsob::PlanNieaktualny,
                                 kalm::ZapisOsob::Zapisz(*db, plan, {}, {}, karty));
        QVERIFY(!db->inTransaction());
        QCOMPARE(wiersze(osoby), przed);
        return;
    }
    QList<int> wierszePliku;
    const kalm::ZapisOsob::Wynik wynik = kalm::ZapisOsob::Zapisz(
        *db, plan, [&](int r) { wierszePliku << r; }, {}, karty);
    QCOMPARE(wynik.nowe, 1);
    QCOMPARE(wynik.zmienione, 1);
    QCOMPARE(wierszePliku, (QList<int>{1, 2}));
    QCOMPARE(wiersze(osoby),
             (QStringList{u"1|Zofia|Stara|z@example.com|601|0012345678"_s,
                          u"2|Janek|Nowak|jan@example.com|5|-"_s, u"3|Ewa|Nowa|ewa@example.com|700|K9"_s}));
}

// An authorisation counts from its start until its end (not included) or its withdrawal; the
// withdrawn row stays with its end, and one withdrawn before its start never counts.
void TestMagazyny::authorisationsCountInTheirPeriod()
{
    const int anna = osoba(u"Anna"_s, u"Nowak"_s);
    const int jan = osoba(u"Jan"_s, u"Kowalski"_s);
    const int ewa = osoba(u"Ewa"_s, u"Zielińska"_s);
    const MagazynUpowaznien u(*db);
    QVERIFY(u.Zalozone());
    const QDateTime dzien1(QDate(2026, 12, 1), QTime(0, 0));
    // Anna lets Jan collect for her until 10 December, inclusive; Ewa lets Jan from the 5th,
    // with no end; Anna lets Ewa from the 20th.
    const qint64 doDziesiatego =
        u.Dodaj(anna, jan, dzien1, kalm::KoniecDnia(QDate(2026, 12, 10)), 1, czas(8, 0));
    const qint64 ewaJan = u.Dodaj(ewa, jan, dzien1.addDays(4), QDateTime(), 1, czas(8, 1));
    const qint64 przyszle = u.Dodaj(anna, ewa, dzien1.addDays(19), QDateTime(), 1, czas(8, 2));
    QVERIFY(doDziesiatego != 0 && ewaJan != doDziesiatego && przyszle != ewaJan);

    const auto w = [&](int d, int h) { return QDateTime(QDate(2026, 12, d), QTime(h, 0)); };
    QCOMPARE(u.Upowazniajacy(jan, w(3, 12)), QList<qint64>{anna});
    QCOMPARE(u.Upowazniajacy(jan, w(10, 23)), (QList<qint64>{anna, ewa}));
    QCOMPARE(u.Upowazniajacy(jan, w(11, 0)), QList<qint64>{ewa});
    QCOMPARE(u.Upowaznieni(anna, w(3, 12)), QList<qint64>{jan});
    QCOMPARE(u.Upowazniajacy(anna, w(3, 12)), QList<qint64>{});

    // Withdrawn on the 7th at noon: counts before, not after; a second withdrawal changes nothing.
    const std::unique_ptr<Database> drugie = polacz();
    QVERIFY(MagazynUpowaznien(*drugie).Wycofaj(ewaJan, w(7, 12)));
    QVERIFY(!u.Wycofaj(ewaJan, w(8, 12)));
    QCOMPARE(u.Upowazniajacy(jan, w(7, 11)), (QList<qint64>{anna, ewa}));
    QCOMPARE(u.Upowazniajacy(jan, w(7, 12)), QList<qint64>{anna});
    // Withdrawn before it began: it never counts.
    QVERIFY(u.Wycofaj(przyszle, w(9, 9)));
    QCOMPARE(u.Upowaznieni(anna, w(25, 9)), QList<qint64>{});

    // Anna's own list keeps the ended rows with their ends, those still counting first.
    const QList<kalm::Upowaznienie> annyNaDzien9 = u.Udzielone(anna, w(9, 12));
    QCOMPARE(annyNaDzien9.size(), 2);
    QCOMPARE(annyNaDzien9.at(0).id, doDziesiatego);
    QCOMPARE(annyNaDzien9.at(0).do_, QDateTime(QDate(2026, 12, 11), QTime(0, 0)));
    QCOMPARE(annyNaDzien9.at(0).operatorWpisu, 1);
    QCOMPARE(annyNaDzien9.at(0).wpisano, czas(8, 0));
    QCOMPARE(annyNaDzien9.at(1).id, przyszle);
    QCOMPARE(annyNaDzien9.at(1).do_, annyNaDzien9.at(1).od);
    QCOMPARE(wiersze(u"select OsobaID, UpowaznionyID, DTDo from Upowaznienia where ID = %1"_s.arg(ewaJan)),
             QStringList{u"%1|%2|2026-12-07 12:00"_s.arg(ewa).arg(jan)});
}

void TestMagazyny::authorisationsRefusedWithAReason_data()
{
    QTest::addColumn<bool>("sam");
    QTest::addColumn<QDate>("od");
    QTest::addColumn<QDate>("do_");
    QTest::addColumn<QString>("blad");
    QTest::newRow("oneself") << true << QDate(2026, 12, 1) << QDate() << u"samej siebie"_s;
    QTest::newRow("ends before it starts") << false << QDate(2026, 12, 5) << QDate(2026, 12, 4)
                                           << u"nie może kończyć się (04-12-2026) przed swoim początkiem "
                                              "(05-12-2026)"_s;
}

// Refused with a message in the desk's words, and nothing stored.
void TestMagazyny::authorisationsRefusedWithAReason()
{
    QFETCH(bool, sam);
    QFETCH(QDate, od);
    QFETCH(QDate, do_);
    QFETCH(QString, blad);
    const int anna = osoba(u"Anna"_s, u"Nowak"_s);
    const int jan = osoba(u"Jan"_s, u"Kowalski"_s);
    try {
        MagazynUpowaznien(*db).Dodaj(anna, sam ? anna : jan, od.startOfDay(), kalm::KoniecDnia(do_), 1,
                                     czas(8, 0));
        QFAIL("stored");
    } catch (const kalm::Error& e) {
        QVERIFY2(e.text().contains(blad), qPrintable(e.text()));
    }
    QCOMPARE(wiersze(u"select count(*) from Upowaznienia"_s), QStringList{u"0"_s});
}

int main(int argc, char** argv)
{
    // A zone with summer time, whatever the machine's.
    qputenv("TZ", "Europe/Warsaw");
    tzset();
    QCoreApplication app(argc, argv);
    int status = 0;
    for (const Kind kind : {Kind::SQLite, Kind::PostgreSQL}) {
        qInfo("%s", kind == Kind::SQLite ? "SQLite" : "PostgreSQL");
        TestMagazyny test(kind);
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "test_magazyny.moc"
