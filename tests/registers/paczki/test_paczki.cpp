#include "OknoPaczek.h"
#include "Przywracanie.h"
#include "platform/grid/GridColumns.h"

#include "../../platform/report/ReportFixtures.h"
#include "BazyTestowe.h"
#include "Dostepnosc.h"
#include "MalyDysk.h"

#include "core/Przewoznik.h"
#include "platform/db/DataSet.h"
#include "platform/grid/DataSetModel.h"
#include "platform/ui/CheckList.h"
#include "platform/ui/DropDown.h"
#include "platform/ui/Notatka.h"
#include "platform/ui/Wyglad.h"
#include "registers/EksportCSV.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;
using kalm::ui::CheckList;
using kalm::ui::DropDown;

namespace {

QDateTime czas(int r, int m, int d, int h = 12, int min = 0)
{
    return QDateTime(QDate(r, m, d), QTime(h, min));
}

} // namespace

// The parcel register window on a real SQLite database: the filter panel and its statement,
// the grid and the column chooser, printing to PDF and the CSV export.
class TestPaczki : public QObject
{
    Q_OBJECT

    std::unique_ptr<OknoPaczek> o;
    TForm_Paczki* f = nullptr;
    QTemporaryDir dir;
    std::unique_ptr<BazaPG> pg; // made at first use, for every test that runs on PostgreSQL

    QLineEdit* kod() { return f->findChild<QLineEdit*>(u"edKodPaczki"_s); }
    QRadioButton* tryb(int i)
    {
        const QString nazwy[] = {u"cbxKodPaczkiDopasuj"_s, u"cbxKodPaczkiPoczatek"_s, u"cbxKodPaczkiPelny"_s};
        return f->findChild<QRadioButton*>(nazwy[i - 1]);
    }
    QTableView* siatka() { return f->findChild<QTableView*>(u"grdPaczki"_s); }
    QStringList kody()
    {
        QStringList k;
        for (int r = 0; r < f->sqlPaczki->recordCount(); ++r)
            k << f->sqlPaczki->value(r, u"PKod"_s).toString();
        return k;
    }
    static void ok(DropDown* dd)
    {
        QVERIFY(dd->isDroppedDown());
        QTest::mouseClick(dd->okButton(), Qt::LeftButton);
        QVERIFY(!dd->isDroppedDown());
    }
    // Delivery date filter off, so that fixture parcels of any date show.
    void bezDatyDostawy()
    {
        f->cddDataDostawy->dropDown();
        f->cbxFiltrWgDatyDostawy->setChecked(false);
        ok(f->cddDataDostawy);
    }
    static void zaznacz(CheckList* lista, const QStringList& nazwy)
    {
        for (int i = 0; i < lista->count(); ++i)
            if (nazwy.contains(lista->itemText(i)))
                lista->setChecked(i, true);
    }
    // Chooses columns by their captions in the chooser, with or without the time of day.
    void wybierzKolumny(const QStringList& naglowki, bool czas = false)
    {
        f->cddKolumny->dropDown();
        for (int i = 0; i < f->clbxKolumny->count(); ++i)
            f->clbxKolumny->setChecked(i, naglowki.contains(f->clbxKolumny->itemText(i)));
        f->cbxPokazDatyCzas->setChecked(czas);
        ok(f->cddKolumny);
    }

private Q_SLOTS:
    void cleanupTestCase() { pg.reset(); }

    void init()
    {
        o = std::make_unique<OknoPaczek>();
        f = o->f;
    }

    void cleanup()
    {
        o->env->ui().verifyDone();
        o.reset();
    }

    // The register opens on the clock's month: a parcel of its last second is in, one of the
    // next month's first is not.
    void opensOnTheClocksMonth()
    {
        o->dodaj({u"STYCZEN"_s, 2, OknoPaczek::teraz()});
        o->dodaj({u"LUTY"_s, 2, czas(2025, 2, 1, 0, 0)});
        QVERIFY(o->pokaz());
        QCOMPARE(f->seDostawaRok->value(), 2025);
        QCOMPARE(f->seDostawaMiesiac->value(), 1);
        QCOMPARE(f->dtpDostawaOd->date(), QDate(2025, 1, 1));
        QCOMPARE(f->dtpDostawaDo->date(), QDate(2025, 1, 31));
        QCOMPARE(kody(), QStringList{u"STYCZEN"_s});
    }

    // The example statement built through the panel: code 12 from its start, March, addressees 7
    // and 12; a parcel at 31 March 23:59 is in, one at 1 April 00:00 is not.
    void theExampleThroughThePanel()
    {
        o->dodaj({u"12A"_s, 7, czas(2024, 3, 31, 23, 59)});
        o->dodaj({u"12B"_s, 7, czas(2024, 4, 1, 0, 0)});
        o->dodaj({u"112"_s, 12, czas(2024, 3, 15)});
        o->dodaj({u"12C"_s, 3, czas(2024, 3, 10)});
        o->dodaj({u"12D"_s, 12, czas(2024, 3, 1, 0, 0)});
        QVERIFY(o->pokaz());

        QTest::keyClicks(kod(), u"12"_s);
        QTest::mouseClick(tryb(2), Qt::LeftButton);
        f->cddDataDostawy->dropDown();
        f->seDostawaRok->setValue(2024);
        f->seDostawaMiesiac->setValue(3);
        ok(f->cddDataDostawy);
        f->cddAdresat->dropDown();
        zaznacz(f->clbxAdresat, {OknoPaczek::nazwa(7), OknoPaczek::nazwa(12)});
        ok(f->cddAdresat);

        QCOMPARE(f->sqlPaczki->sql(),
                 (QStringList{u"SELECT *"_s, u"FROM Paczki"_s, u"WHERE"_s, u"  PKod LIKE :PKod"_s, u"  AND"_s,
                              u"  DTDostawy >= :DTDostawy1"_s, u"  AND"_s, u"  DTDostawy < :DTDostawy2"_s,
                              u"  AND"_s, u"  AdresatID IN (0,7,12)"_s, u"ORDER BY ID"_s}));
        QCOMPARE(kody(), (QStringList{u"12A"_s, u"12D"_s}));
        QCOMPARE(f->Panele.at(1)->text(), u"2"_s);
        // The dates as the grid shows them, whatever the machine's language (see main).
        const QString zakres = u"01-03-2024 ÷ 31-03-2024"_s;
        QCOMPARE(f->cddDataDostawy->text(), zakres);
        // The date fields' calendars are Polish, the week from Monday.
        QCOMPARE(f->dtpDostawaOd->displayFormat(), u"dd-MM-yyyy"_s);
        QCalendarWidget* kalendarz = f->dtpDostawaOd->calendarWidget();
        QVERIFY(kalendarz);
        kalendarz->setCurrentPage(2024, 12);
        const auto* miesiac = kalendarz->findChild<QToolButton*>(u"qt_calendar_monthbutton"_s);
        QVERIFY(miesiac);
        QCOMPARE(miesiac->text(), u"grudzień"_s);
        QCOMPARE(kalendarz->firstDayOfWeek(), Qt::Monday);
        QCOMPARE(f->cddAdresat->text(), u"2 osoby"_s);

        const QString odstep(20, u' ');
        QCOMPARE(f->OpisFiltru(), u"Kod paczki        : 12\r\n"_s + odstep + u"Dopasuj początek\r\n"_s +
                                      u"Data dostawy      : "_s + zakres + u"\r\n"_s +
                                      u"Adresat           : 2 osoby\r\n"_s + odstep + OknoPaczek::nazwa(7) +
                                      u"\r\n"_s + odstep + OknoPaczek::nazwa(12) + u"\r\n"_s);
    }

    // A "%" or "_" typed stays a wildcard; an apostrophe is a plain character.
    void codeModes_data()
    {
        QTest::addColumn<QString>("tekst");
        QTest::addColumn<int>("tryb");
        QTest::addColumn<QStringList>("wynik");
        QTest::newRow("anywhere, blanks around") << u"  23 "_s << 1 << QStringList{u"A-123"_s, u"23-B"_s};
        QTest::newRow("start") << u"23"_s << 2 << QStringList{u"23-B"_s};
        QTest::newRow("wildcard %") << u"A%3"_s << 2 << QStringList{u"A-123"_s};
        QTest::newRow("wildcard _") << u"_-"_s << 2 << QStringList{u"A-123"_s};
        QTest::newRow("full code") << u"O'Hara"_s << 3 << QStringList{u"O'Hara"_s};
        QTest::newRow("only spaces: no condition")
            << u"   "_s << 1 << QStringList{u"A-123"_s, u"23-B"_s, u"O'Hara"_s};
    }

    void codeModes()
    {
        QFETCH(QString, tekst);
        QFETCH(int, tryb);
        QFETCH(QStringList, wynik);
        for (const char* k : {"A-123", "23-B", "O'Hara"})
            o->dodaj({QString::fromLatin1(k), 2, czas(2024, 3, 1)});
        QVERIFY(o->pokaz());
        bezDatyDostawy();
        kod()->setText(tekst);
        QCOMPARE(this->tryb(1)->isEnabled(), !tekst.trimmed().isEmpty());
        if (tryb != 1)
            QTest::mouseClick(this->tryb(tryb), Qt::LeftButton);
        else
            f->Filtruj();
        QCOMPARE(kody(), wynik);
    }

    // Letter case does not count in any mode, Polish letters too, on SQLite and on PostgreSQL
    // (SQL Server's collation ignores it by itself).
    void codeIgnoresLetterCase_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<int>("tryb");
        QTest::addColumn<QString>("tekst");
        QTest::addColumn<QStringList>("wynik");
        for (const bool pg : {false, true}) {
            const char* baza = pg ? "PostgreSQL" : "SQLite";
            for (const QString& t : {u"pkg-0001"_s, u"PKG-0001"_s}) {
                QTest::addRow("%s, anywhere, %s", baza, qPrintable(t))
                    << pg << 1 << t << QStringList{u"PKG-0001"_s, u"xpkg-0001"_s, u"Pkg-00011"_s};
                QTest::addRow("%s, start, %s", baza, qPrintable(t))
                    << pg << 2 << t << QStringList{u"PKG-0001"_s, u"Pkg-00011"_s};
                QTest::addRow("%s, full code, %s", baza, qPrintable(t))
                    << pg << 3 << t << QStringList{u"PKG-0001"_s};
            }
            for (const QString& t : {u"łódź-1"_s, u"ŁÓDŹ-1"_s}) {
                const QStringList lodz{u"ŁÓDŹ-1"_s, u"łódź-1"_s, u"Łódź-10"_s, u"x-łÓdŹ-1"_s};
                QTest::addRow("%s, anywhere, %s", baza, qPrintable(t)) << pg << 1 << t << lodz;
                QTest::addRow("%s, start, %s", baza, qPrintable(t)) << pg << 2 << t << lodz.mid(0, 3);
                QTest::addRow("%s, full code, %s", baza, qPrintable(t)) << pg << 3 << t << lodz.mid(0, 2);
            }
        }
    }

    void codeIgnoresLetterCase()
    {
        QFETCH(bool, postgres);
        QFETCH(int, tryb);
        QFETCH(QString, tekst);
        QFETCH(QStringList, wynik);
        kalm::db::Database* baza = o->uslugi->stan.Polaczenie();
        if (postgres) {
            if (!pg)
                pg = std::make_unique<BazaPG>(u"paczki"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            baza->open(pg->params());
            baza->execute({u"delete from Paczki"_s});
        }
        for (const QString& k : {u"PKG-0001"_s, u"xpkg-0001"_s, u"Pkg-00011"_s, u"ŁÓDŹ-1"_s, u"łódź-1"_s,
                                 u"Łódź-10"_s, u"x-łÓdŹ-1"_s})
            baza->execute(
                {u"insert into Paczki (PKod, OperDostID, AdresatID, DTDostawy) values (:PKod, 1, 2, :DT)"_s},
                {{u"PKod"_s, k}, {u"DT"_s, czas(2024, 3, 1)}});
        QVERIFY(o->pokaz());
        bezDatyDostawy();
        kod()->setText(tekst);
        if (tryb != 1)
            QTest::mouseClick(this->tryb(tryb), Qt::LeftButton);
        else
            f->Filtruj();
        QCOMPARE(kody(), wynik);
        // On SQLite an ASCII code keeps the plain condition, whose LIKE and NOCASE fold ASCII;
        // only other letters call the folding function for every row.
        if (!postgres)
            QCOMPARE(f->sqlPaczki->sql().at(3).contains(u"kalm_casefold("_s),
                     tekst.contains(u'ł', Qt::CaseInsensitive));
    }

    void handoutsToSomeoneElse_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }

    // "Odbiorca inny niż adresat": the parcels handed out to somebody other than their
    // addressee, a parcel saved without an addressee among them; the waiting ones and those
    // the addressee took are left out, on SQLite and on PostgreSQL.
    void handoutsToSomeoneElse()
    {
        QFETCH(bool, postgres);
        kalm::db::Database* baza = o->uslugi->stan.Polaczenie();
        if (postgres) {
            if (!pg)
                pg = std::make_unique<BazaPG>(u"paczki"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            baza->open(pg->params());
            baza->execute({u"delete from Paczki"_s});
        }
        const auto paczka = [&](const QString& kod, int adresat, const QVariant& odbiorca) {
            baza->execute(
                {u"insert into Paczki (PKod, OperDostID, AdresatID, OdbiorcaID, DTDostawy, DTWydania)"_s,
                 u"values (:PKod, 1, :AdresatID, :OdbiorcaID, :DT, :DTW)"_s},
                {{u"PKod"_s, kod},
                 {u"AdresatID"_s, adresat},
                 {u"OdbiorcaID"_s, odbiorca},
                 {u"DT"_s, czas(2024, 3, 1)},
                 {u"DTW"_s, odbiorca.isNull() ? QVariant() : QVariant(czas(2024, 3, 2))}});
        };
        paczka(u"SAM"_s, 2, 2);
        paczka(u"INNY"_s, 2, 3);
        paczka(u"BEZ-ADRESATA"_s, 0, 3);
        paczka(u"CZEKA"_s, 2, QVariant());
        QVERIFY(o->pokaz());
        bezDatyDostawy();
        auto* inny = f->findChild<QCheckBox*>(u"cbxInnyOdbiorca"_s);
        QTest::mouseClick(inny, Qt::LeftButton);
        QCOMPARE(kody(), (QStringList{u"INNY"_s, u"BEZ-ADRESATA"_s}));
        QTest::mouseClick(inny, Qt::LeftButton);
        QCOMPARE(kody(), (QStringList{u"SAM"_s, u"INNY"_s, u"BEZ-ADRESATA"_s, u"CZEKA"_s}));
    }

    // A code searched for while the other conditions leave its parcels out: the window says
    // how many they hide (a carrier chosen hides too), and its button shows them all, the code
    // and its mode kept; on SQLite and on PostgreSQL.
    void codeHiddenByTheFilter_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }

    void codeHiddenByTheFilter()
    {
        QFETCH(bool, postgres);
        kalm::db::Database* baza = o->uslugi->stan.Polaczenie();
        if (postgres) {
            if (!pg)
                pg = std::make_unique<BazaPG>(u"paczki"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            baza->open(pg->params());
            baza->execute({u"delete from Paczki"_s});
        }
        const auto dodaj = [&](const QString& k, const QDateTime& kiedy, int adresat = 2) {
            baza->execute({u"insert into Paczki (PKod, OperDostID, AdresatID, DTDostawy) "
                           u"values (:PKod, 1, :A, :DT)"_s},
                          {{u"PKod"_s, k}, {u"A"_s, adresat}, {u"DT"_s, kiedy}});
        };
        dodaj(u"RR123456785PL"_s, czas(2024, 11, 5));
        dodaj(u"RR123456785PL"_s, czas(2024, 12, 5), 3);
        dodaj(u"PKG-RR12"_s, OknoPaczek::teraz());
        QVERIFY(o->pokaz());
        QWidget* panel = f->panelUkrytych;
        QVERIFY(panel->isHidden());

        // Scanned while this month is shown.
        f->OdczytKodu(u"RR123456785PL"_s);
        f->Filtruj();
        QCOMPARE(kody(), QStringList());
        QCOMPARE(f->lblIloscPrzewoznika->text(), u"Paczek: 0"_s);
        QVERIFY(!panel->isHidden());
        QCOMPARE(f->lblUkryte->text(), u"Filtr ukrywa: 2 paczki z tym kodem"_s);

        // Part of a code: one shown, one of the others hidden too; the carrier's choice hides
        // the one shown.
        kod()->setText(u"RR12"_s);
        f->Filtruj();
        QCOMPARE(kody(), QStringList{u"PKG-RR12"_s});
        QCOMPARE(f->lblUkryte->text(), u"Filtr ukrywa: 2 paczki z tym kodem"_s);
        bezDatyDostawy();
        QCOMPARE(kody().size(), 3);
        QVERIFY(panel->isHidden());
        f->cbPrzewoznik->showPopup();
        f->cbPrzewoznik->hidePopup();
        f->cbPrzewoznik->setCurrentIndex(f->cbPrzewoznik->findText(u"Poczta Polska (2)"_s));
        QCOMPARE(f->lblUkryte->text(), u"Filtr ukrywa: 1 paczka z tym kodem"_s);
        QVERIFY(!panel->isHidden());

        // An addressee and a month again: the button shows every parcel with the code.
        f->cddAdresat->dropDown();
        zaznacz(f->clbxAdresat, {OknoPaczek::nazwa(3)});
        ok(f->cddAdresat);
        QCOMPARE(f->lblIloscPrzewoznika->text(), u"Paczek: 1"_s);
        QCOMPARE(f->lblUkryte->text(), u"Filtr ukrywa: 2 paczki z tym kodem"_s);
        tryb(2)->click();
        QCOMPARE(kody(), QStringList{u"RR123456785PL"_s});
        QCOMPARE(f->lblUkryte->text(), u"Filtr ukrywa: 1 paczka z tym kodem"_s);
        auto* pokaz = f->findChild<QPushButton*>(u"btnPokazUkryte"_s);
        QCOMPARE(pokaz->text(), u"Pokaż &wszystkie"_s);
        pokaz->click();
        QCOMPARE(kody(), (QStringList{u"RR123456785PL"_s, u"RR123456785PL"_s}));
        QCOMPARE(kod()->text(), u"RR12"_s);
        QVERIFY(tryb(2)->isChecked());
        QCOMPARE(f->cddDataDostawy->text(), QString());
        QCOMPARE(f->cddAdresat->text(), QString());
        QCOMPARE(f->cbPrzewoznik->currentText(), u"(wszyscy)"_s);
        QVERIFY(panel->isHidden());
        // No code, no word of hidden parcels.
        kod()->clear();
        f->cddDataDostawy->dropDown();
        f->cbxFiltrWgDatyDostawy->setChecked(true);
        ok(f->cddDataDostawy);
        QCOMPARE(kody(), QStringList{u"PKG-RR12"_s});
        QVERIFY(panel->isHidden());
    }

    // Restoring the program from the task bar is no new showing: the filter typed and the
    // parcels it found stay.
    void restoredWindowKeepsTheFilter()
    {
        for (const char* k : {"A-123", "23-B", "O'Hara"})
            o->dodaj({QString::fromLatin1(k), 2, czas(2024, 3, 1)});
        QVERIFY(o->pokaz());
        bezDatyDostawy();
        kod()->setText(u"23"_s);
        f->Filtruj();
        QCOMPARE(kody(), (QStringList{u"A-123"_s, u"23-B"_s}));
        przywroc(f);
        QCOMPARE(kod()->text(), u"23"_s);
        QCOMPARE(kody(), (QStringList{u"A-123"_s, u"23-B"_s}));
    }

    void namesInTheText_data()
    {
        QTest::addColumn<int>("ile");
        QTest::addColumn<QString>("tekst");
        QTest::newRow("1") << 1 << OknoPaczek::nazwa(2);
        QTest::newRow("3") << 3 << u"3 osoby"_s;
        QTest::newRow("5") << 5 << u"5 osób"_s;
        QTest::newRow("12") << 12 << u"12 osób"_s;
        QTest::newRow("22") << 22 << u"22 osoby"_s;
    }

    void namesInTheText()
    {
        QFETCH(int, ile);
        QFETCH(QString, tekst);
        QVERIFY(o->pokaz());
        f->cddOdbiorca->dropDown();
        // The administrator is first in the list (Admin before NazwiskoNN).
        for (int i = 1; i <= ile; ++i)
            f->clbxOdbiorca->setChecked(i, true);
        ok(f->cddOdbiorca);
        QCOMPARE(f->cddOdbiorca->text(), tekst);
        const QStringList linie = f->OpisFiltru().split(u"\r\n"_s);
        QCOMPARE(linie.at(1), u"Odbiorca          : "_s + tekst);
        QCOMPARE(linie.size(), ile > 1 ? ile + 3 : 3); // the date line, extra names, the final empty piece
    }

    // The third header button switches to every person (an inactive one can be chosen) and
    // clears the checks; the text stays until "OK", and a run in between sends the list 0 alone.
    void allPersonsAndClearedChecks()
    {
        o->env->baza().execute({u"update Osoby set Aktywny = 0 where ID = 5"_s});
        o->uslugi->stan.WczytajOsoby();
        o->dodaj({u"DLA-5"_s, 5, OknoPaczek::teraz()});
        QVERIFY(o->pokaz());
        f->cddAdresat->dropDown();
        QVERIFY(!f->clbxAdresat->checkedTexts().contains(OknoPaczek::nazwa(5)));
        QCOMPARE(f->clbxAdresat->count(), 23);
        auto* wszyscy = f->clbxAdresat->findChild<QToolButton*>(u"btnWszyscy"_s);
        QTest::mouseClick(wszyscy, Qt::LeftButton);
        QCOMPARE(f->clbxAdresat->count(), 24);
        zaznacz(f->clbxAdresat, {OknoPaczek::nazwa(5)});
        ok(f->cddAdresat);
        QVERIFY(f->sqlPaczki->sql().contains(u"  AdresatID IN (0,5)"_s));
        QCOMPARE(kody(), QStringList{u"DLA-5"_s});

        f->cddAdresat->dropDown();
        QTest::mouseClick(wszyscy, Qt::LeftButton); // back to active persons: every check gone
        f->cddAdresat->closeUp();
        QCOMPARE(f->cddAdresat->text(), OknoPaczek::nazwa(5));
        f->Filtruj();
        QVERIFY(f->sqlPaczki->sql().contains(u"  AdresatID IN (0)"_s));
        QCOMPARE(f->sqlPaczki->recordCount(), 0);
    }

    // Closing a date panel without "OK" brings its check boxes back to what the text says and
    // runs nothing; Esc in a field closes the panel and does not reach the field.
    void datePanelsWithoutOk()
    {
        QVERIFY(o->pokaz());
        const QStringList przed = f->sqlPaczki->sql();
        f->cddDataDostawy->dropDown();
        f->cbxFiltrWgDatyDostawy->setChecked(false);
        QVERIFY(!f->dtpDostawaOd->isEnabled());
        f->seDostawaRok->setFocus();
        QTest::keyClick(f->seDostawaRok, Qt::Key_Escape);
        QVERIFY(!f->cddDataDostawy->isDroppedDown());
        QVERIFY(f->cbxFiltrWgDatyDostawy->isChecked());
        QVERIFY(f->dtpDostawaOd->isEnabled());
        QVERIFY(f->isVisible()); // the window's own Esc (Zamknij) did not get it

        f->cddDataWydania->dropDown();
        f->cbxTylkoNiewydane->setChecked(true);
        QVERIFY(!f->cbxFiltrWgDatyWydania->isEnabled());
        f->cddDataWydania->closeUp();
        QVERIFY(!f->cbxTylkoNiewydane->isChecked());
        QCOMPARE(f->sqlPaczki->sql(), przed);

        f->cddDataWydania->dropDown();
        f->cbxTylkoNiewydane->setChecked(true);
        ok(f->cddDataWydania);
        QCOMPARE(f->cddDataWydania->text(), u"Tylko niewydane"_s);
        QVERIFY(f->sqlPaczki->sql().contains(u"  DTWydania is NULL"_s));

        // A reversed range is marked and beeps, and finds nothing.
        f->cddDataDostawy->dropDown();
        f->dtpDostawaOd->setDate(QDate(2024, 5, 2));
        f->dtpDostawaDo->setDate(QDate(2024, 5, 1));
        ok(f->cddDataDostawy);
        QCOMPARE(f->cddDataDostawy->textBackground(), QColor(0xFF, 0xDD, 0xDD));
        QCOMPARE(o->env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Failure});
    }

    // A failing query: the server's reason in the message, never the statement, which goes to
    // the log; an empty grid and printing off.
    void queryError()
    {
        o->dodaj({u"X1"_s, 2, OknoPaczek::teraz()});
        QVERIFY(o->pokaz());
        QCOMPARE(f->Panele.at(1)->text(), u"1"_s);
        o->env->baza().execute({u"alter table Paczki rename to PaczkiStare"_s});
        kod()->setText(u"X"_s);
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(u"no such table: Paczki\n(.|\n)*FROM Paczki\nWHERE\n  PKod = :PKod"_s));
        QTest::mouseClick(tryb(3), Qt::LeftButton);
        QCOMPARE(o->env->ui().takeMessages(), QStringList{u"Błąd zapytania SQL:\nno such table: Paczki"_s});
        QVERIFY(!f->sqlPaczki->isActive());
        QCOMPARE(f->Panele.at(1)->text(), u"0"_s);
        QVERIFY(!f->aDrukuj->isEnabled());
    }

    void chooserText_data()
    {
        QTest::addColumn<QStringList>("naglowki");
        QTest::addColumn<QString>("tekst");
        QTest::addColumn<bool>("drukowanie");
        const QStringList wszystkie = {u"L.p."_s,         u"ID"_s,
                                       u"Kod paczki"_s,   u"Przewoźnik"_s,
                                       u"Data dostawy"_s, u"Operator dostawy"_s,
                                       u"Data wydania"_s, u"Operator wydania"_s,
                                       u"Adresat"_s,      u"Odbiorca"_s,
                                       u"Opis"_s};
        QTest::newRow("all") << wszystkie << u"Wszystkie"_s << true;
        QTest::newRow("ten") << wszystkie.mid(1) << u"10 kolumn"_s << true;
        QTest::newRow("three") << wszystkie.mid(0, 3) << u"3 kolumny"_s << true;
        QTest::newRow("one") << QStringList{u"Adresat"_s} << u"Adresat"_s << true;
        QTest::newRow("none") << QStringList{} << QString() << false;
        // The carrier is told from the code on screen and is no column of the list or the file:
        // alone, it leaves nothing to print or export.
        QTest::newRow("carrier alone") << QStringList{u"Przewoźnik"_s} << u"Przewoźnik"_s << false;
        QTest::newRow("carrier and code")
            << QStringList{u"Kod paczki"_s, u"Przewoźnik"_s} << u"2 kolumny"_s << true;
    }

    void chooserText()
    {
        QFETCH(QStringList, naglowki);
        QFETCH(QString, tekst);
        QFETCH(bool, drukowanie);
        o->dodaj({u"X1"_s, 2, OknoPaczek::teraz()});
        QVERIFY(o->pokaz());
        QVERIFY(f->aDrukuj->isEnabled());
        wybierzKolumny(naglowki);
        QCOMPARE(f->cddKolumny->text(), tekst);
        QCOMPARE(f->IloscKolumn(), naglowki.size());
        for (QAction* a : {f->aDrukuj, f->aDrukujPion, f->aExportDoCSV})
            QCOMPARE(a->isEnabled(), drukowanie);
        QStringList widoczne;
        for (const KolumnaWydruku& k : f->KolumnySiatki())
            if (k.widoczna)
                widoczne << k.naglowek;
        QCOMPARE(widoczne, naglowki);
    }

    // A column narrowed below 20 pixels goes; all of them gone, printing is off; the chooser
    // lists them unchecked and shows them again at their default widths.
    void narrowedColumns()
    {
        o->dodaj({u"X1"_s, 2, OknoPaczek::teraz()});
        QVERIFY(o->pokaz());
        QHeaderView* h = siatka()->horizontalHeader();
        // One by the mouse: the right edge of "Kod paczki" dragged to 15 pixels.
        const int x = h->sectionViewportPosition(2) + h->sectionSize(2) - 1;
        const int y = h->height() / 2;
        const int o15 = h->sectionSize(2) - 15;
        QTest::mousePress(h->viewport(), Qt::LeftButton, {}, QPoint(x, y));
        QTest::mouseMove(h->viewport(), QPoint(x - 50, y));
        QTest::mouseMove(h->viewport(), QPoint(x - o15, y));
        QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, QPoint(x - o15, y));
        QTRY_VERIFY(siatka()->isColumnHidden(2));
        QCOMPARE(f->IloscKolumn(), 10);
        QVERIFY(f->aDrukuj->isEnabled());

        // The last column takes the rest of the window and stays; the chooser takes it away.
        for (int i = 0; i < h->count(); ++i)
            h->resizeSection(i, 10);
        QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, QPoint(5, y));
        QTRY_COMPARE(f->IloscKolumn(), 1);
        QVERIFY(!siatka()->isColumnHidden(9));
        f->cddKolumny->dropDown();
        QCOMPARE(f->clbxKolumny->checkedCount(), 1);
        f->clbxKolumny->setChecked(10, false); // "Opis", the carrier's beside the code
        ok(f->cddKolumny);
        QCOMPARE(f->IloscKolumn(), 0);
        QVERIFY(!f->aDrukuj->isEnabled());

        f->cddKolumny->dropDown();
        QCOMPARE(f->clbxKolumny->checkedCount(), 0);
        f->clbxKolumny->checkAll();
        ok(f->cddKolumny);
        QCOMPARE(siatka()->columnWidth(3),
                 kalm::grid::columnWidth(siatka(), 110, u"Data dostawy"_s, u"00-00-0000"_s));
        QVERIFY(siatka()->columnWidth(9) >= 250); // the last one takes the rest
        QVERIFY(f->aDrukuj->isEnabled());
    }

    // Resized, hidden and shown again: back at the default width. Clearing the filter shows every
    // column again.
    void shownAgainAtDefaultWidth()
    {
        QVERIFY(o->pokaz());
        siatka()->setColumnWidth(3, 200);
        wybierzKolumny({u"L.p."_s, u"ID"_s});
        QVERIFY(siatka()->isColumnHidden(3));
        wybierzKolumny({u"L.p."_s, u"ID"_s, u"Data dostawy"_s, u"Opis"_s});
        QVERIFY(!siatka()->isColumnHidden(3));
        QCOMPARE(siatka()->columnWidth(3),
                 kalm::grid::columnWidth(siatka(), 110, u"Data dostawy"_s, u"00-00-0000"_s));
        QVERIFY(triggerAction(f, u"aWyczysc"_s));
        QCOMPARE(f->IloscKolumn(), 11);
        QCOMPARE(f->cddKolumny->text(), u"Wszystkie"_s);
    }

    // "Pokaż daty + czas" acts at "OK" only: the time and the caption.
    void dateWithTime()
    {
        o->dodaj({u"X1"_s, 2, czas(2024, 3, 5, 14, 7), u"opis"_s, 1, 3, 1, czas(2024, 3, 6, 9, 30)});
        QVERIFY(o->pokaz());
        bezDatyDostawy();
        QAbstractItemModel* m = siatka()->model();
        const auto tekst = [&](int kolumna) { return m->index(0, kolumna).data().toString(); };
        QCOMPARE(tekst(3), u"05-03-2024"_s);

        f->cddKolumny->dropDown();
        f->cbxPokazDatyCzas->setChecked(true);
        f->cddKolumny->closeUp();
        QCOMPARE(tekst(3), u"05-03-2024"_s);
        QCOMPARE(m->headerData(3, Qt::Horizontal).toString(), u"Data dostawy"_s);

        f->cddKolumny->dropDown();
        QVERIFY(f->cbxPokazDatyCzas->isChecked());
        ok(f->cddKolumny);
        QCOMPARE(tekst(3), u"05-03-2024  14:07"_s);
        QCOMPARE(tekst(5), u"06-03-2024  09:30"_s);
        QCOMPARE(m->headerData(3, Qt::Horizontal).toString(), u"Data i czas dostawy"_s);
        QCOMPARE(m->headerData(5, Qt::Horizontal).toString(), u"Data i czas wydania"_s);
        // The time shows whole, the caption too.
        for (int k : {3, 5}) {
            QCOMPARE(kalm::grid::cutText(siatka(), m->index(0, k)), QString());
            QVERIFY(siatka()->columnWidth(k) > siatka()->horizontalHeader()->fontMetrics().horizontalAdvance(
                                                   m->headerData(k, Qt::Horizontal).toString()));
        }
        QCOMPARE(tekst(4), OknoPaczek::nazwa(1));
        QCOMPARE(tekst(8), OknoPaczek::nazwa(3));
    }

    // The filter run again with the same statement reads the rows into the memory of the ones
    // before: what the grid shows then is the table as it is now, row numbers and names
    // included (no name for a person missing from the directory, nor for none).
    void refilterShowsTheTableAsItIsNow()
    {
        o->dodaj({u"A1"_s, 2, czas(2024, 3, 5, 14, 7), u"pierwsza"_s});
        o->dodaj({u"B2"_s, 3, czas(2024, 3, 6), u"druga"_s, 1, 4, 2, czas(2024, 3, 7, 9, 30)});
        QVERIFY(o->pokaz());
        bezDatyDostawy();
        QAbstractItemModel* m = siatka()->model();
        const auto wiersze = [&] {
            QList<QStringList> out;
            for (int r = 0; r < m->rowCount(); ++r) {
                QStringList w;
                for (int k = 0; k < m->columnCount(); ++k)
                    w << m->index(r, k).data().toString();
                out << w;
            }
            return out;
        };
        const QString n2 = OknoPaczek::nazwa(2), n3 = OknoPaczek::nazwa(3), n4 = OknoPaczek::nazwa(4);
        const QString adm = OknoPaczek::nazwa(1), nic;
        // The carrier, computed and last in the model: none for these codes.
        QCOMPARE(wiersze(), (QList<QStringList>{{u"1"_s, u"1"_s, u"A1"_s, u"05-03-2024"_s, adm, nic, nic, n2,
                                                 nic, u"pierwsza"_s, nic},
                                                {u"2"_s, u"2"_s, u"B2"_s, u"06-03-2024"_s, adm,
                                                 u"07-03-2024"_s, n2, n3, n4, u"druga"_s, nic}}));

        o->env->baza().execute({u"delete from Paczki where PKod = 'A1'"_s});
        o->dodaj({u"C3"_s, 999, czas(2024, 3, 8), QString(), 4});
        o->env->baza().execute(
            {u"update Paczki set Opis = 'zmieniona', OperDostID = NULL where PKod = 'B2'"_s});
        const QStringList sql = f->sqlPaczki->sql();
        f->Filtruj();
        QCOMPARE(f->sqlPaczki->sql(), sql);
        QCOMPARE(wiersze(), (QList<QStringList>{{u"1"_s, u"2"_s, u"B2"_s, u"06-03-2024"_s, nic,
                                                 u"07-03-2024"_s, n2, n3, n4, u"zmieniona"_s, nic},
                                                {u"2"_s, u"3"_s, u"C3"_s, u"08-03-2024"_s, n4, nic, nic, nic,
                                                 nic, nic, nic}}));
        QCOMPARE(f->Panele.at(1)->text(), u"2"_s);
    }

    // 300 rows printed to a PDF file with the shipped template; then again without "Opis".
    void pdfOfTheRegister()
    {
        const QDateTime teraz = OknoPaczek::teraz();
        for (int i = 1; i <= 300; ++i)
            o->dodaj({u"PACZKA-%1"_s.arg(i, 4, 10, QChar(u'0')), 2 + i % 20, teraz, u"Opis %1"_s.arg(i)});
        QVERIFY(o->pokaz());
        const auto drukuj = [&](const QString& pdf) {
            o->env->ui().answerDialog([](QDialog& d) {
                d.findChild<QRadioButton*>(u"rbPlik"_s)->setChecked(true);
                return int(QDialog::Accepted);
            });
            o->env->ui().answerFile(pdf);
            return triggerAction(f, u"aDrukuj"_s);
        };
        const QString pdf = dir.filePath(u"wykaz.pdf"_s);
        QCOMPARE(f->Notatka->text(), QString());
        QVERIFY(drukuj(pdf));
        // The status bar names the file written.
        QCOMPARE(f->Notatka->text(), u"Zapisano plik PDF: "_s + QDir::toNativeSeparators(pdf));
        QCOMPARE(f->Notatka->accessibleName(), f->Notatka->text());
        const int strony = pdfPageCount(pdf);
        QVERIFY2(strony >= 5, qPrintable(QString::number(strony)));
        const QString pierwsza = pdfPageText(pdf, 1);
        for (const QString& t :
             {u"Wykaz paczek"_s, u"Ilość paczek:"_s, u"300"_s, u"Kod paczki"_s, u"Operator dostawy"_s,
              u"PACZKA-0001"_s, u"Opis 1"_s, u"Nazwisko03"_s, u"Imie03"_s})
            QVERIFY2(pierwsza.contains(t), qPrintable(t));
        // The filter's description, its value after the padded label.
        QVERIFY(pierwsza.contains(QRegularExpression(u"Data dostawy +: "_s +
                                                     QRegularExpression::escape(f->cddDataDostawy->text()))));
        const QString ostatnia = pdfPageText(pdf, strony);
        QVERIFY(ostatnia.contains(u"PACZKA-0300"_s));
        QVERIFY2(ostatnia.contains(u"Strona %1 z %1"_s.arg(strony)), qPrintable(ostatnia));

        wybierzKolumny({u"L.p."_s, u"Kod paczki"_s, u"Adresat"_s});
        const QString bezOpisu = dir.filePath(u"bez-opisu.pdf"_s);
        QVERIFY(drukuj(bezOpisu));
        const QString tekst = pdfPageText(bezOpisu, 1);
        QVERIFY(tekst.contains(u"PACZKA-0001"_s));
        QVERIFY(!tekst.contains(u"Opis 1"_s));
        QVERIFY(!tekst.contains(u"Operator dostawy"_s));
    }

    // With the time of day the landscape list prints each date whole, the two spaces before
    // the time kept (a gap twice that between a name's two words, in a font a little smaller).
    void printedDateWithTime()
    {
        o->dodaj({u"X1"_s, 2, czas(2025, 1, 5, 14, 7), u"opis"_s, 1, 3, 1, czas(2025, 1, 6, 9, 30)});
        QVERIFY(o->pokaz());
        f->cddKolumny->dropDown();
        f->cbxPokazDatyCzas->setChecked(true);
        ok(f->cddKolumny);
        o->env->ui().answerDialog([](QDialog& d) {
            d.findChild<QRadioButton*>(u"rbPlik"_s)->setChecked(true);
            return int(QDialog::Accepted);
        });
        const QString pdf = dir.filePath(u"z-czasem.pdf"_s);
        o->env->ui().answerFile(pdf);
        QVERIFY(triggerAction(f, u"aDrukuj"_s));
        const auto odstep = [&](const QString& lewe, const QString& prawe) {
            const QRectF a = pdfWordBox(pdf, 1, lewe), b = pdfWordBox(pdf, 1, prawe);
            return a.isEmpty() || b.isEmpty() || qAbs(a.top() - b.top()) > 0.2 ? -1.0 : b.left() - a.right();
        };
        const double spacja = odstep(u"Admin"_s, u"Adam"_s);
        QVERIFY(spacja > 0);
        for (const auto& [data, godzina] :
             {std::pair{u"05-01-2025"_s, u"14:07"_s}, {u"06-01-2025"_s, u"09:30"_s}}) {
            const double przedGodzina = odstep(data, godzina);
            QVERIFY2(przedGodzina > 1.6 * spacja && przedGodzina < 2.2 * spacja,
                     qPrintable(u"%1 %2: %3 %4"_s.arg(data, godzina).arg(przedGodzina).arg(spacja)));
        }
    }

    // The export, byte for byte: default columns, then a dragged and a hidden column; the current
    // row and the scroll position stay.
    void csvByteForByte()
    {
        const QDateTime teraz = OknoPaczek::teraz();
        o->dodaj({u"K\"1"_s, 2, teraz, u"a, b"_s});
        o->dodaj({u"P-2"_s, 3, teraz, QString(), 1, 4, 2, teraz});
        for (int i = 0; i < 60; ++i)
            o->dodaj({u"R-%1"_s.arg(i), 5, teraz});
        QVERIFY(o->pokaz());
        f->sqlPaczki->setCurrentRow(40);
        const int przewiniecie = siatka()->verticalScrollBar()->value();
        QVERIFY(przewiniecie > 0);

        const QString plik = dir.filePath(u"wykaz.csv"_s);
        o->env->ui().answerFile(plik);
        QVERIFY(triggerAction(f, u"aExportDoCSV"_s));
        QCOMPARE(f->Notatka->text(), u"Zapisano plik CSV: "_s + QDir::toNativeSeparators(plik));
        const QByteArray d = teraz.toString(u"dd-MM-yyyy"_s).toLatin1();
        const QByteArray n1 = OknoPaczek::nazwa(1).toUtf8(), n2 = OknoPaczek::nazwa(2).toUtf8(),
                         n3 = OknoPaczek::nazwa(3).toUtf8(), n4 = OknoPaczek::nazwa(4).toUtf8();
        const QByteArray plikCSV = czytajPlik(plik);
        const QList<QByteArray> linie = plikCSV.split('\n');
        QCOMPARE(linie.size(), 62 + 2);
        QCOMPARE(linie.at(0), "\xEF\xBB\xBFL.p.,ID,Kod paczki,Data dostawy,Operator dostawy,Data wydania,"
                              "Operator wydania,Adresat,Odbiorca,Opis\r");
        QCOMPARE(linie.at(1), "1,1,\"K\"\"1\"," + d + ',' + n1 + ",\"\",\"\"," + n2 + ",\"\",\"a, b\"\r");
        QCOMPARE(linie.at(2),
                 "2,2,P-2," + d + ',' + n1 + ',' + d + ',' + n2 + ',' + n3 + ',' + n4 + ",\"\"\r");
        QVERIFY(plikCSV.endsWith("62,62,R-59," + d + ',' + n1 + ",\"\",\"\"," +
                                 OknoPaczek::nazwa(5).toUtf8() + ",\"\",\"\"\r\n"));
        QCOMPARE(f->sqlPaczki->currentRow(), 40);
        QCOMPARE(siatka()->verticalScrollBar()->value(), przewiniecie);

        // "Adresat" dragged to the front, "ID" hidden: written where it stands, without "ID".
        QHeaderView* h = siatka()->horizontalHeader();
        h->moveSection(h->visualIndex(7), 0);
        wybierzKolumny({u"Adresat"_s, u"L.p."_s, u"Kod paczki"_s});
        o->env->ui().answerFile(plik);
        QVERIFY(triggerAction(f, u"aExportDoCSV"_s));
        QVERIFY(czytajPlik(plik).startsWith("\xEF\xBB\xBF"
                                            "Adresat,L.p.,Kod paczki\r\n" +
                                            n2 + ",1,\"K\"\"1\"\r\n"));
    }

    // The carrier: a column worked out from each code, and a filter over the rows read that
    // lists the carriers found with their counts, shows one carrier's rows and counts them; the
    // print's description and the export follow it, the export without the carrier's column.
    void carrierFilter_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<QString>("pozycja");
        QTest::addColumn<QStringList>("kody");
        const QStringList wszystkie{u"RR123456785PL"_s, u"520000012345678901234567"_s, u"AA473124828GB"_s,
                                    u"PKG-1"_s, u"ee 10100000 0 pl"_s};
        QTest::newRow("all") << false << u"(wszyscy)"_s << wszystkie;
        const QStringList dwie{u"RR123456785PL"_s, u"ee 10100000 0 pl"_s};
        QTest::newRow("one carrier's two") << false << u"Poczta Polska (2)"_s << dwie;
        QTest::newRow("wrong digit, still named")
            << false << u"Poczta zagraniczna (1)"_s << QStringList{u"AA473124828GB"_s};
        QTest::newRow("no shape fits") << false << u"(nierozpoznany) (1)"_s << QStringList{u"PKG-1"_s};
        QTest::newRow("PostgreSQL, one carrier's two") << true << u"Poczta Polska (2)"_s << dwie;
    }

    void carrierFilter()
    {
        QFETCH(bool, postgres);
        QFETCH(QString, pozycja);
        QFETCH(QStringList, kody);
        const QDateTime teraz = OknoPaczek::teraz();
        kalm::db::Database* baza = o->uslugi->stan.Polaczenie();
        if (postgres) {
            if (!pg)
                pg = std::make_unique<BazaPG>(u"paczki"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            baza->open(pg->params());
            baza->execute({u"delete from Paczki"_s});
        }
        const auto dodaj = [&](const QString& kod) {
            baza->execute(
                {u"insert into Paczki (PKod, OperDostID, AdresatID, DTDostawy) values (:PKod, 1, 2, :DT)"_s},
                {{u"PKod"_s, kod}, {u"DT"_s, teraz}});
        };
        for (const QString& kod : {u"RR123456785PL"_s, u"520000012345678901234567"_s, u"AA473124828GB"_s,
                                   u"PKG-1"_s, u"ee 10100000 0 pl"_s})
            dodaj(kod);
        QVERIFY(o->pokaz());
        QAbstractItemModel* m = siatka()->model();
        const int kolumnaKodu = 2;
        const int kolumnaPrzewoznika = f->modelPaczki->columnOf(TForm_Paczki::PolePrzewoznika);
        QCOMPARE(m->headerData(kolumnaPrzewoznika, Qt::Horizontal).toString(), u"Przewoźnik"_s);
        QCOMPARE(siatka()->horizontalHeader()->visualIndex(kolumnaPrzewoznika), kolumnaKodu + 1);
        const auto kolumna = [&](int k) {
            QStringList wynik;
            for (int w = 0; w < m->rowCount(); ++w)
                wynik << m->index(w, k).data().toString();
            return wynik;
        };
        QCOMPARE(kolumna(kolumnaPrzewoznika),
                 (QStringList{u"Poczta Polska"_s, u"InPost"_s, u"Poczta zagraniczna"_s, QString(),
                              u"Poczta Polska"_s}));
        // The list is made when it is about to be used.
        QCOMPARE(f->cbPrzewoznik->count(), 1);
        f->cbPrzewoznik->showPopup();
        QStringList pozycje;
        for (int i = 0; i < f->cbPrzewoznik->count(); ++i)
            pozycje << f->cbPrzewoznik->itemText(i);
        f->cbPrzewoznik->hidePopup();
        QCOMPARE(pozycje, (QStringList{u"(wszyscy)"_s, u"InPost (1)"_s, u"Poczta Polska (2)"_s,
                                       u"Poczta zagraniczna (1)"_s, u"(nierozpoznany) (1)"_s}));
        // A wrong check digit is marked as the delivery marks it, in the code's and the carrier's
        // cells.
        for (int w = 0; w < m->rowCount(); ++w) {
            const bool zla = m->index(w, kolumnaKodu).data().toString() == u"AA473124828GB"_s;
            for (const int k : {kolumnaKodu, kolumnaPrzewoznika}) {
                QCOMPARE(m->index(w, k).data(Qt::ToolTipRole).toString(),
                         zla ? kalm::TekstZlejCyfry() : QString());
                QCOMPARE(m->index(w, k).data(Qt::BackgroundRole).value<QColor>() == kalm::ui::warningColor(),
                         zla);
            }
        }

        f->sqlPaczki->setCurrentRow(1);
        f->cbPrzewoznik->setCurrentIndex(f->cbPrzewoznik->findText(pozycja));
        QCOMPARE(kolumna(kolumnaKodu), kody);
        // Numbered without gaps, in the grid and in the file.
        QStringList numery;
        for (int i = 1; i <= int(kody.size()); ++i)
            numery << QString::number(i);
        QCOMPARE(kolumna(0), numery);
        const QString ilosc = QString::number(kody.size());
        QCOMPARE(f->Panele.at(1)->text(), ilosc);
        QCOMPARE(f->lblIloscPrzewoznika->text(), u"Paczek: "_s + ilosc);
        // The grid has a current row among those shown.
        QCOMPARE(f->sqlPaczki->value(u"PKod"_s).toString(),
                 kody.contains(u"520000012345678901234567"_s) ? u"520000012345678901234567"_s : kody.first());
        QCOMPARE(siatka()->currentIndex().isValid(), true);
        const QString nazwa = pozycja.startsWith(u"(w"_s) ? QString() : pozycja.section(u" ("_s, 0, 0);
        QCOMPARE(f->OpisFiltru().contains(u"Przewoźnik"_s.leftJustified(18) + u": "_s + nazwa + u"\r\n"_s),
                 !nazwa.isEmpty());

        const QString plik = dir.filePath(u"przewoznik.csv"_s);
        o->env->ui().answerFile(plik);
        QVERIFY(triggerAction(f, u"aExportDoCSV"_s));
        const QList<QByteArray> linie = czytajPlik(plik).trimmed().split('\n');
        QCOMPARE(linie.at(0), "\xEF\xBB\xBFL.p.,ID,Kod paczki,Data dostawy,Operator dostawy,Data wydania,"
                              "Operator wydania,Adresat,Odbiorca,Opis\r");
        QStringList wyeksportowane, numeryWPliku;
        for (const QByteArray& l : linie.mid(1)) {
            wyeksportowane << QString::fromUtf8(l.split(',').at(2)).remove(u'"');
            numeryWPliku << QString::fromUtf8(l.split(',').at(0)).remove(u'"');
        }
        QCOMPARE(wyeksportowane, kody);
        QCOMPARE(numeryWPliku, numery);

        // A filter run again keeps the carrier over the rows read now, and counts them again.
        dodaj(u"RR000000005PL"_s);
        f->Filtruj();
        const bool pocztaPolska = pozycja.startsWith(u"Poczta Polska"_s) || pozycja.startsWith(u"(w"_s);
        QCOMPARE(m->rowCount(), int(kody.size()) + (pocztaPolska ? 1 : 0));
        if (pozycja.startsWith(u"Poczta Polska"_s))
            QCOMPARE(f->cbPrzewoznik->currentText(), u"Poczta Polska (3)"_s);

        // Clearing the filter shows every carrier again.
        QVERIFY(triggerAction(f, u"aWyczysc"_s));
        bezDatyDostawy();
        QCOMPARE(f->cbPrzewoznik->currentText(), u"(wszyscy)"_s);
        QCOMPARE(m->rowCount(), 6);
        QCOMPARE(f->lblIloscPrzewoznika->text(), u"Paczek: 6"_s);
    }

    // With "Pokaż daty + czas" the file holds dates with their times (two spaces, hours and
    // minutes, seconds left out) under "Data i czas dostawy" and "Data i czas wydania".
    void csvWithDateAndTimeByteForByte()
    {
        o->dodaj({u"K-1"_s, 2, czas(2024, 3, 5, 14, 7).addSecs(45), u"pierwsza"_s, 1, 3, 1,
                  czas(2024, 3, 6, 9, 30)});
        o->dodaj({u"K-2"_s, 4, czas(2024, 12, 31, 23, 59)});
        o->dodaj({u"Łódź 7"_s, 2, czas(2025, 1, 1, 0, 0), u"a, b"_s, 5});
        QVERIFY(o->pokaz());
        bezDatyDostawy();
        wybierzKolumny({u"L.p."_s, u"ID"_s, u"Kod paczki"_s, u"Data dostawy"_s, u"Operator dostawy"_s,
                        u"Data wydania"_s, u"Operator wydania"_s, u"Adresat"_s, u"Odbiorca"_s, u"Opis"_s},
                       true);
        const QString plik = dir.filePath(u"daty-czas.csv"_s);
        o->env->ui().answerFile(plik);
        QVERIFY(triggerAction(f, u"aExportDoCSV"_s));
        const QByteArray oczekiwany =
            "\xEF\xBB\xBF"
            "L.p.,ID,Kod paczki,Data i czas dostawy,Operator dostawy,Data i czas wydania,Operator wydania,"
            "Adresat,Odbiorca,Opis\r\n"
            "1,1,K-1,05-03-2024  14:07,Admin Adam,06-03-2024  09:30,Admin Adam,Nazwisko02 Imie02,"
            "Nazwisko03 Imie03,pierwsza\r\n"
            "2,2,K-2,31-12-2024  23:59,Admin Adam,\"\",\"\",Nazwisko04 Imie04,\"\",\"\"\r\n"
            "3,3,Łódź 7,01-01-2025  00:00,Nazwisko05 Imie05,\"\",\"\",Nazwisko02 Imie02,\"\",\"a, b\"\r\n";
        QCOMPARE(czytajPlik(plik), oczekiwany);
    }

    // A name in the file is the name the grid shows: whole when it has more bytes than a field
    // holds characters, cut where the grid cuts it when it has more characters.
    void csvNamesAsTheGridShowsThem_data()
    {
        QTest::addColumn<QString>("imie");
        QTest::addColumn<QString>("nazwisko");
        QTest::addColumn<QString>("wPliku");
        QTest::newRow("Polish letters, 136 bytes")
            << u"Jan"_s << QString(64, u'Ż') << QString(64, u'Ż') + u" Jan"_s;
        QTest::newRow("a field's 100 characters")
            << QString(35, u'i') << QString(64, u'N') << QString(64, u'N') + u' ' + QString(35, u'i');
        QTest::newRow("111 characters: cut")
            << QString(46, u'ą') << QString(64, u'N') << QString(64, u'N') + u' ' + QString(35, u'ą');
        QTest::newRow("a comma: quoted")
            << u"Anna"_s << u"Nowak, Kowalska"_s << u"\"Nowak, Kowalska Anna\""_s;
    }
    void csvNamesAsTheGridShowsThem()
    {
        QFETCH(QString, imie);
        QFETCH(QString, nazwisko);
        QFETCH(QString, wPliku);
        const int id = o->env->dodajOsobe({imie, nazwisko});
        o->uslugi->stan.WczytajOsoby();
        o->dodaj({u"K-1"_s, id, OknoPaczek::teraz(), QString(), 1, id, id, OknoPaczek::teraz()});
        QVERIFY(o->pokaz());
        const QString plik = dir.filePath(u"nazwy.csv"_s);
        o->env->ui().answerFile(plik);
        QVERIFY(triggerAction(f, u"aExportDoCSV"_s));
        const QByteArray d = OknoPaczek::teraz().toString(u"dd-MM-yyyy"_s).toLatin1();
        const QByteArray n = wPliku.toUtf8();
        QCOMPARE(czytajPlik(plik).split('\n').at(1),
                 "1,1,K-1," + d + ",Admin Adam," + d + ',' + n + ',' + n + ',' + n + ",\"\"\r");
        QCOMPARE(PoleCSV(f->sqlPaczki->displayText(0, u"_Adresat"_s)), wPliku);
    }

    // A folder that is gone by the time of writing: the message, and nothing else changes.
    void exportToAFolderThatIsGone()
    {
        o->dodaj({u"X1"_s, 2, OknoPaczek::teraz()});
        QVERIFY(o->pokaz());
        const QString folder = dir.filePath(u"zniknie"_s);
        QVERIFY(QDir().mkpath(folder));
        o->env->ui().answerFile(folder + u"/wykaz.csv"_s);
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(triggerAction(f, u"aExportDoCSV"_s));
        const QStringList m = o->env->ui().takeMessages();
        QCOMPARE(m.size(), 1);
        QVERIFY2(m[0].startsWith(u"Nie można zapisać pliku "_s), qPrintable(m[0]));
        // Nothing was written, and the status bar does not say otherwise.
        QCOMPARE(f->Notatka->text(), QString());
        QVERIFY(!QFile::exists(folder));
        QCOMPARE(f->sqlPaczki->recordCount(), 1);
    }

    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("akcja");
        QTest::addColumn<QString>("nazwa");
        QTest::addColumn<int>("paczek");
        QTest::addColumn<qint64>("wolne"); // bytes left free on the disk
        // A small file stays in Qt's buffer until the end: the case that used to leave the
        // earlier file empty and say nothing.
        QTest::newRow("CSV export, disk full") << u"aExportDoCSV"_s << u"wykaz.csv"_s << 20 << qint64(0);
        QTest::newRow("CSV export, larger than the space left")
            << u"aExportDoCSV"_s << u"wykaz.csv"_s << 300 << qint64(8192);
        QTest::newRow("PDF file, disk full") << u"aDrukuj"_s << u"wykaz.pdf"_s << 20 << qint64(0);
        QTest::newRow("PDF file, larger than the space left")
            << u"aDrukuj"_s << u"wykaz.pdf"_s << 300 << qint64(8192);
    }

    // Written over an earlier file on a full disk (a small file system of its own, nothing or a
    // few kilobytes left): the message names the file and the reason, the earlier file stays
    // byte for byte and nothing else is left there.
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(QString, akcja);
        QFETCH(QString, nazwa);
        QFETCH(int, paczek);
        QFETCH(qint64, wolne);
        MalyDysk dysk(dir.filePath(u"dysk"_s));
        KALM_WYMAGAJ_DYSKU(dysk);
        const QString plik = dir.filePath(u"dysk/"_s + nazwa);
        const QByteArray stary = QByteArray("poprzedni wykaz\r\n").repeated(500);
        {
            QFile f(plik);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(stary), stary.size());
        }
        QVERIFY(dysk.zapelnij(wolne) <= wolne);

        const QDateTime teraz = OknoPaczek::teraz();
        for (int i = 1; i <= paczek; ++i)
            o->dodaj({u"PACZKA-%1"_s.arg(i, 4, 10, QChar(u'0')), 2 + i % 20, teraz, u"Opis %1"_s.arg(i)});
        QVERIFY(o->pokaz());
        if (akcja == "aDrukuj"_L1)
            o->env->ui().answerDialog([](QDialog& d) {
                d.findChild<QRadioButton*>(u"rbPlik"_s)->setChecked(true);
                return int(QDialog::Accepted);
            });
        o->env->ui().answerFile(plik);
        QVERIFY(triggerAction(f, akcja));
        QCOMPARE(o->env->ui().takeMessages(),
                 QStringList{u"Nie można zapisać pliku "_s + QDir::toNativeSeparators(plik) +
                             u": brak miejsca na dysku"_s});
        QCOMPARE(czytajPlik(plik), stary);
        QCOMPARE(QDir(dir.filePath(u"dysk"_s)).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{u".wypelnienie"_s, nazwa}));
        QCOMPARE(f->sqlPaczki->recordCount(), paczek);
    }

    // Every control is in the tab order, or opened by its owner's key, and has a name for
    // assistive technology; so have the controls of every panel.
    void everyControlByKeyboardWithAName()
    {
        QVERIFY(o->pokaz());
        const auto sprawdz = [](QWidget* okno) {
            int sprawdzone = 0;
            // A panel's drop button opens by Alt+Down or F4 on its summary.
            const QStringList braki = brakiDostepnosci(okno, {u"dropButton"_s}, &sprawdzone);
            QVERIFY2(braki.isEmpty(), qPrintable(braki.join(u"; "_s)));
            QVERIFY(sprawdzone >= 3);
        };
        sprawdz(f);
        for (DropDown* dd : f->findChildren<DropDown*>()) {
            dd->summary()->setFocus();
            QTest::keyClick(dd->summary(), Qt::Key_Down, Qt::AltModifier);
            QVERIFY2(dd->isDroppedDown(), qPrintable(dd->objectName()));
            sprawdz(dd->popup());
            dd->closeUp();
        }
    }
};

// The machine's language is not Polish: the register speaks Polish all the same.
int main(int argc, char** argv)
{
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("LANG", "C.UTF-8");
    QApplication app(argc, argv);
    TestPaczki t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}
#include "test_paczki.moc"
