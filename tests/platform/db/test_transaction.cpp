// Transactions that end themselves, on SQLite and on the test script's PostgreSQL server
// (through QPSQL and through QODBC). KALM_DB_BACKEND picks one backend; unset, all run.

#include "BazyTestowe.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Transaction.h"
#include "platform/error/Error.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <thread>

using namespace kalm::db;
using kalm::Error;

class TestTransaction : public QObject
{
    Q_OBJECT
public:
    explicit TestTransaction(const QString& backend) : backend(backend) {}

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void endsItself_data();
    void endsItself();
    void nestedUndoesOnlyItsOwnWork_data();
    void nestedUndoesOnlyItsOwnWork();
    void refusedStatementInNestedLeavesOuterUsable();
    void committedTwiceIsAnError();
    void commitCheckRefusesTheCommit();
    void immediateTakesTheWriteLockAtOnce_data();
    void immediateTakesTheWriteLockAtOnce();
    void runTransactionRunsTheWholeWorkAgain_data();
    void runTransactionRunsTheWholeWorkAgain();
    void deadlockLoserRunsAgain();
    void commitWhoseAnswerIsLost_data();
    void commitWhoseAnswerIsLost();

private:
    void insert(const QString& value)
    {
        db->execute({QStringLiteral("insert into kalm_tr (v) values (:v)")}, {{QStringLiteral("v"), value}});
    }
    QStringList values();

    QString backend;
    QString pgName;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Database> db;
};

void TestTransaction::initTestCase()
{
    qInfo("backend: %s", qPrintable(backend));
    if (backend == QLatin1String("sqlite"))
        return;
    KALM_POMIN_BEZ_PG();
    pgName = QStringLiteral("kalm_tr_%1_%2").arg(backend).arg(QCoreApplication::applicationPid());
    QString error;
    QVERIFY2(kalm::test::utworzBazePostgres(pgName, &error), qPrintable(error));
}

void TestTransaction::cleanupTestCase()
{
    db.reset();
    if (!pgName.isEmpty())
        kalm::test::usunBazePostgres(pgName);
}

void TestTransaction::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    ConnectionParams p;
    if (backend == QLatin1String("sqlite")) {
        p.kind = Kind::SQLite;
        p.name = dir->filePath(QStringLiteral("kalm.sqlite"));
        // The program opens only a database file that is there.
        QFile f(p.name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else {
        p = kalm::test::parametryPostgres(
            pgName, backend == QLatin1String("odbc") ? QStringLiteral("PostgreSQL Unicode") : QString());
    }
    db = std::make_unique<Database>();
    db->open(p);
    db->execute({QStringLiteral("drop table if exists kalm_tr")});
    db->execute({QStringLiteral("create table kalm_tr (v varchar(20) not null unique)")});
}

void TestTransaction::cleanup()
{
    db.reset();
    dir.reset();
}

QStringList TestTransaction::values()
{
    DataSet ds(db.get());
    ds.setSql({QStringLiteral("select v from kalm_tr order by v")});
    ds.open();
    QStringList result;
    for (ds.first(); !ds.eof(); ds.next())
        result << ds.value(QStringLiteral("v")).toString();
    return result;
}

// How a piece of work ends: committed, left by an error, left by an early return.
void TestTransaction::endsItself_data()
{
    QTest::addColumn<int>("ending");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("committed") << 0 << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("error") << 1 << QStringList{};
    QTest::newRow("early return") << 2 << QStringList{};
}

void TestTransaction::endsItself()
{
    QFETCH(int, ending);
    QFETCH(QStringList, expected);
    const auto work = [&] {
        Transaction t(*db);
        insert(QStringLiteral("a"));
        insert(QStringLiteral("b"));
        if (ending == 1)
            throw Error(QStringLiteral("przerwane"));
        if (ending == 2)
            return;
        t.commit();
    };
    try {
        work();
    } catch (const Error&) {
    }
    QVERIFY(!db->inTransaction());
    QCOMPARE(values(), expected);
    // The connection is usable for the next piece of work.
    Transaction next(*db);
    insert(QStringLiteral("z"));
    next.commit();
    QCOMPARE(values(), expected + QStringList{QStringLiteral("z")});
}

void TestTransaction::nestedUndoesOnlyItsOwnWork_data()
{
    QTest::addColumn<bool>("nestedCommitted");
    QTest::addColumn<bool>("outerCommitted");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("nested undone, outer kept")
        << false << true << QStringList{QStringLiteral("a"), QStringLiteral("c")};
    QTest::newRow("both kept") << true << true
                               << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QTest::newRow("nested kept, outer undone") << true << false << QStringList{};
}

void TestTransaction::nestedUndoesOnlyItsOwnWork()
{
    QFETCH(bool, nestedCommitted);
    QFETCH(bool, outerCommitted);
    QFETCH(QStringList, expected);
    {
        Transaction outer(*db);
        QVERIFY(!outer.isNested());
        insert(QStringLiteral("a"));
        {
            Transaction nested(*db);
            QVERIFY(nested.isNested());
            insert(QStringLiteral("b"));
            if (nestedCommitted)
                nested.commit();
        }
        QVERIFY(db->inTransaction());
        insert(QStringLiteral("c"));
        if (outerCommitted)
            outer.commit();
    }
    QVERIFY(!db->inTransaction());
    QCOMPARE(values(), expected);
}

// The commit check runs inside the transaction, right before its commit (a savepoint's commit
// does not run it), sees the transaction's work, and refuses the commit by throwing: nothing
// is stored, and the connection is usable afterwards.
void TestTransaction::commitCheckRefusesTheCommit()
{
    int sprawdzenia = 0;
    db->setCommitCheck([&] {
        ++sprawdzenia;
        if (values().contains(QStringLiteral("zakazane")))
            throw Error(QStringLiteral("odmowa"));
    });
    QVERIFY(db->runTransaction([&] {
        insert(QStringLiteral("a"));
        Transaction nested(*db);
        insert(QStringLiteral("b"));
        nested.commit();
        return true;
    }));
    QCOMPARE(sprawdzenia, 1);
    try {
        db->runTransaction([&] {
            insert(QStringLiteral("zakazane"));
            return true;
        });
        QFAIL("the refused work was committed");
    } catch (const Error& e) {
        QCOMPARE(e.text(), QStringLiteral("odmowa"));
    }
    QCOMPARE(sprawdzenia, 2);
    QVERIFY(!db->inTransaction());
    QCOMPARE(values(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    db->setCommitCheck({});
}

// A refused statement (here a duplicate) undone to its savepoint: the outer work goes on and
// is stored, as a retry under another value needs; PostgreSQL would otherwise refuse every
// later statement of the transaction. The refusal is no lost connection on any kind.
void TestTransaction::refusedStatementInNestedLeavesOuterUsable()
{
    Transaction outer(*db);
    insert(QStringLiteral("a"));
    bool refused = false;
    try {
        Transaction nested(*db);
        insert(QStringLiteral("b"));
        insert(QStringLiteral("a"));
        nested.commit();
    } catch (const Error&) {
        refused = true;
    }
    QVERIFY(refused);
    QVERIFY(!db->isLost());
    insert(QStringLiteral("a2"));
    outer.commit();
    QCOMPARE(values(), (QStringList{QStringLiteral("a"), QStringLiteral("a2")}));
}

void TestTransaction::committedTwiceIsAnError()
{
    Transaction t(*db);
    insert(QStringLiteral("a"));
    t.commit();
    QVERIFY_THROWS_EXCEPTION(Error, t.commit());
    QCOMPARE(values(), QStringList{QStringLiteral("a")});
}

// Two desks on one SQLite file: an immediate transaction holds the write lock from its start,
// so another connection cannot begin writing (it would wait); a deferred one holds nothing
// until it writes.
void TestTransaction::immediateTakesTheWriteLockAtOnce_data()
{
    QTest::addColumn<bool>("immediate");
    QTest::newRow("deferred") << false;
    QTest::newRow("immediate") << true;
}

void TestTransaction::immediateTakesTheWriteLockAtOnce()
{
    if (backend != QLatin1String("sqlite"))
        QSKIP("the write lock at the start is SQLite's own");
    QFETCH(bool, immediate);
    Transaction t(*db,
                  immediate ? Database::TransactionMode::Immediate : Database::TransactionMode::Deferred);
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(db->params().name.toUtf8().constData(), &other), SQLITE_OK);
    const int rc = sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(rc, immediate ? SQLITE_BUSY : SQLITE_OK);
    insert(QStringLiteral("a"));
    t.commit();
    QCOMPARE(values(), QStringList{QStringLiteral("a")});
}

// Work that the server refuses `failures` times with `state`: a deadlock's loser and a
// serialization failure run again whole (the row inserted before the failure is there once),
// a bounded number of times; any other error is thrown at once; nothing is left when it fails.
void TestTransaction::runTransactionRunsTheWholeWorkAgain_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("text"); // the server's words, which ODBC passes on without the state
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<bool>("stored");
    const QString deadlock = QStringLiteral("deadlock detected");
    QTest::newRow("deadlock once") << QStringLiteral("40P01") << deadlock << 1 << 2 << true;
    QTest::newRow("serialization failure twice")
        << QStringLiteral("40001") << QStringLiteral("could not serialize access due to concurrent update")
        << 2 << 3 << true;
    QTest::newRow("deadlock every time")
        << QStringLiteral("40P01") << deadlock << 100 << Database::transactionAttempts << false;
    QTest::newRow("another error") << QStringLiteral("P0001") << QStringLiteral("crossed") << 1 << 1 << false;
}

void TestTransaction::runTransactionRunsTheWholeWorkAgain()
{
    if (backend == QLatin1String("sqlite"))
        QSKIP("SQLite waits for the lock instead");
    QFETCH(QString, state);
    QFETCH(QString, text);
    QFETCH(int, failures);
    QFETCH(int, attempts);
    QFETCH(bool, stored);
    int ran = 0;
    const int retriesBefore = db->transactionRetries();
    const auto run = [&] {
        return db->runTransaction([&] {
            ++ran;
            insert(QStringLiteral("a"));
            if (ran <= failures)
                db->execute({QStringLiteral("DO $$ BEGIN RAISE EXCEPTION '%1' USING ERRCODE = '%2'; END $$")
                                 .arg(text, state)});
            insert(QStringLiteral("b"));
            return true;
        });
    };
    if (stored) {
        QVERIFY(run());
    } else {
        try {
            run();
            QFAIL("no error");
        } catch (const Error& e) {
            QVERIFY2(e.text().contains(text), qPrintable(e.text()));
        }
    }
    QCOMPARE(ran, attempts);
    QCOMPARE(db->transactionRetries() - retriesBefore, attempts - 1);
    QVERIFY(!db->inTransaction());
    QCOMPARE(values(), stored ? (QStringList{QStringLiteral("a"), QStringLiteral("b")}) : QStringList{});
}

// Two desks update two rows in opposite orders: the server picks the one that waited first as
// the deadlock's loser; its whole transaction runs again after the other's commit, and both
// desks' work is stored.
void TestTransaction::deadlockLoserRunsAgain()
{
    if (backend == QLatin1String("sqlite"))
        QSKIP("SQLite takes the write lock at the start: no two writers cross");
    insert(QStringLiteral("a"));
    insert(QStringLiteral("b"));
    const auto append = [](Database& d, const char* row, const char* what) {
        d.execute(
            {QStringLiteral("update kalm_tr set v = v || :w where v like :r")},
            {{QStringLiteral("w"), QLatin1String(what)}, {QStringLiteral("r"), QLatin1String(row) + u'%'}});
    };
    std::atomic<bool> aHeld{false}, bHeld{false};
    QString otherError;
    std::thread other([&] {
        try {
            Database d;
            d.open(db->params());
            d.runTransaction([&] {
                append(d, "b", "B");
                bHeld = true;
                while (!aHeld)
                    QThread::msleep(5);
                // The first desk waits for row b by now, and so waits longer than this one.
                QThread::msleep(300);
                append(d, "a", "B");
                return true;
            });
            d.close();
        } catch (const std::exception& e) {
            otherError = kalm::errorText(e);
        }
    });
    int ran = 0;
    const bool stored = db->runTransaction([&] {
        ++ran;
        append(*db, "a", "A");
        aHeld = true;
        while (!bHeld)
            QThread::msleep(5);
        append(*db, "b", "A");
        return true;
    });
    other.join();
    QVERIFY2(otherError.isEmpty(), qPrintable(otherError));
    QVERIFY(stored);
    QCOMPARE(ran, 2);
    QCOMPARE(values(), (QStringList{QStringLiteral("aBA"), QStringLiteral("bBA")}));
}

void TestTransaction::commitWhoseAnswerIsLost_data()
{
    QTest::addColumn<QString>("jak");
    QTest::addColumn<QStringList>("zostalo");
    QTest::newRow("refused by a check at the commit") << QStringLiteral("odmowa") << QStringList{};
    QTest::newRow("session ended while the commit waits")
        << QStringLiteral("czeka") << QStringList{QStringLiteral("a")};
    QTest::newRow("session ended by a check at the commit") << QStringLiteral("zerwana") << QStringList{};
}

// A commit the database refuses undoes the work and says why, the connection still there. A
// commit whose connection goes is told apart (CommitLost): the server may have kept the work
// (the session ended while the commit waited for its answer) or not (it ended before).
void TestTransaction::commitWhoseAnswerIsLost()
{
    QFETCH(QString, jak);
    QFETCH(QStringList, zostalo);
    if (jak != QLatin1String("odmowa") && backend == QLatin1String("sqlite"))
        QSKIP("an SQLite database has no server session to end");
    std::unique_ptr<kalm::test::ZawieszonyCommit> czeka;
    std::unique_ptr<kalm::test::ZrywaczCommitu> zrywacz;
    if (jak == QLatin1String("odmowa")) {
        if (backend == QLatin1String("sqlite"))
            db->execute({QStringLiteral("PRAGMA foreign_keys = ON")});
        db->execute({QStringLiteral("create table kalm_tr_rodzic (id integer primary key)")});
        db->execute(
            {QStringLiteral("create table kalm_tr_dziecko (rid integer references kalm_tr_rodzic (id) "
                            "deferrable initially deferred)")});
    } else if (jak == QLatin1String("zerwana")) {
        db->execute({QStringLiteral("create or replace function kalm_tr_zerwij() returns trigger as $$ begin "
                                    "perform pg_terminate_backend(pg_backend_pid()); return NULL; end $$ "
                                    "language plpgsql")});
        db->execute(
            {QStringLiteral("create constraint trigger kalm_tr_zerwij after insert on kalm_tr deferrable "
                            "initially deferred for each row execute function kalm_tr_zerwij()")});
    } else {
        czeka = std::make_unique<kalm::test::ZawieszonyCommit>();
        QVERIFY2(czeka->gotowy, qPrintable(czeka->blad));
        QVERIFY(kalm::test::ZawieszonyCommit::czekaj(*db));
        zrywacz = std::make_unique<kalm::test::ZrywaczCommitu>(pgName);
    }
    QString blad;
    bool utracony = false;
    try {
        Transaction t(*db);
        insert(QStringLiteral("a"));
        if (jak == QLatin1String("odmowa"))
            db->execute({QStringLiteral("insert into kalm_tr_dziecko (rid) values (7)")});
        t.commit();
    } catch (const CommitLost& e) {
        utracony = true;
        blad = e.text();
    } catch (const Error& e) {
        blad = e.text();
    }
    if (zrywacz)
        QVERIFY2(zrywacz->zerwany(), qPrintable(zrywacz->blad));
    QVERIFY2(blad.startsWith(QStringLiteral("Nie można zatwierdzić transakcji:\n")), qPrintable(blad));
    QCOMPARE(utracony, jak != QLatin1String("odmowa"));
    QCOMPARE(db->isOpen(), !utracony);
    QVERIFY(!db->inTransaction());
    // Connected again where it was lost: the work is there or not, as the server left it.
    QCOMPARE(values(), zostalo);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList backends{QStringLiteral("sqlite"), QStringLiteral("postgresql"), QStringLiteral("odbc")};
    const QString only = qEnvironmentVariable("KALM_DB_BACKEND");
    if (!only.isEmpty())
        backends = {only};
    int status = 0;
    for (const QString& backend : backends) {
        TestTransaction test(backend);
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "test_transaction.moc"
