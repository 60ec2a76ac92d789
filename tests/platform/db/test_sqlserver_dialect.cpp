// SQL Server has no server here: its connection settings and statements are checked as text,
// and one real connection attempt through FreeTDS shows the driver takes the string and its
// error reaches the caller.

#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/error/Error.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace kalm::db;

// QTest runs each private slot as a test case in declaration order, and each slot ending in _data
// fills the rows that its same-named test reads with QFETCH; every case except
// refusedConnectionCarriesDriverText works only on text and Qt connection settings, without
// reaching a server.
class TestSqlServerDialect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void connectionString_data();
    void connectionString();
    void connectionSettings();
    void statements();
    void values();
    void errorTextIsTheServersReason_data();
    void errorTextIsTheServersReason();
    void kindNames_data();
    void kindNames();
    void refusedConnectionCarriesDriverText();
    void hostLists_data();
    void hostLists();
};

// The rows show the rules of odbcConnectionString: a host without a port gets PORT=1433, and a
// named instance gets no PORT key. The password is always braced, while the server and user are
// braced only when empty or when holding ';' or blanks.
void TestSqlServerDialect::connectionString_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "srv"
                           << "kalm"
                           << "tajne"
                           << "DRIVER={FreeTDS};SERVER=srv;PORT=1433;DATABASE=KALM;UID=kalm;PWD={tajne};"
                              "ClientCharset=UTF-8;";
    QTest::newRow("server,port")
        << "10.0.0.5,1500"
        << "kalm"
        << "x"
        << "DRIVER={FreeTDS};SERVER=10.0.0.5;PORT=1500;DATABASE=KALM;UID=kalm;PWD={x};"
           "ClientCharset=UTF-8;";
    QTest::newRow("server:port") << "srv:1501"
                                 << "kalm"
                                 << "x"
                                 << "DRIVER={FreeTDS};SERVER=srv;PORT=1501;DATABASE=KALM;UID=kalm;PWD={x};"
                                    "ClientCharset=UTF-8;";
    QTest::newRow("named instance")
        << "srv\\SQLEXPRESS"
        << "kalm"
        << "x"
        << "DRIVER={FreeTDS};SERVER=srv\\SQLEXPRESS;DATABASE=KALM;UID=kalm;PWD={x};"
           "ClientCharset=UTF-8;";
    // Inside braces a '}' is doubled and nothing else changes: "a;b}c{d=e" becomes {a;b}}c{d=e}.
    QTest::newRow("; and } in the password")
        << "srv"
        << "kalm"
        << "a;b}c{d=e"
        << "DRIVER={FreeTDS};SERVER=srv;PORT=1433;DATABASE=KALM;UID=kalm;"
           "PWD={a;b}}c{d=e};ClientCharset=UTF-8;";
    QTest::newRow("; in the user, blanks around") << "srv"
                                                  << "dom;kalm"
                                                  << " p "
                                                  << "DRIVER={FreeTDS};SERVER=srv;PORT=1433;DATABASE=KALM;"
                                                     "UID={dom;kalm};PWD={ p };ClientCharset=UTF-8;";
    // Empty values are written as {} rather than dropped, so each key still appears once.
    QTest::newRow("empty values") << ""
                                  << ""
                                  << ""
                                  << "DRIVER={FreeTDS};SERVER={};PORT=1433;DATABASE=KALM;UID={};PWD={};"
                                     "ClientCharset=UTF-8;";
}

void TestSqlServerDialect::connectionString()
{
    QFETCH(QString, host);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, expected);
    // The aggregate order is kind, host, database, user, password and ODBC driver; the expected
    // strings begin with DRIVER={FreeTDS}, so that is the default driver here.
    const ConnectionParams p{Kind::SQLServer, host, QStringLiteral("KALM"), user, password, QString()};
    QCOMPARE(odbcConnectionString(defaultSqlServerOdbcDriver(), p), expected);
}

void TestSqlServerDialect::connectionSettings()
{
    const ConnectionParams p{Kind::SQLServer,        QStringLiteral("srv,1500"), QStringLiteral("KALM"),
                             QStringLiteral("kalm"), QStringLiteral("p;w}"),     QString()};
    // The driver field is empty, and the databaseName comparison below shows that configure then
    // falls back to FreeTDS.
    const auto dialect = Dialect::create(p);
    QCOMPARE(dialect->kind(), Kind::SQLServer);
    QCOMPARE(dialect->qtDriverName(), QStringLiteral("QODBC"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), QStringLiteral("settings"));
        dialect->configure(db, p);
        QCOMPARE(db.databaseName(), odbcConnectionString(QStringLiteral("FreeTDS"), p));
        QVERIFY(db.databaseName().contains(QLatin1String("PWD={p;w}}};")));
        QCOMPARE(db.connectOptions(), QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=15"));
        // Credentials travel only inside the ODBC string, so the braced password with ';' and '}'
        // is never passed to Qt a second time.
        QVERIFY(db.userName().isEmpty() && db.password().isEmpty()); // both only in the string
    }
    QSqlDatabase::removeDatabase(QStringLiteral("settings"));
    // Each new session is set to READ COMMITTED by these statements.
    QCOMPARE(dialect->sessionStatements(), QStringList{u"SET TRANSACTION ISOLATION LEVEL READ COMMITTED"_s});
}

void TestSqlServerDialect::statements()
{
    // Statement text needs no host or credentials, so empty params are enough.
    const auto dialect = Dialect::create({Kind::SQLServer, {}, {}, {}, {}, {}});
    // Placeholders are named by column position (v0, v1, ...), and OUTPUT INSERTED.ID returns the
    // new key in the same statement.
    QCOMPARE(
        dialect->insertStatement(QStringLiteral("Paczki"), {u"PKod"_s, u"AdresatID"_s, u"DTDostawy"_s}),
        QStringLiteral(
            "INSERT INTO Paczki (PKod, AdresatID, DTDostawy) OUTPUT INSERTED.ID VALUES (:v0, :v1, :v2)"));
    // With no columns the insert uses DEFAULT VALUES instead of an empty column list.
    QCOMPARE(dialect->insertStatement(QStringLiteral("Osoby"), {}),
             QStringLiteral("INSERT INTO Osoby OUTPUT INSERTED.ID DEFAULT VALUES"));
    // The row is picked by the :kalm_id placeholder, which cannot clash with the positional
    // v-names.
    QCOMPARE(dialect->updateStatement(QStringLiteral("Osoby"), {u"Imie"_s, u"NrRFID"_s}),
             QStringLiteral("UPDATE Osoby SET Imie = :v0, NrRFID = :v1 WHERE ID = :kalm_id"));
    // SQL Server needs no savepoint around each statement.
    QVERIFY(!dialect->needsStatementSavepoints());
    QCOMPARE(dialect->fieldName(QStringLiteral("PKod")), QStringLiteral("PKod"));
    // Names sort the Polish way whatever collation the database was made with.
    QCOMPARE(dialect->polishOrder(u"Nazwisko"_s), u"Nazwisko COLLATE Polish_CI_AS"_s);
    // A nested piece of work: SQL Server's own savepoint words, and none to let one go.
    QCOMPARE(dialect->savepointStatement(u"kalm_t1"_s), u"SAVE TRANSACTION kalm_t1"_s);
    QCOMPARE(dialect->rollbackToSavepointStatement(u"kalm_t1"_s), u"ROLLBACK TRANSACTION kalm_t1"_s);
    // An empty text stands for no release statement, since SQL Server has none.
    QVERIFY(dialect->releaseSavepointStatement(u"kalm_t1"_s).isEmpty());
}

void TestSqlServerDialect::values()
{
    const auto dialect = Dialect::create({Kind::SQLServer, {}, {}, {}, {}, {}});
    // Date-times go as ODBC timestamps: a "yyyy-MM-dd" text would be read by the server's
    // DATEFORMAT (day and month swapped under Polish settings).
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 0, 123));
    // A date-time goes through unchanged as a QVariant, so the driver binds a timestamp and the
    // server's DATEFORMAT never applies.
    QCOMPARE(dialect->toParam(when), QVariant(when));
    // Booleans become the integers 1 and 0.
    QCOMPARE(dialect->toParam(true), QVariant(1));
    QCOMPARE(dialect->toParam(false), QVariant(0));
    // Text, including Polish letters, passes through untouched.
    QCOMPARE(dialect->toParam(QStringLiteral("Łódź")), QVariant(QStringLiteral("Łódź")));
}

// The clerk reads the server's reason, the constraint's name in it: never the statement, its
// position, the driver's tags or the code Qt appends.
void TestSqlServerDialect::errorTextIsTheServersReason_data()
{
    // The kind column is an int because the rows are built with int(Kind::...), and the test turns
    // it back into Kind.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("shown");
    QTest::newRow("SQL Server through FreeTDS")
        << int(Kind::SQLServer)
        << u"[FreeTDS][SQL Server]Violation of UNIQUE KEY constraint 'UK_OsobyImieNazwisko'. Cannot insert "
           u"duplicate key in object 'dbo.Osoby'. The duplicate key value is (Jan, Kowalski)."_s
        << u"Violation of UNIQUE KEY constraint 'UK_OsobyImieNazwisko'. Cannot insert duplicate key in "
           u"object "
           u"'dbo.Osoby'. The duplicate key value is (Jan, Kowalski)."_s;
    // The "ERROR:  " prefix, the LINE and caret lines and the trailing "(42703)" are all dropped,
    // leaving only the first line's reason.
    QTest::newRow("PostgreSQL, the statement's line and caret")
        << int(Kind::PostgreSQL)
        << u"ERROR:  column \"nieznana\" does not exist\nLINE 5: insert into Paczki (Nieznana)\n"
           u"                                ^\n(42703)"_s
        << u"column \"nieznana\" does not exist"_s;
    // The prefix is stripped in the server's own language too ("BŁĄD:  "), and the DETAIL line is
    // dropped.
    QTest::newRow("PostgreSQL in Polish, with a detail")
        << int(Kind::PostgreSQL)
        << u"BŁĄD:  podwójna wartość klucza narusza ograniczenie unikalności \"UK_OsobyImieNazwisko\"\n"
           u"DETAIL:  Klucz (imie, nazwisko)=(Jan, Kowalski) już istnieje.\n(23505)"_s
        << u"podwójna wartość klucza narusza ograniczenie unikalności \"UK_OsobyImieNazwisko\""_s;
    QTest::newRow("PostgreSQL ending the session")
        << int(Kind::PostgreSQL)
        << u"FATAL:  terminating connection due to administrator command\nserver closed the connection "
           u"unexpectedly\n\tThis probably means the server terminated abnormally\n()"_s
        << u"terminating connection due to administrator command"_s;
    // Through ODBC the reason ends at the ';' before the driver's "Error while executing the
    // query".
    QTest::newRow("PostgreSQL through ODBC")
        << int(Kind::PostgreSQL)
        << u"ERROR: value too long for type character varying(32);\nError while executing the query"_s
        << u"value too long for type character varying(32)"_s;
}

void TestSqlServerDialect::errorTextIsTheServersReason()
{
    QFETCH(int, kind);
    QFETCH(QString, server);
    QFETCH(QString, shown);
    const auto dialect = Dialect::create({Kind(kind), {}, {}, {}, {}, {}});
    // The same driver text, error type and code go with every row, so what is shown comes only
    // from the database text.
    const QSqlError e(u"Unable to execute statement"_s, server, QSqlError::StatementError, u"23505"_s);
    // The whole text goes to the log.
    QTest::ignoreMessage(QtWarningMsg, u"Database error: %1"_s.arg(server).toUtf8().constData());
    QCOMPARE(dialect->errorText(e), shown);
}

void TestSqlServerDialect::kindNames_data()
{
    // Name matching ignores case and surrounding blanks, and an empty or unknown name falls back
    // to SQL Server.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::newRow("SQLServer") << "SQLServer" << int(Kind::SQLServer);
    QTest::newRow("postgresql") << "postgresql" << int(Kind::PostgreSQL);
    QTest::newRow("SQLITE with blanks") << " SQLITE " << int(Kind::SQLite);
    QTest::newRow("empty is SQL Server") << "" << int(Kind::SQLServer);
    QTest::newRow("unknown is SQL Server") << "Oracle" << int(Kind::SQLServer);
}

void TestSqlServerDialect::kindNames()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QCOMPARE(int(kindFromName(name)), kind);
    // kindName and kindFromName must round-trip for each kind.
    QCOMPARE(kindFromName(kindName(Kind(kind))), Kind(kind));
}

// This is the one case that loads the real FreeTDS driver.
void TestSqlServerDialect::refusedConnectionCarriesDriverText()
{
    // Port 1 of the loopback: nobody listens there.
    Database db;
    try {
        // A password with ';' and '}' shows that the driver accepts the braced string and that the
        // failure comes from the refused port.
        db.open({Kind::SQLServer, QStringLiteral("127.0.0.1,1"), QStringLiteral("KALM"),
                 QStringLiteral("kalm"), QStringLiteral("a;b}c"), QString()});
        QFAIL("connected to a closed port");
    } catch (const kalm::Error& e) {
        // The thrown kalm::Error carries the driver's own text, which names FreeTDS.
        QVERIFY2(e.text().contains(QLatin1String("FreeTDS")), qPrintable(e.text()));
    }
    // A failed open leaves the Database closed.
    QVERIFY(!db.isOpen());
}

// Several servers in the one host text: how each kind's connection takes them, and what a
// driver that can take only one says.
void TestSqlServerDialect::hostLists_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("problem");
    // For PostgreSQL the expected value is hostName and connectOptions joined by '|'.
    QTest::addColumn<QString>("connection"); // ODBC: the string; PostgreSQL: host names | options

    // These options come with every PostgreSQL configuration; a port list is added only when some
    // host names a port.
    const QString pgOptions = u"connect_timeout=15;keepalives=1;keepalives_idle=60;keepalives_interval=10;"
                              "keepalives_count=3;target_session_attrs=read-write"_s;
    QTest::newRow("PostgreSQL, one server as before")
        << int(Kind::PostgreSQL) << QString() << u"db1"_s << QString() << u"db1|"_s + pgOptions;
    // Hosts are trimmed and listed without ports, and the ports follow in host order: " db1:5432 ,
    // db2:5433 " gives db1,db2 and port=5432,5433.
    QTest::newRow("PostgreSQL, two with ports, blanks")
        << int(Kind::PostgreSQL) << QString() << u" db1:5432 , db2:5433 "_s << QString()
        << u"db1,db2|"_s + pgOptions + u";port=5432,5433"_s;
    // A bare number after a host is that host's port, so "db1,db2,5433" gives db2 port 5433 and
    // db1 an empty slot: port=,5433.
    QTest::newRow("PostgreSQL, one port of two") << int(Kind::PostgreSQL) << QString() << u"db1,db2,5433"_s
                                                 << QString() << u"db1,db2|"_s + pgOptions + u";port=,5433"_s;
    // An IPv6 address is not split at its colons into host and port.
    QTest::newRow("PostgreSQL, an IPv6 address")
        << int(Kind::PostgreSQL) << QString() << u"::1"_s << QString() << u"::1|"_s + pgOptions;
    // A port that is not a number yields a problem text in Polish, and no connection is checked.
    QTest::newRow("PostgreSQL, a port that is no number")
        << int(Kind::PostgreSQL) << QString() << u"db1:5432,db2:x"_s
        << u"Numer portu serwera „db2:x” nie jest liczbą."_s << QString();
    QTest::newRow("PostgreSQL through ODBC takes one")
        << int(Kind::PostgreSQL) << u"PostgreSQL Unicode"_s << u"db1,db2"_s
        << u"Kilka serwerów PostgreSQL można podać tylko przy połączeniu bez sterownika ODBC."_s << QString();
    QTest::newRow("SQL Server, FreeTDS knows no partner")
        << int(Kind::SQLServer) << u"FreeTDS"_s << u"db1,1433,db2,1433"_s
        << u"Sterownik FreeTDS łączy się z jednym serwerem SQL Server: nie zna serwera zapasowego. Podaj "
           u"jeden "
           "serwer (albo nazwę odbiornika grupy dostępności)."_s
        << QString();
    // With Microsoft's driver the first server (with its port) becomes SERVER in braces and the
    // second becomes Failover_Partner. No PORT or ClientCharset key is written.
    QTest::newRow("SQL Server, Microsoft's driver and its partner")
        << int(Kind::SQLServer) << u"ODBC Driver 18 for SQL Server"_s << u"db1,1433,db2\\KALM"_s << QString()
        << u"DRIVER={ODBC Driver 18 for SQL "
           u"Server};SERVER={db1,1433};Failover_Partner=db2\\KALM;DATABASE=KALM;"
           "UID=kalm;PWD={x};"_s;
    QTest::newRow("SQL Server, one partner only")
        << int(Kind::SQLServer) << u"ODBC Driver 18 for SQL Server"_s << u"a,b,c"_s
        << u"SQL Server ma jeden serwer zapasowy: podaj najwyżej dwa serwery, główny i zapasowy."_s
        << QString();
}

void TestSqlServerDialect::hostLists()
{
    QFETCH(int, kind);
    QFETCH(QString, driver);
    QFETCH(QString, host);
    QFETCH(QString, problem);
    QFETCH(QString, connection);
    // Here the driver comes from the row, so ODBC and native PostgreSQL rows differ only in this
    // field.
    const ConnectionParams p{Kind(kind), host, u"KALM"_s, u"kalm"_s, u"x"_s, driver};
    QCOMPARE(hostListProblem(p), problem);
    // A row with a problem ends at that check, which shows the problem text and a configured
    // connection do not go together.
    if (!problem.isEmpty())
        return;
    if (Kind(kind) == Kind::SQLServer) {
        QCOMPARE(odbcConnectionString(driver, p), connection);
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, u"lists"_s);
        Dialect::create(p)->configure(db, p);
        QCOMPARE(db.hostName() + u'|' + db.connectOptions(), connection);
        // Ports go through the connect options only, so QSqlDatabase keeps its unset port of -1.
        QCOMPARE(db.port(), -1);
    }
    QSqlDatabase::removeDatabase(u"lists"_s);
}

// The generated main creates a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestSqlServerDialect)
#include "test_sqlserver_dialect.moc"
