#include "Pliki.h"

#include "core/Konfiguracja.h"
#include "core/Stanowisko.h"
#include "notify/Unit_Powiadomienia.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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
    QString plik() const { return dir->filePath(QStringLiteral("kalm.ini")); }
    std::unique_ptr<QTemporaryDir> dir;
    // The workstation the window is built with, its settings folder the test's own.
    std::unique_ptr<Stanowisko> stan;
};

void TestPowiadomienia::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    qputenv("XDG_CONFIG_HOME", dir->path().toLocal8Bit());
    stan = std::make_unique<Stanowisko>();
}

void TestPowiadomienia::domyslne_data()
{
    QTest::addColumn<QByteArray>("zawartosc");

    QTest::newRow("no file") << QByteArray();
    QTest::newRow("values that are not numbers") << QByteArray("[PowiadomienieEMail]\r\nDoAdresata=tak\r\n"
                                                               "PoStarcie=x\r\nCyklicznie=\r\nCoGodz=abc\r\n"
                                                               "PrzezSMTP=?\r\n[SMTP]\r\nPort=smtp\r\n"
                                                               "SslTls=nie\r\nSslMethod=TLSv1\r\n");
}

void TestPowiadomienia::domyslne()
{
    QFETCH(QByteArray, zawartosc);
    if (!zawartosc.isNull()) {
        QFile f(plik());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(zawartosc);
    }
    TForm_Powiadomienia form(*stan);
    QVERIFY(!form.tmrMinuta->isActive());
    QCOMPARE(form.tmrMinuta->interval(), 60000);

    // Values a previous read left behind must not survive.
    form.DoAdresata = form.PoStarcie = form.PrzezSMTP = true;
    form.CoGodz = 9;
    form.SMTP = {QStringLiteral("a@b"), QStringLiteral("h"), 1, true, 2,
                 QStringLiteral("u"),   QStringLiteral("p")};
    form.WczytajUstawienia(kalm::Konfiguracja(plik()).Wczytaj());

    QCOMPARE(form.DoAdresata, false);
    QCOMPARE(form.PoStarcie, false);
    QCOMPARE(form.Cyklicznie, false);
    QCOMPARE(form.CoGodz, 5);
    QCOMPARE(form.PrzezSMTP, false);
    QCOMPARE(form.EMail.Temat, QStringLiteral("Powiadomienie o paczce"));
    QCOMPARE(form.EMail.Tresc, QStringLiteral("Powiadomienie o paczce do odbioru w recepcji."));
    QCOMPARE(form.SMTP.Adress, QString());
    QCOMPARE(form.SMTP.Host, QString());
    QCOMPARE(form.SMTP.Port, 25);
    QCOMPARE(form.SMTP.SslTls, false);
    QCOMPARE(form.SMTP.SslMethod, 0);
    QCOMPARE(form.SMTP.User, QString());
    QCOMPARE(form.SMTP.Passwd, QString());
    QVERIFY(!form.tmrMinuta->isActive());
}

void TestPowiadomienia::zapisWKolejnosciTabeli()
{
    TForm_Powiadomienia form(*stan);
    form.DoAdresata = true;
    form.Cyklicznie = true;
    form.CoGodz = 3;
    form.PrzezSMTP = true;
    form.EMail = {QStringLiteral("Paczka czeka"), QStringLiteral("Dzień dobry,\n\nodbierz paczkę.")};
    form.SMTP = {QStringLiteral("recepcja@firma.pl"), QStringLiteral("smtp.firma.pl"), 587, true, 3,
                 QStringLiteral("recepcja"),          QStringLiteral("tajne")};
    {
        kalm::Konfiguracja k(plik());
        form.ZapiszUstawienia(k);
        k.Zapisz();
    }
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
    TForm_Powiadomienia zapisujacy(*stan);
    zapisujacy.DoAdresata = true;
    zapisujacy.PoStarcie = true;
    zapisujacy.Cyklicznie = false;
    zapisujacy.CoGodz = 24;
    zapisujacy.PrzezSMTP = true;
    zapisujacy.EMail = {QStringLiteral("Przesyłka dla Ciebie"), QStringLiteral("Linia 1\n\nLinia 3")};
    zapisujacy.SMTP = {QStringLiteral("a@b.pl"),     QStringLiteral("10.0.0.1"), 465, true, 1,
                       QStringLiteral("użytkownik"), QStringLiteral("pÄss wörd")};
    {
        kalm::Konfiguracja k(plik());
        zapisujacy.ZapiszUstawienia(k);
        k.Zapisz();
    }
    TForm_Powiadomienia czytajacy(*stan);
    czytajacy.WczytajUstawienia(kalm::Konfiguracja(plik()).Wczytaj());

    QCOMPARE(czytajacy.DoAdresata, true);
    QCOMPARE(czytajacy.PoStarcie, true);
    QCOMPARE(czytajacy.Cyklicznie, false);
    QCOMPARE(czytajacy.CoGodz, 24);
    QCOMPARE(czytajacy.PrzezSMTP, true);
    QCOMPARE(czytajacy.EMail.Temat, zapisujacy.EMail.Temat);
    QCOMPARE(czytajacy.EMail.Tresc, zapisujacy.EMail.Tresc);
    QCOMPARE(czytajacy.SMTP.Adress, zapisujacy.SMTP.Adress);
    QCOMPARE(czytajacy.SMTP.Host, zapisujacy.SMTP.Host);
    QCOMPARE(czytajacy.SMTP.Port, 465);
    QCOMPARE(czytajacy.SMTP.SslTls, true);
    QCOMPARE(czytajacy.SMTP.SslMethod, 1);
    QCOMPARE(czytajacy.SMTP.User, zapisujacy.SMTP.User);
    QCOMPARE(czytajacy.SMTP.Passwd, zapisujacy.SMTP.Passwd);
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
        f.write("[PowiadomienieEMail]\r\nDoAdresata=1\r\n" + przedtem);
    }
    TForm_Powiadomienia form(*stan);
    form.WczytajUstawienia(kalm::Konfiguracja(plik()).Wczytaj());
    QCOMPARE(form.ListaPaczek, !przedtem.isEmpty());
    form.ListaPaczek = wlaczona;
    form.EMail = {QStringLiteral("Paczka czeka"), QStringLiteral("Dzień dobry,\nodbierz paczkę.")};
    {
        kalm::Konfiguracja k(plik());
        form.ZapiszUstawienia(k);
        k.Zapisz();
    }
    const QByteArray bajty = kalm::test::czytajPlik(plik());
    const QByteArray poczatek("[PowiadomienieEMail]\r\nDoAdresata=1\r\nPoStarcie=0\r\nCyklicznie=0\r\n"
                              "CoGodz=5\r\nPrzezSMTP=0\r\nTemat=Paczka czeka\r\n");
    const QByteArray reszta("[TrescPowiadomienia]\r\nL0=Dzie\xf1 dobry,\r\nL1=odbierz paczk\xea.\r\n");
    QVERIFY2(
        bajty.startsWith(poczatek + (wlaczona ? QByteArray("ListaPaczek=1\r\n") : QByteArray()) + reszta),
        bajty.constData());
    TForm_Powiadomienia czytajacy(*stan);
    czytajacy.WczytajUstawienia(kalm::Konfiguracja(plik()).Wczytaj());
    QCOMPARE(czytajacy.ListaPaczek, wlaczona);
    QCOMPARE(czytajacy.EMail.Tresc, form.EMail.Tresc);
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

    TForm_Powiadomienia form(*stan);
    form.CoGodz = 3;
    if (biegl) {
        form.LicznikGodz = 1;
        form.LicznikMin = 17;
        form.tmrMinuta->start();
    }
    form.Cyklicznie = cyklicznie;
    QSignalSpy pokazane(&form, &TForm_Powiadomienia::LicznikZmieniony);
    form.UstawLicznik();

    QCOMPARE(form.tmrMinuta->isActive(), biegnie);
    QCOMPARE(form.TekstLicznika(), tekst);
    QCOMPARE(pokazane.size(), 1);
    QCOMPARE(pokazane.at(0).at(0).toString(), tekst);
}

void TestPowiadomienia::odczytUstawiaLicznik()
{
    QFile f(plik());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[PowiadomienieEMail]\r\nCyklicznie=1\r\nCoGodz=12\r\n");
    f.close();

    TForm_Powiadomienia form(*stan);
    form.WczytajUstawienia(kalm::Konfiguracja(plik()).Wczytaj());
    QVERIFY(form.tmrMinuta->isActive());
    QCOMPARE(form.LicznikGodz, 12);
    QCOMPARE(form.LicznikMin, 0);
    QCOMPARE(form.TekstLicznika(), QStringLiteral("12:00"));

    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[PowiadomienieEMail]\r\nCyklicznie=0\r\n");
    f.close();
    form.WczytajUstawienia(kalm::Konfiguracja(plik()).Wczytaj());
    QVERIFY(!form.tmrMinuta->isActive());
}

QTEST_MAIN(TestPowiadomienia)
#include "test_powiadomienia.moc"
