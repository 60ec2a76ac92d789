// The data layer against real databases: SQLite always, PostgreSQL through QPSQL and through
// QODBC with the "PostgreSQL Unicode" driver when the test script has started a server
// (KALM_PG_HOST). KALM_DB_BACKEND picks one backend (sqlite, postgresql, odbc); unset, all run.

#include "BazyTestowe.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/db/Script.h"
#include "platform/error/Error.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

using namespace Qt::StringLiterals;

using namespace kalm::db;
using kalm::Error;

namespace {

// Builds a date-time in local time with seconds and milliseconds defaulting to zero; main sets the
// zone to Europe/Warsaw, so dt(2024, 3, 5, 14, 7) is 14:07:00.000 on 5 March 2024, Warsaw wall
// clock.
QDateTime dt(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// The name joins the backend and the process ID, so the postgresql and odbc runs of one process
// get separate databases, and so do test processes running side by side; backend "odbc" in process
// 4242 gives "kalm_test_odbc_4242".
QString pgDatabaseName(const QString& backend)
{
    return QStringLiteral("kalm_test_%1_%2").arg(backend).arg(QCoreApplication::applicationPid());
}

} // namespace

// main creates one instance per backend. QtTest calls initTestCase once, then init before and
// cleanup after every test slot, so each test starts on a freshly built schema with an empty
// connection of its own.
class TestDatabase : public QObject
{
    Q_OBJECT
public:
    explicit TestDatabase(const QString& backend) : backend(backend) {}

private Q_SLOTS:
    // For PostgreSQL this creates the server-side database that every test of the backend shares;
    // cleanupTestCase drops it again.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void connectionFailureCarriesDriverText();
    void separatorsInThePasswordStayInIt();
    void fieldNamesKeepTheirSpellingAndIgnoreCase();
    void appendPostReadsBackId();
    void editPostWritesChangedFieldsOnly();
    // Each _data slot supplies the rows for the slot of the same name without the suffix, and
    // QtTest runs that test once per row.
    void cancel_data();
    void cancel();
    void navigation();
    void locate_data();
    void locate();
    void calculatedFieldsComputedOnRead();
    void displayText_data();
    void displayText();
    void flagsAndPolishText();
    void halfOpenDateRange();
    void genericPathReadsTheSame();
    void manyRowsAndReopening();
    void textBlockFilledToTheBoundary();
    void failedPostInTransaction_data();
    void failedPostInTransaction();
    void uniqueViolationNamesConstraint_data();
    void uniqueViolationNamesConstraint();
    void missingParameterIsAnError();
    void serverErrorGivesItsReasonNotTheStatement();
    void preparedStatement_data();
    void preparedStatement();
    void codeIgnoringCase_data();
    void codeIgnoringCase();
    void closingDatabaseClosesDataSets();
    void namesInPolishOrder();
    void replaceRows_data();
    void replaceRows();

private:
    // Builds the connection settings from the backend name and the environment; for SQLite it
    // needs dir, which init creates.
    ConnectionParams params() const;
    int addPerson(const QString& imie, const QString& nazwisko, bool aktywny = true);
    int addParcel(const QString& kod, int adresatId, const QDateTime& dostawa,
                  const QVariant& opis = QVariant());
    QVariant scalar(const QString& sql, const Params& p = {});
    std::unique_ptr<DataSet> dataSet(const QStringList& sql);

    // Only "sqlite" and "odbc" are tested for by name; any other value is treated as plain
    // PostgreSQL through QPSQL.
    QString backend;
    // Stays empty for SQLite; cleanupTestCase drops a server database only when this is set.
    QString pgName;
    // Recreated in init for every test, so each SQLite test gets its own file.
    std::unique_ptr<QTemporaryDir> dir;
    // Reset in cleanup before dir, so the SQLite file is closed before its directory is removed.
    std::unique_ptr<Database> db;
};

// SQLite connects to a file in the test's temporary directory; otherwise the server settings come
// from the KALM_PG_* variables, and ODBC differs from QPSQL only in the driver name, keeping
// Kind::PostgreSQL.
ConnectionParams TestDatabase::params() const
{
    ConnectionParams p;
    if (backend == QLatin1String("sqlite")) {
        p.kind = Kind::SQLite;
        p.name = dir->filePath(QStringLiteral("kalm.sqlite"));
        return p;
    }
    p.kind = Kind::PostgreSQL;
    // Host and port travel as one "host:port" text; KALM_PG_HOST=localhost and KALM_PG_PORT=5432
    // give "localhost:5432".
    p.host = qEnvironmentVariable("KALM_PG_HOST") + QLatin1Char(':') + qEnvironmentVariable("KALM_PG_PORT");
    p.name = pgName;
    p.user = qEnvironmentVariable("KALM_PG_USER");
    p.password = qEnvironmentVariable("KALM_PG_PASSWORD");
    if (backend == QLatin1String("odbc"))
        p.odbcDriver = QStringLiteral("PostgreSQL Unicode");
    return p;
}

// Fails the whole backend early if the zone has no summer time, then, for the server backends,
// creates the database all their tests share.
void TestDatabase::initTestCase()
{
    qInfo("backend: %s", qPrintable(backend));
    // The date-time tests mean something only in a zone with summer time.
    QCOMPARE(QDateTime(QDate(2024, 7, 1), QTime(12, 0)).offsetFromUtc(), 7200);
    // SQLite needs no server-side setup; init makes a new file for every test.
    if (backend == QLatin1String("sqlite"))
        return;
    KALM_POMIN_BEZ_PG();
    // Set before the database is created, so cleanupTestCase tries to drop it by this name.
    pgName = pgDatabaseName(backend);
    QString error;
    QVERIFY2(kalm::test::utworzBazePostgres(pgName, &error), qPrintable(error));
}

// Closes the connection first, since PostgreSQL does not drop a database that still has open
// connections.
void TestDatabase::cleanupTestCase()
{
    db.reset();
    if (!pgName.isEmpty())
        kalm::test::usunBazePostgres(pgName);
}

// Creates a new directory and connection, then runs the schema script for the backend's kind, so
// tests share no rows.
void TestDatabase::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    const ConnectionParams p = params();
    // Creates the SQLite file empty before the connection opens it; the QFile closes it again on
    // leaving the block.
    if (p.kind == Kind::SQLite) {
        QFile f(p.name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    db = std::make_unique<Database>();
    db->open(p);
    // The server database outlives each test, so the tables left by the previous test are dropped
    // before the schema creates them again.
    if (p.kind == Kind::PostgreSQL)
        db->execute({QStringLiteral("DROP TABLE IF EXISTS Paczki, Osoby, Upowaznienia")});
    // ODBC has kind PostgreSQL, so it uses schema-postgresql.sql like QPSQL.
    QFile schema(QStringLiteral(KALM_SOURCE_DIR "/db/schema-%1.sql")
                     .arg(p.kind == Kind::SQLite ? QStringLiteral("sqlite") : QStringLiteral("postgresql")));
    QVERIFY(schema.open(QIODevice::ReadOnly));
    runScript(*db, QString::fromUtf8(schema.readAll()));
}

// Order matters: the connection goes before the directory holding its SQLite file.
void TestDatabase::cleanup()
{
    db.reset();
    dir.reset();
}

// Inserts through bound parameters with Operator fixed at 0 and returns the new person's ID, taken
// as the highest ID in the table.
int TestDatabase::addPerson(const QString& imie, const QString& nazwisko, bool aktywny)
{
    db->execute({QStringLiteral("insert into Osoby (Imie, Nazwisko, Operator, Aktywny)"),
                 QStringLiteral("values (:Imie, :Nazwisko, 0, :Aktywny)")},
                {{QStringLiteral("Imie"), imie},
                 {QStringLiteral("Nazwisko"), nazwisko},
                 {QStringLiteral("Aktywny"), aktywny}});
    // Relies on IDs growing with each insert on this freshly built table.
    return scalar(QStringLiteral("select max(ID) from Osoby")).toInt();
}

// OperDostID is always 1; a null opis leaves Opis NULL. Returns the new parcel's ID as the table's
// highest ID.
int TestDatabase::addParcel(const QString& kod, int adresatId, const QDateTime& dostawa, const QVariant& opis)
{
    db->execute({QStringLiteral("insert into Paczki (PKod, OperDostID, AdresatID, DTDostawy, Opis)"),
                 QStringLiteral("values (:PKod, 1, :AdresatID, :DTDostawy, :Opis)")},
                {{QStringLiteral("PKod"), kod},
                 {QStringLiteral("AdresatID"), adresatId},
                 {QStringLiteral("DTDostawy"), dostawa},
                 {QStringLiteral("Opis"), opis}});
    return scalar(QStringLiteral("select max(ID) from Paczki")).toInt();
}

// Opens a throwaway data set, binds every parameter by name and returns the first column of row 0.
QVariant TestDatabase::scalar(const QString& sql, const Params& p)
{
    DataSet ds(db.get());
    ds.setSql({sql});
    for (const auto& [name, value] : p)
        ds.setParam(name, value);
    ds.open();
    return ds.value(0, 0);
}

// Returned unopened, so a test can set parameters, calculated fields or display formats before
// open.
std::unique_ptr<DataSet> TestDatabase::dataSet(const QStringList& sql)
{
    auto ds = std::make_unique<DataSet>(db.get());
    ds->setSql(sql);
    return ds;
}

// Opening a file in a directory that does not exist, or a server database that does not exist,
// must throw an Error whose text names what was asked for.
void TestDatabase::connectionFailureCarriesDriverText()
{
    ConnectionParams p = params();
    QString expected;
    // In both branches the expected text is the name the connection was given.
    if (p.kind == Kind::SQLite) {
        p.name = dir->filePath(QStringLiteral("nie-ma/kalm.sqlite"));
        expected = p.name;
    } else {
        p.name = QStringLiteral("kalm_nie_ma_takiej");
        expected = p.name;
    }
    // A separate Database, so the test's own connection in db stays open.
    Database other;
    try {
        other.open(p);
        QFAIL("the connection opened");
    } catch (const Error& e) {
        QVERIFY2(e.text().contains(expected), qPrintable(e.text()));
    }
    QVERIFY(!other.isOpen());
    // The failure leaves no half-open connection behind: the same object connects afterwards.
    other.open(params());
    QVERIFY(other.isOpen());
}

// The password carries the characters that separate and quote values in ODBC connection strings
// and PostgreSQL connection texts.
void TestDatabase::separatorsInThePasswordStayInIt()
{
    if (backend == QLatin1String("sqlite"))
        QSKIP("SQLite has no password");
    // The test server trusts every password, so a password that broke out of its value would
    // show as a connection to the database named inside it.
    ConnectionParams p = params();
    p.password = QStringLiteral("x;DATABASE=kalm_nie_ma;y}}z{' dbname=kalm_nie_ma");
    Database other;
    other.open(p);
    DataSet ds(&other);
    ds.setSql({QStringLiteral("select current_database()")});
    ds.open();
    // Still the test database: none of the names inside the password was taken as the database to
    // connect to.
    QCOMPARE(ds.value(0, 0).toString(), pgName);
}

// The expected list keeps the schema's mixed-case spelling on every backend, while lookups by name
// ignore case; the ninth column, index 8, is Opis.
void TestDatabase::fieldNamesKeepTheirSpellingAndIgnoreCase()
{
    addParcel(QStringLiteral("K1"), 3, dt(2024, 3, 5, 14, 7));
    auto ds = dataSet({QStringLiteral("select * from Paczki where OdbiorcaID is NULL order by ID")});
    ds->open();
    QCOMPARE(ds->fieldNames(),
             QStringList({u"ID"_s, u"PKod"_s, u"OperDostID"_s, u"OperWydID"_s, u"AdresatID"_s,
                          u"OdbiorcaID"_s, u"DTDostawy"_s, u"DTWydania"_s, u"Opis"_s}));
    QCOMPARE(ds->value(QStringLiteral("pkod")).toString(), QStringLiteral("K1"));
    QCOMPARE(ds->value(QStringLiteral("ADRESATID")).toInt(), 3);
    // DTDostawy is the seventh column, so index 6; an unknown name gives -1, not an exception.
    QCOMPARE(ds->fieldIndex(QStringLiteral("dtdostawy")), 6);
    QCOMPARE(ds->fieldIndex(QStringLiteral("Brak")), -1);
}

// Appends two rows to a list read newest first: the list is [B, A], the new rows land at indices 2
// and 3, and each post reads back the ID the database gave the row.
void TestDatabase::appendPostReadsBackId()
{
    addParcel(QStringLiteral("A"), 1, dt(2024, 3, 1, 8, 0));
    addParcel(QStringLiteral("B"), 1, dt(2024, 3, 1, 9, 0));
    // Newest first, so that "kept at the end" is not the statement's order by chance.
    auto ds = dataSet(
        {QStringLiteral("select *"), QStringLiteral("from Paczki"), QStringLiteral("order by ID desc")});
    ds->open();
    // The spies record the row index each signal carries.
    QSignalSpy inserted(ds.get(), &DataSet::rowInserted);
    QSignalSpy current(ds.get(), &DataSet::currentRowChanged);

    const QDateTime when = dt(2024, 3, 31, 23, 59, 58, 123);
    int lastId = 0;
    for (const QString& kod : {QStringLiteral("C-ąę"), QStringLiteral("D")}) {
        ds->append();
        QCOMPARE(ds->state(), DataSet::State::Insert);
        ds->setValue(QStringLiteral("PKod"), kod);
        ds->setValue(QStringLiteral("OperDostID"), 2);
        ds->setValue(QStringLiteral("AdresatID"), 5);
        ds->setValue(QStringLiteral("DTDostawy"), when);
        ds->setValue(QStringLiteral("Opis"), QStringLiteral("Paczka dla Łukasza"));
        QCOMPARE(ds->value(QStringLiteral("PKod")).toString(), kod);
        ds->post();
        QCOMPARE(ds->state(), DataSet::State::Browse);
        const int id = ds->value(QStringLiteral("ID")).toInt();
        // IDs grow with each post, and the one read back equals the table's highest, so it belongs
        // to the row just written.
        QVERIFY(id > lastId);
        QCOMPARE(id, scalar(QStringLiteral("select max(ID) from Paczki")).toInt());
        lastId = id;
    }
    // Two rows read plus two appended make 4, and the current row is the last one appended, at
    // index 3.
    QCOMPARE(ds->recordCount(), 4);
    QCOMPARE(ds->currentRow(), 3);
    QCOMPARE(ds->value(QStringLiteral("PKod")).toString(), QStringLiteral("D"));
    QCOMPARE(inserted.size(), 2);
    // The first appended row went to index 2 and the second to index 3, after the rows the
    // statement returned.
    QCOMPARE(inserted.at(0).at(0).toInt(), 2);
    QCOMPARE(inserted.at(1).at(0).toInt(), 3);
    QCOMPARE(current.last().at(0).toInt(), 3);

    // What was written reads back the same, and what was not set is NULL.
    auto check = dataSet({QStringLiteral("select * from Paczki where ID = :ID")});
    // lastId - 1 is the ID of the first appended row, the one with the code holding Polish
    // letters.
    check->setParam(QStringLiteral("ID"), lastId - 1);
    check->open();
    QCOMPARE(check->recordCount(), 1);
    QCOMPARE(check->value(QStringLiteral("PKod")).toString(), QStringLiteral("C-ąę"));
    QCOMPARE(check->value(QStringLiteral("DTDostawy")).toDateTime(), when);
    QCOMPARE(check->value(QStringLiteral("Opis")).toString(), QStringLiteral("Paczka dla Łukasza"));
    QVERIFY(check->value(QStringLiteral("OdbiorcaID")).isNull());
    QVERIFY(check->value(QStringLiteral("DTWydania")).isNull());
}

// The row with code B is edited here while a second connection changes its code; post must send
// only the fields whose value differs from what was read, so the other desk's B2 survives.
void TestDatabase::editPostWritesChangedFieldsOnly()
{
    addParcel(QStringLiteral("A"), 1, dt(2024, 3, 1, 8, 0));
    const int id = addParcel(QStringLiteral("B"), 1, dt(2024, 3, 1, 9, 0), QStringLiteral("stary"));
    auto ds = dataSet({QStringLiteral("select * from Paczki order by ID")});
    ds->open();
    // Moves to row 1, the parcel with code B.
    QVERIFY(ds->locate(QStringLiteral("ID"), id));
    QSignalSpy changed(ds.get(), &DataSet::rowChanged);

    // Another desk, on a connection of its own, changes the code meanwhile and saves; our post
    // must not write back the code we read.
    Database otherDesk;
    otherDesk.open(params());
    DataSet theirs(&otherDesk);
    theirs.setSql({QStringLiteral("select * from Paczki where ID = :ID")});
    theirs.setParam(QStringLiteral("ID"), id);
    theirs.open();
    theirs.edit();
    theirs.setValue(QStringLiteral("PKod"), QStringLiteral("B2"));
    theirs.post();

    // Only Opis differs from the value read; setting PKod and AdresatID to what they already hold
    // counts as no change.
    ds->edit();
    ds->setValue(QStringLiteral("PKod"), QStringLiteral("B")); // as read: not written
    ds->setValue(QStringLiteral("Opis"), QStringLiteral("nowy opis"));
    ds->setValue(QStringLiteral("AdresatID"), 1); // unchanged value: not written either
    QCOMPARE(ds->value(QStringLiteral("Opis")).toString(), QStringLiteral("nowy opis"));
    ds->post();

    QCOMPARE(ds->state(), DataSet::State::Browse);
    QVERIFY(!changed.isEmpty());
    // rowChanged carries index 1, the row that was edited.
    QCOMPARE(changed.last().at(0).toInt(), 1);
    QCOMPARE(ds->value(1, QStringLiteral("Opis")).toString(), QStringLiteral("nowy opis"));
    QCOMPARE(scalar(QStringLiteral("select Opis from Paczki where ID = :ID"), {{u"ID"_s, id}}).toString(),
             QStringLiteral("nowy opis"));
    // The other desk's code is still stored: this post did not write PKod.
    QCOMPARE(scalar(QStringLiteral("select PKod from Paczki where ID = :ID"), {{u"ID"_s, id}}).toString(),
             QStringLiteral("B2"));
}

// One row per way into editing: appending a new row or editing the current one.
void TestDatabase::cancel_data()
{
    QTest::addColumn<bool>("appending");
    QTest::newRow("append") << true;
    QTest::newRow("edit") << false;
}

// After cancel the data set must look as it did after open: one row, current row 0, its Opis
// unchanged, and nothing written to the table.
void TestDatabase::cancel()
{
    QFETCH(bool, appending);
    addParcel(QStringLiteral("A"), 1, dt(2024, 3, 1, 8, 0), QStringLiteral("opis"));
    auto ds = dataSet({QStringLiteral("select * from Paczki order by ID")});
    ds->open();
    if (appending)
        ds->append();
    else
        ds->edit();
    ds->setValue(QStringLiteral("Opis"), QStringLiteral("zmiana"));
    // For an append the pending row disappears; for an edit the changed value is dropped.
    ds->cancel();
    QCOMPARE(ds->state(), DataSet::State::Browse);
    QCOMPARE(ds->recordCount(), 1);
    QCOMPARE(ds->currentRow(), 0);
    QCOMPARE(ds->value(QStringLiteral("Opis")).toString(), QStringLiteral("opis"));
    QCOMPARE(scalar(QStringLiteral("select count(*) from Paczki")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("select Opis from Paczki")).toString(), QStringLiteral("opis"));
}

// Walks three rows forwards to eof and backwards to bof, then checks how an empty result reports
// its position.
void TestDatabase::navigation()
{
    for (const QString& kod : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")})
        addParcel(kod, 1, dt(2024, 3, 1, 8, 0));
    auto ds = dataSet({QStringLiteral("select PKod from Paczki order by ID")});
    ds->open();
    QString seen;
    for (ds->first(); !ds->eof(); ds->next())
        seen += ds->value(QStringLiteral("PKod")).toString();
    QCOMPARE(seen, QStringLiteral("ABC"));
    // With 3 rows read, recNo reports 3 once the forward walk has passed the last row.
    QCOMPARE(ds->recNo(), 3);
    seen.clear();
    for (ds->last(); !ds->bof(); ds->prior())
        seen += ds->value(QStringLiteral("PKod")).toString();
    QCOMPARE(seen, QStringLiteral("CBA"));

    // The condition on a negative ID matches no row.
    auto empty = dataSet({QStringLiteral("select * from Paczki where ID < 0")});
    empty->open();
    QVERIFY(empty->isEmpty());
    // An empty data set is at both ends at once, has no current row (-1), recNo 0, and reading a
    // field gives a null value rather than an error.
    QVERIFY(empty->bof() && empty->eof());
    QCOMPARE(empty->currentRow(), -1);
    QCOMPARE(empty->recNo(), 0);
    QVERIFY(empty->value(QStringLiteral("ID")).isNull());
}

// The test stores four parcels: row 0 ZERO, row 1 ABC123 without Opis, row 2 abc123 for addressee
// 7, row 3 X9 with Opis "żółw". The row column names the index locate must move to.
void TestDatabase::locate_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("caseInsensitive");
    QTest::addColumn<int>("row"); // -1: not found, current row stays

    // Exact matching finds the lower-case code only at row 2; ignoring case, row 1's ABC123 comes
    // first.
    QTest::newRow("exact text") << "PKod" << QVariant(u"abc123"_s) << false << 2;
    QTest::newRow("exact text is case-sensitive") << "PKod" << QVariant(u"aBc123"_s) << false << -1;
    QTest::newRow("case-insensitive takes the first") << "PKod" << QVariant(u"aBc123"_s) << true << 1;
    QTest::newRow("whole value only") << "PKod" << QVariant(u"abc"_s) << true << -1;
    QTest::newRow("Polish letters, case-insensitive") << "Opis" << QVariant(u"ŻÓŁW"_s) << true << 3;
    QTest::newRow("integer") << "AdresatID" << QVariant(7) << false << 2;
    QTest::newRow("integer as text") << "AdresatID" << QVariant(u"7"_s) << false << 2;
    QTest::newRow("field name in other case") << "pkod" << QVariant(u"X9"_s) << false << 3;
    QTest::newRow("calculated field") << "_Adresat" << QVariant(u"kowalski jan"_s) << true << 2;
    // A null value finds the first row whose Opis is NULL, row 1.
    QTest::newRow("NULL") << "Opis" << QVariant() << false << 1;
}

// Looks up one value in one field and checks both the result and where the current row ends up.
void TestDatabase::locate()
{
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(bool, caseInsensitive);
    QFETCH(int, row);

    addParcel(QStringLiteral("ZERO"), 1, dt(2024, 3, 1, 8, 0), QStringLiteral("pierwsza"));
    addParcel(QStringLiteral("ABC123"), 4, dt(2024, 3, 1, 8, 0));
    addParcel(QStringLiteral("abc123"), 7, dt(2024, 3, 1, 8, 0), QStringLiteral("druga"));
    addParcel(QStringLiteral("X9"), 8, dt(2024, 3, 1, 8, 0), QStringLiteral("żółw"));
    auto ds = dataSet({QStringLiteral("select * from Paczki order by ID")});
    // Only addressee 7, row 2's, has a name; every other ID maps to an empty text.
    const QHash<int, QString> names{{7, QStringLiteral("Kowalski Jan")}};
    ds->addCalculatedField(QStringLiteral("_Adresat"), [&names](const DataSet& s, int r) {
        return QVariant(names.value(s.value(r, QStringLiteral("AdresatID")).toInt()));
    });
    ds->open();
    QCOMPARE(ds->currentRow(), 0);
    QCOMPARE(ds->locate(field, value, caseInsensitive), row >= 0);
    // A failed search leaves the current row at 0, where open put it.
    QCOMPARE(ds->currentRow(), row >= 0 ? row : 0);
}

// Fifty parcels, only row 1 addressed to a known person; the calls counter shows that a calculated
// field is computed when a cell is read, not when the data set opens.
void TestDatabase::calculatedFieldsComputedOnRead()
{
    const int jan = addPerson(QStringLiteral("Jan"), QStringLiteral("Kowalski"));
    const int ewa = addPerson(QStringLiteral("Ewa"), QStringLiteral("Nowak"));
    // ID 999 has no name in the table below, so every row but row 1 calculates an empty name.
    for (int i = 0; i < 50; ++i)
        addParcel(QStringLiteral("P%1").arg(i), i == 1 ? jan : 999, dt(2024, 3, 1, 8, i));
    const QHash<int, QString> names{{jan, QStringLiteral("Kowalski Jan")},
                                    {ewa, QStringLiteral("Nowak Ewa")}};
    int calls = 0;
    auto ds = dataSet({QStringLiteral("select *"), QStringLiteral("from Paczki"),
                       QStringLiteral("where OdbiorcaID is NULL"), QStringLiteral("order by ID")});
    ds->addCalculatedField(QStringLiteral("_Lp"), [](const DataSet&, int row) { return QVariant(row + 1); });
    ds->addCalculatedField(QStringLiteral("_Adresat"), [&](const DataSet& s, int row) {
        ++calls;
        return QVariant(names.value(s.value(row, QStringLiteral("AdresatID")).toInt()));
    });
    ds->open();
    // Opening computed nothing yet.
    QCOMPARE(calls, 0);
    // The nine table columns come first, then the calculated fields in the order they were added.
    QCOMPARE(ds->fieldNames().mid(9), QStringList({u"_Lp"_s, u"_Adresat"_s}));
    QCOMPARE(ds->value(1, QStringLiteral("_Lp")).toInt(), 2);
    QCOMPARE(ds->value(1, QStringLiteral("_Adresat")).toString(), QStringLiteral("Kowalski Jan"));
    QCOMPARE(ds->displayText(0, QStringLiteral("_Adresat")), QString());
    // Two reads of _Adresat, through value and through displayText, each ran the calculation once;
    // _Lp has no counter.
    QCOMPARE(calls, 2);

    // A pending change is what the calculation sees.
    ds->setCurrentRow(1);
    ds->edit();
    ds->setValue(QStringLiteral("AdresatID"), ewa);
    QCOMPARE(ds->value(QStringLiteral("_Adresat")).toString(), QStringLiteral("Nowak Ewa"));
    // A calculated field and the key column both refuse a value.
    QVERIFY_THROWS_EXCEPTION(Error, ds->setValue(QStringLiteral("_Adresat"), QStringLiteral("x")));
    QVERIFY_THROWS_EXCEPTION(Error, ds->setValue(QStringLiteral("ID"), 5));
    ds->cancel();
    QCOMPARE(ds->value(QStringLiteral("_Adresat")).toString(), QStringLiteral("Kowalski Jan"));

    // A row number field: the row's position from 1, as a value and as a text, also for a row
    // being appended.
    ds->addRowNumberField(u"_Nr"_s);
    QCOMPARE(ds->recordCount(), 50);
    // The row number field was added to an open data set; row 0 shows as 1.
    QCOMPARE(ds->value(0, u"_Nr"_s), QVariant(1));
    QCOMPARE(ds->displayText(49, u"_Nr"_s), u"50"_s);
    ds->append();
    // The row being appended sits at index 50 and already counts as row 51.
    QCOMPARE(ds->displayText(50, u"_Nr"_s), u"51"_s);
    ds->cancel();
}

// The test stores one parcel delivered at 14:07:31.500 on 5 March 2024 to addressee 7, with a
// Polish Opis and no receiver, so OdbiorcaID and DTWydania are NULL.
void TestDatabase::displayText_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("text");

    // With no format set, a date-time shows day, month, year, hours and minutes; the seconds are
    // dropped.
    QTest::newRow("date-time, default") << "DTDostawy" << QString() << "05-03-2024 14:07";
    QTest::newRow("date only") << "DTDostawy"
                               << "dd-MM-yyyy"
                               << "05-03-2024";
    QTest::newRow("date and time, two blanks") << "DTDostawy"
                                               << "dd-MM-yyyy  HH:mm"
                                               << "05-03-2024  14:07";
    QTest::newRow("NULL date-time") << "DTWydania"
                                    << "dd-MM-yyyy HH:mm"
                                    << "";
    QTest::newRow("integer") << "AdresatID" << QString() << "7";
    QTest::newRow("NULL integer") << "OdbiorcaID" << QString() << "";
    QTest::newRow("text") << "Opis" << QString() << "Zażółć gęślą jaźń";
    // Single-letter fields show without leading zeros; the 500 milliseconds are left out and do
    // not round 31 seconds up.
    QTest::newRow("one-digit fields") << "DTDostawy"
                                      << "d.M.yy H:m:s"
                                      << "5.3.24 14:7:31";
    QTest::newRow("a literal beyond ASCII") << "DTDostawy"
                                            << "dd·MM·yyyy"
                                            << "05·03·2024";
}

// Reads one cell as a display text and as UTF-8 bytes for export; both must agree with the
// expected text.
void TestDatabase::displayText()
{
    QFETCH(QString, field);
    QFETCH(QString, format);
    QFETCH(QString, text);
    addParcel(QStringLiteral("K"), 7, dt(2024, 3, 5, 14, 7, 31, 500), QStringLiteral("Zażółć gęślą jaźń"));
    auto ds = dataSet({QStringLiteral("select * from Paczki")});
    // The format is set before open; an empty format column keeps the default.
    if (!format.isEmpty())
        ds->setDisplayFormat(field, format);
    ds->open();
    QCOMPARE(ds->displayText(0, field), text);
    // The same text in UTF-8, for exports.
    std::string scratch;
    // scratch is declared before the view and outlives its use here, whether the view points into
    // it or into the data set.
    const std::string_view utf8 = ds->displayUtf8(0, ds->fieldIndex(field), scratch);
    QCOMPARE(QByteArray(utf8.data(), qsizetype(utf8.size())), text.toUtf8());
}

// Posts two persons through a data set with true and false flags, then filters the flags with the
// number 1 and binds false as a parameter; both must match on every backend.
void TestDatabase::flagsAndPolishText()
{
    auto ds = dataSet({QStringLiteral("select * from Osoby order by ID")});
    ds->open();
    ds->append();
    ds->setValue(QStringLiteral("Imie"), QStringLiteral("Łucja"));
    ds->setValue(QStringLiteral("Nazwisko"), QStringLiteral("Żółkiewska-Ćwik"));
    // A boolean written through setValue must later compare equal to 1 in the filter below.
    ds->setValue(QStringLiteral("Operator"), true);
    ds->setValue(QStringLiteral("Aktywny"), true);
    ds->post();
    ds->append();
    // This person has no first name set, so Imie stays NULL.
    ds->setValue(QStringLiteral("Nazwisko"), QStringLiteral("Nieaktywny"));
    ds->setValue(QStringLiteral("Operator"), false);
    ds->setValue(QStringLiteral("Aktywny"), false);
    ds->post();

    auto ops = dataSet({QStringLiteral("select ID, Imie, Nazwisko, Operator, Aktywny"),
                        QStringLiteral("from Osoby"), QStringLiteral("where Operator = 1 and Aktywny = 1")});
    ops->open();
    QCOMPARE(ops->recordCount(), 1);
    QCOMPARE(ops->value(QStringLiteral("Nazwisko")).toString(), QStringLiteral("Żółkiewska-Ćwik"));
    QCOMPARE(ops->value(QStringLiteral("Imie")).toString(), QStringLiteral("Łucja"));
    QCOMPARE(ops->value(QStringLiteral("Operator")).toInt(), 1);
    QVERIFY(ops->value(QStringLiteral("Aktywny")).toBool());
    // A bound false finds exactly the one inactive person.
    QCOMPARE(
        scalar(QStringLiteral("select count(*) from Osoby where Aktywny = :A"), {{u"A"_s, false}}).toInt(),
        1);
}

// Stores eight delivery times around the month's edges and the autumn change of clock, selects
// March with a half-open range, then checks every time reads back unchanged.
void TestDatabase::halfOpenDateRange()
{
    const QList<QDateTime> times{dt(2024, 2, 29, 23, 59, 59, 999),
                                 dt(2024, 3, 1, 0, 0),
                                 dt(2024, 3, 15, 12, 30, 0, 250),
                                 dt(2024, 3, 31, 23, 59),
                                 dt(2024, 3, 31, 23, 59, 59, 999),
                                 dt(2024, 4, 1, 0, 0),
                                 dt(2024, 7, 1, 12, 0),
                                 dt(2024, 10, 27, 2, 30)}; // the hour that comes twice in Warsaw
    for (int i = 0; i < times.size(); ++i)
        addParcel(QStringLiteral("P%1").arg(i), 1, times.at(i));

    auto ds = dataSet({QStringLiteral("SELECT *"), QStringLiteral("FROM Paczki"), QStringLiteral("WHERE"),
                       QStringLiteral("  DTDostawy >= :DTDostawy1"), QStringLiteral("  AND"),
                       QStringLiteral("  DTDostawy < :DTDostawy2"), QStringLiteral("ORDER BY ID")});
    // The range starts at midnight on 1 March, inclusive.
    ds->setParam(QStringLiteral("DTDostawy1"), QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    // The end is the day after 31 March, 1 April at midnight, and excluded by the "<" in the
    // statement.
    ds->setParam(QStringLiteral("DTDostawy2"), QDateTime(QDate(2024, 3, 31).addDays(1), QTime(0, 0)));
    ds->open();
    QStringList codes;
    for (int r = 0; r < ds->recordCount(); ++r)
        codes << ds->value(r, QStringLiteral("PKod")).toString();
    // P0 is one millisecond too early and P5 exactly on the excluded end; P1 on the start and P4
    // one millisecond before the end are inside.
    QCOMPARE(codes, QStringList({u"P1"_s, u"P2"_s, u"P3"_s, u"P4"_s}));

    // Every stored time reads back exactly, as the desk's wall clock, summer and winter alike.
    auto all = dataSet({QStringLiteral("select DTDostawy from Paczki order by ID")});
    all->open();
    // QDateTime equality compares instants, so a value read back in UTC with the right instant
    // would pass the first check; comparing time() also pins the wall clock.
    for (int i = 0; i < times.size(); ++i) {
        const QDateTime v = all->value(i, 0).toDateTime();
        QCOMPARE(v, times.at(i));
        QCOMPARE(v.time(), times.at(i).time());
    }
}

// Reads the same rows through the direct path and through Qt's generic driver interface and
// requires equal values, equal display texts and equal UTF-8 texts, then compares bound parameters
// and milliseconds.
void TestDatabase::genericPathReadsTheSame()
{
    if (backend == QLatin1String("odbc"))
        QSKIP("rows through ODBC are read through Qt's generic interface only");
    const bool sqlite = backend == QLatin1String("sqlite");
    if (sqlite)
        QVERIFY2(db->readsSqliteDirectly(), "Qt's SQLite driver calls another SQLite library than ours here");
    // Fresh tables, so these two IDs are the only persons the lookups below can name.
    const int lucja = addPerson(QStringLiteral("Łucja"), QStringLiteral("Żółkiewska"));
    const int jan = addPerson(QStringLiteral("Jan"), QStringLiteral("Kowalski"));
    // Literal values, so that both paths meet exactly what is stored: NULLs, a missing person
    // (99) and person 0, Polish letters, an empty text, midnight, a date without a time, the
    // hour that does not exist and the one that comes twice in Warsaw.
    db->execute(
        {QStringLiteral(
             "insert into Paczki (PKod, OperDostID, OperWydID, AdresatID, OdbiorcaID, DTDostawy, DTWydania, "
             "Opis) "
             "values ('ŻÓŁĆ-1', %1, NULL, %2, NULL, '2024-03-05 14:07:31.500', NULL, 'Zażółć gęślą jaźń'), "
             "('MID', %2, %1, 99, %1, '2024-03-06 00:00:00.000', '2024-03-07 00:00:00.000', ''), "
             "('DST', %1, %2, 0, %2, '2024-03-31 02:30:00.000', '2024-10-27 02:30:00.000', NULL), "
             "('EDGE', NULL, NULL, NULL, NULL, '2024-10-27 01:59:59.999', '2024-03-31 03:00:00.000', 'x'), "
             "('DATE', %2, NULL, %1, NULL, '2024-12-31', '2024-12-31 23:59', 'ąęśćżźńół')")
             .arg(lucja)
             .arg(jan)});
    // Keyed by qint64 because the lookup callbacks receive IDs as qint64.
    const QHash<qint64, QString> names{{lucja, QStringLiteral("Żółkiewska Łucja")},
                                       {jan, QStringLiteral("Kowalski Jan")}};
    // Reads every cell of every row twice, once per date format, as a value, as a display text and
    // as UTF-8, with field names in the texts so a mismatch shows which column differs.
    const auto read = [&](Database& conn) {
        DataSet ds(&conn);
        // Polowa is a fractional number computed from an integer; Duza exceeds what a 32-bit
        // integer holds.
        ds.setSql({QStringLiteral("select *, OperDostID * 0.5 as Polowa, 3000000000 + ID as Duza"),
                   QStringLiteral("from Paczki order by ID")});
        ds.addCalculatedField(QStringLiteral("_Lp"),
                              [](const DataSet&, int row) { return QVariant(row + 1); });
        // Adds one lookup field per ID column, named with a leading underscore and the column name
        // without its ID ending, such as _Adresat for AdresatID.
        for (const char* f : {"OperDost", "OperWyd", "Adresat", "Odbiorca"})
            ds.addLookupField(QLatin1Char('_') + QLatin1String(f), QLatin1String(f) + QLatin1String("ID"),
                              [&names](qint64 id) { return names.value(id); });
        ds.open();
        QVariantList values;
        QStringList texts, utf8Texts;
        std::string scratch;
        for (const QString& format : {QStringLiteral("dd-MM-yyyy"), QStringLiteral("dd-MM-yyyy  HH:mm")}) {
            ds.setDisplayFormat(QStringLiteral("DTDostawy"), format);
            ds.setDisplayFormat(QStringLiteral("DTWydania"), format);
            for (int r = 0; r < ds.recordCount(); ++r) {
                for (int f = 0; f < ds.fieldNames().size(); ++f) {
                    values << ds.value(r, f);
                    texts << ds.fieldNames().at(f) + QLatin1Char('=') + ds.displayText(r, f);
                    const std::string_view utf8 = ds.displayUtf8(r, f, scratch);
                    utf8Texts << ds.fieldNames().at(f) + QLatin1Char('=') +
                                     QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
                }
            }
        }
        // Values, display texts and UTF-8 texts, compared separately below.
        return std::tuple{values, texts, utf8Texts};
    };
    // db was opened with direct SQLite reads on, as the check at the start requires for SQLite.
    const auto direct = read(*db);
    // For SQLite the choice is taken when a connection opens, so it is switched off only around
    // generic.open and restored at once; the check below shows generic keeps the generic path.
    setDirectSqliteReads(false);
    Database generic;
    generic.open(params());
    // Restored at once so later connections read directly again.
    setDirectSqliteReads(true);
    QVERIFY(!generic.readsSqliteDirectly());
    // PostgreSQL's choice is made at each statement.
    setDirectPgReads(false);
    const auto slow = read(generic);
    setDirectPgReads(true);
    // Texts are compared before values, so a failure shows the readable difference first.
    QCOMPARE(std::get<1>(direct), std::get<1>(slow));
    QCOMPARE(std::get<0>(direct), std::get<0>(slow));
    // Every text in UTF-8 (as an export writes it) is the grid's.
    QCOMPARE(std::get<2>(direct), std::get<1>(direct));
    QCOMPARE(std::get<2>(slow), std::get<1>(slow));
    // Spot checks of the direct texts: a date shown without time, the spring hour that does not
    // exist still shown as 02:30, a date-only literal read as midnight, a lookup name, Polish
    // letters, Duza above 32 bits, and 0.5 for OperDostID 1.
    for (const QString& text :
         {u"DTDostawy=05-03-2024"_s, u"DTDostawy=31-03-2024  02:30"_s, u"DTWydania=27-10-2024  02:30"_s,
          u"DTDostawy=31-12-2024  00:00"_s, u"_Adresat=Kowalski Jan"_s, u"Opis=Zażółć gęślą jaźń"_s,
          u"Duza=3000000001"_s, u"Polowa=0.5"_s})
        // PostgreSQL folds the names of unquoted aliases to lower case.
        QVERIFY2(std::get<1>(direct).contains(text, sqlite ? Qt::CaseSensitive : Qt::CaseInsensitive),
                 qPrintable(text));

    // Values bound the same way on both paths: a null text as NULL (finding nothing), an empty
    // one as empty, a date-time and a number as themselves. (SQLite's direct reads bind a null
    // text as an empty one, as they always did; Qt's driver binds NULL.)
    const auto ile = [&](Database& conn, const QString& sql, const QVariant& value) {
        DataSet ds(&conn);
        ds.setSql({sql});
        ds.setParam(u"P"_s, value);
        ds.open();
        return ds.number(0, 0);
    };
    // Each statement matches exactly one inserted row: the NULL Opis of DST through coalesce, the
    // empty Opis of MID, the delivery time of the first row to the millisecond, and the missing
    // addressee 99 of MID.
    for (
        const auto& [sql, value] : std::initializer_list<std::pair<QString, QVariant>>{
            {u"select count(*) from Paczki where coalesce(Opis, 'brak') = coalesce(:P, 'brak') and PKod = 'DST'"_s,
             QVariant(QString())},
            {u"select count(*) from Paczki where Opis = :P"_s, QVariant(u""_s)},
            {u"select count(*) from Paczki where DTDostawy = :P"_s, QVariant(dt(2024, 3, 5, 14, 7, 31, 500))},
            {u"select count(*) from Paczki where AdresatID = :P"_s, QVariant(99)}}) {
        // The same statement runs once per path; the direct one on db, the generic one on generic
        // with direct PostgreSQL reads off.
        const qint64 bezposrednio = ile(*db, sql, value);
        setDirectPgReads(false);
        const qint64 przezQt = ile(generic, sql, value);
        setDirectPgReads(true);
        // On SQLite the null-text case is skipped before any comparison, since its direct reads
        // bind the null text as empty and so count zero rows.
        if (sqlite && value.typeId() == QMetaType::QString && value.toString().isNull())
            continue;
        QCOMPARE(bezposrednio, przezQt);
        QCOMPARE(bezposrednio, 1);
    }

    // Microseconds (an expression's time, not a column's) come to the same milliseconds.
    if (!sqlite) {
        // Three timestamps with fractions finer than a millisecond; C's fraction lies within half
        // a millisecond of the next whole second.
        const QString mikro = u"select CAST('2024-03-05 14:07:31.1235' AS timestamp) as A, "
                              "CAST('2024-03-05 14:07:31.123449' AS timestamp) as B, "
                              "CAST('2024-03-05 14:07:31.9996' AS timestamp) as C"_s;
        // Index 0 holds the values read directly, index 1 those read through Qt.
        QVariantList wartosci[2];
        for (int przezQt = 0; przezQt < 2; ++przezQt) {
            // przezQt 0 reads db directly; 1 reads generic with direct reads off.
            setDirectPgReads(przezQt == 0);
            DataSet ds(przezQt ? &generic : db.get());
            ds.setSql({mikro});
            ds.open();
            for (int f = 0; f < 3; ++f)
                wartosci[przezQt] << ds.value(0, f);
        }
        setDirectPgReads(true);
        // Whatever milliseconds one path makes of a microsecond fraction, the other must make the
        // same.
        QCOMPARE(wartosci[0], wartosci[1]);
    }

    // Date-times as milliseconds of the wall clock, on both paths, the missing hour included.
    for (Database* conn : {db.get(), &generic}) {
        setDirectPgReads(conn == db.get());
        // QCOMPARE returns from the test on failure; the guard still turns direct reads back on.
        const auto zaTestem = qScopeGuard([] { setDirectPgReads(true); });
        DataSet ds(conn);
        ds.setSql({QStringLiteral("select DTDostawy, DTWydania from Paczki order by ID")});
        ds.open();
        // Wall-clock fields taken as UTC, so the expected milliseconds carry no zone offset:
        // 14:07:31.500 on 5 March stays 14:07:31.500.
        const auto wall = [](int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC).toMSecsSinceEpoch();
        };
        QCOMPARE(ds.msecs(0, 0), wall(2024, 3, 5, 14, 7, 31, 500));
        // Row 2 is DST, whose 02:30 on 31 March does not exist in Warsaw; it still counts as 02:30
        // on this scale.
        QCOMPARE(ds.msecs(2, 0), wall(2024, 3, 31, 2, 30));
        QCOMPARE(ds.msecs(4, 0), wall(2024, 12, 31, 0, 0));
        // A NULL date-time gives 0 milliseconds; isNull tells it apart from a real zero.
        QCOMPARE(ds.msecs(0, 1), 0);
        QVERIFY(ds.isNull(0, 1));
        QCOMPARE(DataSet::formatDateTime(ds.msecs(2, 0), QStringLiteral("dd-MM-yyyy  HH:mm:ss")),
                 QStringLiteral("31-03-2024  02:30:00"));
    }
}

// Texts that fill a column's block of text to its last byte, then an empty text: the empty
// one starts the next block rather than pointing past the full one.
void TestDatabase::textBlockFilledToTheBoundary()
{
    // Only the SQLite path keeps texts in these blocks.
    if (backend != QLatin1String("sqlite"))
        QSKIP("the blocks of text hold the rows SQLite gives directly");
    QVERIFY2(db->readsSqliteDirectly(), "Qt's SQLite driver calls another SQLite library than ours here");
    // 16 texts of 64 KiB: 1 MiB, a block of text exactly.
    DataSet ds(db.get());
    // Seventeen rows: hex of a 32768-byte zero blob gives 65536 '0' characters, for rows 1 to 16;
    // row 17 is an empty text.
    ds.setSql({QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 17)"),
               QStringLiteral("select case when i <= 16 then hex(zeroblob(32768)) else '' end as T from n"),
               QStringLiteral("order by i")});
    ds.open();
    QCOMPARE(ds.recordCount(), 17);
    // Row 15, the last full one, holds all 65536 characters.
    QCOMPARE(ds.value(15, QStringLiteral("T")).toString(), QString(65536, u'0'));
    // The empty text is not NULL, though its value compares equal to an empty QString.
    QVERIFY(!ds.isNull(16, 0));
    QCOMPARE(ds.value(16, QStringLiteral("T")).toString(), QString());
    std::string scratch;
    QCOMPARE(ds.displayUtf8(16, 0, scratch), std::string_view());
}

void TestDatabase::manyRowsAndReopening()
{
    // More rows than one block of cells holds, and texts over more than one block of text.
    const QStringList numbers{
        QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 70000)"),
        QStringLiteral("select i as Nr, case when i % 3 = 0 then null else i * 2 end as Podwojna,"),
        QStringLiteral("  'wiersz ' || i as Tekst from n order by i")};
    // Rows 1 to 70000: Nr is i, Podwojna is NULL when i divides by 3 and 2·i otherwise, Tekst is
    // "wiersz i".
    DataSet ds(db.get());
    ds.setSql(numbers);
    ds.open();
    QCOMPARE(ds.recordCount(), 70000);
    const int nr = ds.fieldIndex(QStringLiteral("Nr"));
    const int podwojna = ds.fieldIndex(QStringLiteral("Podwojna"));
    const int tekst = ds.fieldIndex(QStringLiteral("Tekst"));
    // The sampled rows lie on both sides of index 65536 and at the two ends.
    for (int r : {0, 2, 65534, 65535, 65536, 69999}) {
        QCOMPARE(ds.number(r, nr), r + 1);
        // Row r holds i = r + 1: row 65534 has i = 65535, a multiple of 3, so NULL; row 65535 has
        // i = 65536, not a multiple.
        QCOMPARE(ds.isNull(r, podwojna), (r + 1) % 3 == 0);
        QCOMPARE(ds.value(r, podwojna).isNull(), (r + 1) % 3 == 0);
        // A NULL cell reads as number 0; row 65535 gives 2 · 65536 = 131072.
        QCOMPARE(ds.number(r, podwojna), (r + 1) % 3 == 0 ? 0 : 2 * (r + 1));
        QCOMPARE(ds.text(r, tekst), QStringLiteral("wiersz %1").arg(r + 1));
        QCOMPARE(ds.displayText(r, nr), QString::number(r + 1));
    }

    // Reopened over other rows, the kept cells show nothing of the rows before.
    ds.setSql(
        {QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 66000)"),
         QStringLiteral("select i * 10 as Nr, i as Podwojna from n order by i")});
    // The same object reopened over other SQL keeps its cells but must show only the new rows.
    ds.open();
    QCOMPARE(ds.recordCount(), 66000);
    // Rows 2 and 65534 held NULLs before; now every Podwojna has a value.
    for (int r : {2, 65534, 65535})
        QVERIFY(!ds.isNull(r, 1));
    // Row 65535 is i = 65536, so Nr is 655360.
    QCOMPARE(ds.number(65535, 0), 655360);
    QCOMPARE(ds.displayText(65999, 1), QStringLiteral("66000"));

    if (backend != QLatin1String("sqlite"))
        return;
    // SQLite lets one column hold kinds that disagree: such cells keep their own kind.
    ds.setSql(
        {QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 6)"),
         QStringLiteral("select case when i < 3 then null when i < 5 then i else 'tekst ' || i end as M,"),
         QStringLiteral("  case when i > 4 then 2.5 end as R from n order by i")});
    // Column M: NULL for i 1 and 2, integers 3 and 4, texts for 5 and 6; column R: NULL up to i 4,
    // then 2.5.
    ds.open();
    const QStringList texts{ds.displayText(0, 0), ds.displayText(2, 0), ds.displayText(3, 0),
                            ds.displayText(4, 0), ds.displayText(5, 0), ds.displayText(3, 1),
                            ds.displayText(5, 1)};
    // The texts read rows 0, 2, 3, 4 and 5 of M, then rows 3 and 5 of R.
    QCOMPARE(texts,
             QStringList({QString(), u"3"_s, u"4"_s, u"tekst 5"_s, u"tekst 6"_s, QString(), u"2.5"_s}));
    QCOMPARE(ds.value(2, 0), QVariant(3));
    QCOMPARE(ds.number(3, 0), 4);
    QVERIFY(ds.isNull(1, 0));
}

// One row ends the transaction with a rollback; the other corrects the refused row and commits.
void TestDatabase::failedPostInTransaction_data()
{
    QTest::addColumn<bool>("correctAndCommit");
    QTest::newRow("rolled back") << false;
    QTest::newRow("corrected, posted again and committed") << true;
}

// Within a transaction, a post refused by the unique name constraint must leave the pending row,
// the rows already posted and the open transaction in place, so the work can go on either way.
void TestDatabase::failedPostInTransaction()
{
    QFETCH(bool, correctAndCommit);
    addPerson(QStringLiteral("Jan"), QStringLiteral("Kowalski"));
    auto ds = dataSet({QStringLiteral("select * from Osoby order by ID")});
    ds->open();

    // Anna's row is posted inside this transaction; the later rollback must remove it too.
    db->beginTransaction();
    ds->append();
    ds->setValue(QStringLiteral("Imie"), QStringLiteral("Anna"));
    ds->setValue(QStringLiteral("Nazwisko"), QStringLiteral("Nowak"));
    ds->setValue(QStringLiteral("Operator"), 0);
    ds->setValue(QStringLiteral("Aktywny"), 1);
    ds->post();
    ds->append();
    ds->setValue(QStringLiteral("Imie"), QStringLiteral("Jan"));
    ds->setValue(QStringLiteral("Nazwisko"), QStringLiteral("Kowalski"));
    ds->setValue(QStringLiteral("Operator"), 0);
    ds->setValue(QStringLiteral("Aktywny"), 1);
    try {
        ds->post();
        QFAIL("a duplicate name was posted");
    } catch (const Error& e) {
        // The error names the unique constraint on first and last name.
        QVERIFY2(e.text().contains(QLatin1String("UK_OsobyImieNazwisko")), qPrintable(e.text()));
    }
    // The refused row is still being appended; nothing of it is in the data set.
    QCOMPARE(ds->state(), DataSet::State::Insert);
    // The person read plus Anna; the refused row is not among the rows.
    QCOMPARE(ds->recordCount(), 2);
    QVERIFY(db->inTransaction());

    // PostgreSQL ordinarily aborts a transaction after a failed statement; this branch requires
    // the corrected post and the commit to succeed there as well.
    if (correctAndCommit) {
        ds->setValue(QStringLiteral("Imie"), QStringLiteral("Janusz"));
        ds->post();
        db->commit();
        QCOMPARE(scalar(QStringLiteral("select count(*) from Osoby")).toInt(), 3);
        QCOMPARE(scalar(QStringLiteral("select count(*) from Osoby where Imie = 'Janusz'")).toInt(), 1);
    } else {
        // Rollback first, then cancel the row still pending; afterwards only the person from
        // before the transaction remains.
        db->rollback();
        ds->cancel();
        QCOMPARE(scalar(QStringLiteral("select count(*) from Osoby")).toInt(), 1);
    }
    QVERIFY(!db->inTransaction());
}

// Three first names: Polish text with quotes, an empty text and NULL.
void TestDatabase::preparedStatement_data()
{
    QTest::addColumn<QByteArray>("imie"); // UTF-8; a null array stands for NULL
    QTest::newRow("Polish text") << QByteArray("Zażółć \"gęślą\" jaźń");
    QTest::newRow("empty text") << QByteArray("");
    QTest::newRow("NULL") << QByteArray();
}

// Values bound by position as UTF-8, run many times: the new ID back, the rows changed, the
// text read back as it was bound, a unique violation named by its constraint.
void TestDatabase::preparedStatement()
{
    // A null QByteArray binds NULL; an empty but non-null one binds an empty text.
    QFETCH(QByteArray, imie);
    // The dialect builds the INSERT; the bind indices below show its values go by position in the
    // column list, from 0.
    const Dialect& dialect = db->dialect();
    PreparedStatement dodaj(*db,
                            dialect.insertStatement(QStringLiteral("Osoby"),
                                                    {QStringLiteral("Imie"), QStringLiteral("Nazwisko"),
                                                     QStringLiteral("Operator"), QStringLiteral("Aktywny")}));
    // Operator and Aktywny are bound once and keep their values for every run.
    dodaj.bindInt(2, 0);
    dodaj.bindInt(3, 1);
    QList<qint64> nowe;
    // Bound without a copy: the texts live as long as the statement runs with them.
    const QByteArray nazwiska[] = {"Kowalski", "Nowak"};
    for (const QByteArray& nazwisko : nazwiska) {
        dodaj.bindText(0, imie);
        dodaj.bindText(1, nazwisko);
        // run returns the new row's ID, checked against the table's highest.
        nowe << dodaj.run();
        QCOMPARE(nowe.last(), scalar(QStringLiteral("select max(ID) from Osoby")).toLongLong());
    }
    QVERIFY(nowe[0] > 0 && nowe[1] > nowe[0]);

    // Named placeholders are bound by position in the order they appear: Telefon 0, ID 1.
    PreparedStatement zmien(*db, QStringLiteral("update Osoby set Telefon = :Telefon where ID = :ID"));
    const QByteArray telefon = "601 100 200";
    zmien.bindText(0, telefon);
    // The first ID exists and changes one row; the second is 100 past the last one inserted, so no
    // row has it.
    for (const qint64 id : {nowe[0], nowe[1] + 100}) {
        zmien.bindInt(1, id);
        zmien.run();
        QCOMPARE(zmien.changed(), id == nowe[0] ? 1 : 0);
    }

    // Reads both persons back in ID order through the same statement class.
    PreparedStatement czytaj(*db, QStringLiteral("select ID, Imie, Telefon from Osoby order by ID"));
    czytaj.start();
    QVERIFY(czytaj.next());
    QCOMPARE(czytaj.intValue(0), nowe[0]);
    // NULL reads back as NULL and the empty text as an empty, non-null text.
    QCOMPARE(czytaj.textValue(1).isNull(), imie.isNull());
    QCOMPARE(czytaj.textValue(1).toByteArray(), imie);
    QCOMPARE(czytaj.textValue(2).toByteArray(), telefon);
    QVERIFY(czytaj.next());
    // The second person was never given a phone number.
    QVERIFY(czytaj.textValue(2).isNull());
    QVERIFY(!czytaj.next());

    try {
        // Runs again with the last bound values; for the NULL row this clashes only because
        // persons without a first name count as one name pair, as uniqueViolationNamesConstraint
        // also requires.
        dodaj.run(); // "Nowak" again
        QFAIL("a duplicate name was stored");
    } catch (const Error& e) {
        QVERIFY2(e.text().contains(QLatin1String("UK_OsobyImieNazwisko")), qPrintable(e.text()));
    }
}

// Each way of inserting, post or execute, once with first name Jan and once with no first name.
void TestDatabase::uniqueViolationNamesConstraint_data()
{
    QTest::addColumn<bool>("throughPost");
    QTest::addColumn<QVariant>("imie"); // a null variant stands for NULL
    QTest::newRow("post") << true << QVariant(u"Jan"_s);
    QTest::newRow("execute") << false << QVariant(u"Jan"_s);
    // Two persons "Magazyn" without a first name are one name pair on every kind of database.
    QTest::newRow("post, no first name") << true << QVariant();
    QTest::newRow("execute, no first name") << false << QVariant();
}

// Stores one person, then the same name pair again; the second insert must fail with the
// constraint's name and leave one row.
void TestDatabase::uniqueViolationNamesConstraint()
{
    QFETCH(bool, throughPost);
    QFETCH(QVariant, imie);
    // Takes imie as a QVariant, so a null one inserts NULL.
    const auto dodaj = [this](const QVariant& imie) {
        db->execute({QStringLiteral("insert into Osoby (Imie, Nazwisko, Operator, Aktywny)"),
                     QStringLiteral("values (:Imie, 'Kowalski', 0, 1)")},
                    {{QStringLiteral("Imie"), imie}});
    };
    dodaj(imie);
    try {
        if (throughPost) {
            auto ds = dataSet({QStringLiteral("select * from Osoby")});
            ds->open();
            ds->append();
            ds->setValue(QStringLiteral("Imie"), imie);
            ds->setValue(QStringLiteral("Nazwisko"), QStringLiteral("Kowalski"));
            ds->setValue(QStringLiteral("Operator"), 0);
            ds->setValue(QStringLiteral("Aktywny"), 1);
            ds->post();
        } else {
            dodaj(imie);
        }
        QFAIL("a duplicate name was stored");
    } catch (const Error& e) {
        QVERIFY2(e.text().contains(QLatin1String("UK_OsobyImieNazwisko")), qPrintable(e.text()));
    }
    // The refused insert left nothing behind.
    QCOMPARE(scalar(QStringLiteral("select count(*) from Osoby")).toInt(), 1);
    // An empty first name is not a missing one.
    if (imie.isNull())
        dodaj(QString(u""_s));
    // With no first name, an empty first name differs from NULL, so that insert succeeds and makes
    // 2.
    QCOMPARE(scalar(QStringLiteral("select count(*) from Osoby")).toInt(), imie.isNull() ? 2 : 1);
}

// The statement has one parameter, :Od; ":nie" inside the quotes is a literal and must not count
// as one.
void TestDatabase::missingParameterIsAnError()
{
    auto ds = dataSet({QStringLiteral("select * from Paczki where DTDostawy >= :Od and PKod <> ':nie'")});
    try {
        ds->open();
        QFAIL("opened without a parameter value");
    } catch (const Error& e) {
        // The error names the missing parameter with its colon.
        QVERIFY2(e.text().contains(QLatin1String(":Od")), qPrintable(e.text()));
    }
    QVERIFY(!ds->isActive());
    // Given with a colon and in other letter case, the value still binds to :Od; open then
    // succeeds, so the quoted ":nie" needed no value.
    ds->setParam(QStringLiteral(":od"), dt(2024, 1, 1, 0, 0));
    ds->open();
    QVERIFY(ds->isActive());
}

// What a refused statement shows the clerk is the server's reason in a line of its own words:
// never the statement, PostgreSQL's "LINE 3:" and caret, or the driver's appendages. The whole
// text goes to the log.
void TestDatabase::serverErrorGivesItsReasonNotTheStatement()
{
    // SQLite keeps the name as written; PostgreSQL folds the unquoted name to lower case and
    // quotes it.
    const QString powod = backend == QLatin1String("sqlite") ? u"no such column: Nieznana"_s
                                                             : u"column \"nieznana\" does not exist"_s;
    // ignoreMessage hides the logged warning and also fails the test if no warning containing the
    // statement is logged.
    if (backend == QLatin1String("postgresql"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"where Nieznana = 1"_s));
    try {
        db->execute({u"update Paczki"_s, u"set Opis = 'x'"_s, u"where Nieznana = 1"_s});
        QFAIL("a statement on a missing column ran");
    } catch (const Error& e) {
        // The whole text must equal the reason, with nothing before or after it.
        QCOMPARE(e.text(), powod);
    }
}

// The test stores six codes, listed below; LIKE rows carry their own % signs, and equal rows
// compare the whole code.
void TestDatabase::codeIgnoringCase_data()
{
    QTest::addColumn<bool>("like");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("expected");
    // Stored: PKG-0001, xpkg-0001, PKG-00011, ŁÓDŹ-1, łódź-1, Łódź-10.
    for (const QString& c : {u"pkg-0001"_s, u"PKG-0001"_s}) {
        QTest::addRow("anywhere %s", qPrintable(c))
            << true << u"%"_s + c + u"%"_s << QStringList{u"PKG-0001"_s, u"xpkg-0001"_s, u"PKG-00011"_s};
        QTest::addRow("start %s", qPrintable(c))
            << true << c + u"%"_s << QStringList{u"PKG-0001"_s, u"PKG-00011"_s};
        QTest::addRow("equal %s", qPrintable(c)) << false << c << QStringList{u"PKG-0001"_s};
    }
    // No letters: no case to ignore.
    QTest::addRow("anywhere 0001") << true << u"%0001%"_s
                                   << QStringList{u"PKG-0001"_s, u"xpkg-0001"_s, u"PKG-00011"_s};
    // Equality wants the whole code, and no stored code is "0001".
    QTest::addRow("equal 0001") << false << u"0001"_s << QStringList{};
    // Łódź-10 begins with "łódź-1" once case is ignored, so start and anywhere find all three;
    // equality finds only the first two.
    for (const QString& c : {u"łódź-1"_s, u"ŁÓDŹ-1"_s}) {
        const QStringList all{u"ŁÓDŹ-1"_s, u"łódź-1"_s, u"Łódź-10"_s};
        QTest::addRow("anywhere %s", qPrintable(c)) << true << u"%"_s + c + u"%"_s << all;
        QTest::addRow("start %s", qPrintable(c)) << true << c + u"%"_s << all;
        QTest::addRow("equal %s", qPrintable(c)) << false << c << all.mid(0, 2);
    }
}

// Codes compare without regard to letter case, Polish letters too, on every kind; on SQLite
// through the generic path as well.
void TestDatabase::codeIgnoringCase()
{
    // The expected lists hold the codes in ID order, the order they are inserted below.
    QFETCH(bool, like);
    QFETCH(QString, value);
    QFETCH(QStringList, expected);
    for (const QString& kod :
         {u"PKG-0001"_s, u"xpkg-0001"_s, u"PKG-00011"_s, u"ŁÓDŹ-1"_s, u"łódź-1"_s, u"Łódź-10"_s})
        addParcel(kod, 1, dt(2024, 3, 1, 8, 0));
    // The dialect writes the condition for the connection's kind; the value then binds to the PKod
    // parameter.
    const auto codes = [&](Database& conn) {
        DataSet ds(&conn);
        const QString column = QStringLiteral("PKod");
        ds.setSql({QStringLiteral("select PKod from Paczki where"),
                   like ? conn.dialect().likeIgnoringCase(column, column, value)
                        : conn.dialect().equalIgnoringCase(column, column, value),
                   QStringLiteral("order by ID")});
        ds.setParam(QStringLiteral("PKod"), value);
        ds.open();
        QStringList found;
        for (int r = 0; r < ds.recordCount(); ++r)
            found << ds.value(r, 0).toString();
        return found;
    };
    // Also checks the direct SQLite path here, since db reads SQLite directly.
    QCOMPARE(codes(*db), expected);
    if (params().kind != Kind::SQLite)
        return;
    QVERIFY(db->readsSqliteDirectly());
    // As in genericPathReadsTheSame, the SQLite path is chosen at open, so the switch is off only
    // while generic opens.
    setDirectSqliteReads(false);
    Database generic;
    generic.open(params());
    setDirectSqliteReads(true);
    QVERIFY(!generic.readsSqliteDirectly());
    QCOMPARE(codes(generic), expected);
}

// Closing the connection must close every data set on it and emit closed once; the data set then
// opens again only after the connection is back.
void TestDatabase::closingDatabaseClosesDataSets()
{
    addParcel(QStringLiteral("A"), 1, dt(2024, 3, 1, 8, 0));
    auto ds = dataSet({QStringLiteral("select * from Paczki")});
    ds->open();
    QSignalSpy closed(ds.get(), &DataSet::closed);
    // The data set is not destroyed: it stays usable after the connection comes back.
    db->close();
    QCOMPARE(closed.size(), 1);
    QVERIFY(!ds->isActive());
    QCOMPARE(ds->recordCount(), 0);
    // Opening on a closed connection throws.
    QVERIFY_THROWS_EXCEPTION(Error, ds->open());
    // The same Database object reopens with the same settings, so the row added above is read
    // again.
    db->open(params());
    ds->open();
    QCOMPARE(ds->recordCount(), 1);
}

// The server's and SQLite's own order is by code points (Ł after Z): names sorted through the
// dialect come out in Polish order, on the direct and the generic SQLite path alike.
void TestDatabase::namesInPolishOrder()
{
    // Twelve surnames with Polish letters, each with first name Ola; below, three persons named
    // Lis differ only in first name.
    for (const QString& nazwisko : {u"Żak"_s, u"Grabowska"_s, u"Łęcka"_s, u"Wróbel"_s, u"Górski"_s, u"Maj"_s,
                                    u"Wójcik"_s, u"Lis"_s, u"Zięba"_s, u"Ćwik"_s, u"Cebula"_s, u"Dąb"_s})
        addPerson(u"Ola"_s, nazwisko);
    addPerson(u"Łucja"_s, u"Lis"_s);
    addPerson(u"Adam"_s, u"Lis"_s);
    // Ć follows C, Ł follows L, Ż follows Z, ó comes before r (Górski, then Grabowska), and the
    // Lis ties are ordered by first name.
    const QStringList expected{u"Cebula Ola"_s,    u"Ćwik Ola"_s, u"Dąb Ola"_s,    u"Górski Ola"_s,
                               u"Grabowska Ola"_s, u"Lis Adam"_s, u"Lis Łucja"_s,  u"Lis Ola"_s,
                               u"Łęcka Ola"_s,     u"Maj Ola"_s,  u"Wójcik Ola"_s, u"Wróbel Ola"_s,
                               u"Zięba Ola"_s,     u"Żak Ola"_s};
    const auto names = [&](Database& conn) {
        DataSet ds(&conn);
        ds.setSql({u"select Nazwisko, Imie from Osoby"_s,
                   u"order by %1, %2"_s.arg(conn.polishOrder(u"Nazwisko"_s), conn.polishOrder(u"Imie"_s))});
        ds.open();
        QStringList found;
        for (int r = 0; r < ds.recordCount(); ++r)
            found << ds.value(r, 0).toString() + u' ' + ds.value(r, 1).toString();
        return found;
    };
    // Ordered through the dialect on the connection under test.
    QCOMPARE(names(*db), expected);
    if (params().kind != Kind::SQLite)
        return;
    // The SQLite path is chosen at open, as in the tests above.
    setDirectSqliteReads(false);
    Database generic;
    generic.open(params());
    setDirectSqliteReads(true);
    QVERIFY(!generic.readsSqliteDirectly());
    QCOMPARE(names(generic), expected);
    // Nothing of it is in the file: SQLite's own tool reads it in its own order.
    QSqlDatabase plain = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"plain"_s);
    // A plain Qt SQLite connection, with none of the data layer's additions, opens the same file.
    plain.setDatabaseName(params().name);
    QVERIFY(plain.open());
    {
        QSqlQuery q(plain);
        // integrity_check reports the single row "ok" when it finds nothing wrong.
        QVERIFY(q.exec(u"pragma integrity_check"_s) && q.next());
        QCOMPARE(q.value(0).toString(), u"ok"_s);
    }
    plain.close();
    // The handle is dropped before removeDatabase, so no copy of the connection is left in use.
    plain = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"plain"_s);
}

// Each row gives the statements run between the two reads, the parcel IDs read again, and the
// current parcel before and after the mend.
void TestDatabase::replaceRows_data()
{
    QTest::addColumn<QStringList>("changes"); // written between the two reads
    QTest::addColumn<QList<qint64>>("keys");  // the parcels read again
    QTest::addColumn<qint64>("before");       // the current parcel before
    QTest::addColumn<qint64>("after");        // and after; 0: none

    // Parcels 1 to 6 with 3 handed out: the list is 1, 2, 4, 5, 6.
    QTest::newRow("an edit") << QStringList{u"update Paczki set Opis = 'nowy', AdresatID = 2 where ID = 4"_s}
                             << QList<qint64>{4} << qint64(4) << qint64(4);
    // Parcel 4 leaves the list; parcel 5 moves into its place and becomes current.
    QTest::newRow("the current parcel handed out")
        << QStringList{u"update Paczki set OdbiorcaID = 1 where ID = 4"_s} << QList<qint64>{4} << qint64(4)
        << qint64(5);
    // The last parcel leaves; current moves to the new last, parcel 5.
    QTest::newRow("the last parcel, current, handed out")
        << QStringList{u"update Paczki set OdbiorcaID = 1 where ID = 6"_s} << QList<qint64>{6} << qint64(6)
        << qint64(5);
    // Parcel 3 returns between 2 and 4, new parcel 7 goes at the end, and parcel 1 is read again
    // unchanged; current stays on 2.
    QTest::newRow("back in the middle, new at the end, one unchanged")
        << QStringList{u"update Paczki set OdbiorcaID = NULL where ID = 3"_s,
                       u"insert into Paczki (PKod, OperDostID, AdresatID, DTDostawy, Opis) "
                       "values ('N-7', 1, 1, '2024-05-01 10:00:00', 'nowa')"_s}
        << QList<qint64>{1, 3, 7} << qint64(2) << qint64(2);
    // Every parcel is handed out, the list empties and no row is current.
    QTest::newRow("every parcel handed out") << QStringList{u"update Paczki set OdbiorcaID = 1"_s}
                                             << QList<qint64>{1, 2, 4, 5, 6} << qint64(1) << qint64(0);
    // SQLite only: a text stored in an integer and a date-time column, as SQLite allows.
    if (backend == QLatin1String("sqlite"))
        QTest::newRow("a cell of another kind than its column's")
            << QStringList{u"update Paczki set AdresatID = 'x', DTDostawy = 'jutro' where ID = 5"_s}
            << QList<qint64>{5} << qint64(1) << qint64(1);
}

// A list mended row by row holds what the list read whole holds, in the same order, and keeps
// its current row on its parcel, or at its place when the parcel went.
void TestDatabase::replaceRows()
{
    // Builds parcels 1 to 6, hands out 3, reads the list, applies the changes, re-reads only the
    // keys, mends the list with replaceRows, then compares it with the list read whole.
    QFETCH(QStringList, changes);
    QFETCH(QList<qint64>, keys);
    QFETCH(qint64, before);
    QFETCH(qint64, after);
    const int jan = addPerson(QStringLiteral("Jan"), QStringLiteral("Kowalski"));
    // Odd parcels have no Opis and even ones "opis", so the rows hold NULLs as well.
    for (int i = 1; i <= 6; ++i)
        addParcel(QStringLiteral("P-%1").arg(i), jan, dt(2024, 4, i, 9, 30),
                  i % 2 ? QVariant() : QVariant(u"opis"_s));
    // Parcel 3 gets a receiver and so is left out of the list.
    db->execute({QStringLiteral("update Paczki set OdbiorcaID = 1 where ID = 3")});
    const QStringList lista{QStringLiteral("select * from Paczki where OdbiorcaID is NULL order by ID")};
    auto ds = dataSet(lista);
    ds->open();
    // Makes the data row's parcel the current row before the changes.
    QVERIFY(ds->locate(QStringLiteral("ID"), before));
    for (const QString& c : changes)
        db->execute({c});

    // A leading 0, an ID no parcel has, lets each key be appended as ",k": keys {1, 3, 7} give
    // "0,1,3,7".
    QString ids = QStringLiteral("0");
    for (const qint64 k : keys)
        ids += QLatin1Char(',') + QString::number(k);
    auto fresh = dataSet({QStringLiteral("select * from Paczki where ID in (%1) order by ID").arg(ids)});
    fresh->open();
    // Indices in fresh of the re-read rows still waiting to be handed out, the ones that belong in
    // the list; the other keys are to leave it.
    QList<int> waiting;
    QSet<qint64> keySet(keys.cbegin(), keys.cend());
    for (int r = 0; r < fresh->recordCount(); ++r)
        if (fresh->isNull(r, fresh->fieldIndex(QStringLiteral("OdbiorcaID"))))
            waiting << r;
    QSignalSpy replaced(ds.get(), &DataSet::rowsReplaced);
    // Mends the rows by the ID column: keys given but not waiting are removed, the waiting ones
    // are put in their ID order.
    ds->replaceRows(ds->fieldIndex(QStringLiteral("ID")), keySet, *fresh, waiting);
    // The whole mend is announced as one signal.
    QCOMPARE(replaced.size(), 1);

    auto whole = dataSet(lista);
    whole->open();
    // Compares every cell of the mended list with a fresh read, both the value and whether it is
    // NULL.
    QCOMPARE(ds->recordCount(), whole->recordCount());
    for (int r = 0; r < whole->recordCount(); ++r)
        for (int f = 0; f < whole->fieldNames().size(); ++f)
            QVERIFY2(ds->value(r, f) == whole->value(r, f) && ds->isNull(r, f) == whole->isNull(r, f),
                     qPrintable(QStringLiteral("row %1, %2: %3 instead of %4")
                                    .arg(r)
                                    .arg(whole->fieldNames().at(f), ds->value(r, f).toString(),
                                         whole->value(r, f).toString())));
    // 0 in the data means the list is empty and no row is current.
    if (after == 0)
        QCOMPARE(ds->currentRow(), -1);
    else
        QCOMPARE(ds->value(QStringLiteral("ID")).toLongLong(), after);
}

// Runs the whole test class once per backend and combines the results.
int main(int argc, char** argv)
{
    // A zone with summer time, so that a date-time carried through UTC anywhere shows up.
    qputenv("TZ", "Europe/Warsaw");
    // TZ is set and read before QCoreApplication exists and before any date-time is built, so
    // local time is Warsaw throughout.
    tzset();
    QCoreApplication app(argc, argv);
    QStringList backends{QStringLiteral("sqlite"), QStringLiteral("postgresql"), QStringLiteral("odbc")};
    const QString only = qEnvironmentVariable("KALM_DB_BACKEND");
    // KALM_DB_BACKEND replaces the list with the one backend it names.
    if (!only.isEmpty())
        backends = {only};
    int status = 0;
    for (const QString& backend : backends) {
        TestDatabase test(backend);
        // qExec returns 0 when every test passed; OR-ing keeps the exit status nonzero if any
        // backend failed.
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "test_database.moc"
