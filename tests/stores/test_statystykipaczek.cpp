// The desk's figures as each database counts them, on a small set of parcels whose answers
// are worked out by hand: SQLite always, read through its C API and through Qt's generic query
// (the path SQL Server's rows take), PostgreSQL when the test script has started a server.

#include "BazyTestowe.h"

#include "platform/db/Database.h"
#include "stores/StatystykiPaczek.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <memory>
#include <optional>
#include <tuple>

using namespace Qt::StringLiterals;
using namespace kalm;
using kalm::StatystykiPaczek;
using namespace kalm::db;

namespace {

QDateTime t(int miesiac, int dzien, int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(2026, miesiac, dzien), QTime(h, m, s, ms));
}

} // namespace

Q_DECLARE_METATYPE(QList<StatystykiPaczek::Dzien>)

class TestStatystykiPaczek : public QObject
{
    Q_OBJECT
public:
    TestStatystykiPaczek(Kind kind, bool bezposrednio) : kind(kind), bezposrednio(bezposrednio) {}

private Q_SLOTS:
    void init();
    void cleanup();

    void deliveredAndHandedOutPerDay_data();
    void deliveredAndHandedOutPerDay();
    void waitingByAgeAtTheEdges_data();
    void waitingByAgeAtTheEdges();
    void medianPerWeek();
    void everyKindBindsInTheSameOrder();

private:
    void paczka(const QString& kod, const QVariant& dostawa, const std::optional<QDateTime>& wydanie);

    Kind kind;
    bool bezposrednio; // SQLite rows through its C API
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<kalm::test::BazaPG> pg;
    std::unique_ptr<Database> db;
};

void TestStatystykiPaczek::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    db = std::make_unique<Database>();
    if (kind == Kind::SQLite) {
        QFile f(dir->filePath(u"kalm.sqlite"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        ConnectionParams p;
        p.kind = Kind::SQLite;
        p.name = f.fileName();
        db->open(p);
        QCOMPARE(db->readsSqliteDirectly(), bezposrednio);
        kalm::test::utworzSchemat(*db);
        return;
    }
    KALM_POMIN_BEZ_PG();
    pg = std::make_unique<kalm::test::BazaPG>(u"statystyki"_s);
    KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
    db->open(pg->params());
}

void TestStatystykiPaczek::cleanup()
{
    db.reset();
    pg.reset();
    dir.reset();
}

// A parcel delivered at `dostawa` (a null QVariant: with no time), handed out at `wydanie`
// when given, else still waiting.
void TestStatystykiPaczek::paczka(const QString& kod, const QVariant& dostawa,
                                  const std::optional<QDateTime>& wydanie)
{
    db->execute(
        {u"insert into Paczki (PKod, OperDostID, AdresatID, OdbiorcaID, OperWydID, DTDostawy, DTWydania)"_s,
         u"values (:PKod, 1, 1, :OdbiorcaID, :OperWydID, :DTDostawy, :DTWydania)"_s},
        {{u"PKod"_s, kod},
         {u"OdbiorcaID"_s, wydanie ? QVariant(1) : QVariant()},
         {u"OperWydID"_s, wydanie ? QVariant(1) : QVariant()},
         {u"DTDostawy"_s, dostawa},
         {u"DTWydania"_s, wydanie ? QVariant(*wydanie) : QVariant(QMetaType(QMetaType::QDateTime))}});
}

void TestStatystykiPaczek::deliveredAndHandedOutPerDay_data()
{
    QTest::addColumn<QDate>("od");
    QTest::addColumn<QDate>("do_");
    QTest::addColumn<QList<StatystykiPaczek::Dzien>>("dni");
    QTest::addColumn<QStringList>("kody");
    const QDate d1(2026, 12, 1), d2(2026, 12, 2), d3(2026, 12, 3);
    QTest::newRow("three days, the first and the last to the millisecond")
        << d1 << d3 << QList<StatystykiPaczek::Dzien>{{d1, 2, 1}, {d2, 0, 0}, {d3, 1, 1}}
        << QStringList{u"B"_s, u"C"_s, u"D"_s};
    QTest::newRow("one quiet day") << d2 << d2 << QList<StatystykiPaczek::Dzien>{{d2, 0, 0}} << QStringList{};
    QTest::newRow("a period that ends before it begins")
        << d3 << d1 << QList<StatystykiPaczek::Dzien>{} << QStringList{};
}

// A day runs from its midnight to the next, the next one's excluded; deliveries and handouts
// are counted on their own days, each parcel once for each.
void TestStatystykiPaczek::deliveredAndHandedOutPerDay()
{
    QFETCH(QDate, od);
    QFETCH(QDate, do_);
    QFETCH(QList<StatystykiPaczek::Dzien>, dni);
    QFETCH(QStringList, kody);
    paczka(u"A"_s, t(11, 30, 23, 59, 59, 999), t(12, 1, 0, 0));
    paczka(u"B"_s, t(12, 1, 0, 0), std::nullopt);
    paczka(u"C"_s, t(12, 1, 12, 0), t(12, 3, 23, 59, 59, 999));
    paczka(u"D"_s, t(12, 3, 23, 59, 59, 999), t(12, 4, 0, 0));
    paczka(u"E"_s, t(12, 4, 0, 0), std::nullopt);
    const StatystykiPaczek st(*db);
    QCOMPARE(st.PoDniach(od, do_), dni);
    QStringList znalezione = st.KodyDostarczonych(od, do_);
    znalezione.sort();
    QCOMPARE(znalezione, kody);
}

void TestStatystykiPaczek::waitingByAgeAtTheEdges_data()
{
    QTest::addColumn<QVariant>("dostawa");
    QTest::addColumn<int>("kosz"); // 0 today, 1 for 1 to 3 days, 2 for 4 to 7, 3 older
    // Today is 2026-12-10.
    QTest::newRow("today at midnight") << QVariant(t(12, 10, 0, 0)) << 0;
    QTest::newRow("today in the evening") << QVariant(t(12, 10, 23, 0)) << 0;
    QTest::newRow("exactly 1 day, just before midnight") << QVariant(t(12, 9, 23, 59, 59, 999)) << 1;
    QTest::newRow("exactly 3 days, at midnight") << QVariant(t(12, 7, 0, 0)) << 1;
    QTest::newRow("exactly 4 days, just before midnight") << QVariant(t(12, 6, 23, 59, 59, 999)) << 2;
    QTest::newRow("exactly 7 days, at midnight") << QVariant(t(12, 3, 0, 0)) << 2;
    QTest::newRow("8 days, just before midnight") << QVariant(t(12, 2, 23, 59, 59, 999)) << 3;
    QTest::newRow("no delivery time") << QVariant(QMetaType(QMetaType::QDateTime)) << 3;
}

// Only waiting parcels count, each in the bucket of the calendar days since its delivery.
void TestStatystykiPaczek::waitingByAgeAtTheEdges()
{
    QFETCH(QVariant, dostawa);
    QFETCH(int, kosz);
    paczka(u"CZEKA"_s, dostawa, std::nullopt);
    paczka(u"WYDANA"_s, dostawa, t(12, 10, 9, 0));
    StatystykiPaczek::Oczekujace oczekiwane;
    int* kosze[] = {&oczekiwane.dzis, &oczekiwane.doTrzech, &oczekiwane.doSiedmiu, &oczekiwane.starsze};
    *kosze[kosz] = 1;
    QCOMPARE(StatystykiPaczek(*db).CzekajacePoWieku(QDate(2026, 12, 10)), oczekiwane);
}

// Weeks run Monday to Sunday by the handout; the median of an odd count is the middle wait,
// of an even count the mean of the two middle ones, to the millisecond.
void TestStatystykiPaczek::medianPerWeek()
{
    // Before the period: the Sunday before it.
    paczka(u"P0"_s, t(11, 29, 8, 0), t(11, 29, 20, 0));
    // The week of Monday 2026-11-30: 1 h, 2 h 0.25 s and 3 h, the last on Sunday at midnight's edge.
    paczka(u"P1"_s, t(11, 30, 0, 0), t(11, 30, 1, 0));
    paczka(u"P2"_s, t(12, 6, 21, 59, 59, 749), t(12, 6, 23, 59, 59, 999));
    paczka(u"P3"_s, t(12, 2, 9, 0), t(12, 2, 12, 0));
    // The week of Monday 2026-12-07: 10 h, 4 h, 1 h and 2 h, the first on Monday at midnight.
    paczka(u"P4"_s, t(12, 6, 14, 0), t(12, 7, 0, 0));
    paczka(u"P5"_s, t(12, 8, 8, 0), t(12, 8, 12, 0));
    paczka(u"P6"_s, t(12, 9, 8, 0), t(12, 9, 9, 0));
    paczka(u"P7"_s, t(12, 13, 20, 0), t(12, 13, 22, 0));
    // Waiting, and handed out after the period.
    paczka(u"P8"_s, t(12, 9, 8, 0), std::nullopt);
    paczka(u"P9"_s, t(12, 1, 8, 0), t(12, 14, 0, 0));
    const QList<StatystykiPaczek::Tydzien> oczekiwane = {{QDate(2026, 11, 30), 3, 7200.25},
                                                         {QDate(2026, 12, 7), 4, 3 * 3600.0}};
    QCOMPARE(StatystykiPaczek(*db).MedianaPoTygodniach(QDate(2026, 11, 30), QDate(2026, 12, 13)), oczekiwane);
    // A period from the middle of a week counts that week's handouts in the period only.
    const QList<StatystykiPaczek::Tydzien> odSrody = {{QDate(2026, 11, 30), 2, 2.5 * 3600 + 0.125},
                                                      {QDate(2026, 12, 7), 2, 7 * 3600.0}};
    QCOMPARE(StatystykiPaczek(*db).MedianaPoTygodniach(QDate(2026, 12, 2), QDate(2026, 12, 8)), odSrody);
}

// The statements are bound by position: on every kind, SQL Server's too (no server here), each
// names its parameters once, in the order the store binds them.
void TestStatystykiPaczek::everyKindBindsInTheSameOrder()
{
    const QRegularExpression nazwa(u"(?<![:\\w]):(\\w+)"_s);
    const auto parametry = [&](const QString& sql) {
        QStringList p;
        for (const QRegularExpressionMatch& m : nazwa.globalMatch(sql))
            p << m.captured(1);
        return p;
    };
    const QStringList okres = {u"Od"_s, u"Do"_s};
    for (const Kind k : {Kind::SQLite, Kind::PostgreSQL, Kind::SQLServer}) {
        const StatystykiPaczek::Zapytania z = StatystykiPaczek::ZapytaniaDla(k);
        for (const QString& sql : {z.dostawyPoDniach, z.wydaniaPoDniach, z.mediana, z.kody})
            QCOMPARE(parametry(sql), okres);
        QCOMPARE(parametry(z.wiek), (QStringList{u"Dzis"_s, u"Dni3"_s, u"Dni7"_s}));
    }
}

int main(int argc, char** argv)
{
    // A zone with summer time, whatever the machine's.
    qputenv("TZ", "Europe/Warsaw");
    tzset();
    QCoreApplication app(argc, argv);
    int status = 0;
    for (const auto& [kind, bezposrednio, nazwa] :
         {std::tuple{Kind::SQLite, true, "SQLite"},
          std::tuple{Kind::SQLite, false, "SQLite through Qt's query"},
          std::tuple{Kind::PostgreSQL, true, "PostgreSQL"}}) {
        qInfo("%s", nazwa);
        setDirectSqliteReads(bezposrednio);
        TestStatystykiPaczek test(kind, bezposrednio);
        status |= QTest::qExec(&test, argc, argv);
    }
    setDirectSqliteReads(true);
    return status;
}

#include "test_statystykipaczek.moc"
