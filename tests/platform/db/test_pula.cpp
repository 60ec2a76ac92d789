// The desk through a real PgBouncer in transaction mode in front of the run's private server:
// each transaction may get another server session, so nothing may rest on a statement prepared
// in an earlier one. Needs the run's PostgreSQL server and the pgbouncer program.

#include "BazyTestowe.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/error/Error.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm::db;
using namespace kalm::test;

namespace {

const QString pgServer = QStringLiteral(KALM_SOURCE_DIR "/tools/pg-server");

} // namespace

class TestPula : public QObject
{
    Q_OBJECT

    QTemporaryDir katalog;
    QString nazwa;
    int port = 0;

    ConnectionParams przezPule() const
    {
        ConnectionParams p = parametryPostgres(nazwa);
        p.host = u"127.0.0.1:%1"_s.arg(port);
        return p;
    }

private Q_SLOTS:
    void initTestCase()
    {
        try {
            przygotuj();
        } catch (const std::exception& e) {
            QFAIL(qPrintable(kalm::errorText(e)));
        }
    }
    void cleanupTestCase()
    {
        // The pool holds server sessions of the database: it goes first.
        if (port > 0)
            QProcess::execute(pgServer, {u"stop"_s, katalog.path()});
        if (!nazwa.isEmpty())
            usunBazePostgres(nazwa);
    }

    // A statement made outside a transaction runs while another desk holds the pool's session it
    // was made in: it goes with its text to the session it gets. Reads with parameters, writes
    // and a transaction of this desk go through as well.
    void statementsGoToWhicheverSessionThePoolGives()
    {
        // An error must fail the case, not end the program before the pool is stopped.
        try {
            przezPuleDwaStanowiska();
        } catch (const std::exception& e) {
            QFAIL(qPrintable(kalm::errorText(e)));
        }
    }

private:
    void przygotuj()
    {
        KALM_POMIN_BEZ_PG();
        if (QStandardPaths::findExecutable(u"pgbouncer"_s).isEmpty()) {
            if (wymaganyPostgres())
                QFAIL("pgbouncer is not installed (tools/install-deps installs it)");
            QSKIP("pgbouncer is not installed, so no pool can stand in front of the server");
        }
        nazwa = u"kalm_pula_%1"_s.arg(QCoreApplication::applicationPid());
        QString blad;
        QVERIFY2(utworzBazePostgres(nazwa, &blad), qPrintable(blad));
        Database db;
        db.open(parametryPostgres(nazwa));
        utworzSchemat(db);
        db.execute({u"insert into Osoby (Imie, Nazwisko, Operator, Aktywny) values ('Anna', 'Nowak', 0, 1), "
                    "('Jan', 'Kowalski', 0, 1)"_s});
        QVERIFY(!db.throughPool());
        QProcess p;
        p.start(pgServer, {u"pgbouncer"_s, katalog.path()});
        QVERIFY2(p.waitForFinished(60000) && p.exitCode() == 0, p.readAllStandardError().constData());
        const QString wyjscie = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        port = wyjscie.mid(wyjscie.indexOf(u"KALM_PGBOUNCER_PORT="_s) + 20).toInt();
        QVERIFY2(port > 0, qPrintable(wyjscie));
    }

    void przezPuleDwaStanowiska()
    {
        Database a;
        a.open(przezPule());
        QVERIFY(a.throughPool());
        Database b;
        b.open(przezPule());
        PreparedStatement st(a, u"select count(*) from Osoby where Nazwisko = :Nazwisko"_s);
        b.beginTransaction();
        b.execute({u"update Osoby set Telefon = '1' where Nazwisko = 'Nowak'"_s});

        // Bound bytes are read when the statement runs: they live as long as it.
        const QByteArray kowalski("Kowalski");
        const QByteArray nowak("Nowak");
        st.bindText(0, kowalski);
        st.start();
        QVERIFY(st.next());
        QCOMPARE(st.intValue(0), 1);
        DataSet ds(&a);
        ds.setSql({u"select Imie from Osoby where Nazwisko = :Nazwisko and Aktywny = :Aktywny"_s});
        ds.setParam(u"Nazwisko"_s, u"Kowalski"_s);
        ds.setParam(u"Aktywny"_s, true);
        ds.open();
        QCOMPARE(ds.recordCount(), 1);
        QCOMPARE(ds.value(u"Imie"_s).toString(), u"Jan"_s);
        QVERIFY(a.runTransaction([&] {
            return a.execute({u"update Osoby set EMail = :EMail where Nazwisko = :Nazwisko"_s},
                             {{u"EMail"_s, u"jan@firma.pl"_s}, {u"Nazwisko"_s, u"Kowalski"_s}}) == 1;
        }));
        b.commit();

        st.bindText(0, nowak);
        QCOMPARE(st.run(), 1);
        DataSet wynik(&b);
        wynik.setSql({u"select Nazwisko, Telefon, EMail from Osoby order by Nazwisko"_s});
        wynik.open();
        QCOMPARE(wynik.recordCount(), 2);
        QCOMPARE(wynik.value(0, u"EMail"_s).toString(), u"jan@firma.pl"_s);
        QCOMPARE(wynik.value(1, u"Telefon"_s).toString(), u"1"_s);
    }
};

QTEST_GUILESS_MAIN(TestPula)
#include "test_pula.moc"
