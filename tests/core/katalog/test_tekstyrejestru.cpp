// What the parcel register's grid shows, cell by cell, against what Qt's generic path gives for
// the same stored values: rows read by QSqlQuery, dates formatted by QDateTime, names looked up
// by the ID's text. Every kind of value: NULL dates and persons, persons missing from the
// directory, Polish letters, midnight, a date without a time, and the hours of Warsaw's summer
// time changes (the one that does not exist shows as stored).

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

class TestTekstyRejestru : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void gridShowsWhatTheGenericPathGives_data();
    void gridShowsWhatTheGenericPathGives();

private:
    // The register's grid over `db`: its statement, its five calculated fields, its ten columns.
    QStringList gridTexts(Database& db, const QString& format);
    QStringList genericTexts(const QString& format);

    QTemporaryDir dir;
    QString file;
    KatalogOsob katalog;
};

void TestTekstyRejestru::initTestCase()
{
    QVERIFY(dir.isValid());
    file = dir.filePath(u"kalm.sqlite"_s);
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    Database db;
    db.open({Kind::SQLite, QString(), file, QString(), QString()});
    QFile schema(QStringLiteral(KALM_SOURCE_DIR "/db/schema-sqlite.sql"));
    QVERIFY(schema.open(QIODevice::ReadOnly));
    runScript(db, QString::fromUtf8(schema.readAll()));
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
    osoby.setSql({u"select ID, Imie, Nazwisko, NrRFID, EMail, Aktywny"_s, u"from Osoby"_s,
                  u"order by Nazwisko, Imie"_s});
    osoby.open();
    for (int r = 0; r < osoby.recordCount(); ++r)
        katalog.Dodaj(osoby.value(r, 0).toInt(), osoby.value(r, 1).toString(), osoby.value(r, 2).toString(),
                      osoby.value(r, 3).toString(), osoby.value(r, 4).toString(),
                      osoby.value(r, 5).toInt() != 0);
}

QStringList TestTekstyRejestru::gridTexts(Database& db, const QString& format)
{
    DataSet ds(&db);
    ds.setSql({u"SELECT *"_s, u"FROM Paczki"_s, u"ORDER BY ID"_s});
    ds.addCalculatedField(u"_Lp"_s, [](const DataSet&, int row) { return QVariant(row + 1); });
    const auto name = [this](qint64 id) { return katalog.NazwaOsoby(id); };
    ds.addLookupField(u"_OperDostawy"_s, u"OperDostID"_s, name);
    ds.addLookupField(u"_OperWydania"_s, u"OperWydID"_s, name);
    ds.addLookupField(u"_Adresat"_s, u"AdresatID"_s, name);
    ds.addLookupField(u"_Odbiorca"_s, u"OdbiorcaID"_s, name);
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

QStringList TestTekstyRejestru::genericTexts(const QString& format)
{
    QStringList texts;
    {
        QSqlDatabase conn = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"generic"_s);
        conn.setDatabaseName(file);
        if (!conn.open())
            return {};
        QSqlQuery q(conn);
        q.exec(u"select * from Paczki order by ID"_s);
        // The stored wall clock, formatted by Qt without a time zone in the way.
        const auto date = [&](const QVariant& v) {
            if (v.isNull())
                return QString();
            const QString s = v.toString();
            const QTime time = s.size() > 10 ? QTime::fromString(s.mid(11), u"HH:mm:ss.zzz"_s) : QTime(0, 0);
            return QDateTime(QDate::fromString(s.left(10), u"yyyy-MM-dd"_s), time, Qt::UTC)
                .toString(format.isEmpty() ? u"dd-MM-yyyy HH:mm"_s : format);
        };
        const auto name = [&](const QVariant& v) {
            return v.isNull() ? QString() : katalog.NazwaOsoby(v.toString());
        };
        for (int row = 1; q.next(); ++row) {
            texts << QString::number(row) << q.value(u"ID"_s).toString() << q.value(u"PKod"_s).toString()
                  << date(q.value(u"DTDostawy"_s)) << name(q.value(u"OperDostID"_s))
                  << date(q.value(u"DTWydania"_s)) << name(q.value(u"OperWydID"_s))
                  << name(q.value(u"AdresatID"_s)) << name(q.value(u"OdbiorcaID"_s))
                  << q.value(u"Opis"_s).toString();
        }
        conn.close();
    }
    QSqlDatabase::removeDatabase(u"generic"_s);
    return texts;
}

void TestTekstyRejestru::gridShowsWhatTheGenericPathGives_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("date") << u"dd-MM-yyyy"_s;
    QTest::newRow("date and time") << u"dd-MM-yyyy  HH:mm"_s;
    QTest::newRow("no format set") << QString();
    QTest::newRow("every numeric field, short forms") << u"d.M.yy H:m:s.zzz"_s;
    QTest::newRow("names of days and months, Qt's own") << u"ddd d MMMM yyyy"_s;
}

void TestTekstyRejestru::gridShowsWhatTheGenericPathGives()
{
    QFETCH(QString, format);
    const QStringList expected = genericTexts(format);
    QCOMPARE(expected.size(), 50);

    Database direct;
    direct.open({Kind::SQLite, QString(), file, QString(), QString()});
    QVERIFY(direct.readsSqliteDirectly());
    QCOMPARE(gridTexts(direct, format), expected);

    setDirectSqliteReads(false);
    Database generic;
    generic.open({Kind::SQLite, QString(), file, QString(), QString()});
    setDirectSqliteReads(true);
    QVERIFY(!generic.readsSqliteDirectly());
    QCOMPARE(gridTexts(generic, format), expected);

    // The cases themselves, so that both sides cannot agree on nothing.
    if (format == u"dd-MM-yyyy  HH:mm"_s) {
        QCOMPARE(expected.mid(20, 10),
                 QStringList({u"3"_s, u"3"_s, u"DST"_s, u"31-03-2024  02:30"_s, u"Żółkiewska Łucja"_s,
                              u"27-10-2024  02:30"_s, u"Magazyn"_s, QString(), u"Magazyn"_s, QString()}));
        QCOMPARE(expected.mid(10, 10),
                 QStringList({u"2"_s, u"2"_s, u"MID"_s, u"06-03-2024  00:00"_s, u"Kowalski Jan"_s,
                              u"07-03-2024  00:00"_s, u"Żółkiewska Łucja"_s, QString(), u"Żółkiewska Łucja"_s,
                              QString()}));
    }
}

int main(int argc, char** argv)
{
    // A zone with summer time, so that a date-time carried through a time zone anywhere shows up.
    qputenv("TZ", "Europe/Warsaw");
    tzset();
    QCoreApplication app(argc, argv);
    TestTekstyRejestru test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_tekstyrejestru.moc"
