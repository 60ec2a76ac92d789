/*
 * Checks ZbudujZapytanie, which turns a set of filter conditions into the statement's lines and
 * its named parameters for a given database dialect. Data functions build rows of conditions with
 * the exact lines and parameters expected, and each test slot fetches a row, builds the statement
 * and compares both lists in full. initTestCase must run first, because date ranges become local
 * midnights, and the clock-change test needs a zone with a 25-hour autumn day.
 */
#include "stores/FiltrPaczek.h"

#include "platform/db/Dialect.h"

#include <QDateTime>
#include <QTest>
#include <ctime>
#include <memory>

using namespace Qt::StringLiterals;
using namespace kalm;

using Parametry = QList<QPair<QString, QVariant>>;
using kalm::db::Kind;
// These declarations let QTest::addColumn and QFETCH carry the filter types inside QVariant.
Q_DECLARE_METATYPE(WarunkiFiltru)
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(DopasowanieKodu)

// The filter's statement, line by line, and its parameters.
class TestFiltrPaczek : public QObject
{
    Q_OBJECT

    static QDateTime polnoc(int r, int m, int d) { return QDateTime(QDate(r, m, d), QTime(0, 0)); }

    // SQL Server's collation ignores letter case by itself: its statement is the plain one.
    static std::unique_ptr<kalm::db::Dialect> dialekt(Kind kind = Kind::SQLServer)
    {
        // The parameters hold only the kind, so the dialect is chosen by kind and no connection is
        // ever opened.
        kalm::db::ConnectionParams p;
        p.kind = kind;
        return kalm::db::Dialect::create(p);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A zone with summer time, whatever the machine's.
        qputenv("TZ", "Europe/Warsaw");
        // tzset makes the C runtime reread TZ after qputenv; without it the old zone could stay in
        // force.
        tzset();
        // This is a guard: in that zone 27 October 2024 lasts 25 hours (90000 s), so a zone that
        // did not take effect fails here.
        QCOMPARE(polnoc(2024, 10, 27).secsTo(polnoc(2024, 10, 28)), 25 * 3600);
    }

    void statement_data()
    {
        QTest::addColumn<WarunkiFiltru>("warunki");
        QTest::addColumn<QStringList>("linie");
        QTest::addColumn<Parametry>("parametry");

        WarunkiFiltru przyklad;
        przyklad.kod = u"12"_s;
        przyklad.dopasowanie = DopasowanieKodu::DopasujPoczatek;
        // The range applies only while this flag is set.
        przyklad.wgDatyDostawy = true;
        przyklad.dostawaOd = QDate(2024, 3, 1);
        przyklad.dostawaDo = QDate(2024, 3, 31);
        // The list {7,12} becomes "IN (0,7,12)": 0 is always put first, as the rows below also
        // show.
        przyklad.adresat = QList<int>{7, 12};
        // With a start match, "12" is bound as "12%". The end date 31 March becomes an exclusive
        // "<" bound at 1 April 00:00.
        QTest::newRow("the example: eleven lines")
            << przyklad
            << QStringList{u"SELECT *"_s,   u"FROM Paczki"_s,
                           u"WHERE"_s,      u"  PKod LIKE :PKod"_s,
                           u"  AND"_s,      u"  DTDostawy >= :DTDostawy1"_s,
                           u"  AND"_s,      u"  DTDostawy < :DTDostawy2"_s,
                           u"  AND"_s,      u"  AdresatID IN (0,7,12)"_s,
                           u"ORDER BY ID"_s} // The whole of March, up to the midnight that begins 1 April.
            << Parametry{{u"PKod"_s, u"12%"_s},
                         {u"DTDostawy1"_s, polnoc(2024, 3, 1)},
                         {u"DTDostawy2"_s, polnoc(2024, 4, 1)}};

        QTest::newRow("no condition: three lines")
            << WarunkiFiltru{} << QStringList{u"SELECT *"_s, u"FROM Paczki"_s, u"ORDER BY ID"_s}
            << Parametry{};

        WarunkiFiltru adresat;
        // A set but empty list still gives a condition, "IN (0)", while the default conditions in
        // the row above give no WHERE at all.
        adresat.adresat = QList<int>{};
        QTest::newRow("only an addressee: WHERE, then the one condition")
            << adresat
            << QStringList{u"SELECT *"_s, u"FROM Paczki"_s, u"WHERE"_s, u"  AdresatID IN (0)"_s,
                           u"ORDER BY ID"_s}
            << Parametry{};

        WarunkiFiltru niewydane;
        // Unissued only replaces the handout date range with "is NULL", even though the range flag
        // is left on. The handout operator list still applies.
        niewydane.tylkoNiewydane = true;
        niewydane.wgDatyWydania = true; // a stale range left checked
        niewydane.wydanieOd = QDate(2023, 1, 1);
        niewydane.wydanieDo = QDate(2023, 1, 31);
        niewydane.operWydania = QList<int>{3};
        QTest::newRow("only unissued with a stale handout range")
            << niewydane << QStringList{u"SELECT *"_s,   u"FROM Paczki"_s,
                                        u"WHERE"_s,      u"  DTWydania is NULL"_s,
                                        u"  AND"_s,      u"  OperWydID IN (0,3)"_s,
                                        u"ORDER BY ID"_s}
            << Parametry{};

        WarunkiFiltru wszystko;
        // With the default match, "5%_" is wrapped as "%5%_%". The typed % and _ are not escaped.
        wszystko.kod = u"5%_"_s;
        wszystko.operDostawy = QList<int>{1};
        wszystko.wgDatyWydania = true;
        wszystko.wydanieOd = QDate(2024, 2, 1);
        wszystko.wydanieDo = QDate(2024, 2, 29);
        wszystko.odbiorca = QList<int>{4, 5};
        // The conditions come in a fixed order: code, delivery operator, handout range, recipient.
        // The 2024 leap day 29 February ends at 1 March 00:00.
        QTest::newRow("every kind in its order; wildcards typed stay wildcards")
            << wszystko << QStringList{u"SELECT *"_s,   u"FROM Paczki"_s,
                                       u"WHERE"_s,      u"  PKod LIKE :PKod"_s,
                                       u"  AND"_s,      u"  OperDostID IN (0,1)"_s,
                                       u"  AND"_s,      u"  DTWydania >= :DTWydania1"_s,
                                       u"  AND"_s,      u"  DTWydania < :DTWydania2"_s,
                                       u"  AND"_s,      u"  OdbiorcaID IN (0,4,5)"_s,
                                       u"ORDER BY ID"_s}
            << Parametry{{u"PKod"_s, u"%5%_%"_s},
                         {u"DTWydania1"_s, polnoc(2024, 2, 1)},
                         {u"DTWydania2"_s, polnoc(2024, 3, 1)}};

        WarunkiFiltru pelny;
        pelny.kod = u"O'Brien"_s;
        pelny.dopasowanie = DopasowanieKodu::PelnyKod;
        // A full-code match uses "=", and the apostrophe reaches the database only through the
        // bound :PKod.
        QTest::newRow("full code, an apostrophe goes as a value")
            << pelny
            << QStringList{u"SELECT *"_s, u"FROM Paczki"_s, u"WHERE"_s, u"  PKod = :PKod"_s, u"ORDER BY ID"_s}
            << Parametry{{u"PKod"_s, u"O'Brien"_s}};
    }

    void statement()
    {
        QFETCH(WarunkiFiltru, warunki);
        QFETCH(QStringList, linie);
        QFETCH(Parametry, parametry);
        // The temporary dialect lives until the end of this full expression, which is long enough
        // for the call.
        const ZapytanieFiltru z = ZbudujZapytanie(warunki, *dialekt());
        QCOMPARE(z.linie, linie);
        QCOMPARE(z.parametry, parametry);
    }

    // The code's condition on each kind; the value bound stays as typed. A code without letters
    // has no case and keeps the plain condition. (SQLite with the program's folding function, on
    // an open connection, is tried against real files in the register's window test; here the
    // dialect has no connection, so ASCII alone folds.)
    void codeConditionOnEachKind_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<DopasowanieKodu>("dopasowanie");
        QTest::addColumn<QString>("kod");
        QTest::addColumn<QString>("linia");
        QTest::addColumn<QString>("wartosc");
        const auto dopasuj = DopasowanieKodu::Dopasuj;
        const auto poczatek = DopasowanieKodu::DopasujPoczatek;
        const auto pelny = DopasowanieKodu::PelnyKod;
        QTest::newRow("SQL Server, anywhere")
            << Kind::SQLServer << dopasuj << u"Ab"_s << u"PKod LIKE :PKod"_s << u"%Ab%"_s;
        QTest::newRow("SQL Server, full")
            << Kind::SQLServer << pelny << u"Ab"_s << u"PKod = :PKod"_s << u"Ab"_s;
        QTest::newRow("PostgreSQL, start")
            << Kind::PostgreSQL << poczatek << u"Ab"_s << u"lower(PKod) LIKE lower(:PKod)"_s << u"Ab%"_s;
        // For letters, PostgreSQL lowers both sides, so "Łb" matches regardless of case while the
        // bound value stays as typed.
        QTest::newRow("PostgreSQL, full")
            << Kind::PostgreSQL << pelny << u"Łb"_s << u"lower(PKod) = lower(:PKod)"_s << u"Łb"_s;
        // A code without letters keeps the plain LIKE.
        QTest::newRow("PostgreSQL, digits anywhere")
            << Kind::PostgreSQL << dopasuj << u"12-3"_s << u"PKod LIKE :PKod"_s << u"%12-3%"_s;
        QTest::newRow("PostgreSQL, digits full")
            << Kind::PostgreSQL << pelny << u"123"_s << u"PKod = :PKod"_s << u"123"_s;
        QTest::newRow("SQLite unattached, anywhere")
            << Kind::SQLite << dopasuj << u"Łb"_s << u"PKod LIKE :PKod"_s << u"%Łb%"_s;
        // In SQLite "=" is case-sensitive, so the full match adds COLLATE NOCASE, which folds only
        // ASCII letters.
        QTest::newRow("SQLite unattached, full")
            << Kind::SQLite << pelny << u"Ab"_s << u"PKod = :PKod COLLATE NOCASE"_s << u"Ab"_s;
    }

    void codeConditionOnEachKind()
    {
        QFETCH(Kind, kind);
        QFETCH(DopasowanieKodu, dopasowanie);
        QFETCH(QString, kod);
        QFETCH(QString, linia);
        QFETCH(QString, wartosc);
        WarunkiFiltru w;
        w.kod = kod;
        w.dopasowanie = dopasowanie;
        const ZapytanieFiltru z = ZbudujZapytanie(w, *dialekt(kind));
        // The expected condition carries the same two-space indent as in the statement rows.
        QCOMPARE(z.linie, (QStringList{u"SELECT *"_s, u"FROM Paczki"_s, u"WHERE"_s, u"  "_s + linia,
                                       u"ORDER BY ID"_s}));
        // The bound value is the typed code plus any wildcards; its letter case is never changed.
        QCOMPARE(z.parametry, (Parametry{{u"PKod"_s, wartosc}}));
    }

    // The range's end is the next calendar day at midnight, not 24 hours on: on the autumn
    // clock change (a 25-hour day) the last hour stays in.
    void rangeEndingOnTheAutumnClockChange()
    {
        WarunkiFiltru w;
        w.wgDatyDostawy = true;
        w.dostawaOd = QDate(2024, 10, 1);
        w.dostawaDo = QDate(2024, 10, 27);
        const ZapytanieFiltru z = ZbudujZapytanie(w, *dialekt());
        // With no code set, index 0 is DTDostawy1 and index 1 is the range end.
        const QDateTime koniec = z.parametry.at(1).second.toDateTime();
        QCOMPARE(koniec, polnoc(2024, 10, 28));
        // Midnight on 27 October plus 24 hours would be 23:00 the same day and would drop 23:30;
        // the next calendar midnight is 25 hours later and keeps it.
        QVERIFY(QDateTime(QDate(2024, 10, 27), QTime(23, 30)) < koniec);
    }
};

// This creates a QCoreApplication with no GUI and runs the private slots in order, initTestCase
// first.
QTEST_GUILESS_MAIN(TestFiltrPaczek)
#include "test_filtrpaczek.moc"
