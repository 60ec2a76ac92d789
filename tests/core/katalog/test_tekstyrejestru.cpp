// What the parcel register's grid shows, cell by cell, written out, read both by the direct
// SQLite path and by Qt's generic one. Every kind of value: NULL dates and persons, persons
// missing from the directory, Polish letters, midnight, a date without a time, and the hours of
// Warsaw's summer time changes (the one that does not exist shows as stored).

#include "core/KatalogOsob.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Script.h"
#include "platform/grid/DataSetModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>

using namespace Qt::StringLiterals;
using namespace kalm::db;
using namespace kalm;

class TestTekstyRejestru : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void gridShows_data();
    void gridShows();

private:
    // The register's grid over `db`: its statement, its five calculated fields, its ten columns.
    QStringList gridTexts(Database& db, const QString& format);

    // dir holds the database file for the whole run; katalog is filled from it once, in
    // initTestCase.
    QTemporaryDir dir;
    QString file;
    KatalogOsob katalog;
};

void TestTekstyRejestru::initTestCase()
{
    QVERIFY(dir.isValid());
    file = dir.filePath(u"kalm.sqlite"_s);
    // An empty file is written first; the schema script from the source tree then builds the
    // tables in it.
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    Database db;
    db.open({Kind::SQLite, QString(), file, QString(), QString()});
    QFile schema(QStringLiteral(KALM_SOURCE_DIR "/db/schema-sqlite.sql"));
    QVERIFY(schema.open(QIODevice::ReadOnly));
    runScript(db, QString::fromUtf8(schema.readAll()));
    // The expected texts take these persons as IDs 1, 2 and 3 in insert order; Jan (2) is inactive
    // but still named in the grid.
    db.execute({u"insert into Osoby (Imie, Nazwisko, Operator, Aktywny) values"_s,
                u"('Łucja', 'Żółkiewska', 1, 1), ('Jan', 'Kowalski', 0, 0), ('', 'Magazyn', 0, 1)"_s});
    // Person 4 is not there; 0 stands for "no addressee".
    db.execute(
        {u"insert into Paczki (PKod, OperDostID, OperWydID, AdresatID, OdbiorcaID, DTDostawy, "
         "DTWydania, Opis) values"_s,
         u"('ŻÓŁĆ-1', 1, NULL, 2, NULL, '2024-03-05 14:07:31.500', NULL, 'Zażółć gęślą jaźń'),"_s,
         u"('MID', 2, 1, 4, 1, '2024-03-06 00:00:00.000', '2024-03-07 00:00:00.000', ''),"_s,
         u"('DST', 1, 3, 0, 3, '2024-03-31 02:30:00.000', '2024-10-27 02:30:00.000', NULL),"_s,
         u"('EDGE', NULL, NULL, NULL, NULL, '2024-10-27 01:59:59.999', '2024-03-31 03:00:00.000', 'x'),"_s,
         u"('DATE', 3, NULL, 1, NULL, '2024-12-31', '2024-02-29 23:59:59.999', 'ąęśćżźńół ĄĘŚĆŻŹŃÓŁ')"_s});

    // The directory, loaded as the workstation loads it.
    DataSet osoby(&db);
    // Same order and columns as the workstation's load; Aktywny becomes a bool by comparing with
    // 0.
    osoby.setSql({u"select ID, Imie, Nazwisko, NrRFID, EMail, Aktywny"_s, u"from Osoby"_s,
                  u"order by Nazwisko, Imie"_s});
    osoby.open();
    for (int r = 0; r < osoby.recordCount(); ++r)
        katalog.Dodaj(osoby.value(r, 0).toInt(), osoby.value(r, 1).toString(), osoby.value(r, 2).toString(),
                      osoby.value(r, 3).toString(), osoby.value(r, 4).toString(),
                      osoby.value(r, 5).toInt() != 0);
}

// Builds the register's data set, opens it, wraps it in a model with the ten columns, and reads
// every cell's display text row by row, ten texts a row.
QStringList TestTekstyRejestru::gridTexts(Database& db, const QString& format)
{
    DataSet ds(&db);
    ds.setSql({u"SELECT *"_s, u"FROM Paczki"_s, u"ORDER BY ID"_s});
    // row counts from 0, so the number shown starts at 1.
    ds.addCalculatedField(u"_Lp"_s, [](const DataSet&, int row) { return QVariant(row + 1); });
    // IDs missing from the directory, such as 4 and 0, come back as empty names, as the expected
    // texts show.
    const auto name = [this](qint64 id) { return katalog.NazwaOsoby(id); };
    ds.addLookupField(u"_OperDostawy"_s, u"OperDostID"_s, name);
    ds.addLookupField(u"_OperWydania"_s, u"OperWydID"_s, name);
    ds.addLookupField(u"_Adresat"_s, u"AdresatID"_s, name);
    ds.addLookupField(u"_Odbiorca"_s, u"OdbiorcaID"_s, name);
    // With no format, the columns keep their default display, which the "no format set" row
    // expects as dd-MM-yyyy HH:mm with one blank.
    if (!format.isEmpty()) {
        ds.setDisplayFormat(u"DTDostawy"_s, format);
        ds.setDisplayFormat(u"DTWydania"_s, format);
    }
    ds.open();
    DataSetModel model(&ds);
    model.setColumns({{u"L.p."_s, u"_Lp"_s},
                      {u"ID"_s, u"ID"_s},
                      {u"Kod paczki"_s, u"PKod"_s},
                      {u"Data dostawy"_s, u"DTDostawy"_s},
                      {u"Operator dostawy"_s, u"_OperDostawy"_s},
                      {u"Data wydania"_s, u"DTWydania"_s},
                      {u"Operator wydania"_s, u"_OperWydania"_s},
                      {u"Adresat"_s, u"_Adresat"_s},
                      {u"Odbiorca"_s, u"_Odbiorca"_s},
                      {u"Opis"_s, u"Opis"_s}});
    QStringList texts;
    for (int r = 0; r < model.rowCount(); ++r)
        for (int c = 0; c < model.columnCount(); ++c)
            texts << model.data(model.index(r, c)).toString();
    return texts;
}

// The register's rows as they must show: the dates, two a row (delivery, handout), in
// `daty`; everything else written out here.
static QStringList expectedTexts(const QStringList& daty)
{
    // n is the empty cell; l, k and m are the names of persons 1, 2 and 3.
    const QString l = u"Żółkiewska Łucja"_s, k = u"Kowalski Jan"_s, m = u"Magazyn"_s, n;
    return {u"1"_s, u"1"_s, u"ŻÓŁĆ-1"_s, daty[0], l, daty[1], n, k, n, u"Zażółć gęślą jaźń"_s,
            u"2"_s, u"2"_s, u"MID"_s,    daty[2], k, daty[3], l, n, l, n,
            u"3"_s, u"3"_s, u"DST"_s,    daty[4], l, daty[5], m, n, m, n,
            u"4"_s, u"4"_s, u"EDGE"_s,   daty[6], n, daty[7], n, n, n, u"x"_s,
            u"5"_s, u"5"_s, u"DATE"_s,   daty[8], m, daty[9], n, l, n, u"ąęśćżźńół ĄĘŚĆŻŹŃÓŁ"_s};
}

void TestTekstyRejestru::gridShows_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("daty");
    // The second date is NULL handout of the first parcel, so it shows empty in every format; the
    // date-only value shows as midnight wherever a time is asked for.
    QTest::newRow("date") << u"dd-MM-yyyy"_s
                          << QStringList{u"05-03-2024"_s, QString(),       u"06-03-2024"_s, u"07-03-2024"_s,
                                         u"31-03-2024"_s, u"27-10-2024"_s, u"27-10-2024"_s, u"31-03-2024"_s,
                                         u"31-12-2024"_s, u"29-02-2024"_s};
    QTest::newRow("date and time") << u"dd-MM-yyyy  HH:mm"_s
                                   << QStringList{u"05-03-2024  14:07"_s, QString(),
                                                  u"06-03-2024  00:00"_s, u"07-03-2024  00:00"_s,
                                                  u"31-03-2024  02:30"_s, u"27-10-2024  02:30"_s,
                                                  u"27-10-2024  01:59"_s, u"31-03-2024  03:00"_s,
                                                  u"31-12-2024  00:00"_s, u"29-02-2024  23:59"_s};
    QTest::newRow("no format set") << QString() << QStringList{u"05-03-2024 14:07"_s, QString(),
                                                               u"06-03-2024 00:00"_s, u"07-03-2024 00:00"_s,
                                                               u"31-03-2024 02:30"_s, u"27-10-2024 02:30"_s,
                                                               u"27-10-2024 01:59"_s, u"31-03-2024 03:00"_s,
                                                               u"31-12-2024 00:00"_s, u"29-02-2024 23:59"_s};
    // Single-letter fields drop their padding, and zzz shows the stored milliseconds.
    QTest::newRow("every numeric field, short forms")
        << u"d.M.yy H:m:s.zzz"_s << QStringList{u"5.3.24 14:7:31.500"_s,   QString(),
                                                u"6.3.24 0:0:0.000"_s,     u"7.3.24 0:0:0.000"_s,
                                                u"31.3.24 2:30:0.000"_s,   u"27.10.24 2:30:0.000"_s,
                                                u"27.10.24 1:59:59.999"_s, u"31.3.24 3:0:0.000"_s,
                                                u"31.12.24 0:0:0.000"_s,   u"29.2.24 23:59:59.999"_s};
    // Day and month names come out in English, as Qt's format strings give them, not Polish.
    QTest::newRow("names of days and months, Qt's own")
        << u"ddd d MMMM yyyy"_s << QStringList{u"Tue 5 March 2024"_s,     QString(),
                                               u"Wed 6 March 2024"_s,     u"Thu 7 March 2024"_s,
                                               u"Sun 31 March 2024"_s,    u"Sun 27 October 2024"_s,
                                               u"Sun 27 October 2024"_s,  u"Sun 31 March 2024"_s,
                                               u"Tue 31 December 2024"_s, u"Thu 29 February 2024"_s};
}

void TestTekstyRejestru::gridShows()
{
    QFETCH(QString, format);
    QFETCH(QStringList, daty);
    const QStringList expected = expectedTexts(daty);

    Database direct;
    direct.open({Kind::SQLite, QString(), file, QString(), QString()});
    QVERIFY(direct.readsSqliteDirectly());
    QCOMPARE(gridTexts(direct, format), expected);

    // Direct reads are switched off only around the open; the connection keeps the path it chose
    // then, as the check below confirms after the setting is back on.
    setDirectSqliteReads(false);
    Database generic;
    generic.open({Kind::SQLite, QString(), file, QString(), QString()});
    setDirectSqliteReads(true);
    QVERIFY(!generic.readsSqliteDirectly());
    QCOMPARE(gridTexts(generic, format), expected);
}

int main(int argc, char** argv)
{
    // A zone with summer time, so that a date-time carried through a time zone anywhere shows up.
    qputenv("TZ", "Europe/Warsaw");
    // Makes the C library take the new TZ before Qt or any test reads the local time.
    tzset();
    // A hand-written main instead of the QTest macro, so the zone is set before the application
    // and the tests start.
    QCoreApplication app(argc, argv);
    TestTekstyRejestru test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_tekstyrejestru.moc"
