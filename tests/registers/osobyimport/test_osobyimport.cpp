/*
 * Checks, without a database, how the import's column mapping is written to and read from an ini
 * file through Konfiguracja, and how TForm_OsobyImport decides whether the first loaded row holds
 * column titles. Before every case, init points XDG_CONFIG_HOME at a new temporary folder and
 * builds a fresh Stanowisko, so no settings pass between cases. The mapping tests write raw bytes
 * or call UstawPolaImportu and Zapisz, then read back through a new Konfiguracja. The form tests
 * set a remembered mapping, load rows with WczytajWiersze, and inspect the check box, the column
 * headers and the grid's model.
 */
#include "Pliki.h"

#include "core/Konfiguracja.h"
#include "core/Stanowisko.h"
#include "registers/Unit_OsobyImport.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm;

using Pola = QList<QPair<QString, QString>>;

// Each private slot is one Qt Test case; a slot ending in _data supplies the rows that its
// namesake fetches with QFETCH.
class TestOsobyImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void odczyt_data();
    void odczyt();
    void zapisWKolejnosciTabeli();
    void zapisIOdczyt();
    void firstRowTakenForHeader_data();
    void firstRowTakenForHeader();
    void rememberedMappingWinsOverTheHeader();
    void headerRowGreyedWhileTicked();

private:
    QString plik() const { return dir->filePath(QStringLiteral("kalm.ini")); }
    // Replaced in each init; the old QTemporaryDir then removes its folder and the files in it.
    std::unique_ptr<QTemporaryDir> dir;
    // The workstation the window is built with; its settings folder is the temporary one.
    std::unique_ptr<Stanowisko> stan;
};

void TestOsobyImport::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // qputenv changes the whole process and is never undone; each init overwrites it with its own
    // folder before building the Stanowisko.
    qputenv("XDG_CONFIG_HOME", dir->path().toLocal8Bit());
    stan = std::make_unique<Stanowisko>();
}

void TestOsobyImport::odczyt_data()
{
    QTest::addColumn<QByteArray>("zawartosc");
    QTest::addColumn<Pola>("pola");

    // With no section, all five fields come back in table order, each with "-" for no known
    // column.
    QTest::newRow("no section: nothing known yet") << QByteArray("[Inne]\r\nWydanieDodaj=1\r\n")
                                                   << Pola{{u"Imie"_s, u"-"_s},
                                                           {u"Nazwisko"_s, u"-"_s},
                                                           {u"EMail"_s, u"-"_s},
                                                           {u"Telefon"_s, u"-"_s},
                                                           {u"NrRFID"_s, u"-"_s}};
    // Section and key names match in any case, and the list follows table order rather than the
    // file's; "-1" is kept as its own value, apart from "-".
    QTest::newRow("table order whatever the file order")
        << QByteArray("[polaimportu]\r\nNRRFID=4\r\nImie=0\r\nnazwisko=1\r\nEMail=2\r\nTelefon=-1\r\n")
        << Pola{{u"Imie"_s, u"0"_s},
                {u"Nazwisko"_s, u"1"_s},
                {u"EMail"_s, u"2"_s},
                {u"Telefon"_s, u"-1"_s},
                {u"NrRFID"_s, u"4"_s}};
    // An empty or blank value drops its field from the list entirely, while an absent key still
    // gives "-", so three entries remain.
    QTest::newRow("empty values left out")
        << QByteArray("[PolaImportu]\r\nImie=\r\nEMail=  \r\nTelefon=3\r\n")
        << Pola{{u"Nazwisko"_s, u"-"_s}, {u"Telefon"_s, u"3"_s}, {u"NrRFID"_s, u"-"_s}};
}

void TestOsobyImport::odczyt()
{
    QFETCH(QByteArray, zawartosc);
    QFETCH(Pola, pola);
    // The raw bytes, CRLF included, are written as they are, so reading is tested on a file
    // Konfiguracja never wrote.
    QFile f(plik());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(zawartosc);
    f.close();

    QCOMPARE(kalm::Konfiguracja(plik()).Wczytaj().PolaImportu(), pola);
}

// A field missing from the mapping is written empty, and so is left out when read back.
void TestOsobyImport::zapisWKolejnosciTabeli()
{
    {
        kalm::Konfiguracja k(plik());
        k.UstawPolaImportu({{QStringLiteral("EMail"), QStringLiteral("2")},
                            {QStringLiteral("Nazwisko"), QStringLiteral("0")}});
        // The block closes right after Zapisz, ending k before the file is read back.
        k.Zapisz();
    }
    // All five keys are written in table order with CRLF line ends; the fields not given get empty
    // values.
    QCOMPARE(kalm::test::czytajPlik(plik()),
             QByteArray("[PolaImportu]\r\nImie=\r\nNazwisko=0\r\nEMail=2\r\nTelefon=\r\nNrRFID=\r\n"));

    // Read back, the three empty values are dropped, which leaves the two fields that were given.
    QCOMPARE(kalm::Konfiguracja(plik()).Wczytaj().PolaImportu(),
             (Pola{{u"Nazwisko"_s, u"0"_s}, {u"EMail"_s, u"2"_s}}));
}

void TestOsobyImport::zapisIOdczyt()
{
    // "-1", "-" and a two-digit column all survive a write and a read unchanged.
    const Pola pola{{u"Imie"_s, u"-1"_s},
                    {u"Nazwisko"_s, u"0"_s},
                    {u"EMail"_s, u"2"_s},
                    {u"Telefon"_s, u"-"_s},
                    {u"NrRFID"_s, u"11"_s}};
    {
        kalm::Konfiguracja k(plik());
        k.UstawPolaImportu(pola);
        k.Zapisz();
    }
    QCOMPARE(kalm::Konfiguracja(plik()).Wczytaj().PolaImportu(), pola);
}

namespace {

// Nothing remembered, so only the titles of the first row can propose fields.
const Pola nicNieZapamietane{{u"Imie"_s, u"-"_s},
                             {u"Nazwisko"_s, u"-"_s},
                             {u"EMail"_s, u"-"_s},
                             {u"Telefon"_s, u"-"_s},
                             {u"NrRFID"_s, u"-"_s}};

QStringList naglowki(const TForm_OsobyImport& form)
{
    QStringList out;
    for (int c = 0; c < form.LiczbaKolumn(); ++c)
        out << form.Naglowek(c);
    return out;
}

} // namespace

// The file is expected without a header line: the box is ticked only for a row of column
// titles; with nothing remembered, the titles propose the fields.
void TestOsobyImport::firstRowTakenForHeader_data()
{
    QTest::addColumn<QStringList>("pierwszy");
    QTest::addColumn<bool>("naglowek");
    QTest::addColumn<QStringList>("pola");

    // The second row loaded always has five cells, so every case expects five columns even when
    // the first row is shorter.
    const QStringList bez{u"-"_s, u"-"_s, u"-"_s, u"-"_s, u"-"_s};
    QTest::newRow("Polish titles") << QStringList{u"Nazwisko"_s, u"Imię"_s, u"E-mail"_s} << true
                                   << QStringList{u"Nazwisko"_s, u"Imie"_s, u"EMail"_s, u"-"_s, u"-"_s};
    QTest::newRow("capitals without Polish letters")
        << QStringList{u"NAZWISKO"_s, u"IMIE"_s, u"EMAIL"_s} << true
        << QStringList{u"Nazwisko"_s, u"Imie"_s, u"EMail"_s, u"-"_s, u"-"_s};
    QTest::newRow("all five, lower case")
        << QStringList{u"nazwisko"_s, u"imie"_s, u"adres e-mail"_s, u"telefon"_s, u"karta"_s} << true
        << QStringList{u"Nazwisko"_s, u"Imie"_s, u"EMail"_s, u"Telefon"_s, u"NrRFID"_s};
    // Blanks around a title are trimmed and the fields' own names are accepted; the unknown title
    // gives "-" without refusing the row.
    QTest::newRow("field names, blanks around")
        << QStringList{u" Imie "_s, u"EMail"_s, u"NrRFID"_s, u"Uwagi"_s, u"Telefon"_s} << true
        << QStringList{u"Imie"_s, u"EMail"_s, u"NrRFID"_s, u"-"_s, u"Telefon"_s};
    // Two titles for one field: the earlier column gets it and the later one stays "-".
    QTest::newRow("card titles, first one wins")
        << QStringList{u"Nr karty"_s, u"RFID"_s, u"IMIĘ"_s, u"Adres E-Mail"_s, u"Email"_s} << true
        << QStringList{u"NrRFID"_s, u"-"_s, u"Imie"_s, u"EMail"_s, u"-"_s};
    QTest::newRow("a person") << QStringList{u"Kowalski"_s, u"Jan"_s, u"jan@x.pl"_s} << false << bez;
    // One cell holding an address is enough to refuse the row, although the other cells are
    // titles.
    QTest::newRow("titles beside an address")
        << QStringList{u"Nazwisko"_s, u"Imię"_s, u"jan@x.pl"_s} << false << bez;
    QTest::newRow("a single word") << QStringList{u"Nazwisko"_s} << false << bez;
    QTest::newRow("one title twice") << QStringList{u"Nazwisko"_s, u"nazwisko"_s} << false << bez;
    QTest::newRow("an empty line") << QStringList{} << false << bez;
    // A title must match whole; a word that merely starts with one is not recognised.
    QTest::newRow("words that merely start like titles")
        << QStringList{u"Imiennik"_s, u"Nazwiskowy"_s, u"Telefonia"_s} << false << bez;
}

void TestOsobyImport::firstRowTakenForHeader()
{
    QFETCH(QStringList, pierwszy);
    QFETCH(bool, naglowek);
    QFETCH(QStringList, pola);
    TForm_OsobyImport form(*stan);
    // Set after the form is built and before WczytajWiersze loads the rows.
    stan->Ustawienia().UstawPolaImportu(nicNieZapamietane);
    form.WczytajWiersze({pierwszy, {u"Kowalska"_s, u"Anna"_s, u"anna@example.com"_s, u"123"_s, u"K7"_s}});
    QCOMPARE(form.PierwszyWierszToNaglowek(), naglowek);
    QCOMPARE(form.cbNaglowek->isChecked(), naglowek);
    QVERIFY(form.cbNaglowek->isEnabled());
    QCOMPARE(naglowki(form), pola);
    // Zapisz needs titles that include an address column: "Polish titles" gives true, "a person"
    // gives false.
    QCOMPARE(form.aZapisz->isEnabled(), naglowek && pola.contains(u"EMail"_s));
}

// A mapping once remembered is kept even when the file's titles say otherwise.
void TestOsobyImport::rememberedMappingWinsOverTheHeader()
{
    TForm_OsobyImport form(*stan);
    // Surname in column 0, first name in 1, address in 3; phone (-1) and card ("-") have no
    // column.
    stan->Ustawienia().UstawPolaImportu({{u"Imie"_s, u"1"_s},
                                         {u"Nazwisko"_s, u"0"_s},
                                         {u"EMail"_s, u"3"_s},
                                         {u"Telefon"_s, u"-1"_s},
                                         {u"NrRFID"_s, u"-"_s}});
    form.WczytajWiersze({{u"E-mail"_s, u"Nazwisko"_s, u"Imię"_s, u"Telefon"_s},
                         {u"kos@example.com"_s, u"Kos"_s, u"Ewa"_s, u"123"_s}});
    QVERIFY(form.PierwszyWierszToNaglowek());
    // Captions follow the remembered mapping, not the titles: column 2, titled with a first name,
    // stays "-".
    QCOMPARE(naglowki(form), (QStringList{u"Nazwisko"_s, u"Imie"_s, u"-"_s, u"EMail"_s}));
}

// Ticked, the first row is greyed at once; unticked, it looks like any other row.
void TestOsobyImport::headerRowGreyedWhileTicked()
{
    TForm_OsobyImport form(*stan);
    stan->Ustawienia().UstawPolaImportu(nicNieZapamietane);
    // The accessible name equals the visible text once the mnemonic marker & is removed.
    QCOMPARE(form.cbNaglowek->accessibleName(), u"Pierwszy wiersz to nagłówek"_s);
    QCOMPARE(QString(form.cbNaglowek->text()).remove(u'&'), u"Pierwszy wiersz to nagłówek"_s);
    QVERIFY(!form.cbNaglowek->isEnabled()); // nothing loaded
    QVERIFY(form.cbNaglowek->focusPolicy() & Qt::TabFocus);

    form.WczytajWiersze(
        {{u"Nazwisko"_s, u"Imię"_s, u"E-mail"_s}, {u"Kos"_s, u"Ewa"_s, u"ewa@example.com"_s}});
    const QAbstractItemModel* m = form.findChild<QTableView*>(u"sgImport"_s)->model();
    // A row counts as greyed when column 2's foreground brush has the palette's disabled text
    // colour; an invalid value is the default colour.
    const auto szary = [&](int wiersz) {
        const QVariant kolor = m->data(m->index(wiersz, 2), Qt::ForegroundRole);
        return kolor.isValid() && kolor.value<QBrush>().color() ==
                                      QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    };
    QVERIFY(form.cbNaglowek->isChecked());
    QVERIFY(szary(0));
    QVERIFY(!szary(1));
    // Created after loading, so it counts only the changes caused by the clicks below.
    QSignalSpy zmiany(m, &QAbstractItemModel::dataChanged);
    form.cbNaglowek->click();
    QVERIFY(!form.PierwszyWierszToNaglowek());
    QVERIFY(!szary(0));
    // Exactly one dataChanged, whose top-left index is in row 0: only the first row is repainted.
    QCOMPARE(zmiany.size(), 1);
    QCOMPARE(zmiany.first().at(0).toModelIndex().row(), 0);
    form.cbNaglowek->click();
    QVERIFY(form.PierwszyWierszToNaglowek());
    QVERIFY(szary(0));

    // Deleting the header line leaves a person first, not a header.
    form.findChild<QTableView*>(u"sgImport"_s)->setCurrentIndex(m->index(0, 0));
    // Deletes the current row, which the line above set to row 0.
    form.aUsunExecute();
    QCOMPARE(form.Komorka(0, 0), u"Kos"_s);
    QVERIFY(!form.PierwszyWierszToNaglowek());
    // The form unticks the box itself once the title row is gone.
    QVERIFY(!form.cbNaglowek->isChecked());
    QVERIFY(!szary(0));
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestOsobyImport)
#include "test_osobyimport.moc"
