// Two desks on one database, each with its own connection, reception list and persons
// directory: what one writes reaches the other with no action there, on SQLite (data_version)
// and on PostgreSQL (LISTEN, and the tables' write counts for writers that announce nothing).

#include "BazyTestowe.h"
#include "Srodowisko.h"

#include "core/ListaRecepcji.h"
#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "core/ZmianyBazy.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "stores/MagazynOsob.h"
#include "stores/MagazynPaczek.h"

#include <QApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace kalm;
using namespace kalm::test;

namespace {

// Far beyond what a desk promises (a second or two; ten for a writer that announces nothing on
// PostgreSQL): the tests wait for the change, the benchmark measures how soon it comes.
constexpr int czekanie = 30000;

} // namespace

class TestListaRecepcji : public QObject
{
    Q_OBJECT

    std::unique_ptr<Srodowisko> env;
    std::unique_ptr<BazaPG> pg;
    db::ConnectionParams parametry;
    std::unique_ptr<Stanowisko> a;
    std::unique_ptr<Stanowisko> b;
    int admin = 0;
    int anna = 0;

    // Two desks, the administrator at work at both, their lists read.
    void biurka(db::Kind rodzaj)
    {
        env = std::make_unique<Srodowisko>();
        if (rodzaj == db::Kind::PostgreSQL) {
            pg = std::make_unique<BazaPG>(u"dwa_biurka"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            parametry = pg->params();
        } else {
            env->utworzBaze();
            parametry = env->parametryBazy();
        }
        a = std::make_unique<Stanowisko>();
        b = std::make_unique<Stanowisko>();
        a->Polaczenie()->open(parametry);
        b->Polaczenie()->open(parametry);
        admin = dodajOsobe(*a->Polaczenie(), {u"Adam"_s, u"Admin"_s, u"admin"_s, u"tajne"_s, true});
        anna = dodajOsobe(*a->Polaczenie(),
                          {u"Anna"_s, u"Kowalska"_s, {}, {}, false, true, {}, u"anna@firma.pl"_s});
        for (Stanowisko* s : {a.get(), b.get()}) {
            s->Zaloguj(admin);
            s->WczytajOsoby();
            s->Recepcja()->Otworz();
        }
        // On PostgreSQL the desk relies on notifications once its probe came back.
        const auto oczekiwany =
            rodzaj == db::Kind::SQLite ? ZmianyBazy::Sposob::WersjaDanych : ZmianyBazy::Sposob::Nasluch;
        QTRY_COMPARE_WITH_TIMEOUT(b->Zmiany()->Jak(), oczekiwany, czekanie);
    }

    static QString opisW(Stanowisko& s, qint64 id)
    {
        for (const ListaRecepcji::Paczka& p : s.Recepcja()->CzekajaceDla(std::nullopt))
            if (p.id == id)
                return p.opis;
        return u"(brak)"_s;
    }
    // What the reads a spy saw found changed, together; the spy is emptied.
    static ZmianyRecepcji zebrane(QSignalSpy& spy)
    {
        ZmianyRecepcji z;
        for (const QList<QVariant>& s : spy) {
            const auto jedna = s[0].value<ZmianyRecepcji>();
            z.dodane += jedna.dodane;
            z.zmienione += jedna.zmienione;
            z.usuniete.insert(jedna.usuniete);
        }
        spy.clear();
        return z;
    }
    // How the desk's list differs from the list read whole now (empty: not at all).
    static QString roznica(Stanowisko& s)
    {
        const db::DataSet& lista = s.Recepcja()->Dane();
        db::DataSet cala(s.Polaczenie());
        MagazynPaczek(*s.Polaczenie()).UstawListeCzekajacych(cala);
        cala.open();
        if (lista.recordCount() != cala.recordCount())
            return u"%1 rows instead of %2"_s.arg(lista.recordCount()).arg(cala.recordCount());
        for (int r = 0; r < cala.recordCount(); ++r)
            for (int f = 0; f < cala.fieldNames().size(); ++f)
                if (lista.value(r, f) != cala.value(r, f))
                    return u"row %1, %2: %3 instead of %4"_s.arg(r).arg(
                        cala.fieldNames().at(f), lista.value(r, f).toString(), cala.value(r, f).toString());
        return {};
    }
    static qint64 idKodu(Stanowisko& s, const QString& kod)
    {
        for (const ListaRecepcji::Paczka& p : s.Recepcja()->CzekajaceDla(std::nullopt))
            if (p.kod == kod)
                return p.id;
        return 0;
    }

private Q_SLOTS:
    void cleanup()
    {
        b.reset();
        a.reset();
        pg.reset();
        env.reset();
    }

    void zapisyDocierajaDoInnegoStanowiska_data()
    {
        QTest::addColumn<int>("rodzaj");
        QTest::newRow("SQLite") << int(db::Kind::SQLite);
        QTest::newRow("PostgreSQL") << int(db::Kind::PostgreSQL);
    }

    // A delivery, an edit, a handout and a new person written at one desk show at the other,
    // which does nothing but run its event loop; each change is said with what it changed.
    void zapisyDocierajaDoInnegoStanowiska()
    {
        QFETCH(int, rodzaj);
        biurka(db::Kind(rodzaj));
        if (QTest::currentTestFailed() || !a)
            return;
        QSignalSpy zmianyB(b->Recepcja(), &ListaRecepcji::Zmieniona);
        QString blad;
        a->Recepcja()->ZapiszDostawe({{u"D-1"_s, anna, u"mała"_s}, {u"D-2"_s, anna, QString()}}, admin,
                                     Teraz(), {}, blad);
        QVERIFY2(blad.isEmpty(), qPrintable(blad));
        QTRY_VERIFY_WITH_TIMEOUT(b->Recepcja()->Czeka(u"D-2"_s), czekanie);
        const qint64 d1 = idKodu(*b, u"D-1"_s);
        QVERIFY(d1 != 0);
        QCOMPARE(zebrane(zmianyB).dodane.size(), 2);

        QVERIFY(a->Recepcja()->ZmienCzekajaca(d1, anna, u"duża"_s, blad));
        QTRY_COMPARE_WITH_TIMEOUT(opisW(*b, d1), u"duża"_s, czekanie);
        QCOMPARE(zebrane(zmianyB).zmienione, QList<qint64>{d1});

        QVERIFY(a->Recepcja()->Wydaj({{d1, anna}}, admin, anna, Teraz(), blad).zapisane);
        QTRY_VERIFY_WITH_TIMEOUT(!b->Recepcja()->Czeka(u"D-1"_s), czekanie);
        const ZmianyRecepcji wydane = zebrane(zmianyB);
        QCOMPARE(wydane.usuniete.value(d1), u"D-1"_s);
        QVERIFY(wydane.dodane.isEmpty());

        QSignalSpy osobyB(b.get(), &Stanowisko::OsobyZmienione);
        ZapisOsob::Importuj(*a->Polaczenie(), 1, [](int, QByteArray& adres, ZapisOsob::Pola& pola) {
            adres = "ewa@firma.pl";
            pola[ZapisOsob::Imie] = "Ewa";
            pola[ZapisOsob::Nazwisko] = "Nowa";
        });
        QTRY_VERIFY_WITH_TIMEOUT(!osobyB.isEmpty(), czekanie);
        QStringList aktywni;
        b->ListaAktywnych(aktywni);
        QVERIFY2(aktywni.contains(u"Nowa Ewa"_s), qPrintable(aktywni.join(u", "_s)));
    }

    void poprawianaJakCzytanaCala_data()
    {
        QTest::addColumn<int>("rodzaj");
        QTest::newRow("SQLite") << int(db::Kind::SQLite);
        QTest::newRow("PostgreSQL") << int(db::Kind::PostgreSQL);
    }

    // Both desks write; each list is mended row by row after its own writes (and, on
    // PostgreSQL, after the other desk's announcements, which name the parcels) and ends as the
    // list read whole. A person chosen at the handout has his parcels read at once, before any
    // announcement came.
    void poprawianaJakCzytanaCala()
    {
        QFETCH(int, rodzaj);
        // On PostgreSQL only the notifications bring the other desk's writes: the slow look at
        // the write counts, which reads the whole list, does not come during the test.
        ZmianyBazy::UstawSekundyZnacznika(3600);
        const auto poTescie = qScopeGuard([] { ZmianyBazy::UstawSekundyZnacznika(0); });
        biurka(db::Kind(rodzaj));
        if (QTest::currentTestFailed() || !a)
            return;
        QString blad;
        a->Recepcja()->ZapiszDostawe({{u"W-1"_s, anna, u"dla Anny"_s}}, admin, Teraz(), {}, blad);
        b->Recepcja()->OdswiezDla(anna);
        QVERIFY(b->Recepcja()->Czeka(u"W-1"_s));
        QCOMPARE(b->Recepcja()->CzekajaceDla(anna).size(), 1);

        for (int i = 0; i < 4; ++i) {
            a->Recepcja()->ZapiszDostawe(
                {{u"A%1-1"_s.arg(i), anna, QString()}, {u"A%1-2"_s.arg(i), admin, u"k"_s}}, admin, Teraz(),
                {}, blad);
            b->Recepcja()->ZapiszDostawe({{u"B%1"_s.arg(i), admin, u"b"_s}}, admin, Teraz(), {}, blad);
            QVERIFY2(blad.isEmpty(), qPrintable(blad));
            // Each desk changes a parcel the other wrote: the other learns it only by announcement.
            QTRY_VERIFY_WITH_TIMEOUT(idKodu(*a, u"B%1"_s.arg(i)) != 0, czekanie);
            QVERIFY(a->Recepcja()->ZmienCzekajaca(idKodu(*a, u"B%1"_s.arg(i)), anna, u"zmieniona %1"_s.arg(i),
                                                  blad));
            b->Recepcja()->OdswiezDla(anna);
            const QList<ListaRecepcji::Paczka> anny = b->Recepcja()->CzekajaceDla(anna);
            QVERIFY(!anny.isEmpty());
            QVERIFY(b->Recepcja()->Wydaj({{anny.first().id, anna}}, admin, anna, Teraz(), blad).zapisane);
            QVERIFY2(blad.isEmpty(), qPrintable(blad));
            QTest::qWait(50);
        }
        QTRY_COMPARE_WITH_TIMEOUT(roznica(*a), QString(), czekanie);
        QTRY_COMPARE_WITH_TIMEOUT(roznica(*b), QString(), czekanie);

        // The persons directory the same way: an import as the window makes it (planned, then
        // saved) that renames a person and adds one, and a card given, reach the other desk's
        // directory, which ends as one read whole.
        WierszeImportu plik;
        plik.wierszy = 2;
        plik.kolumny.fill(true);
        plik.wiersz = [](int r, QString& adres, std::array<QString, ZapisOsob::Pol>& pola) {
            adres = r == 0 ? u"anna@firma.pl"_s : u"zofia@firma.pl"_s;
            pola = {r == 0 ? u"Anna"_s : u"Zofia"_s, r == 0 ? u"Zamężna"_s : u"Abacka"_s, QString(),
                    QString()};
        };
        ZapisOsob::Zapisz(*a->Polaczenie(), ZapisOsob::Planuj(*a->Polaczenie(), plik, false), {});
        QVERIFY(MagazynOsob(*a->Polaczenie()).PrzypiszKarte(anna, u"0012345"_s));
        QTRY_COMPARE_WITH_TIMEOUT(b->IdKarty(u"12345"_s), anna, czekanie);
        Stanowisko cala;
        cala.Polaczenie()->open(parametry);
        cala.WczytajOsoby();
        QStringList wszyscyB, wszyscy;
        b->ListaWszystkich(wszyscyB);
        cala.ListaWszystkich(wszyscy);
        QCOMPARE(wszyscyB, wszyscy);
        QVERIFY2(wszyscy.contains(u"Zamężna Anna"_s) && wszyscy.contains(u"Abacka Zofia"_s),
                 qPrintable(wszyscy.join(u", "_s)));
        QCOMPARE(b->NazwaOsoby(qint64(anna)), u"Zamężna Anna"_s);
    }

    void biezacaWydanaGdzieIndziej_data()
    {
        QTest::addColumn<int>("rodzaj");
        QTest::newRow("SQLite: the list read whole") << int(db::Kind::SQLite);
        QTest::newRow("PostgreSQL: the list mended") << int(db::Kind::PostgreSQL);
    }

    // The current parcel handed out at another desk leaves its place current, however the list
    // learns of it.
    void biezacaWydanaGdzieIndziej()
    {
        QFETCH(int, rodzaj);
        biurka(db::Kind(rodzaj));
        if (QTest::currentTestFailed() || !a)
            return;
        QString blad;
        a->Recepcja()->ZapiszDostawe(
            {{u"C-1"_s, anna, QString()}, {u"C-2"_s, anna, QString()}, {u"C-3"_s, anna, QString()}}, admin,
            Teraz(), {}, blad);
        QTRY_VERIFY_WITH_TIMEOUT(b->Recepcja()->Czeka(u"C-3"_s), czekanie);
        QVERIFY(b->Recepcja()->Dane().locate(u"PKod"_s, u"C-2"_s));
        QVERIFY(a->Recepcja()->Wydaj({{idKodu(*a, u"C-2"_s), anna}}, admin, anna, Teraz(), blad).zapisane);
        QTRY_VERIFY_WITH_TIMEOUT(!b->Recepcja()->Czeka(u"C-2"_s), czekanie);
        QCOMPARE(b->Recepcja()->Dane().value(u"PKod"_s).toString(), u"C-3"_s);
    }

    void zapisBezOgloszenia_data()
    {
        QTest::addColumn<int>("rodzaj");
        QTest::newRow("SQLite: the sqlite3 tool") << int(db::Kind::SQLite);
        QTest::newRow("PostgreSQL: a plain UPDATE") << int(db::Kind::PostgreSQL);
    }

    // A write that announces nothing (a script, an administrator) is seen too.
    void zapisBezOgloszenia()
    {
        QFETCH(int, rodzaj);
        biurka(db::Kind(rodzaj));
        if (QTest::currentTestFailed() || !a)
            return;
        QString blad;
        a->Recepcja()->ZapiszDostawe({{u"S-1"_s, anna, u"przed"_s}}, admin, Teraz(), {}, blad);
        QTRY_VERIFY_WITH_TIMEOUT(b->Recepcja()->Czeka(u"S-1"_s), czekanie);
        const qint64 id = idKodu(*b, u"S-1"_s);
        const QString zmiana = u"update Paczki set Opis = 'po' where PKod = 'S-1'"_s;
        if (db::Kind(rodzaj) == db::Kind::SQLite) {
            QProcess narzedzie;
            narzedzie.start(u"sqlite3"_s, {parametry.name, zmiana});
            QVERIFY(narzedzie.waitForFinished());
            QCOMPARE(narzedzie.exitCode(), 0);
        } else {
            {
                QSqlDatabase obca = QSqlDatabase::addDatabase(u"QPSQL"_s, u"obca"_s);
                obca.setHostName(parametry.host.section(u':', 0, 0));
                obca.setPort(qEnvironmentVariableIntValue("KALM_PG_PORT"));
                obca.setDatabaseName(parametry.name);
                obca.setUserName(parametry.user);
                obca.setPassword(parametry.password);
                QVERIFY2(obca.open(), qPrintable(obca.lastError().text()));
                QSqlQuery q(obca);
                QVERIFY2(q.exec(zmiana), qPrintable(q.lastError().text()));
                obca.close();
            }
            QSqlDatabase::removeDatabase(u"obca"_s);
        }
        QTRY_COMPARE_WITH_TIMEOUT(opisW(*b, id), u"po"_s, czekanie);
        QTRY_COMPARE_WITH_TIMEOUT(opisW(*a, id), u"po"_s, czekanie);
    }

    // Through a pool in transaction mode a desk cannot listen (the pool gives each transaction
    // whichever server session is free): its own probe never comes back, it looks at the tables'
    // write counts instead, and another desk's delivery still reaches its list.
    void przezPuleBezNasluchu()
    {
        KALM_POMIN_BEZ_PG();
        if (QStandardPaths::findExecutable(u"pgbouncer"_s).isEmpty()) {
            if (wymaganyPostgres())
                QFAIL("pgbouncer is not installed (tools/install-deps installs it)");
            QSKIP("pgbouncer is not installed, so no pool can stand in front of the server");
        }
        pg = std::make_unique<BazaPG>(u"pula"_s);
        KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
        QTemporaryDir katalog;
        const QString pgServer = QStringLiteral(KALM_SOURCE_DIR "/tools/pg-server");
        QProcess start;
        start.start(pgServer, {u"pgbouncer"_s, katalog.path()});
        QVERIFY2(start.waitForFinished(60000) && start.exitCode() == 0,
                 start.readAllStandardError().constData());
        // The desks go before the pool, and the pool before the database (it holds its sessions).
        const auto zatrzymaj = qScopeGuard([&] {
            b.reset();
            a.reset();
            QProcess::execute(pgServer, {u"stop"_s, katalog.path()});
        });
        const QString wyjscie = QString::fromUtf8(start.readAllStandardOutput()).trimmed();
        const int port = wyjscie.mid(wyjscie.indexOf(u"KALM_PGBOUNCER_PORT="_s) + 20).toInt();
        QVERIFY2(port > 0, qPrintable(wyjscie));

        parametry = pg->params();
        db::ConnectionParams przezPule = parametry;
        przezPule.host = u"127.0.0.1:%1"_s.arg(port);
        a = std::make_unique<Stanowisko>();
        b = std::make_unique<Stanowisko>();
        a->Polaczenie()->open(parametry);
        b->Polaczenie()->open(przezPule);
        QVERIFY(b->Polaczenie()->throughPool());
        admin = dodajOsobe(*a->Polaczenie(), {u"Adam"_s, u"Admin"_s, u"admin"_s, u"tajne"_s, true});
        anna = dodajOsobe(*a->Polaczenie(), {u"Anna"_s, u"Kowalska"_s, {}, {}, false, true});
        for (Stanowisko* s : {a.get(), b.get()}) {
            s->Zaloguj(admin);
            s->WczytajOsoby();
            s->Recepcja()->Otworz();
        }
        QTRY_COMPARE_WITH_TIMEOUT(b->Zmiany()->Jak(), ZmianyBazy::Sposob::Znacznik, czekanie);

        QString blad;
        a->Recepcja()->ZapiszDostawe({{u"P-1"_s, anna, QString()}}, admin, Teraz(), {}, blad);
        QVERIFY2(blad.isEmpty(), qPrintable(blad));
        QTRY_VERIFY_WITH_TIMEOUT(b->Recepcja()->Czeka(u"P-1"_s), czekanie);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestListaRecepcji test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_listarecepcji.moc"
