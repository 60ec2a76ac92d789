#include "Pliki.h"

#include "platform/ini/IniFile.h"
#include "registers/Unit_OsobyImport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using Pola = QList<QPair<QString, QString>>;

class TestOsobyImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void odczyt_data();
    void odczyt();
    void zapisWKolejnosciTabeli();
    void zapisIOdczyt();

private:
    QString plik() const { return dir->filePath(QStringLiteral("kalm.ini")); }
    std::unique_ptr<QTemporaryDir> dir;
    Okna okna;
};

void TestOsobyImport::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    qputenv("XDG_CONFIG_HOME", dir->path().toLocal8Bit());
}

void TestOsobyImport::odczyt_data()
{
    QTest::addColumn<QByteArray>("zawartosc");
    QTest::addColumn<Pola>("pola");

    QTest::newRow("no section: nothing known yet") << QByteArray("[Inne]\r\nWydanieDodaj=1\r\n")
                                                   << Pola{{u"Imie"_s, u"-"_s},
                                                           {u"Nazwisko"_s, u"-"_s},
                                                           {u"EMail"_s, u"-"_s},
                                                           {u"Telefon"_s, u"-"_s},
                                                           {u"NrRFID"_s, u"-"_s}};
    QTest::newRow("table order whatever the file order")
        << QByteArray("[polaimportu]\r\nNRRFID=4\r\nImie=0\r\nnazwisko=1\r\nEMail=2\r\nTelefon=-1\r\n")
        << Pola{{u"Imie"_s, u"0"_s},
                {u"Nazwisko"_s, u"1"_s},
                {u"EMail"_s, u"2"_s},
                {u"Telefon"_s, u"-1"_s},
                {u"NrRFID"_s, u"4"_s}};
    QTest::newRow("empty values left out")
        << QByteArray("[PolaImportu]\r\nImie=\r\nEMail=  \r\nTelefon=3\r\n")
        << Pola{{u"Nazwisko"_s, u"-"_s}, {u"Telefon"_s, u"3"_s}, {u"NrRFID"_s, u"-"_s}};
}

void TestOsobyImport::odczyt()
{
    QFETCH(QByteArray, zawartosc);
    QFETCH(Pola, pola);
    QFile f(plik());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(zawartosc);
    f.close();

    TForm_OsobyImport form(okna);
    form.PolaImportu = {{QStringLiteral("Stare"), QStringLiteral("7")}};
    form.WczytajPolaImportu(kalm::IniFile(plik()));
    QCOMPARE(form.PolaImportu, pola);
}

// A field missing from the mapping is written empty, and so is left out when read back.
void TestOsobyImport::zapisWKolejnosciTabeli()
{
    TForm_OsobyImport form(okna);
    form.PolaImportu = {{QStringLiteral("EMail"), QStringLiteral("2")},
                        {QStringLiteral("Nazwisko"), QStringLiteral("0")}};
    {
        kalm::IniFile ini(plik());
        form.ZapiszPolaImportu(ini);
        ini.save();
    }
    QCOMPARE(kalm::test::czytajPlik(plik()),
             QByteArray("[PolaImportu]\r\nImie=\r\nNazwisko=0\r\nEMail=2\r\nTelefon=\r\nNrRFID=\r\n"));

    form.WczytajPolaImportu(kalm::IniFile(plik()));
    QCOMPARE(form.PolaImportu, (Pola{{u"Nazwisko"_s, u"0"_s}, {u"EMail"_s, u"2"_s}}));
}

void TestOsobyImport::zapisIOdczyt()
{
    const Pola pola{{u"Imie"_s, u"-1"_s},
                    {u"Nazwisko"_s, u"0"_s},
                    {u"EMail"_s, u"2"_s},
                    {u"Telefon"_s, u"-"_s},
                    {u"NrRFID"_s, u"11"_s}};
    TForm_OsobyImport zapisujacy(okna);
    zapisujacy.PolaImportu = pola;
    {
        kalm::IniFile ini(plik());
        zapisujacy.ZapiszPolaImportu(ini);
        ini.save();
    }
    TForm_OsobyImport czytajacy(okna);
    czytajacy.WczytajPolaImportu(kalm::IniFile(plik()));
    QCOMPARE(czytajacy.PolaImportu, pola);
}

QTEST_MAIN(TestOsobyImport)
#include "test_osobyimport.moc"
