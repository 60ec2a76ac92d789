/*
 * Drives the notification service by calling its minute tick directly instead of waiting on real
 * time, once against SQLite and once against PostgreSQL. It then checks two things: the order of
 * the signals the service emits, and the messages a local SMTP test server actually receives. init
 * builds a fresh environment, Stanowisko and service for every row. cleanup tears them down in
 * reverse order, so the service built from *stan goes first and the connection is closed before
 * stan itself is destroyed.
 */
#include "SmtpTestServer.h"
#include "Srodowisko.h"

#include "BazyTestowe.h"
#include "core/Stanowisko.h"
#include "notify/UslugaPowiadomien.h"
#include "platform/db/Database.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;

// The notifications service alone, in a program without widgets: its countdown, the
// collective run it starts after midnight, the messages it composes for a real SMTP server
// (aiosmtpd), and what it announces of them, in order.
class TestUslugaPowiadomien : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Srodowisko> env;
    // Stays null in the SQLite row; only the PostgreSQL row assigns it, and resetting a null
    // pointer in cleanup does nothing.
    std::unique_ptr<BazaPG> pg;
    std::unique_ptr<Stanowisko> stan;
    // Constructed from *stan, which is why cleanup resets it before stan.
    std::unique_ptr<kalm::UslugaPowiadomien> usl;

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<Srodowisko>();
        env->utworzBaze();
        stan = std::make_unique<Stanowisko>();
        usl = std::make_unique<kalm::UslugaPowiadomien>(*stan);
    }

    void cleanup()
    {
        // Checked before anything is torn down, while every object it may concern still exists.
        env->ui().verifyDone();
        usl.reset();
        stan->Polaczenie()->close();
        stan.reset();
        pg.reset();
        env.reset();
    }

    void poPolnocy_data()
    {
        QTest::addColumn<QString>("baza");
        QTest::newRow("SQLite") << u"sqlite"_s;
        QTest::newRow("PostgreSQL") << u"postgresql"_s;
    }

    // The countdown reaches 00:00 and, a minute later, starts again and runs the collective
    // notification: one message to each addressee listing their parcels. Two more collective
    // runs fall due while those are on their way: they run once, when the last has ended.
    void poPolnocy()
    {
        QFETCH(QString, baza);
        if (baza == u"postgresql"_s) {
            pg = std::make_unique<BazaPG>(u"usluga"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            stan->Polaczenie()->open(pg->params());
        } else {
            stan->Polaczenie()->open(env->parametryBazy());
        }
        const int anna =
            dodajOsobe({u"Anna"_s, u"Zielińska"_s, {}, {}, false, true, {}, u"anna@firma.test"_s});
        const int jan = dodajOsobe({u"Jan"_s, u"Nowak"_s, {}, {}, false, true, {}, u"jan@firma.test"_s});
        // Ewa has no e-mail address, so her parcel E-1 never yields a message and only Anna and
        // Jan appear in the final count.
        const int ewa = dodajOsobe({u"Ewa"_s, u"Bezadresu"_s});
        // A-2 is inserted before A-1, yet the expected body lists A-1 first, so insertion order
        // does not decide the list order.
        dodajPaczke(u"A-2"_s, anna, QDateTime(QDate(2026, 12, 5), QTime(9, 30)));
        dodajPaczke(u"A-1"_s, anna, QDateTime(QDate(2026, 12, 3), QTime(14, 5)));
        dodajPaczke(u"J-1"_s, jan, QDateTime(QDate(2026, 12, 4), QTime(8, 0)));
        dodajPaczke(u"E-1"_s, ewa, QDateTime(QDate(2026, 12, 4), QTime(8, 0)));
        // The server demands a login, and these credentials match the last two fields of u.SMTP
        // below.
        SmtpTestServer serwer({u"--user"_s, u"jan"_s, u"--password"_s, u"tajne"_s});
        QVERIFY(serwer.port());

        kalm::UstawieniaPowiadomien u;
        u.Cyklicznie = true;
        // With one hour per cycle the countdown starts at 01:00, which the first QCOMPARE after
        // UstawLicznik expects.
        u.CoGodz = 1;
        u.PrzezSMTP = true;
        u.ListaPaczek = true;
        u.EMail = {u"Paczka czeka"_s, u"Dzień dobry."_s};
        u.SMTP = {u"recepcja@firma.test"_s, u"127.0.0.1"_s, serwer.port(), false, 1, u"jan"_s, u"tajne"_s};
        usl->Ustaw(u);

        // Everything it announces, in one list: s(tart) with whether it opens its run, e(nd)
        // with success and whether it closes its run, k (any send's end), the log lines apart.
        QStringList zdarzenia;
        QStringList linie;
        connect(usl.get(), &kalm::UslugaPowiadomien::PowiadomienieRozpoczete,
                [&](bool pierwsza) { zdarzenia << u"s%1"_s.arg(int(pierwsza)); });
        connect(usl.get(), &kalm::UslugaPowiadomien::LiniaPowiadomienia,
                [&](const QString& l) { linie << l; });
        connect(usl.get(), &kalm::UslugaPowiadomien::PowiadomienieZakonczone, [&](bool udane, bool ostatnia) {
            zdarzenia << u"e%1%2"_s.arg(int(udane)).arg(int(ostatnia));
        });
        connect(usl.get(), &kalm::UslugaPowiadomien::WysylkaZakonczona,
                [&](bool ok) { zdarzenia << u"k%1"_s.arg(int(ok)); });
        QSignalSpy licznik(usl.get(), &kalm::UslugaPowiadomien::LicznikZmieniony);

        usl->UstawLicznik();
        QCOMPARE(licznik.takeLast().at(0).toString(), u"01:00"_s);
        // Each call stands for one minute: sixty ticks take the counter from 01:00 down to 00:00
        // without starting any send yet.
        for (int minuta = 0; minuta < 60; ++minuta)
            usl->tmrMinutaTimer();
        QCOMPARE(licznik.takeLast().at(0).toString(), u"00:00"_s);
        QVERIFY(!usl->WysylkaTrwa());
        // The sixty-first tick resets the counter to 01:00 and starts the collective run.
        usl->tmrMinutaTimer();
        QCOMPARE(licznik.takeLast().at(0).toString(), u"01:00"_s);
        QVERIFY(usl->WysylkaTrwa());
        // Two requests arrive while the first run is still sending. Together they leave just one
        // collective run waiting, which is why the expected sequence below repeats only twice.
        usl->PowiadomOczekujacych();
        usl->PowiadomOczekujacych();
        QVERIFY(usl->ZbiorczyCzeka());

        // One run sends two messages, Anna's then Jan's: s1/e10 for the first (opens the run,
        // succeeds, not last), s0/e11 for the second (closes the run), each followed by k1. Two
        // runs give four "Wysłano." lines.
        const QStringList przebieg{u"s1"_s, u"e10"_s, u"k1"_s, u"s0"_s, u"e11"_s, u"k1"_s};
        // Waits up to thirty seconds because the messages really travel to the SMTP server.
        QTRY_COMPARE_WITH_TIMEOUT(zdarzenia, przebieg + przebieg, 30000);
        QVERIFY(!usl->WysylkaTrwa());
        QVERIFY(!usl->ZbiorczyCzeka());
        QCOMPARE(linie.filter(u"Wysłano."_s).size(), 4);

        const QStringList naglowek{u"Dzień dobry."_s, QString(), u"Paczki do odbioru w recepcji:"_s};
        const QMap<QString, QStringList> tresci{
            {u"anna@firma.test"_s,
             naglowek + QStringList{u"- A-1, dostarczona 03-12-2026 14:05"_s,
                                    u"- A-2, dostarczona 05-12-2026 09:30"_s, QString()}},
            {u"jan@firma.test"_s,
             naglowek + QStringList{u"- J-1, dostarczona 04-12-2026 08:00"_s, QString()}}};
        QMap<QString, int> ile;
        for (const QJsonObject& m : SmtpTestServer::only(serwer.takeEvents(), u"message"_s)) {
            const QJsonArray koperta = m[u"rcpt_tos"_s].toArray();
            QCOMPARE(koperta.size(), 1);
            const QString adres = koperta.at(0).toString();
            QVERIFY2(tresci.contains(adres), qPrintable(adres));
            QCOMPARE(m[u"subject"_s].toString(), u"Paczka czeka"_s);
            QCOMPARE(m[u"from_name"_s].toString(), u"KALM - Skadrel"_s);
            // The body ends with CRLF, so splitting it leaves a trailing empty string, which the
            // expected lists include.
            QCOMPARE(m[u"body"_s].toString().split(u"\r\n"_s), tresci.value(adres));
            ++ile[adres];
        }
        // Two messages per addressee, one from each of the two runs.
        QCOMPARE(ile, (QMap<QString, int>{{u"anna@firma.test"_s, 2}, {u"jan@firma.test"_s, 2}}));
    }

private:
    int dodajOsobe(const Osoba& o) { return kalm::test::dodajOsobe(*stan->Polaczenie(), o); }
    void dodajPaczke(const QString& kod, int adresat, const QDateTime& dostawa)
    {
        // The addressee's id fills both OperDostID and AdresatID, and Opis is given as an empty
        // string.
        stan->Polaczenie()->execute({u"insert into Paczki (PKod, OperDostID, AdresatID, DTDostawy, Opis)"_s,
                                     u"values (:PKod, :Oper, :AdresatID, :DTDostawy, '')"_s},
                                    {{u":PKod"_s, kod},
                                     {u":Oper"_s, adresat},
                                     {u":AdresatID"_s, adresat},
                                     {u":DTDostawy"_s, dostawa}});
    }
};

QTEST_GUILESS_MAIN(TestUslugaPowiadomien)
#include "test_uslugapowiadomien.moc"
