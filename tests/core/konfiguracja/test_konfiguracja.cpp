#include "MalyDysk.h"
#include "Pliki.h"

#include "core/Konfiguracja.h"
#include "platform/error/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm;

namespace {

// Every key the desk keeps, each with a value of its own and none at its default, in the
// layout the program gives a new file. Windows-1250: \xbf ż, \xea ę, \x96 en dash, \x9f ź,
// \xb3 ł, \xf1 ń.
const QByteArray plikProgramu = "[BazaDanych]\r\n"
                                "Host=serwer-1\r\n"
                                "Name=baza-2\r\n"
                                "User=u\xbfytkownik-3\r\n"
                                "Pass=aABhAHMAQgFvAC0ANAA=\r\n"
                                "Typ=PostgreSQL\r\n"
                                "[ScanerCOMM]\r\n"
                                "PortName=ttyUSB5\r\n"
                                "BaudRate=19200\r\n"
                                "ByteSize=7\r\n"
                                "Parity=2\r\n"
                                "StopBits=1\r\n"
                                "[Inne]\r\n"
                                "WydanieDodaj=0\r\n"
                                "[CzytnikRFID]\r\n"
                                "ObslugaRUD3=1\r\n"
                                "[PolaImportu]\r\n"
                                "Imie=3\r\n"
                                "Nazwisko=4\r\n"
                                "EMail=-1\r\n"
                                "Telefon=\r\n"
                                "NrRFID=6\r\n"
                                "[PowiadomienieEMail]\r\n"
                                "DoAdresata=1\r\n"
                                "PoStarcie=1\r\n"
                                "Cyklicznie=1\r\n"
                                "CoGodz=8\r\n"
                                "PrzezSMTP=1\r\n"
                                "Temat=Paczka \x96 \x9f\x64\x9f\x62\xb3o\r\n"
                                "ListaPaczek=1\r\n"
                                "[TrescPowiadomienia]\r\n"
                                "L0=Dzie\xf1 dobry,\r\n"
                                "L1=\r\n"
                                "L2=czeka paczka.\r\n"
                                "[SMTP]\r\n"
                                "Adress=recepcja@firma.pl\r\n"
                                "Host=smtp.firma.pl\r\n"
                                "Port=587\r\n"
                                "SslTls=1\r\n"
                                "SslMethod=3\r\n"
                                "User=recepcja\r\n"
                                "Passwd=dGFqbmUt8w==\r\n";

// The same values as a person or another tool may have left them: comments, blank lines,
// sections and keys the program does not know, the keys in another order and letter case
// (but for ListaPaczek, which is always written after the usual keys).
const QByteArray plikObcy = "; stanowisko recepcji\r\n"
                            "[Inny]\r\n"
                            "Klucz=zostaje\r\n"
                            "\r\n"
                            "[BazaDanych]\r\n"
                            "Typ=PostgreSQL\r\n"
                            "host=serwer-1\r\n"
                            "Name=baza-2\r\n"
                            "User=u\xbfytkownik-3\r\n"
                            "Pass=aABhAHMAQgFvAC0ANAA=\r\n"
                            "\r\n"
                            "[SMTP]\r\n"
                            "Passwd=dGFqbmUt8w==\r\n"
                            "User=recepcja\r\n"
                            "SslMethod=3\r\n"
                            "SslTls=1\r\n"
                            "Port=587\r\n"
                            "Host=smtp.firma.pl\r\n"
                            "Adress=recepcja@firma.pl\r\n"
                            "Podpis=Recepcja\r\n"
                            "[ScanerCOMM]\r\n"
                            "StopBits=1\r\n"
                            "Parity=2\r\n"
                            "ByteSize=7\r\n"
                            "BaudRate=19200\r\n"
                            "PortName=ttyUSB5\r\n"
                            "[TrescPowiadomienia]\r\n"
                            "L0=Dzie\xf1 dobry,\r\n"
                            "L1=\r\n"
                            "L2=czeka paczka.\r\n"
                            "[PowiadomienieEMail]\r\n"
                            "Temat=Paczka \x96 \x9f\x64\x9f\x62\xb3o\r\n"
                            "PrzezSMTP=1\r\n"
                            "CoGodz=8\r\n"
                            "Cyklicznie=1\r\n"
                            "PoStarcie=1\r\n"
                            "DoAdresata=1\r\n"
                            "ListaPaczek=1\r\n"
                            "[PolaImportu]\r\n"
                            "NrRFID=6\r\n"
                            "Telefon=\r\n"
                            "EMail=-1\r\n"
                            "Nazwisko=4\r\n"
                            "Imie=3\r\n"
                            "[CzytnikRFID]\r\n"
                            "ObslugaRUD3=1\r\n"
                            "[Inne]\r\n"
                            "WydanieDodaj=0\r\n";

void zapiszPlik(const QString& plik, const QByteArray& bajty)
{
    QFile f(plik);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bajty), bajty.size());
}

// Every section handed back as it is, so that Zapisz writes them all.
void oddajWszystko(Konfiguracja& k)
{
    k.UstawBaze(k.Baza());
    k.UstawSkaner(k.Skaner());
    k.UstawWydanieDodaj(k.WydanieDodaj());
    k.UstawCzytnik(k.Czytnik());
    k.UstawPolaImportu(k.PolaImportu());
    k.UstawPowiadomienia(k.Powiadomienia());
}

} // namespace

class TestKonfiguracja : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void odczytIZapisBajtWBajt_data();
    void odczytIZapisBajtWBajt();
    void domyslneBezPliku_data();
    void domyslneBezPliku();
    void zapisujeTylkoOddaneSekcje();
    void bazaBezWskazania_data();
    void bazaBezWskazania();
    void potwierdzenieTylkoGdyInneNizDomyslne_data();
    void potwierdzenieTylkoGdyInneNizDomyslne();
    void zapisNaPelnyDysk();
    void znakSpozaStronyKodowej_data();
    void znakSpozaStronyKodowej();

private:
    QString plik() const { return dir->filePath(u"kalm.ini"_s); }
    std::unique_ptr<QTemporaryDir> dir;
};

void TestKonfiguracja::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestKonfiguracja::odczytIZapisBajtWBajt_data()
{
    QTest::addColumn<QByteArray>("bajty");
    QTest::newRow("as the program writes it") << plikProgramu;
    QTest::newRow("another order, comments, unknown keys") << plikObcy;
}

// Each key lands in its own field, and the values handed back unchanged give the very same file.
void TestKonfiguracja::odczytIZapisBajtWBajt()
{
    QFETCH(QByteArray, bajty);
    zapiszPlik(plik(), bajty);

    Konfiguracja k(plik());
    QCOMPARE(&k.Wczytaj(), &k);
    QCOMPARE(k.Baza(), (UstawieniaBazy{db::Kind::PostgreSQL, u"serwer-1"_s, u"baza-2"_s, u"użytkownik-3"_s,
                                       u"hasło-4"_s}));
    QCOMPARE(k.Skaner(), (TCommParam{u"ttyUSB5"_s, 19200, 7, 2, 1}));
    QCOMPARE(k.WydanieDodaj(), false);
    QCOMPARE(k.Czytnik().ObslugaRUD3, true);
    QCOMPARE(
        k.PolaImportu(),
        (kalm::PolaImportu{
            {u"Imie"_s, u"3"_s}, {u"Nazwisko"_s, u"4"_s}, {u"EMail"_s, u"-1"_s}, {u"NrRFID"_s, u"6"_s}}));
    const UstawieniaPowiadomien p = k.Powiadomienia();
    QCOMPARE(p.DoAdresata, true);
    QCOMPARE(p.PoStarcie, true);
    QCOMPARE(p.Cyklicznie, true);
    QCOMPARE(p.CoGodz, 8);
    QCOMPARE(p.PrzezSMTP, true);
    QCOMPARE(p.ListaPaczek, true);
    QCOMPARE(p.EMail.Temat, u"Paczka – źdźbło"_s);
    QCOMPARE(p.EMail.Tresc, u"Dzień dobry,\n\nczeka paczka."_s);
    QCOMPARE(p.SMTP,
             (TSMTP{u"recepcja@firma.pl"_s, u"smtp.firma.pl"_s, 587, true, 3, u"recepcja"_s, u"tajne-ó"_s}));

    oddajWszystko(k);
    k.Zapisz();
    QCOMPARE(test::czytajPlik(plik()), bajty);

    // A value changed keeps its key's place; a list of servers stays one text, which a desk
    // knowing one server reads as before.
    UstawieniaBazy baza = k.Baza();
    baza.Host = u"db1:5432,db2:5433"_s;
    k.UstawBaze(baza);
    k.Zapisz();
    QByteArray zmieniony = bajty;
    zmieniony.replace("ost=serwer-1\r\n", "ost=db1:5432,db2:5433\r\n");
    QCOMPARE(test::czytajPlik(plik()), zmieniony);
    Konfiguracja znowu(plik());
    znowu.Wczytaj();
    QCOMPARE(znowu.Baza().Host, u"db1:5432,db2:5433"_s);
}

void TestKonfiguracja::domyslneBezPliku_data()
{
    QTest::addColumn<bool>("wczytana");
    QTest::newRow("a missing file read") << true;
    QTest::newRow("nothing read yet") << false;
}

void TestKonfiguracja::domyslneBezPliku()
{
    QFETCH(bool, wczytana);
    Konfiguracja k(plik());
    if (wczytana)
        k.Wczytaj();
    QCOMPARE(k.Baza(), UstawieniaBazy{});
    QCOMPARE(k.Baza().Typ, db::Kind::SQLServer);
    QCOMPARE(k.Skaner(), (TCommParam{QString(), 9600, 8, 0, 0}));
    QCOMPARE(k.WydanieDodaj(), true);
    QCOMPARE(k.Potwierdzenie(), UstawieniaPotwierdzenia{});
    QCOMPARE(k.Potwierdzenie().PoWydaniu, false);
    QCOMPARE(k.Czytnik().ObslugaRUD3, false);
    QCOMPARE(k.PolaImportu(), (kalm::PolaImportu{{u"Imie"_s, u"-"_s},
                                                 {u"Nazwisko"_s, u"-"_s},
                                                 {u"EMail"_s, u"-"_s},
                                                 {u"Telefon"_s, u"-"_s},
                                                 {u"NrRFID"_s, u"-"_s}}));
    const UstawieniaPowiadomien p = k.Powiadomienia();
    QCOMPARE(p.DoAdresata, false);
    QCOMPARE(p.PoStarcie, false);
    QCOMPARE(p.Cyklicznie, false);
    QCOMPARE(p.CoGodz, 5);
    QCOMPARE(p.PrzezSMTP, false);
    QCOMPARE(p.ListaPaczek, false);
    QCOMPARE(p.EMail.Temat, u"Powiadomienie o paczce"_s);
    QCOMPARE(p.EMail.Tresc, u"Powiadomienie o paczce do odbioru w recepcji."_s);
    QCOMPARE(p.SMTP, (TSMTP{QString(), QString(), 25, false, 0, QString(), QString()}));
    // Reading makes no file.
    QVERIFY(!QFile::exists(plik()));
}

void TestKonfiguracja::bazaBezWskazania_data()
{
    QTest::addColumn<QByteArray>("przed");
    QTest::addColumn<UstawieniaBazy>("nowa");
    QTest::addColumn<bool>("zapisana");
    const QByteArray bezBazy = "[Inne]\r\nWydanieDodaj=0\r\n";
    const UstawieniaBazy zadna{db::Kind::SQLite, QString(), QString(), u"ktoś"_s, u"hasło"_s};
    QTest::newRow("none over none") << bezBazy << zadna << false;
    QTest::newRow("none over a database")
        << QByteArray("[BazaDanych]\r\nHost=serwer-1\r\nName=baza-2\r\n") << zadna << true;
    QTest::newRow("a database over none")
        << bezBazy << UstawieniaBazy{db::Kind::PostgreSQL, u"serwer-1"_s, QString(), QString(), QString()}
        << true;
}

// Connection values that name no database are kept in memory, but are written only over
// settings that name one: a desk never given a database gets no connection nobody chose.
void TestKonfiguracja::bazaBezWskazania()
{
    QFETCH(QByteArray, przed);
    QFETCH(UstawieniaBazy, nowa);
    QFETCH(bool, zapisana);
    zapiszPlik(plik(), przed);
    Konfiguracja k(plik());
    k.Wczytaj().UstawBaze(nowa);
    QCOMPARE(k.Baza(), nowa);
    k.Zapisz();
    if (zapisana)
        QCOMPARE(Konfiguracja(plik()).Wczytaj().Baza(), nowa);
    else
        QCOMPARE(test::czytajPlik(plik()), przed);
}

// What was not handed back is not written, so a tool that sets the connection alone leaves the
// rest of the file as it was, and its values as the file has them at the time of the save.
void TestKonfiguracja::zapisujeTylkoOddaneSekcje()
{
    zapiszPlik(plik(), "[ScanerCOMM]\r\nPortName=ttyS0\r\n");
    Konfiguracja k(plik());
    k.Wczytaj();
    zapiszPlik(plik(), "[ScanerCOMM]\r\nPortName=ttyS1\r\n");
    k.UstawCzytnik({true});
    k.Zapisz();
    QCOMPARE(test::czytajPlik(plik()),
             QByteArray("[ScanerCOMM]\r\nPortName=ttyS1\r\n[CzytnikRFID]\r\nObslugaRUD3=1\r\n"));
}

void TestKonfiguracja::potwierdzenieTylkoGdyInneNizDomyslne_data()
{
    using Szablon = UstawieniaPotwierdzenia::Szablon;
    QTest::addColumn<UstawieniaPotwierdzenia>("u");
    QTest::addColumn<QByteArray>("klucze");
    QTest::newRow("defaults: no key") << UstawieniaPotwierdzenia{} << QByteArray();
    QTest::newRow("printed always") << UstawieniaPotwierdzenia{true, Szablon::A4DwieKopie, QString()}
                                    << QByteArray("PotwierdzeniePoWydaniu=1\r\n");
    QTest::newRow("narrow, into a folder")
        << UstawieniaPotwierdzenia{true, Szablon::Waski80mm, u"/srv/potwierdzenia ź"_s}
        << QByteArray("PotwierdzeniePoWydaniu=1\r\nPotwierdzenieSzablon=80mm\r\n"
                      "PotwierdzenieFolderPDF=/srv/potwierdzenia \x9f\r\n");
    QTest::newRow("narrow, not always") << UstawieniaPotwierdzenia{false, Szablon::Waski80mm, QString()}
                                        << QByteArray("PotwierdzenieSzablon=80mm\r\n");
}

// The receipt's keys follow the section's usual key while they differ from their defaults, read
// back as written; set back to the defaults they go, leaving the file as it was.
void TestKonfiguracja::potwierdzenieTylkoGdyInneNizDomyslne()
{
    QFETCH(UstawieniaPotwierdzenia, u);
    QFETCH(QByteArray, klucze);
    const QByteArray przed = "[Inne]\r\nWydanieDodaj=0\r\n[Obca]\r\nKlucz=1\r\n";
    zapiszPlik(plik(), przed);
    Konfiguracja k(plik());
    k.Wczytaj();
    k.UstawPotwierdzenie(u);
    k.Zapisz();
    QCOMPARE(test::czytajPlik(plik()), "[Inne]\r\nWydanieDodaj=0\r\n" + klucze + "[Obca]\r\nKlucz=1\r\n");
    QCOMPARE(Konfiguracja(plik()).Wczytaj().Potwierdzenie(), u);
    QCOMPARE(Konfiguracja(plik()).Wczytaj().WydanieDodaj(), false);

    k.UstawPotwierdzenie({});
    k.Zapisz();
    QCOMPARE(test::czytajPlik(plik()), przed);
}

// Onto a full disk: the reason comes out as the program shows it, and the old file stays whole
// with nothing left beside it.
void TestKonfiguracja::zapisNaPelnyDysk()
{
    const QString folder = dir->filePath(u"dysk"_s);
    test::MalyDysk dysk(folder);
    KALM_WYMAGAJ_DYSKU(dysk);
    const QString plik = folder + u"/kalm.ini"_s;
    zapiszPlik(plik, plikProgramu);
    Konfiguracja k(plik);
    k.Wczytaj();
    oddajWszystko(k);
    UstawieniaPowiadomien p = k.Powiadomienia();
    // A body far larger than what is left free.
    p.EMail.Tresc = QString(u"Linia treści powiadomienia.\n"_s).repeated(2000);
    k.UstawPowiadomienia(p);
    // Some room left, so that a part of the new file would fit.
    QVERIFY(dysk.zapelnij(4096) > 0);

    try {
        k.Zapisz();
        QFAIL("the save went through");
    } catch (const Error& e) {
        QCOMPARE(errorText(e), u"Nie można zapisać pliku "_s + QDir::toNativeSeparators(plik) +
                                   u": brak miejsca na dysku"_s);
    }
    QCOMPARE(test::czytajPlik(plik), plikProgramu);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             (QStringList{u".wypelnienie"_s, u"kalm.ini"_s}));
}

// A value with a character the file cannot hold is refused with the field and the character
// named: stored, it would come back as "?".
void TestKonfiguracja::znakSpozaStronyKodowej_data()
{
    QTest::addColumn<QString>("wartosc");
    QTest::addColumn<QString>("znak"); // as the message names it; empty: the value can be kept

    QTest::newRow("Polish letters, euro, tab") << u"Łódź Żółć € ś\t"_s << QString();
    QTest::newRow("a folder in Danish") << u"/srv/kalm/Søren/kalm.sqlite"_s << u"„ø” (U+00F8)"_s;
    QTest::newRow("Greek") << u"serwer-Ω"_s << u"„Ω” (U+03A9)"_s;
    QTest::newRow("emoji, one character of two units") << u"Paczka 📦 czeka"_s << u"„📦” (U+1F4E6)"_s;
}

void TestKonfiguracja::znakSpozaStronyKodowej()
{
    QFETCH(QString, wartosc);
    QFETCH(QString, znak);
    const QString blad = kalm::BladZnakuUstawien(u"Pole „Host”"_s, wartosc);
    if (znak.isEmpty()) {
        QCOMPARE(blad, QString());
        return;
    }
    QCOMPARE(blad, u"Pole „Host” zawiera znak "_s + znak +
                       u", którego nie można zapisać w pliku ustawień kalm.ini (strona kodowa "
                       u"Windows-1250).\nUsuń ten znak albo zastąp go innym."_s);
}

QTEST_GUILESS_MAIN(TestKonfiguracja)
#include "test_konfiguracja.moc"
