// kalm-db as the set-up of a desk runs it: the real program against a fresh SQLite file and,
// when the test script has started one, a PostgreSQL server.

#include "BazyTestowe.h"
#include "MalyDysk.h"
#include "Pliki.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Script.h"
#include "platform/error/Error.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

using namespace kalm::db;

// Runs the kalm-db program as a child process and checks its exit code, standard output and
// standard error for the init, demo, cards, upgrade and settings commands and for command-line
// errors. init() gives each test function a fresh temporary folder. connection() turns a backend
// name into two things that point at the same database: the options passed to the program, and the
// ConnectionParams the test uses to open that database itself through Database and DataSet. This
// lets a test seed rows before a run and inspect them afterwards. Data-driven tests get one SQLite
// and one PostgreSQL row from addBackendRows(). PostgreSQL databases named along the way are
// collected in pgDatabases and dropped once, in cleanupTestCase().
class TestKalmDb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanupTestCase();
    void initTwice_data();
    void initTwice();
    void demoAddsPersonsAndWaitingParcels_data();
    void demoAddsPersonsAndWaitingParcels();
    void clearErrors_data();
    void clearErrors();
    void settingsWritesDatabaseSection();
    void settingsRefusesWhatTheFileCannotHold_data();
    void settingsRefusesWhatTheFileCannotHold();
    void lockedFile();
    void settingsOntoAFullDisk();
    void settingsFileIsTheUsersAlone();
    void initFileIsTheUsersAlone_data();
    void initFileIsTheUsersAlone();
    void commandLine_data();
    void commandLine();
    void cardsListsCardsOfSeveralPersons_data();
    void cardsListsCardsOfSeveralPersons();
    void upgradeAddsAuthorisationsAndKeepsEveryRow_data();
    void upgradeAddsAuthorisationsAndKeepsEveryRow();

private:
    // What one run of the program gave: its exit code, or -1 when it did not end normally or in
    // time, and both output streams decoded as UTF-8.
    struct Result {
        int exitCode;
        QString out;
        QString err;
    };
    // Starts the program with args, waits for it to end and collects the exit code and both
    // streams into a Result.
    Result run(const QStringList& args);
    // Connection options and parameters of a fresh database of the backend.
    QStringList connection(const QString& backend, ConnectionParams* params);
    // Adds the "backend" column with the rows "SQLite" and "PostgreSQL"; each *_data function that
    // needs both backends calls only this.
    void addBackendRows();

    // Replaced in init() before every test function, so the SQLite file that connection() names is
    // always absent at a test's start; replacing the pointer destroys the previous QTemporaryDir.
    std::unique_ptr<QTemporaryDir> dir;
    // Every PostgreSQL database name connection() has handed out, appended before any database
    // exists, so it can also hold names of databases that were never made.
    QStringList pgDatabases;
};

namespace {

// The server as "host:port", built from KALM_PG_HOST and KALM_PG_PORT; with both variables unset
// the result is just ":".
QString pgHost()
{
    return qEnvironmentVariable("KALM_PG_HOST") + QLatin1Char(':') + qEnvironmentVariable("KALM_PG_PORT");
}

} // namespace

// QtTest calls this before each test function, so no file or database state carries over from one
// test to the next.
void TestKalmDb::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

// Called once after the last test function; the databases are dropped here rather than per test,
// so a failing test still leaves its database to be removed.
void TestKalmDb::cleanupTestCase()
{
    if (pgDatabases.isEmpty())
        return;
    for (const QString& name : pgDatabases)
        kalm::test::usunBazePostgres(name);
}

// Each call starts a new process; nothing is shared between runs except the files and databases
// named in args.
TestKalmDb::Result TestKalmDb::run(const QStringList& args)
{
    QProcess p;
    // The program path comes from the KALM_DB_PROGRAM macro; args are passed as separate
    // arguments, so values with spaces or Polish letters need no quoting.
    p.start(QStringLiteral(KALM_DB_PROGRAM), args);
    // Waits up to 120 s. A hang, or a program that never starts, yields -1 and an explanatory
    // error text instead of blocking the suite.
    if (!p.waitForFinished(120000))
        return {-1, QString(), QStringLiteral("kalm-db did not finish")};
    // A crash also reports -1, so it can never match an expected exit code of 0, 1 or 2.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

void TestKalmDb::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // the start of a line of standard output
    QTest::addColumn<QString>("err"); // a line of standard error

    // Parse errors (an unknown option, a missing or unknown command, an unknown kind) all expect
    // exit code 2. A command that parses but then fails, here settings without --ini, expects 1.
    QTest::newRow("help") << QStringList{u"--help"_s} << 0 << u"Użycie: kalm-db POLECENIE [opcje]"_s
                          << QString();
    QTest::newRow("help lists the options")
        << QStringList{u"-h"_s} << 0 << u"  --admin-password HASŁO"_s << QString();
    QTest::newRow("version") << QStringList{u"--version"_s} << 0 << u"kalm-db 1.0.0.0"_s << QString();
    QTest::newRow("unknown option") << QStringList{u"init"_s, u"--nazwa"_s, u"x"_s} << 2 << QString()
                                    << u"kalm-db: nieznana opcja: nazwa."_s;
    QTest::newRow("no command")
        << QStringList{} << 2 << QString()
        << u"kalm-db: podaj jedno polecenie: init, demo, settings, cards albo upgrade."_s;
    QTest::newRow("unknown command")
        << QStringList{u"drop"_s} << 2 << QString()
        << u"kalm-db: nieznane polecenie: drop (init, demo, settings, cards, upgrade)."_s;
    QTest::newRow("unknown kind")
        << QStringList{u"init"_s, u"--type"_s, u"Oracle"_s} << 2 << QString()
        << u"kalm-db: nieznany rodzaj bazy danych: Oracle (SQLServer, PostgreSQL, SQLite)."_s;
    QTest::newRow("a failing command") << QStringList{u"settings"_s, u"--type"_s, u"SQLite"_s} << 1
                                       << QString() << u"kalm-db: Podaj plik ustawień (--ini)."_s;
}

void TestKalmDb::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Result r = run(args);
    QCOMPARE(r.exitCode, exitCode);
    // out must sit at the start of a line: either the whole first line, or the start of some later
    // line. The "-h" row, for example, only checks that a line begins with the option name,
    // whatever description follows it.
    if (!out.isEmpty())
        QVERIFY2(r.out.startsWith(out + u'\n') || r.out.contains(u'\n' + out), qPrintable(r.out));
    // err is matched as one whole line of standard error, so extra words before or after it on the
    // same line fail the check.
    if (!err.isEmpty())
        QVERIFY2(r.err.split(u'\n').contains(err), qPrintable(r.err));
}

// Calling this twice in one test gives the same database for SQLite (kalm.sqlite in the test's
// folder), but a new database name each time for PostgreSQL.
QStringList TestKalmDb::connection(const QString& backend, ConnectionParams* params)
{
    if (backend == QLatin1String("SQLite")) {
        *params = {Kind::SQLite, QString(), dir->filePath(QStringLiteral("kalm.sqlite")),
                   QString(),    QString(), QString()};
        return {u"--type"_s, u"SQLite"_s, u"--name"_s, params->name};
    }
    // Static, so names stay distinct across all test functions and rows of this process; the
    // process id keeps concurrent test runs apart.
    static int counter = 0;
    const QString name =
        QStringLiteral("kalm_kdb_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    // The name is only recorded here; the database itself is made by the program's init or by the
    // test, never by this function.
    pgDatabases << name;
    *params = {Kind::PostgreSQL,
               pgHost(),
               name,
               qEnvironmentVariable("KALM_PG_USER"),
               qEnvironmentVariable("KALM_PG_PASSWORD"),
               QString()};
    return {u"--type"_s, u"PostgreSQL"_s, u"--host"_s,  params->host,    u"--name"_s,
            name,        u"--user"_s,     params->user, u"--password"_s, params->password};
}

void TestKalmDb::addBackendRows()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("SQLite") << "SQLite";
    QTest::newRow("PostgreSQL") << "PostgreSQL";
}

void TestKalmDb::initTwice_data()
{
    addBackendRows();
}

void TestKalmDb::initTwice()
{
    QFETCH(QString, backend);
    if (backend == u"PostgreSQL"_s)
        KALM_POMIN_BEZ_PG();
    ConnectionParams params;
    const QStringList conn = connection(backend, &params);
    const QStringList admin{u"--admin-login"_s, u"admin"_s,         u"--admin-password"_s,
                            u"zażółć"_s,        u"--admin-first"_s, u"Adam"_s};

    const Result first = run(QStringList{u"init"_s} + conn + admin);
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));

    // The same init against a database that already has the schema must fail, with a single-line
    // message prefixed "kalm-db: " that names the Paczki table.
    const Result second = run(QStringList{u"init"_s} + conn + admin);
    QCOMPARE_NE(second.exitCode, 0);
    // Exactly one newline means the failure is reported as a single line, with no stack of
    // messages.
    QVERIFY2(second.err.startsWith(QLatin1String("kalm-db: ")) && second.err.count(QLatin1Char('\n')) == 1,
             qPrintable(second.err));
    QVERIFY2(second.err.contains(QLatin1String("Paczki")), qPrintable(second.err));

    // The administrator: person 1, an active operator, password as the MD5 digest of its
    // Windows-1250 bytes.
    Database db;
    // The test's own connection opens only after both runs, so it sees what the program committed.
    db.open(params);
    DataSet osoby(&db);
    osoby.setSql({QStringLiteral("select * from Osoby order by ID")});
    osoby.open();
    QCOMPARE(osoby.recordCount(), 1);
    QCOMPARE(osoby.value(QStringLiteral("ID")).toInt(), 1);
    QCOMPARE(osoby.value(QStringLiteral("Imie")).toString(), QStringLiteral("Adam"));
    QCOMPARE(osoby.value(QStringLiteral("Nazwisko")).toString(), QStringLiteral("Administrator"));
    QCOMPARE(osoby.value(QStringLiteral("Login")).toString(), QStringLiteral("admin"));
    QCOMPARE(osoby.value(QStringLiteral("Haslo")).toString(),
             QStringLiteral("9cea8c9328255b093805b4313d1c543d"));
    QCOMPARE(osoby.value(QStringLiteral("Operator")).toInt(), 1);
    QCOMPARE(osoby.value(QStringLiteral("Aktywny")).toInt(), 1);
}

void TestKalmDb::cardsListsCardsOfSeveralPersons_data()
{
    addBackendRows();
}

// One card, two people: each such card with all its holders, the number compared without
// leading zeros and letter case; a card of one person is not listed.
void TestKalmDb::cardsListsCardsOfSeveralPersons()
{
    QFETCH(QString, backend);
    ConnectionParams params;
    const QStringList conn = connection(backend, &params);
    QCOMPARE(run(QStringList{u"init"_s} + conn +
                 QStringList{u"--admin-login"_s, u"admin"_s, u"--admin-password"_s, u"a"_s})
                 .exitCode,
             0);
    // Before any card number is set, the command still succeeds and prints just the one "no card
    // is shared" line.
    const Result pusto = run(QStringList{u"cards"_s} + conn);
    QCOMPARE(pusto.exitCode, 0);
    QCOMPARE(pusto.out, u"Żadna karta nie należy do kilku osób.\n"_s);

    Database db;
    db.open(params);
    // Gives the administrator (ID 1) a card number in lower case.
    db.execute({u"update Osoby set NrRFID = 'ab12' where ID = 1"_s});
    // These rows get IDs 2 to 8 in insert order. '0055' (2), '55' (4) and '000055' (5) form one
    // group with '55' as its key, and 'ab12' (1) pairs with 'AB12' (8). '56' (3) stands alone, and
    // NULL (6) and '' (7) are not cards, so none of them are listed. Ewa is inactive but still
    // listed.
    db.execute({u"insert into Osoby (Imie, Nazwisko, NrRFID, Operator, Aktywny) values "
                "('Anna', 'Pierwsza', '0055', 0, 1), ('Jan', 'Sam', '56', 0, 1), "
                "('Ewa', 'Dawna', '55', 0, 0), ('Olga', 'Trzecia', '000055', 0, 1), "
                "('Piotr', 'Bezkarty', NULL, 0, 1), ('Iza', 'Pusta', '', 0, 1), "
                "('Kamil', 'Drugi', 'AB12', 1, 1)"_s});
    const Result r = run(QStringList{u"cards"_s} + conn);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // The output ends with a newline, so splitting gives a trailing empty string. Each card line
    // lists its holders in ID order with each one's own spelling of the number; the group key is
    // shown as "ab12" and "55".
    QCOMPARE(
        r.out.split(u'\n'),
        (QStringList{u"Karta ab12: ID 1 Administrator (numer ab12, operator); "
                     "ID 8 Drugi Kamil (numer AB12, operator)"_s,
                     u"Karta 55: ID 2 Pierwsza Anna (numer 0055); ID 4 Dawna Ewa (numer 55, nieaktywna); "
                     "ID 5 Trzecia Olga (numer 000055)"_s,
                     u"Kart należących do kilku osób: 2."_s, QString()}));
}

void TestKalmDb::upgradeAddsAuthorisationsAndKeepsEveryRow_data()
{
    addBackendRows();
}

namespace {

// Every row of the desk's tables, each as its columns' texts, in order of ID.
QStringList wszystkieWiersze(Database& db)
{
    // One text per row, "Table|column=value|...", so two snapshots compare with a single QCOMPARE
    // and a failure shows the row that differs.
    QStringList wiersze;
    // Only Osoby and Paczki are read, so rows added to Upowaznienia never change the snapshot.
    for (const QString& tabela : {u"Osoby"_s, u"Paczki"_s}) {
        DataSet ds(&db);
        ds.setSql({u"select * from %1 order by ID"_s.arg(tabela)});
        ds.open();
        for (int r = 0; r < ds.recordCount(); ++r) {
            QStringList kolumny{tabela};
            // Column names are lowercased so the text does not depend on how each backend spells
            // them. NULL is written as the word NULL, so a NULL and an empty text (Żaneta vs Jan)
            // stay distinct.
            for (const QString& pole : ds.fieldNames())
                kolumny << pole.toLower() + u"="_s +
                               (ds.value(r, pole).isNull() ? u"NULL"_s : ds.displayText(r, pole));
            wiersze << kolumny.join(u'|');
        }
    }
    return wiersze;
}

} // namespace

// A database made by the version before authorisations (its schema script kept beside this
// test) gets their table from "upgrade"; every row of the other tables stays as it was, a
// second run changes nothing, and the new table holds what its constraints allow.
void TestKalmDb::upgradeAddsAuthorisationsAndKeepsEveryRow()
{
    // The database is built by hand in the old schema instead of by init, so upgrade meets the
    // layout it has to convert.
    QFETCH(QString, backend);
    ConnectionParams params;
    // For PostgreSQL the name is recorded for cleanup here, before the test can be skipped or the
    // database created.
    const QStringList conn = connection(backend, &params);
    // Either branch leaves an empty database for the old schema script: a new PostgreSQL database,
    // or a zero-byte SQLite file.
    if (backend == u"PostgreSQL"_s) {
        KALM_POMIN_BEZ_PG();
        QString blad;
        QVERIFY2(kalm::test::utworzBazePostgres(params.name, &blad), qPrintable(blad));
    } else {
        QFile plik(params.name);
        QVERIFY(plik.open(QIODevice::WriteOnly));
    }
    Database db;
    db.open(params);
    // The script path is picked per backend from the lowercased backend name, e.g.
    // "...-sqlite.sql" or "...-postgresql.sql" under KALM_SOURCE_DIR.
    runScript(db, QString::fromUtf8(
                      kalm::test::czytajPlik(u"%1/tests/platform/db/schema-przed-upowaznieniami-%2.sql"_s.arg(
                          QStringLiteral(KALM_SOURCE_DIR), backend.toLower()))));
    // The rows mix NULLs, empty texts, Polish letters and a number with leading zeros, so any
    // column the upgrade rewrites or converts would change the snapshot.
    db.execute(
        {u"insert into Osoby (Imie, Nazwisko, NrRFID, EMail, Login, Haslo, Operator, Aktywny) values "
         "('Adam', 'Admin', '0042', 'a@example.com', 'admin', 'abc', 1, 1), "
         "('Żaneta', 'Łęcka', NULL, NULL, NULL, NULL, 0, 0), ('Jan', 'Kowalski', '77', '', '', '', 0, 1)"_s});
    // The first delivery time has milliseconds and one description uses non-Latin quotes, so lost
    // precision or mangled text would also show.
    db.execute({u"insert into Paczki (PKod, OperDostID, OperWydID, AdresatID, OdbiorcaID, DTDostawy, "
                "DTWydania, Opis) values "
                "('K-1', 1, NULL, 2, NULL, '2026-12-01 09:15:00.250', NULL, 'opis „ą”'), "
                "('K-2', 1, 1, 3, 2, '2026-12-01 09:16:00', '2026-12-02 10:00:00', NULL), "
                "('K-3', 1, NULL, NULL, NULL, NULL, NULL, '')"_s});
    const QStringList przed = wszystkieWiersze(db);
    // Three Osoby rows and three Paczki rows.
    QCOMPARE(przed.size(), 6);

    const Result r = run(QStringList{u"upgrade"_s} + conn);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QCOMPARE(r.out, u"Dodano tabelę Upowaznienia (upoważnienia do odbioru).\n"_s);
    // The test's connection stays open while the program upgrades the same database, and must read
    // every row back unchanged.
    QCOMPARE(wszystkieWiersze(db), przed);
    // A second upgrade finds the table, exits 0 and reports that nothing changed.
    const Result znowu = run(QStringList{u"upgrade"_s} + conn);
    QVERIFY2(znowu.exitCode == 0, qPrintable(znowu.err));
    QCOMPARE(znowu.out, u"Baza danych ma już tabelę Upowaznienia; niczego nie zmieniono.\n"_s);

    // A valid authorisation: two different persons, an open end date, and the entering operator
    // given.
    db.execute({u"insert into Upowaznienia (OsobaID, UpowaznionyID, DTOd, DTDo, OperWpisuID, DTWpisu) "
                "values (2, 3, '2026-12-01 00:00:00', NULL, 1, '2026-12-01 08:00:00')"_s});
    // A person authorising themselves (OsobaID equal to UpowaznionyID) must be rejected by the
    // database, surfacing as kalm::Error.
    QVERIFY_THROWS_EXCEPTION(kalm::Error, db.execute({u"insert into Upowaznienia (OsobaID, UpowaznionyID, "
                                                      "DTOd, DTWpisu) values (3, 3, '2026-12-01 00:00:00', "
                                                      "'2026-12-01 08:00:00')"_s}));
    // An end date before the start date must also be rejected.
    QVERIFY_THROWS_EXCEPTION(kalm::Error,
                             db.execute({u"insert into Upowaznienia (OsobaID, UpowaznionyID, "
                                         "DTOd, DTDo, DTWpisu) values (3, 2, '2026-12-05 00:00:00', "
                                         "'2026-12-04 00:00:00', '2026-12-01 08:00:00')"_s}));
    // After the accepted and the rejected inserts, Osoby and Paczki still match the first
    // snapshot.
    QCOMPARE(wszystkieWiersze(db), przed);
}

void TestKalmDb::demoAddsPersonsAndWaitingParcels_data()
{
    addBackendRows();
}

void TestKalmDb::demoAddsPersonsAndWaitingParcels()
{
    QFETCH(QString, backend);
    if (backend == u"PostgreSQL"_s)
        KALM_POMIN_BEZ_PG();
    ConnectionParams params;
    const QStringList conn = connection(backend, &params);
    QCOMPARE(run(QStringList{u"init"_s} + conn +
                 QStringList{u"--admin-login"_s, u"admin"_s, u"--admin-password"_s, u"a"_s})
                 .exitCode,
             0);
    // Asks for 250 parcels, which the Paczki count below must match exactly.
    const Result demo = run(QStringList{u"demo"_s} + conn + QStringList{u"--parcels"_s, u"250"_s});
    QVERIFY2(demo.exitCode == 0, qPrintable(demo.err));

    Database db;
    db.open(params);
    DataSet osoby(&db);
    osoby.setSql({QStringLiteral("select * from Osoby order by ID")});
    osoby.open();
    QVERIFY(osoby.recordCount() > 30);
    int inactive = 0, cards = 0, zeros = 0, polish = 0;
    // Starts at row 1: row 0 is the administrator made by init, whose e-mail and card are not demo
    // data.
    for (int r = 1; r < osoby.recordCount(); ++r) {
        QVERIFY(osoby.value(r, QStringLiteral("EMail")).toString().endsWith(QLatin1String("@example.com")));
        inactive += osoby.value(r, QStringLiteral("Aktywny")).toInt() == 0;
        const QString karta = osoby.value(r, QStringLiteral("NrRFID")).toString();
        cards += !karta.isEmpty();
        // A card starting with '0' counts as kept with leading zeros. cards - zeros counts the
        // other non-empty cards, so both kinds must appear at least three times.
        zeros += karta.startsWith(QLatin1Char('0'));
        const QString name = osoby.value(r, QStringLiteral("Imie")).toString() +
                             osoby.value(r, QStringLiteral("Nazwisko")).toString();
        polish += name.contains(QRegularExpression(QStringLiteral("[ąćęłńóśźżŁŚŻŹ]")));
    }
    QVERIFY(inactive > 0);
    // Cards kept with leading zeros and cards kept as the reader gives them.
    QVERIFY(zeros >= 3);
    QVERIFY(cards - zeros >= 3);
    QVERIFY(polish >= 5);
    // locate() moves the current record, so the value() calls without a row number below read the
    // "recepcja" person.
    QVERIFY(osoby.locate(QStringLiteral("Login"), QStringLiteral("recepcja")));
    QCOMPARE(osoby.value(QStringLiteral("Operator")).toInt(), 1);
    QCOMPARE(osoby.value(QStringLiteral("NrRFID")).toString(), QStringLiteral("1234567890"));
    QCOMPARE(osoby.value(QStringLiteral("Haslo")).toString(),
             QString::fromLatin1(QCryptographicHash::hash("recepcja", QCryptographicHash::Md5).toHex()));

    DataSet paczki(&db);
    paczki.setSql({QStringLiteral("select * from Paczki order by ID")});
    paczki.open();
    QCOMPARE(paczki.recordCount(), 250);
    int waiting = 0;
    for (int r = 0; r < paczki.recordCount(); ++r) {
        // A parcel counts as handed out exactly when OdbiorcaID is set, and then its release time
        // and releasing operator must be set too; a waiting parcel has all three NULL.
        const bool handedOut = !paczki.value(r, QStringLiteral("OdbiorcaID")).isNull();
        waiting += !handedOut;
        QCOMPARE(!paczki.value(r, QStringLiteral("DTWydania")).isNull(), handedOut);
        QCOMPARE(!paczki.value(r, QStringLiteral("OperWydID")).isNull(), handedOut);
        // Delivery times must not decrease in ID order, so the parcels read like a history.
        if (r > 0)
            QVERIFY(paczki.value(r - 1, QStringLiteral("DTDostawy")).toDateTime() <=
                    paczki.value(r, QStringLiteral("DTDostawy")).toDateTime());
    }
    // Both waiting and handed-out parcels must be present.
    QVERIFY(waiting > 0);
    QVERIFY(waiting < 250);

    // A second demo must fail, naming the "recepcja" login that the first run already created.
    const Result again = run(QStringList{u"demo"_s} + conn);
    QCOMPARE_NE(again.exitCode, 0);
    QVERIFY2(again.err.contains(QLatin1String("recepcja")), qPrintable(again.err));
}

void TestKalmDb::clearErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    // Rows name files by placeholders that clearErrors() turns into paths under the test's folder:
    // @EMPTY@ a zero-byte file, @CORRUPT@ a file of text, and @NEW@ a path that does not exist
    // yet.
    const QStringList admin{u"--admin-login"_s, u"a"_s, u"--admin-password"_s, u"b"_s};
    // Folders are made on the way, but not inside a file.
    QTest::newRow("a file where a folder must be")
        << (QStringList{u"init"_s, u"--type"_s, u"SQLite"_s, u"--name"_s, u"@EMPTY@/kalm.sqlite"_s} + admin)
        << "folder @EMPTY@ nie pozwala na zapis";
    QTest::newRow("demo before init")
        << QStringList{u"demo"_s, u"--type"_s, u"SQLite"_s, u"--name"_s, u"@EMPTY@"_s} << "kalm-db init";
    // SQLite's own reason, not "no tables".
    QTest::newRow("not a database")
        << QStringList{u"demo"_s, u"--type"_s, u"SQLite"_s, u"--name"_s, u"@CORRUPT@"_s}
        << "Nie można odczytać listy tabel bazy danych @CORRUPT@: file is not a database";
    // Above the 1000000 limit the message names; the value also does not fit in 32 bits.
    QTest::newRow("too many parcels")
        << QStringList{u"demo"_s,    u"--type"_s,    u"SQLite"_s,     u"--name"_s,
                       u"@EMPTY@"_s, u"--parcels"_s, u"99999999999"_s}
        << "Liczba paczek (--parcels) jest za duża: 99999999999; najwięcej 1000000.";
    QTest::newRow("negative number of parcels")
        << QStringList{u"demo"_s,    u"--type"_s,    u"SQLite"_s, u"--name"_s,
                       u"@EMPTY@"_s, u"--parcels"_s, u"-3"_s}
        << "Liczba paczek (--parcels) nie może być ujemna; podano: -3.";
    QTest::newRow("parcels not a number")
        << QStringList{u"demo"_s,    u"--type"_s,    u"SQLite"_s, u"--name"_s,
                       u"@EMPTY@"_s, u"--parcels"_s, u"12a"_s}
        << "Liczba paczek (--parcels) musi być liczbą całkowitą; podano: 12a.";
    QTest::newRow("unknown kind") << (QStringList{u"init"_s, u"--type"_s, u"Oracle"_s, u"--name"_s, u"x"_s} +
                                      admin)
                                  << "Oracle";
    // Checked before anything is created: such a password could never log in.
    QTest::newRow("administrator's password outside the code page")
        << QStringList{u"init"_s,          u"--type"_s, u"SQLite"_s,           u"--name"_s, u"@NEW@"_s,
                       u"--admin-login"_s, u"a"_s,      u"--admin-password"_s, u"пароль"_s}
        << "Hasło zawiera znak";
    QTest::newRow("no administrator")
        << QStringList{u"init"_s, u"--type"_s, u"SQLite"_s, u"--name"_s, u"@NEW@"_s} << "--admin-login";
    // pgHost() is read when the rows are built; the run must fail with a message that names the
    // login "nikt".
    QTest::newRow("refused login") << (QStringList{u"init"_s, u"--type"_s, u"PostgreSQL"_s, u"--host"_s,
                                                   pgHost(), u"--name"_s, u"kalm_nikt"_s, u"--user"_s,
                                                   u"nikt"_s, u"--password"_s, u"x"_s} +
                                       admin)
                                   << "nikt";
}

void TestKalmDb::clearErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // Decided from the arguments, since this table has no backend column.
    if (args.contains(u"PostgreSQL"_s))
        KALM_POMIN_BEZ_PG();
    const QString empty = dir->filePath(QStringLiteral("pusty.sqlite"));
    // Made fresh for every row, because init() gave this test a new folder.
    QFile(empty).open(QIODevice::WriteOnly);
    args.replaceInStrings(QStringLiteral("@EMPTY@"), empty);
    message.replace(QStringLiteral("@EMPTY@"), empty);
    const QString corrupt = dir->filePath(QStringLiteral("zepsuty.sqlite"));
    {
        QFile f(corrupt);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 200 copies of a 25-byte line: 5000 bytes of plain text.
        f.write(QByteArray("To nie jest baza danych.\n").repeated(200));
    }
    args.replaceInStrings(QStringLiteral("@CORRUPT@"), corrupt);
    message.replace(QStringLiteral("@CORRUPT@"), corrupt);
    // @NEW@ appears only in args; no expected message contains it.
    args.replaceInStrings(QStringLiteral("@NEW@"), dir->filePath(QStringLiteral("nowy.sqlite")));

    const Result r = run(args);
    QCOMPARE_NE(r.exitCode, 0);
    QVERIFY2(r.err.startsWith(QLatin1String("kalm-db: ")), qPrintable(r.err));
    // Every failure must be a single line with the "kalm-db: " prefix.
    QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
}

void TestKalmDb::settingsWritesDatabaseSection()
{
    // The folders above the file are created first, so the program writes into an existing file
    // with an existing section.
    const QString ini = dir->filePath(QStringLiteral("Davrik/KALM/kalm.ini"));
    const QString password = QStringLiteral("zażółć;}=Ω");
    QVERIFY(QDir().mkpath(QFileInfo(ini).absolutePath()));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A section the program does not own, with CRLF line ends; it must survive byte for byte
        // at the start of the file.
        f.write("[ScanerCOMM]\r\nPortName=ttyS0\r\n");
    }
    const Result r =
        run({u"settings"_s, u"--ini"_s, ini, u"--type"_s, u"PostgreSQL"_s, u"--host"_s, u"db.firma.pl:5433"_s,
             u"--name"_s, u"kalm"_s, u"--user"_s, u"recepcja"_s, u"--password"_s, password});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));

    QFile f(ini);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith("[ScanerCOMM]\r\nPortName=ttyS0\r\n"));
    QVERIFY(bytes.contains("[BazaDanych]\r\n"));
    for (const char* line :
         {"Typ=PostgreSQL\r\n", "Host=db.firma.pl:5433\r\n", "Name=kalm\r\n", "User=recepcja\r\n"})
        QVERIFY2(bytes.contains(line), line);
    // Adding 5 skips "Pass=". The value runs up to the next '\r' and is Base64 of the password's
    // UTF-16LE bytes, which is why ';', '}', '=' and 'Ω' can pass here even though other options
    // with 'Ω' are refused.
    const qsizetype at = bytes.indexOf("Pass=") + 5;
    const QByteArray pass = QByteArray::fromBase64(bytes.mid(at, bytes.indexOf('\r', at) - at));
    QCOMPARE(QStringDecoder(QStringDecoder::Utf16LE).decode(pass), password);
}

// A value the settings file cannot hold would come back as "?" at the desk's next start: the
// command fails naming the option and the character, and the file stays as it was.
void TestKalmDb::settingsRefusesWhatTheFileCannotHold_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    QTest::newRow("SQLite file") << QStringList{u"--type"_s, u"SQLite"_s, u"--name"_s,
                                                u"/srv/kalm/Søren/kalm.sqlite"_s}
                                 << u"Opcja --name zawiera znak „ø” (U+00F8)"_s;
    QTest::newRow("server") << QStringList{u"--type"_s,   u"PostgreSQL"_s, u"--host"_s,
                                           u"serwer-Ω"_s, u"--name"_s,     u"kalm"_s}
                            << u"Opcja --host zawiera znak „Ω” (U+03A9)"_s;
    QTest::newRow("user") << QStringList{u"--type"_s, u"PostgreSQL"_s, u"--name"_s,
                                         u"kalm"_s,   u"--user"_s,     u"recepcja😀"_s}
                          << u"Opcja --user zawiera znak „😀” (U+1F600)"_s;
}

// Besides exit code 1 and the exact message, the file must keep every byte of its old content.
void TestKalmDb::settingsRefusesWhatTheFileCannotHold()
{
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    const QString ini = dir->filePath(QStringLiteral("Davrik/KALM/kalm.ini"));
    // A section the command would overwrite had it succeeded, so an unchanged file proves nothing
    // was written.
    const QByteArray old = "[BazaDanych]\r\nTyp=SQLite\r\nName=/srv/kalm.sqlite\r\n";
    QVERIFY(QDir().mkpath(QFileInfo(ini).absolutePath()));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(old), old.size());
    }
    const Result r = run(QStringList{u"settings"_s, u"--ini"_s, ini} + args);
    QCOMPARE(r.exitCode, 1);
    // The same message follows each option's name and the offending character with its code point,
    // e.g. U+1F600 for a character outside the Basic Multilingual Plane.
    QCOMPARE(r.err,
             u"kalm-db: "_s + err +
                 u", którego nie można zapisać w pliku ustawień kalm.ini (strona kodowa Windows-1250). "
                 u"Usuń ten znak albo zastąp go innym.\n"_s);
    QCOMPARE(kalm::test::czytajPlik(ini), old);
}

// A file another connection holds with BEGIN EXCLUSIVE past the wait (half the statement
// deadline): the lock is named, not "no tables".
void TestKalmDb::lockedFile()
{
    ConnectionParams params;
    const QStringList conn = connection(u"SQLite"_s, &params);
    QCOMPARE(run(QStringList{u"init"_s} + conn +
                 QStringList{u"--admin-login"_s, u"admin"_s, u"--admin-password"_s, u"a"_s})
                 .exitCode,
             0);
    {
        // A separate Qt connection under its own name, so the program sees a second holder of the
        // file.
        QSqlDatabase other = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"trzymajacy"_s);
        other.setDatabaseName(params.name);
        QVERIFY(other.open());
        QSqlQuery lock(other);
        // Holds the exclusive lock until the ROLLBACK below, across the whole child run.
        QVERIFY2(lock.exec(u"BEGIN EXCLUSIVE"_s), qPrintable(lock.lastError().text()));

        const Result r = run(QStringList{u"demo"_s} + conn);
        QCOMPARE_NE(r.exitCode, 0);
        // The message names the file, the 15 s waited and SQLite's own reason in parentheses.
        QCOMPARE(r.err,
                 u"kalm-db: Nie można odczytać listy tabel bazy danych %1: Baza danych jest zajęta przez "
                 "inne stanowisko (czekano 15 s). Spróbuj ponownie za chwilę. (database is locked)\n"_s.arg(
                     params.name));
        // Rolling back and closing releases the lock before the connection is removed.
        QVERIFY(lock.exec(u"ROLLBACK"_s));
        other.close();
    }
    // Removed only after the QSqlDatabase and QSqlQuery objects have gone out of scope, as
    // QSqlDatabase::removeDatabase requires.
    QSqlDatabase::removeDatabase(u"trzymajacy"_s);
    // Once the lock is gone the same command goes through.
    const Result again = run(QStringList{u"demo"_s} + conn + QStringList{u"--parcels"_s, u"5"_s});
    QVERIFY2(again.exitCode == 0, qPrintable(again.err));
}

// Onto a full disk (a small file system of its own, filled up): a failure with the reason,
// and the earlier settings file byte for byte.
void TestKalmDb::settingsOntoAFullDisk()
{
    // The small disk is mounted at the folder that holds kalm.ini, so only that file's writes hit
    // the full file system.
    kalm::test::MalyDysk disk(dir->filePath(u"Davrik/KALM"_s));
    KALM_WYMAGAJ_DYSKU(disk);
    const QString ini = dir->filePath(u"Davrik/KALM/kalm.ini"_s);
    const QByteArray old =
        "[BazaDanych]\r\nTyp=SQLite\r\nName=/srv/kalm.sqlite\r\n[SMTP]\r\nPasswd=dGFqbmU=\r\n";
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(old), old.size());
    }
    QCOMPARE(disk.zapelnij(), qint64(0));
    const Result r =
        run({u"settings"_s, u"--ini"_s, ini, u"--type"_s, u"PostgreSQL"_s, u"--host"_s, u"db.firma.pl"_s,
             u"--name"_s, u"kalm"_s, u"--user"_s, u"recepcja"_s, u"--password"_s, u"tajne"_s});
    QCOMPARE_NE(r.exitCode, 0);
    // The path is given in native separators, followed by the reason for the failure.
    QCOMPARE(r.err, u"kalm-db: Nie można zapisać pliku %1: brak miejsca na dysku\n"_s.arg(
                        QDir::toNativeSeparators(ini)));
    // The old file must be intact, so the program may not truncate it before the new content is
    // safely written.
    QCOMPARE(kalm::test::czytajPlik(ini), old);
}

// The file holds the password: made new, it and the folders made for it are the user's alone.
void TestKalmDb::settingsFileIsTheUsersAlone()
{
#ifndef Q_OS_UNIX
    QSKIP("mode bits are Unix's");
#else
    const QString ini = dir->filePath(u"config/Davrik/KALM/kalm.ini"_s);
    // umask 022 would leave new folders at 0755 and files at 0644, so 0700 and 0600 below show
    // that the program sets the modes itself; the old mask is restored right after the run.
    const mode_t mask = ::umask(022);
    const Result r = run({u"settings"_s, u"--ini"_s, ini, u"--type"_s, u"SQLite"_s, u"--name"_s,
                          dir->filePath(u"kalm.sqlite"_s)});
    ::umask(mask);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Both the topmost folder created and the folder holding the file are checked.
    QCOMPARE(kalm::test::trybPliku(dir->filePath(u"config"_s)), 0700);
    QCOMPARE(kalm::test::trybPliku(dir->filePath(u"config/Davrik/KALM"_s)), 0700);
    QCOMPARE(kalm::test::trybPliku(ini), 0600);
#endif
}

void TestKalmDb::initFileIsTheUsersAlone_data()
{
    QTest::addColumn<QString>("file");        // under the test's folder
    QTest::addColumn<QStringList>("folders"); // made by init, under the test's folder
    // A non-zero "before" makes the test create an empty file with that mode before init runs.
    QTest::addColumn<int>("before");          // the mode of an empty file there before; 0: none
    QTest::addColumn<int>("after");
    QTest::newRow("new file in new folders")
        << "dane/Davrik/kalm.sqlite" << QStringList{u"dane"_s, u"dane/Davrik"_s} << 0 << 0600;
    QTest::newRow("new file in a folder that is there") << "kalm.sqlite" << QStringList{} << 0 << 0600;
    // An existing empty file keeps its mode: the program does not tighten a file it did not
    // create.
    QTest::newRow("an empty file there keeps its mode") << "kalm.sqlite" << QStringList{} << 0640 << 0640;
}

// The file will hold the desk's data: made new, it and the folders made for it are the user's
// alone, as the program makes them.
void TestKalmDb::initFileIsTheUsersAlone()
{
#ifndef Q_OS_UNIX
    QSKIP("mode bits are Unix's");
#else
    QFETCH(QString, file);
    QFETCH(QStringList, folders);
    QFETCH(int, before);
    QFETCH(int, after);
    const QString path = dir->filePath(file);
    // Creates the empty file and sets its mode exactly, whatever the umask.
    if (before) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(before)) == 0);
    }
    // The same 022 mask as in the settings test, so 0700 and 0600 can only come from the program.
    const mode_t mask = ::umask(022);
    const Result r = run({u"init"_s, u"--type"_s, u"SQLite"_s, u"--name"_s, path, u"--admin-login"_s,
                          u"admin"_s, u"--admin-password"_s, u"a"_s});
    ::umask(mask);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // Each folder init had to create must be 0700.
    for (const QString& folder : folders)
        QCOMPARE(kalm::test::trybPliku(dir->filePath(folder)), 0700);
    QCOMPARE(kalm::test::trybPliku(path), after);
#endif
}

QTEST_GUILESS_MAIN(TestKalmDb)
#include "test_kalm_db.moc"
