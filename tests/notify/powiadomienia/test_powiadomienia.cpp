/*
 * Tests the notification settings of UslugaPowiadomien and its hourly countdown, with no window
 * and no mail server. Each test gets a fresh temporary folder set as XDG_CONFIG_HOME, a Stanowisko
 * built on it and a kalm.ini path inside it. Settings are written through ZapiszUstawienia and
 * Konfiguracja::Zapisz, then read back through Konfiguracja::Wczytaj and WczytajUstawienia, with
 * the raw bytes compared wherever the file layout matters. The countdown tests drive the minute
 * tick by hand through tmrMinutaTimer and read TekstLicznika and the state of the Minuta timer.
 */
#include "Pliki.h"

#include "core/Konfiguracja.h"
#include "core/Stanowisko.h"
#include "notify/UslugaPowiadomien.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace kalm;

class TestPowiadomienia : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void domyslne_data();
    void domyslne();
    void zapisWKolejnosciTabeli();
    void zapisIOdczyt();
    void listaPaczekWPliku_data();
    void listaPaczekWPliku();
    void licznik_data();
    void licznik();
    void odczytUstawiaLicznik();

private:
    // Only valid after init has created the folder.
    QString plik() const { return dir->filePath(QStringLiteral("kalm.ini")); }
    std::unique_ptr<QTemporaryDir> dir;
    // The workstation the notifications are built with, its settings folder the test's own.
    std::unique_ptr<Stanowisko> stan;
};

void TestPowiadomienia::init()
{
    // A fresh folder for every test function and data row, so each starts without kalm.ini.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    qputenv("XDG_CONFIG_HOME", dir->path().toLocal8Bit());
    stan = std::make_unique<Stanowisko>();
}

void TestPowiadomienia::domyslne_data()
{
    QTest::addColumn<QByteArray>("zawartosc");

    // A null array means no file is written at all, unlike an empty file.
    QTest::newRow("no file") << QByteArray();
    // Every value is malformed for its type, so each field must fall back to its default.
    QTest::newRow("values that are not numbers") << QByteArray("[PowiadomienieEMail]\r\nDoAdresata=tak\r\n"
                                                               "PoStarcie=x\r\nCyklicznie=\r\nCoGodz=abc\r\n"
                                                               "PrzezSMTP=?\r\n[SMTP]\r\nPort=smtp\r\n"
                                                               "SslTls=nie\r\nSslMethod=TLSv1\r\n");
}

void TestPowiadomienia::domyslne()
{
    QFETCH(QByteArray, zawartosc);
    // isNull, not isEmpty: only the no-file row skips the write.
    if (!zawartosc.isNull()) {
        QFile f(plik());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(zawartosc);
    }
    kalm::UslugaPowiadomien form(*stan);
    // A new service has its minute timer stopped, with an interval of one minute (60000 ms).
    QVERIFY(!form.Minuta().isActive());
    QCOMPARE(form.Minuta().interval(), 60000);

    // Values a previous read left behind must not survive.
    kalm::UstawieniaPowiadomien przedtem;
    przedtem.DoAdresata = przedtem.PoStarcie = przedtem.PrzezSMTP = true;
    przedtem.CoGodz = 9;
    przedtem.SMTP = {QStringLiteral("a@b"), QStringLiteral("h"), 1, true, 2,
                     QStringLiteral("u"),   QStringLiteral("p")};
    // Non-default values are set first, so the read below must reset every field, not only those
    // present in the file.
    form.Ustaw(przedtem);
    form.WczytajUstawienia(kalm::Konfiguracja(plik()).Wczytaj());
    const kalm::UstawieniaPowiadomien& u = form.Ustawienia();

    QCOMPARE(u.DoAdresata, false);
    QCOMPARE(u.PoStarcie, false);
    QCOMPARE(u.Cyklicznie, false);
    // CoGodz defaults to 5 and the port to 25 when the value is absent or unparseable.
    QCOMPARE(u.CoGodz, 5);
    QCOMPARE(u.PrzezSMTP, false);
    QCOMPARE(u.EMail.Temat, QStringLiteral("Powiadomienie o paczce"));
    QCOMPARE(u.EMail.Tresc, QStringLiteral("Powiadomienie o paczce do odbioru w recepcji."));
    QCOMPARE(u.SMTP.Adress, QString());
    QCOMPARE(u.SMTP.Host, QString());
    QCOMPARE(u.SMTP.Port, 25);
    QCOMPARE(u.SMTP.SslTls, false);
    QCOMPARE(u.SMTP.SslMethod, 0);
    QCOMPARE(u.SMTP.User, QString());
    QCOMPARE(u.SMTP.Passwd, QString());
    QVERIFY(!form.Minuta().isActive());
}

void TestPowiadomienia::zapisWKolejnosciTabeli()
{
    kalm::UslugaPowiadomien form(*stan);
    kalm::UstawieniaPowiadomien u;
    u.DoAdresata = true;
    u.Cyklicznie = true;
    u.CoGodz = 3;
    u.PrzezSMTP = true;
    u.EMail = {QStringLiteral("Paczka czeka"), QStringLiteral("Dzień dobry,\n\nodbierz paczkę.")};
    u.SMTP = {QStringLiteral("recepcja@firma.pl"), QStringLiteral("smtp.firma.pl"), 587, true, 3,
              QStringLiteral("recepcja"),          QStringLiteral("tajne")};
    form.Ustaw(u);
    {
        // The block ends the Konfiguracja before the file is read back.
        kalm::Konfiguracja k(plik());
        form.ZapiszUstawienia(k);
        k.Zapisz();
    }
    // The whole file is compared byte for byte: sections and keys in a fixed order, CR LF line
    // ends, booleans as 0/1, the body split into numbered L keys in its own section with the empty
    // line kept as L1=, non-ASCII letters written as single bytes rather than UTF-8, and the
    // password not stored as typed.
    QCOMPARE(kalm::test::czytajPlik(plik()), QByteArray("[PowiadomienieEMail]\r\n"
                                                        "DoAdresata=1\r\n"
                                                        "PoStarcie=0\r\n"
                                                        "Cyklicznie=1\r\n"
                                                        "CoGodz=3\r\n"
                                                        "PrzezSMTP=1\r\n"
                                                        "Temat=Paczka czeka\r\n"
                                                        "[TrescPowiadomienia]\r\n"
                                                        "L0=Dzie\xf1 dobry,\r\n"
                                                        "L1=\r\n"
                                                        "L2=odbierz paczk\xea.\r\n"
                                                        "[SMTP]\r\n"
                                                        "Adress=recepcja@firma.pl\r\n"
                                                        "Host=smtp.firma.pl\r\n"
                                                        "Port=587\r\n"
                                                        "SslTls=1\r\n"
                                                        "SslMethod=3\r\n"
                                                        "User=recepcja\r\n"
                                                        "Passwd=dGFqbmU=\r\n"));
}

void TestPowiadomienia::zapisIOdczyt()
{
    kalm::UslugaPowiadomien zapisujacy(*stan);
    kalm::UstawieniaPowiadomien z;
    z.DoAdresata = true;
    z.PoStarcie = true;
    z.Cyklicznie = false;
    z.CoGodz = 24;
    z.PrzezSMTP = true;
    // An empty middle line and non-ASCII text in the subject, user and password must survive the
    // write and the read unchanged.
    z.EMail = {QStringLiteral("Przesyłka dla Ciebie"), QStringLiteral("Linia 1\n\nLinia 3")};
    z.SMTP = {QStringLiteral("a@b.pl"),     QStringLiteral("10.0.0.1"), 465, true, 1,
              QStringLiteral("użytkownik"), QStringLiteral("pÄss wörd")};
    zapisujacy.Ustaw(z);
    {
        kalm::Konfiguracja k(plik());
        zapisujacy.ZapiszUstawienia(k);
        k.Zapisz();
    }
    // A separate service does the reading, so nothing carries over in memory from the writer.
    kalm::UslugaPowiadomien czytajacy(*stan);
    czytajacy.WczytajUstawienia(kalm::Konfiguracja(plik()).Wczytaj());
    const kalm::UstawieniaPowiadomien& c = czytajacy.Ustawienia();

    QCOMPARE(c.DoAdresata, true);
    QCOMPARE(c.PoStarcie, true);
    QCOMPARE(c.Cyklicznie, false);
    QCOMPARE(c.CoGodz, 24);
    QCOMPARE(c.PrzezSMTP, true);
    QCOMPARE(c.EMail.Temat, z.EMail.Temat);
    QCOMPARE(c.EMail.Tresc, z.EMail.Tresc);
    QCOMPARE(c.SMTP.Adress, z.SMTP.Adress);
    QCOMPARE(c.SMTP.Host, z.SMTP.Host);
    QCOMPARE(c.SMTP.Port, 465);
    QCOMPARE(c.SMTP.SslTls, true);
    QCOMPARE(c.SMTP.SslMethod, 1);
    QCOMPARE(c.SMTP.User, z.SMTP.User);
    QCOMPARE(c.SMTP.Passwd, z.SMTP.Passwd);
}

void TestPowiadomienia::listaPaczekWPliku_data()
{
    QTest::addColumn<bool>("wlaczona");
    QTest::addColumn<QByteArray>("przedtem"); // the section's keys before the write
    QTest::newRow("on") << true << QByteArray();
    QTest::newRow("on again") << true << QByteArray("ListaPaczek=1\r\n");
    QTest::newRow("turned off") << false << QByteArray("ListaPaczek=1\r\n");
    QTest::newRow("off") << false << QByteArray();
}

// The key is written only while the option is on, so the file of a desk that does not use it
// holds exactly the usual keys; the body is the same either way.
void TestPowiadomienia::listaPaczekWPliku()
{
    QFETCH(bool, wlaczona);
    QFETCH(QByteArray, przedtem);
    {
        QFile f(plik());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file holds only DoAdresata plus, in some rows, ListaPaczek=1; every other key comes
        // from the defaults.
        f.write("[PowiadomienieEMail]\r\nDoAdresata=1\r\n" + przedtem);
    }
    kalm::UslugaPowiadomien form(*stan);
    form.WczytajUstawienia(kalm::Konfiguracja(plik()).Wczytaj());
    // Reading sets ListaPaczek exactly when the key was in the file.
    QCOMPARE(form.Ustawienia().ListaPaczek, !przedtem.isEmpty());
    kalm::UstawieniaPowiadomien u = form.Ustawienia();
    u.ListaPaczek = wlaczona;
    u.EMail = {QStringLiteral("Paczka czeka"), QStringLiteral("Dzień dobry,\nodbierz paczkę.")};
    form.Ustaw(u);
    {
        kalm::Konfiguracja k(plik());
        form.ZapiszUstawienia(k);
        k.Zapisz();
    }
    const QByteArray bajty = kalm::test::czytajPlik(plik());
    // CoGodz=5 is the default filled in by the read, since the file had no such key.
    const QByteArray poczatek("[PowiadomienieEMail]\r\nDoAdresata=1\r\nPoStarcie=0\r\nCyklicznie=0\r\n"
                              "CoGodz=5\r\nPrzezSMTP=0\r\nTemat=Paczka czeka\r\n");
    const QByteArray reszta("[TrescPowiadomienia]\r\nL0=Dzie\xf1 dobry,\r\nL1=odbierz paczk\xea.\r\n");
    // When on, ListaPaczek comes after Temat and before the body section; when off it is absent,
    // even where the file held it before the write.
    QVERIFY2(
        bajty.startsWith(poczatek + (wlaczona ? QByteArray("ListaPaczek=1\r\n") : QByteArray()) + reszta),
        bajty.constData());
    kalm::UslugaPowiadomien czytajacy(*stan);
    czytajacy.WczytajUstawienia(kalm::Konfiguracja(plik()).Wczytaj());
    QCOMPARE(czytajacy.Ustawienia().ListaPaczek, wlaczona);
    QCOMPARE(czytajacy.Ustawienia().EMail.Tresc, form.Ustawienia().EMail.Tresc);
}

void TestPowiadomienia::licznik_data()
{
    QTest::addColumn<bool>("cyklicznie");
    QTest::addColumn<bool>("biegl");
    QTest::addColumn<bool>("biegnie");
    QTest::addColumn<QString>("tekst");

    // A running countdown stood at 01:17 before the call.
    QTest::newRow("on, stopped: starts from CoGodz") << true << false << true << "03:00";
    QTest::newRow("on, running: goes on") << true << true << true << "01:17";
    QTest::newRow("off, running: stops") << false << true << false << "";
    QTest::newRow("off, stopped: stays stopped") << false << false << false << "";
}

void TestPowiadomienia::licznik()
{
    QFETCH(bool, cyklicznie);
    QFETCH(bool, biegl);
    QFETCH(bool, biegnie);
    QFETCH(QString, tekst);

    kalm::UslugaPowiadomien form(*stan);
    kalm::UstawieniaPowiadomien u;
    if (biegl) {
        // Started from two hours, 43 minutes gone.
        u.Cyklicznie = true;
        u.CoGodz = 2;
        form.Ustaw(u);
        form.UstawLicznik();
        // Each tick takes one minute: 02:00 minus 43 minutes is 01:17.
        for (int i = 0; i < 43; ++i)
            form.tmrMinutaTimer();
        QCOMPARE(form.TekstLicznika(), QStringLiteral("01:17"));
    }
    // CoGodz changes to 3 while the countdown runs, so the "goes on" row shows the running
    // countdown keeps its remaining time rather than restarting.
    u.CoGodz = 3;
    u.Cyklicznie = cyklicznie;
    form.Ustaw(u);
    // The spy starts after the earlier ticks, so it counts only the signal from the UstawLicznik
    // call below.
    QSignalSpy pokazane(&form, &kalm::UslugaPowiadomien::LicznikZmieniony);
    form.UstawLicznik();

    QCOMPARE(form.Minuta().isActive(), biegnie);
    QCOMPARE(form.TekstLicznika(), tekst);
    // One LicznikZmieniony per UstawLicznik call, carrying the shown text, which is empty when
    // off.
    QCOMPARE(pokazane.size(), 1);
    QCOMPARE(pokazane.at(0).at(0).toString(), tekst);
}

void TestPowiadomienia::odczytUstawiaLicznik()
{
    QFile f(plik());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[PowiadomienieEMail]\r\nCyklicznie=1\r\nCoGodz=12\r\n");
    f.close();

    kalm::UslugaPowiadomien form(*stan);
    // The read alone, with Cyklicznie on, starts the countdown at CoGodz hours and no minutes: 12
    // gives 12:00.
    form.WczytajUstawienia(kalm::Konfiguracja(plik()).Wczytaj());
    QVERIFY(form.Minuta().isActive());
    QCOMPARE(form.LicznikGodz(), 12);
    QCOMPARE(form.LicznikMin(), 0);
    QCOMPARE(form.TekstLicznika(), QStringLiteral("12:00"));

    // Opening the closed QFile WriteOnly truncates it, so the second read sees only Cyklicznie=0.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[PowiadomienieEMail]\r\nCyklicznie=0\r\n");
    f.close();
    // Reading again with Cyklicznie off stops the running timer.
    form.WczytajUstawienia(kalm::Konfiguracja(plik()).Wczytaj());
    QVERIFY(!form.Minuta().isActive());
}

QTEST_MAIN(TestPowiadomienia)
#include "test_powiadomienia.moc"
