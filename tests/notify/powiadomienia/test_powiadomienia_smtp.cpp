#include "MilczacySerwer.h"
#include "SmtpTestServer.h"
#include "Srodowisko.h"

#include "BazyTestowe.h"
#include "Uslugi.h"
#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "notify/Unit_Powiadomienia.h"
#include "notify/UslugaPowiadomien.h"
#include "platform/db/Database.h"
#include "stores/MagazynUpowaznien.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;

namespace {

const QString nadawca = u"recepcja@firma.test"_s;
const QStringList logowanie{u"--user"_s, u"jan"_s, u"--password"_s, u"tajne hasło"_s};

QStringList teksty(const QJsonValue& tablica)
{
    QStringList wynik;
    for (const QJsonValue& v : tablica.toArray())
        wynik.append(v.toString());
    return wynik;
}

int dodajOsobe(kalm::db::Database& baza, const QString& nazwisko, const QVariant& email)
{
    baza.execute({u"insert into Osoby (Imie, Nazwisko, Operator, Aktywny, EMail)"_s,
                  u"values ('Test', :Nazwisko, 0, 1, :EMail)"_s},
                 {{u":Nazwisko"_s, nazwisko}, {u":EMail"_s, email}});
    QSqlQuery q(baza.connection());
    q.exec(u"select max(ID) from Osoby"_s);
    q.next();
    return q.value(0).toInt();
}

void dodajPaczke(kalm::db::Database& baza, const QString& kod, int adresat, const QDateTime& dostawa,
                 const QVariant& odbiorca = QVariant())
{
    baza.execute({u"insert into Paczki (PKod, OperDostID, AdresatID, OdbiorcaID, DTDostawy, Opis)"_s,
                  u"values (:PKod, :Oper, :AdresatID, :OdbiorcaID, :DTDostawy, '')"_s},
                 {{u":PKod"_s, kod},
                  {u":Oper"_s, adresat},
                  {u":AdresatID"_s, adresat},
                  {u":OdbiorcaID"_s, odbiorca},
                  {u":DTDostawy"_s, dostawa}});
}

QDateTime czas(int dzien, int godzina, int minuta)
{
    return QDateTime(QDate(2026, 12, dzien), QTime(godzina, minuta));
}

} // namespace

// Notification runs against a real SMTP server (aiosmtpd): what arrives, what the window
// logs, and that the desk goes on while a message is on its way.
class TestPowiadomieniaSmtp : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Srodowisko> env;
    // The window with what it is built with; dropping it is closing the program.
    struct Okno {
        kalm::test::Uslugi u;
        kalm::UslugaPowiadomien usl{u.stan};
        TForm_Powiadomienia pw{usl};
    };
    std::unique_ptr<Okno> p;
    TForm_Powiadomienia* pw = nullptr;
    kalm::UslugaPowiadomien* usl = nullptr;

    // Changes the notification settings as the options window hands them over.
    template <typename F> void zmien(F&& zmiana)
    {
        kalm::UstawieniaPowiadomien ust = usl->Ustawienia();
        zmiana(ust);
        usl->Ustaw(ust);
    }

    void ustawSerwer(int port, bool tls = false)
    {
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.PrzezSMTP = true;
            ust.SMTP = {nadawca, u"127.0.0.1"_s, port, tls, 1, u"jan"_s, u"tajne hasło"_s};
        });
    }

    QStringList log() { return pw->memLog->toPlainText().split(u'\n'); }

    // A fresh PostgreSQL database; when it is ready the window's connection goes there (and is
    // closed in cleanup, before the database goes).
    std::unique_ptr<BazaPG> pg;
    void naPostgreSQL()
    {
        pg = std::make_unique<BazaPG>(u"powiadomienia"_s);
        if (!pg->gotowa)
            return;
        p->u.stan.Polaczenie()->close();
        p->u.stan.Polaczenie()->open(pg->params());
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<Srodowisko>();
        env->utworzBaze();
        p = std::make_unique<Okno>();
        pw = &p->pw;
        usl = &p->usl;
        p->u.stan.Polaczenie()->open(env->parametryBazy());
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.EMail = {u"Paczka czeka – źdźbło, łódź, gęś"_s, u"Dzień dobry,\nw recepcji czeka paczka."_s};
        });
    }

    void cleanup()
    {
        env->ui().verifyDone();
        if (pg) {
            p->u.stan.Polaczenie()->close();
            pg.reset();
        }
        p.reset();
        env.reset();
    }

    // Everybody with a parcel waiting, in one message: the envelope holds them all, To only the
    // sender, so nobody sees the others' addresses.
    void zbiorczy()
    {
        SmtpTestServer serwer(logowanie);
        QVERIFY(serwer.port());
        const int anna =
            env->dodajOsobe({u"Anna"_s, u"Zielińska"_s, {}, {}, false, true, {}, u"anna@firma.test"_s});
        const int piotr =
            env->dodajOsobe({u"Piotr"_s, u"Nowak"_s, {}, {}, false, true, {}, u"piotr@firma.test"_s});
        const int jan = env->dodajOsobe({u"Jan"_s, u"Bezadresu"_s});
        const QDateTime t = QDateTime::currentDateTime();
        env->dodajPaczke(u"P-1"_s, anna, t);
        env->dodajPaczke(u"P-2"_s, piotr, t);
        env->dodajPaczke(u"P-3"_s, jan, t);
        ustawSerwer(serwer.port());

        QSignalSpy koniec(usl, &kalm::UslugaPowiadomien::WysylkaZakonczona);
        const QString adresy = usl->AdresyOczekujacych();
        usl->PowiadomOczekujacych();
        QVERIFY(pw->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(koniec.size(), 1, 20000);
        QCOMPARE(koniec[0][0].toBool(), true);
        // Success closes the window; its log stays for the record.
        QVERIFY(!pw->isVisible());
        QCOMPARE(log(),
                 (QStringList{u"Wysyłanie powiadomienia e-mail..."_s, u"Wyślij do: "_s + adresy,
                              u"Temat: Paczka czeka – źdźbło, łódź, gęś"_s, u"Łączenie z serwerem SMTP..."_s,
                              u"Połączono."_s, u"Wysyłanie powiadomienia..."_s, u"Wysłano."_s}));

        const auto wiadomosci = SmtpTestServer::only(serwer.takeEvents(), u"message"_s);
        QCOMPARE(wiadomosci.size(), 1);
        const QJsonObject& m = wiadomosci[0];
        QCOMPARE(m[u"from_name"_s].toString(), u"KALM - Skadrel"_s);
        QCOMPARE(m[u"from_address"_s].toString(), nadawca);
        QCOMPARE(m[u"mail_from"_s].toString(), nadawca);
        QCOMPARE(teksty(m[u"to"_s]), QStringList{nadawca});
        QStringList koperta = teksty(m[u"rcpt_tos"_s]);
        koperta.sort();
        QCOMPARE(koperta, (QStringList{u"anna@firma.test"_s, u"piotr@firma.test"_s}));
        QCOMPARE(m[u"subject"_s].toString(), u"Paczka czeka – źdźbło, łódź, gęś"_s);
        QCOMPARE(m[u"body"_s].toString().split(u"\r\n"_s),
                 (QStringList{u"Dzień dobry,"_s, u"w recepcji czeka paczka."_s, QString()}));
        QVERIFY(m[u"authenticated"_s].toBool());
    }

    // One addressee: To is the addressee.
    void doAdresata()
    {
        SmtpTestServer serwer(logowanie);
        QVERIFY(serwer.port());
        ustawSerwer(serwer.port());
        QSignalSpy koniec(usl, &kalm::UslugaPowiadomien::WysylkaZakonczona);
        usl->PowiadomAdresatow(u"anna@firma.test"_s);
        QTRY_COMPARE_WITH_TIMEOUT(koniec.size(), 1, 20000);
        QVERIFY(!pw->isVisible());
        const auto wiadomosci = SmtpTestServer::only(serwer.takeEvents(), u"message"_s);
        QCOMPARE(wiadomosci.size(), 1);
        QCOMPARE(teksty(wiadomosci[0][u"to"_s]), QStringList{u"anna@firma.test"_s});
        QCOMPARE(teksty(wiadomosci[0][u"rcpt_tos"_s]), QStringList{u"anna@firma.test"_s});
        QCOMPARE(wiadomosci[0][u"from_name"_s].toString(), u"KALM - Skadrel"_s);
        QCOMPARE(wiadomosci[0][u"subject"_s].toString(), usl->Ustawienia().EMail.Temat);
    }

    // "Wymień paczki w powiadomieniu": one message per addressee with exactly that person's
    // waiting parcels and their delivery times, oldest first, the log naming the codes; from
    // the collective run and from a delivery's list of addresses, on every kind of database.
    void listaPaczek_data()
    {
        QTest::addColumn<QString>("baza");
        QTest::addColumn<bool>("zbiorczy");
        QTest::newRow("SQLite, collective run") << u"sqlite"_s << true;
        QTest::newRow("SQLite, delivery") << u"sqlite"_s << false;
        QTest::newRow("PostgreSQL, collective run") << u"postgresql"_s << true;
        QTest::newRow("PostgreSQL, delivery") << u"postgresql"_s << false;
    }

    void listaPaczek()
    {
        QFETCH(QString, baza);
        QFETCH(bool, zbiorczy);
        if (baza == u"postgresql"_s) {
            naPostgreSQL();
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
        }
        kalm::db::Database* polaczenie = p->u.stan.Polaczenie();
        SmtpTestServer serwer(logowanie);
        QVERIFY(serwer.port());
        // An apostrophe in an address is legal, and would break a statement built as text.
        const QString sean = u"o'brien@firma.test"_s;
        const int anna = dodajOsobe(*polaczenie, u"Zielińska"_s, u"anna@firma.test"_s);
        const int obrien = dodajOsobe(*polaczenie, u"O'Brien"_s, sean);
        const int piotr = dodajOsobe(*polaczenie, u"Nowak"_s, u"piotr@firma.test"_s);
        const int jan = dodajOsobe(*polaczenie, u"Bezadresu"_s, QVariant());
        dodajPaczke(*polaczenie, u"A-NOWA"_s, anna, czas(5, 9, 30));
        dodajPaczke(*polaczenie, u"A-STARA"_s, anna, czas(3, 14, 5));
        dodajPaczke(*polaczenie, u"A-WYDANA"_s, anna, czas(1, 8, 0), piotr);
        dodajPaczke(*polaczenie, u"S-1"_s, obrien, czas(4, 8, 0));
        dodajPaczke(*polaczenie, u"P-WYDANA"_s, piotr, czas(2, 10, 0), piotr);
        dodajPaczke(*polaczenie, u"J-1"_s, jan, czas(4, 11, 0));
        ustawSerwer(serwer.port());
        zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.ListaPaczek = true; });

        QSignalSpy koniec(usl, &kalm::UslugaPowiadomien::WysylkaZakonczona);
        if (zbiorczy)
            usl->PowiadomOczekujacych();
        else
            usl->PowiadomAdresatow(u"anna@firma.test;"_s + sean + u";ANNA@firma.test"_s);
        QTRY_COMPARE_WITH_TIMEOUT(koniec.size(), 2, 20000);
        QCOMPARE(koniec[0][0].toBool(), true);
        QCOMPARE(koniec[1][0].toBool(), true);
        QVERIFY(!usl->WysylkaTrwa());
        QVERIFY(!pw->isVisible());

        const QStringList naglowek{u"Dzień dobry,"_s, u"w recepcji czeka paczka."_s, QString(),
                                   u"Paczki do odbioru w recepcji:"_s};
        const QMap<QString, QStringList> oczekiwane{
            {u"anna@firma.test"_s,
             naglowek + QStringList{u"- A-STARA, dostarczona 03-12-2026 14:05"_s,
                                    u"- A-NOWA, dostarczona 05-12-2026 09:30"_s, QString()}},
            {sean, naglowek + QStringList{u"- S-1, dostarczona 04-12-2026 08:00"_s, QString()}}};
        QMap<QString, QStringList> przyszlo;
        for (const QJsonObject& m : SmtpTestServer::only(serwer.takeEvents(), u"message"_s)) {
            const QStringList koperta = teksty(m[u"rcpt_tos"_s]);
            QCOMPARE(koperta.size(), 1);
            QCOMPARE(teksty(m[u"to"_s]), koperta);
            QCOMPARE(m[u"subject"_s].toString(), usl->Ustawienia().EMail.Temat);
            QVERIFY2(!przyszlo.contains(koperta[0]), qPrintable(koperta[0]));
            przyszlo.insert(koperta[0], m[u"body"_s].toString().split(u"\r\n"_s));
        }
        QCOMPARE(przyszlo, oczekiwane);

        // Both messages' lines stay in the log, each naming its codes right after its address.
        const QStringList l = log();
        const qsizetype a = l.indexOf(u"Wyślij do: anna@firma.test"_s);
        const qsizetype o = l.indexOf(u"Wyślij do: "_s + sean);
        QVERIFY2(a >= 0 && o >= 0, qPrintable(l.join(u'|')));
        QCOMPARE(l.value(a + 1), u"Paczki: A-STARA, A-NOWA"_s);
        QCOMPARE(l.value(o + 1), u"Paczki: S-1"_s);
        QCOMPARE(l.filter(u"Wysłano."_s).size(), 2);
        // The stored text is untouched.
        QCOMPARE(usl->Ustawienia().EMail.Tresc, u"Dzień dobry,\nw recepcji czeka paczka."_s);
    }

    void upowaznieni_data() { listaPaczek_data(); }

    // With "Wymień osoby upoważnione do odbioru" each addressee's message names those who may
    // collect for them now (an expired authorisation not), without listing the parcels when that
    // option is off; an addressee who authorised nobody gets the plain text.
    void upowaznieni()
    {
        QFETCH(QString, baza);
        QFETCH(bool, zbiorczy);
        if (baza == u"postgresql"_s) {
            naPostgreSQL();
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
        }
        kalm::db::Database* polaczenie = p->u.stan.Polaczenie();
        SmtpTestServer serwer(logowanie);
        QVERIFY(serwer.port());
        const int anna = dodajOsobe(*polaczenie, u"Zielińska"_s, u"anna@firma.test"_s);
        const int jan = dodajOsobe(*polaczenie, u"Kowalski"_s, u"jan@firma.test"_s);
        const int ewa = dodajOsobe(*polaczenie, u"Dawna"_s, QVariant());
        const int piotr = dodajOsobe(*polaczenie, u"Nowak"_s, QVariant());
        dodajPaczke(*polaczenie, u"A-1"_s, anna, czas(5, 9, 30));
        dodajPaczke(*polaczenie, u"J-1"_s, jan, czas(5, 9, 31));
        const kalm::MagazynUpowaznien upowaznienia(*polaczenie);
        const QDateTime teraz = kalm::Teraz();
        upowaznienia.Dodaj(anna, jan, teraz.addDays(-3), QDateTime(), 1, teraz);
        upowaznienia.Dodaj(anna, piotr, teraz.addDays(-3), teraz.addDays(30), 1, teraz);
        upowaznienia.Dodaj(anna, ewa, teraz.addDays(-10), teraz.addDays(-1), 1, teraz);
        p->u.stan.WczytajOsoby();
        ustawSerwer(serwer.port());
        zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.Upowaznieni = true; });

        QSignalSpy koniec(usl, &kalm::UslugaPowiadomien::WysylkaZakonczona);
        if (zbiorczy)
            usl->PowiadomOczekujacych();
        else
            usl->PowiadomAdresatow(u"anna@firma.test;jan@firma.test"_s);
        QTRY_COMPARE_WITH_TIMEOUT(koniec.size(), 2, 20000);
        const QStringList tekst{u"Dzień dobry,"_s, u"w recepcji czeka paczka."_s};
        const QMap<QString, QStringList> oczekiwane{
            {u"anna@firma.test"_s,
             tekst + QStringList{QString(), u"Paczkę może odebrać również: Kowalski Test, Nowak Test."_s,
                                 QString()}},
            {u"jan@firma.test"_s, tekst + QStringList{QString()}}};
        QMap<QString, QStringList> przyszlo;
        for (const QJsonObject& m : SmtpTestServer::only(serwer.takeEvents(), u"message"_s))
            przyszlo.insert(teksty(m[u"rcpt_tos"_s]).value(0), m[u"body"_s].toString().split(u"\r\n"_s));
        QCOMPARE(przyszlo, oczekiwane);
    }

    // The parcels read at once are shared out as the database matches each address: two
    // persons whose addresses differ only in letter case each get their own, an address with
    // nothing waiting gets the plain text, parcels of one time keep the order they came in.
    void listaPaczekDopasowanie_data()
    {
        QTest::addColumn<QString>("baza");
        QTest::addColumn<bool>("zbiorczy");
        QTest::addColumn<QStringList>("adresy"); // in the order the messages go
        QTest::addColumn<QStringList>("listy");  // each message's parcels, "" for none
        const QString ewa = u"ewa@firma.test"_s, Ewa = u"Ewa@firma.test"_s, nikt = u"nikt@firma.test"_s;
        const QString paczkiEwy =
            u"E-1 03-12-2026 10:00|E-2 05-12-2026 09:00|E-3 05-12-2026 09:00|E-4 05-12-2026 09:00"_s;
        for (const QString& baza : {u"sqlite"_s, u"postgresql"_s}) {
            QTest::addRow("%s, collective run", qPrintable(baza))
                << baza << true << QStringList{ewa, Ewa} << QStringList{paczkiEwy, u"W-1 04-12-2026 12:00"_s};
            QTest::addRow("%s, delivery", qPrintable(baza))
                << baza << false << QStringList{Ewa, nikt, ewa.toUpper()}
                << QStringList{u"W-1 04-12-2026 12:00"_s, QString(), QString()};
        }
    }

    void listaPaczekDopasowanie()
    {
        QFETCH(QString, baza);
        QFETCH(bool, zbiorczy);
        QFETCH(QStringList, adresy);
        QFETCH(QStringList, listy);
        if (baza == u"postgresql"_s) {
            naPostgreSQL();
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
        }
        kalm::db::Database* polaczenie = p->u.stan.Polaczenie();
        SmtpTestServer serwer(logowanie);
        QVERIFY(serwer.port());
        const int ewa = dodajOsobe(*polaczenie, u"Nowak"_s, u"ewa@firma.test"_s);
        const int Ewa = dodajOsobe(*polaczenie, u"Wiśniewska"_s, u"Ewa@firma.test"_s);
        dodajPaczke(*polaczenie, u"E-2"_s, ewa, czas(5, 9, 0));
        dodajPaczke(*polaczenie, u"W-1"_s, Ewa, czas(4, 12, 0));
        dodajPaczke(*polaczenie, u"E-3"_s, ewa, czas(5, 9, 0));
        dodajPaczke(*polaczenie, u"E-1"_s, ewa, czas(3, 10, 0));
        dodajPaczke(*polaczenie, u"E-4"_s, ewa, czas(5, 9, 0));
        ustawSerwer(serwer.port());
        zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.ListaPaczek = true; });

        QSignalSpy koniec(usl, &kalm::UslugaPowiadomien::WysylkaZakonczona);
        if (zbiorczy)
            usl->PowiadomOczekujacych();
        else
            usl->PowiadomAdresatow(adresy.join(u';'));
        // Addresses alike but for letter case go once from a delivery.
        const qsizetype wiadomosci = zbiorczy ? adresy.size() : adresy.size() - 1;
        QTRY_COMPARE_WITH_TIMEOUT(koniec.size(), wiadomosci, 20000);

        const QStringList naglowek{u"Dzień dobry,"_s, u"w recepcji czeka paczka."_s};
        QMap<QString, QStringList> oczekiwane;
        for (qsizetype i = 0; i < wiadomosci; ++i) {
            QStringList tresc = naglowek;
            if (!listy[i].isEmpty()) {
                tresc << QString() << u"Paczki do odbioru w recepcji:"_s;
                for (const QString& paczka : listy[i].split(u'|'))
                    tresc << u"- "_s + paczka.section(u' ', 0, 0) + u", dostarczona "_s +
                                 paczka.section(u' ', 1);
            }
            oczekiwane.insert(adresy[i], tresc << QString());
        }
        QMap<QString, QStringList> przyszlo;
        for (const QJsonObject& m : SmtpTestServer::only(serwer.takeEvents(), u"message"_s)) {
            const QStringList koperta = teksty(m[u"rcpt_tos"_s]);
            QCOMPARE(koperta.size(), 1);
            QVERIFY2(!przyszlo.contains(koperta[0]), qPrintable(koperta[0]));
            przyszlo.insert(koperta[0], m[u"body"_s].toString().split(u"\r\n"_s));
        }
        QCOMPARE(przyszlo, oczekiwane);
        // The log names each message's codes in the list's order right after its address; a
        // delivery's messages go in the order of its addresses.
        const QStringList l = log();
        qsizetype poprzednia = -1;
        for (qsizetype i = 0; i < wiadomosci; ++i) {
            const qsizetype a = l.indexOf(u"Wyślij do: "_s + adresy[i]);
            QVERIFY2(a >= 0, qPrintable(l.join(u'|')));
            QVERIFY2(zbiorczy || a > poprzednia, qPrintable(l.join(u'|')));
            poprzednia = a;
            QStringList kody;
            for (const QString& paczka : listy[i].split(u'|', Qt::SkipEmptyParts))
                kody << paczka.section(u' ', 0, 0);
            if (!kody.isEmpty())
                QCOMPARE(l.value(a + 1), u"Paczki: "_s + kody.join(u", "_s));
        }
    }

    // With the option on, the mail program still gets the one common message.
    void listaPaczekBezSmtp()
    {
        const int anna =
            env->dodajOsobe({u"Anna"_s, u"Zielińska"_s, {}, {}, false, true, {}, u"anna@firma.test"_s});
        env->dodajPaczke(u"P-1"_s, anna, czas(3, 14, 5));
        zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.PrzezSMTP = false; });
        usl->PowiadomOczekujacych();
        const QStringList bez = env->ui().takeOpened();
        QCOMPARE(bez.size(), 1);
        QVERIFY2(bez[0].startsWith(u"mailto:anna@firma.test?subject="_s), qPrintable(bez[0]));
        zmien([&](kalm::UstawieniaPowiadomien& ust) { ust.ListaPaczek = true; });
        usl->PowiadomOczekujacych();
        usl->PowiadomAdresatow(u"anna@firma.test"_s);
        QCOMPARE(env->ui().takeOpened(), (QStringList{bez[0], bez[0]}));
    }

    // A refused address does not stop the others; the window stays open to say which.
    void odrzuconyAdres()
    {
        SmtpTestServer serwer(logowanie + QStringList{u"--refuse"_s, u"zly@firma.test"_s});
        QVERIFY(serwer.port());
        ustawSerwer(serwer.port());
        QSignalSpy koniec(usl, &kalm::UslugaPowiadomien::WysylkaZakonczona);
        usl->PowiadomAdresatow(u"anna@firma.test;zly@firma.test;piotr@firma.test"_s);
        QTRY_COMPARE_WITH_TIMEOUT(koniec.size(), 1, 20000);
        QCOMPARE(koniec[0][0].toBool(), true);
        QVERIFY(pw->isVisible());
        const QStringList l = log();
        QVERIFY2(l.filter(u"Serwer odrzucił adres: zly@firma.test"_s).size() == 1, qPrintable(l.join(u'|')));
        QCOMPARE(l.last(), u"Wysłano."_s);
        const auto wiadomosci = SmtpTestServer::only(serwer.takeEvents(), u"message"_s);
        QCOMPARE(wiadomosci.size(), 1);
        QCOMPARE(teksty(wiadomosci[0][u"rcpt_tos"_s]),
                 (QStringList{u"anna@firma.test"_s, u"piotr@firma.test"_s}));
    }

    // TLS asked for, the server has no STARTTLS but offers a login: the message goes out plain
    // and the password stays home.
    void tlsBezStarttls()
    {
        SmtpTestServer serwer(logowanie);
        QVERIFY(serwer.port());
        ustawSerwer(serwer.port(), true);
        QSignalSpy koniec(usl, &kalm::UslugaPowiadomien::WysylkaZakonczona);
        usl->PowiadomAdresatow(u"anna@firma.test"_s);
        QTRY_COMPARE_WITH_TIMEOUT(koniec.size(), 1, 20000);
        QCOMPARE(koniec[0][0].toBool(), true);
        QVERIFY(log().contains(u"Serwer nie oferuje STARTTLS: logowanie pominięte."_s));
        const auto zdarzenia = serwer.takeEvents();
        QVERIFY(SmtpTestServer::only(zdarzenia, u"auth"_s).isEmpty());
        const auto wiadomosci = SmtpTestServer::only(zdarzenia, u"message"_s);
        QCOMPARE(wiadomosci.size(), 1);
        QVERIFY(!wiadomosci[0][u"authenticated"_s].toBool());
        QVERIFY(!wiadomosci[0][u"tls"_s].toBool());
    }

    void brakDanychBezPolaczenia_data()
    {
        QTest::addColumn<int>("pusty"); // 0 sender, 1 host, 2 user
        QTest::newRow("sender") << 0;
        QTest::newRow("host") << 1;
        QTest::newRow("user") << 2;
    }

    void brakDanychBezPolaczenia()
    {
        QFETCH(int, pusty);
        MilczacySerwer serwer;
        QVERIFY(serwer.port());
        ustawSerwer(serwer.port());
        // An empty host would be no address at all; the others keep pointing at the listener.
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            (pusty == 0 ? ust.SMTP.Adress : pusty == 1 ? ust.SMTP.Host : ust.SMTP.User).clear();
        });
        QSignalSpy koniec(usl, &kalm::UslugaPowiadomien::WysylkaZakonczona);
        usl->PowiadomAdresatow(u"anna@firma.test"_s);
        QCOMPARE(koniec.size(), 1);
        QCOMPARE(log(),
                 (QStringList{u"Brak danych do wysłania maila."_s,
                              u"Nie podano: "_s +
                                  QStringList{u"Adres nadawcy"_s, u"Serwer"_s, u"Użytkownik"_s}.at(pusty) +
                                  u'.'}));
        QVERIFY(pw->isVisible());
        // Refused before any sending began: nothing runs that could still connect, and a
        // connection made would be in the server's queue by now.
        QVERIFY(!usl->WysylkaTrwa());
        QVERIFY(!serwer.czekaPolaczenie());
    }

    // A server that never answers: the desk goes on meanwhile, and the window keeps the error.
    void serwerMilczy()
    {
        MilczacySerwer serwer;
        QVERIFY(serwer.port());
        ustawSerwer(serwer.port());
        QSignalSpy koniec(usl, &kalm::UslugaPowiadomien::WysylkaZakonczona);

        QElapsedTimer zegar;
        qint64 ostatni = 0;
        qint64 najdluzsza = 0;
        QTimer probka;
        probka.setInterval(5);
        connect(&probka, &QTimer::timeout, this, [&] {
            const qint64 teraz = zegar.elapsed();
            najdluzsza = std::max(najdluzsza, teraz - ostatni);
            ostatni = teraz;
        });
        usl->PowiadomAdresatow(u"anna@firma.test"_s);
        QVERIFY(usl->WysylkaTrwa());
        zegar.start();
        probka.start();
        QTRY_COMPARE_WITH_TIMEOUT(koniec.size(), 1, 30000);
        probka.stop();
        qInfo("longest pause of the event loop while the server kept silent for %lld ms: %lld ms",
              zegar.elapsed(), najdluzsza);
        // Sending on this thread would stop it for the whole reply time-out.
        QVERIFY2(najdluzsza < 1000, qPrintable(QString::number(najdluzsza)));

        QCOMPARE(koniec[0][0].toBool(), false);
        QVERIFY(pw->isVisible());
        const QStringList l = log();
        QCOMPARE(l.mid(3, 1), QStringList{u"Łączenie z serwerem SMTP..."_s});
        QCOMPARE(l.at(l.size() - 2), u"Błąd wysyłania powiadomienia e-mail:"_s);
        QVERIFY(!l.last().isEmpty());
    }

    // While a message is on its way, a run for addressees and a collective run wait for their
    // turn and then go out, in that order.
    void kolejka()
    {
        SmtpTestServer serwer(logowanie);
        QVERIFY(serwer.port());
        MilczacySerwer wolny;
        QVERIFY(wolny.port());
        const int ewa =
            env->dodajOsobe({u"Ewa"_s, u"Zbiorcza"_s, {}, {}, false, true, {}, u"ewa@firma.test"_s});
        env->dodajPaczke(u"P-1"_s, ewa, QDateTime::currentDateTime());

        QSignalSpy koniec(usl, &kalm::UslugaPowiadomien::WysylkaZakonczona);
        ustawSerwer(wolny.port());
        usl->PowiadomAdresatow(u"pierwszy@firma.test"_s);
        QVERIFY(usl->WysylkaTrwa());
        ustawSerwer(serwer.port());
        usl->PowiadomAdresatow(u"drugi@firma.test"_s);
        usl->PowiadomOczekujacych();
        QVERIFY(usl->ZbiorczyCzeka());
        QCOMPARE(koniec.size(), 0);
        // The first message fails once its server goes away; the others follow.
        wolny.zamknij();
        QTRY_COMPARE_WITH_TIMEOUT(koniec.size(), 3, 20000);
        QCOMPARE(koniec[0][0].toBool(), false);
        QCOMPARE(koniec[1][0].toBool(), true);
        QCOMPARE(koniec[2][0].toBool(), true);
        QVERIFY(!usl->ZbiorczyCzeka());
        QVERIFY(!usl->WysylkaTrwa());
        const auto wiadomosci = SmtpTestServer::only(serwer.takeEvents(), u"message"_s);
        QCOMPARE(wiadomosci.size(), 2);
        QCOMPARE(teksty(wiadomosci[0][u"rcpt_tos"_s]), QStringList{u"drugi@firma.test"_s});
        QCOMPARE(teksty(wiadomosci[1][u"rcpt_tos"_s]), QStringList{u"ewa@firma.test"_s});
        // The failure of the first stays on screen above the others' lines.
        QVERIFY(pw->isVisible());
        const QStringList l = log();
        QCOMPARE(l.first(), u"Wysyłanie powiadomienia e-mail..."_s);
        QVERIFY(l.contains(u"Wyślij do: pierwszy@firma.test"_s));
        QVERIFY(l.contains(u"Błąd wysyłania powiadomienia e-mail:"_s));
        QVERIFY(l.contains(u"Wyślij do: ewa@firma.test"_s));
        QCOMPARE(l.last(), u"Wysłano."_s);
    }

    // A collective run that falls due while a message is on its way waits for it and then
    // runs once, however often it fell due meanwhile: while the message goes, or held under a
    // modal window (a delivery being typed) whose "Zapisz" started the message.
    void zbiorczyCzekaNaWysylke_data()
    {
        QTest::addColumn<bool>("podOknem");
        QTest::newRow("fell due three times while sending") << false;
        QTest::newRow("held under a modal window that started a message") << true;
    }

    void zbiorczyCzekaNaWysylke()
    {
        QFETCH(bool, podOknem);
        SmtpTestServer serwer(logowanie);
        QVERIFY(serwer.port());
        MilczacySerwer wolny;
        QVERIFY(wolny.port());
        const int ewa =
            env->dodajOsobe({u"Ewa"_s, u"Zbiorcza"_s, {}, {}, false, true, {}, u"ewa@firma.test"_s});
        env->dodajPaczke(u"P-1"_s, ewa, QDateTime::currentDateTime());
        // A run on every tick; the ticks are given by hand.
        zmien([&](kalm::UstawieniaPowiadomien& ust) {
            ust.Cyklicznie = true;
            ust.CoGodz = 0;
        });
        usl->UstawLicznik();
        usl->Minuta().stop();

        QSignalSpy koniec(usl, &kalm::UslugaPowiadomien::WysylkaZakonczona);
        ustawSerwer(wolny.port());
        if (podOknem) {
            QDialog dostawa;
            gdyWidoczne([&] { return &dostawa; },
                        [&] {
                            usl->tmrMinutaTimer();
                            usl->tmrMinutaTimer();
                            // "Zapisz": the delivery's own notification goes out.
                            usl->PowiadomAdresatow(u"jan@firma.test"_s);
                            ustawSerwer(serwer.port());
                            dostawa.accept();
                        });
            dostawa.exec();
        } else {
            usl->PowiadomAdresatow(u"jan@firma.test"_s);
            ustawSerwer(serwer.port());
            for (int i = 0; i < 3; ++i)
                usl->tmrMinutaTimer();
        }
        QVERIFY(usl->WysylkaTrwa());
        QTRY_VERIFY(usl->ZbiorczyCzeka());
        QCOMPARE(koniec.size(), 0);
        wolny.zamknij();
        QTRY_COMPARE_WITH_TIMEOUT(koniec.size(), 2, 20000);
        QCOMPARE(koniec[0][0].toBool(), false);
        QCOMPARE(koniec[1][0].toBool(), true);
        QVERIFY(!usl->ZbiorczyCzeka());
        // A message sent now comes right after the collective one: a second collective run
        // would have been started before it.
        usl->PowiadomAdresatow(u"kontrola@firma.test"_s);
        QTRY_COMPARE_WITH_TIMEOUT(koniec.size(), 3, 20000);
        const auto wiadomosci = SmtpTestServer::only(serwer.takeEvents(), u"message"_s);
        QCOMPARE(wiadomosci.size(), 2);
        QCOMPARE(teksty(wiadomosci[0][u"rcpt_tos"_s]), QStringList{u"ewa@firma.test"_s});
        QCOMPARE(teksty(wiadomosci[1][u"rcpt_tos"_s]), QStringList{u"kontrola@firma.test"_s});
    }

    // Closing the program with a message on its way waits for it: the message arrives.
    void zamkniecieCzekaNaWiadomosc()
    {
        // The server greets slowly, so the message is still on its way when the program closes.
        SmtpTestServer serwer(logowanie + QStringList{u"--ehlo-delay"_s, u"1"_s});
        QVERIFY(serwer.port());
        ustawSerwer(serwer.port());
        usl->PowiadomAdresatow(u"anna@firma.test"_s);
        QVERIFY(usl->WysylkaTrwa());
        p.reset();
        const auto wiadomosci = SmtpTestServer::only(serwer.takeEvents(), u"message"_s);
        QCOMPARE(wiadomosci.size(), 1);
        QCOMPARE(teksty(wiadomosci[0][u"rcpt_tos"_s]), QStringList{u"anna@firma.test"_s});
    }

    // A server that never answers holds the closing only within the time-outs.
    void zamkniecieWTrakcie()
    {
        MilczacySerwer serwer;
        QVERIFY(serwer.port());
        ustawSerwer(serwer.port());
        usl->PowiadomAdresatow(u"anna@firma.test"_s);
        QVERIFY(usl->WysylkaTrwa());
        // The closing comes while the message is connected and waits for the greeting.
        QTRY_VERIFY(serwer.czekaPolaczenie());
        QVERIFY(usl->WysylkaTrwa());
        QElapsedTimer zegar;
        zegar.start();
        p.reset();
        qInfo("closing waited %lld ms", zegar.elapsed());
        QVERIFY(zegar.elapsed() < 16000);
    }
};

QTEST_MAIN(TestPowiadomieniaSmtp)
#include "test_powiadomienia_smtp.moc"
