#include "BazyTestowe.h"
#include "Dostepnosc.h"
#include "OdczytPortu.h"
#include "PseudoTerminal.h"
#include "SimReader.h"
#include "Srodowisko.h"

#include "OknaOsob.h"
#include "Uslugi.h"
#include "core/Md5.h"
#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "devices/Unit_DevRUD3.h"
#include "devices/Unit_DevScanerCOMM.h"
#include "operators/Unit_AutoryzacjaRFID.h"
#include "operators/Unit_NieznanaKartaRFID.h"
#include "parcels/ModelWydania.h"
#include "parcels/Unit_Wydanie.h"
#include "platform/db/DataSet.h"
#include "platform/grid/GridColumns.h"
#include "platform/ui/Notatka.h"
#include "stores/MagazynPaczek.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinterInfo>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleHints>
#include <QTableView>
#include <QTest>
#include <optional>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;
using kalm::ui::Button;
using Sound = ScriptedUi::Sound;
using kalm::ModelWydania;

namespace {

// Persons and parcels, the same on every kind of database: IDs follow the order of insertion.
enum { Nowak = 1, Kowalski = 2, Zielinska = 3 };

void wypelnij(kalm::db::Database& baza)
{
    const auto osoba = [&](const QString& imie, const QString& nazwisko, const QVariant& login,
                           const QString& karta, int operatorOsoba, int aktywny) {
        baza.execute({u"insert into Osoby (Imie, Nazwisko, Login, Haslo, NrRFID, Operator, Aktywny)"_s,
                      u"values (:Imie, :Nazwisko, :Login, :Haslo, :NrRFID, :Operator, :Aktywny)"_s},
                     {{u"Imie"_s, imie},
                      {u"Nazwisko"_s, nazwisko},
                      {u"Login"_s, login},
                      {u"Haslo"_s, login.isNull() ? QVariant() : QVariant(Md5HexHasla(u"tajne"_s))},
                      {u"NrRFID"_s, karta},
                      {u"Operator"_s, operatorOsoba},
                      {u"Aktywny"_s, aktywny}});
    };
    osoba(u"Adam"_s, u"Nowak"_s, u"admin"_s, u"AD01"_s, 1, 1);
    osoba(u"Jan"_s, u"Kowalski"_s, QVariant(), u"C1"_s, 0, 1);
    osoba(u"Anna"_s, u"Zielińska"_s, QVariant(), u"C2"_s, 0, 1);
    osoba(u"Ewa"_s, u"Dawna"_s, QVariant(), u"E5"_s, 0, 0);
    const auto paczka = [&](const QString& kod, int adresat, const QVariant& odbiorca) {
        baza.execute({u"insert into Paczki (PKod, OperDostID, AdresatID, OdbiorcaID, DTDostawy, Opis)"_s,
                      u"values (:PKod, 1, :AdresatID, :OdbiorcaID, :DTDostawy, :Opis)"_s},
                     {{u"PKod"_s, kod},
                      {u"AdresatID"_s, adresat},
                      {u"OdbiorcaID"_s, odbiorca},
                      {u"DTDostawy"_s, QDateTime(QDate(2026, 3, 2), QTime(9, 0))},
                      {u"Opis"_s, u"opis "_s + kod}});
    };
    paczka(u"K-1"_s, Kowalski, QVariant());
    paczka(u"K-2"_s, Kowalski, QVariant());
    paczka(u"K-3"_s, Zielinska, QVariant());
    // Saved without an addressee.
    paczka(u"K-4"_s, 0, QVariant());
    paczka(u"K-9"_s, Kowalski, Nowak);
}

struct Wydanie {
    QVariant operatorId;
    QVariant odbiorcaId;
    QDateTime kiedy;
};

// The handout columns of every parcel, by code.
QMap<QString, Wydanie> wydania(kalm::db::Database& baza)
{
    kalm::db::DataSet ds(&baza);
    ds.setSql({u"select PKod, OperWydID, OdbiorcaID, DTWydania from Paczki"_s});
    ds.open();
    QMap<QString, Wydanie> wynik;
    for (int r = 0; r < ds.recordCount(); ++r)
        wynik[ds.value(r, u"PKod"_s).toString()] = {ds.value(r, u"OperWydID"_s), ds.value(r, u"OdbiorcaID"_s),
                                                    ds.value(r, u"DTWydania"_s).toDateTime()};
    return wynik;
}

// Every parcel, every column, one text a row, in the order of their IDs.
QStringList paczki(kalm::db::Database& baza)
{
    kalm::db::DataSet ds(&baza);
    ds.setSql({u"select * from Paczki order by ID"_s});
    ds.open();
    QStringList wynik;
    for (int r = 0; r < ds.recordCount(); ++r) {
        QStringList kolumny;
        for (int k = 0; k < ds.fieldNames().size(); ++k) {
            const QVariant v = ds.value(r, k);
            kolumny << (v.isNull() ? u"NULL"_s : v.toString());
        }
        wynik << kolumny.join(u'|');
    }
    return wynik;
}

// Parcels whose codes name their carriers, delivered at different times, for Kowalski.
const QDateTime dostawaPoczty(QDate(2025, 6, 27), QTime(8, 5));
const QDateTime dostawaUps(QDate(2025, 6, 28), QTime(14, 40));
const QString kodPoczty = u"AA473124829GB"_s;
const QString kodUps = u"1Z999AA10123456784"_s;
// Zielińska's card, long enough to show how it is masked.
const QString pelnaKarta = u"9081726354"_s;

void dodajPaczkiPrzewoznikow(kalm::db::Database& baza)
{
    for (const auto& [kod, kiedy] : {std::pair{kodPoczty, dostawaPoczty}, std::pair{kodUps, dostawaUps}})
        baza.execute({u"insert into Paczki (PKod, OperDostID, AdresatID, DTDostawy, Opis)"_s,
                      u"values (:PKod, 1, :AdresatID, :DTDostawy, 'z przewoźnikiem')"_s},
                     {{u"PKod"_s, kod}, {u"AdresatID"_s, int(Kowalski)}, {u"DTDostawy"_s, kiedy}});
    baza.execute({u"update Osoby set NrRFID = :NrRFID where ID = :ID"_s},
                 {{u"NrRFID"_s, pelnaKarta}, {u"ID"_s, int(Zielinska)}});
}

// The text of a PDF file as poppler lays it out, each page after the other.
QString tekstPdf(const QString& plik)
{
    QProcess p;
    p.start(u"pdftotext"_s, {u"-layout"_s, plik, u"-"_s});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return u"pdftotext failed: "_s + QString::fromLocal8Bit(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

int stronyPdf(const QString& plik)
{
    QProcess p;
    p.start(u"pdfinfo"_s, {plik});
    p.waitForFinished(60000);
    const auto m = QRegularExpression(u"^Pages:\\s+(\\d+)$"_s, QRegularExpression::MultilineOption)
                       .match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// What every receipt of the carriers' handout says, whichever its template: the recipient, each
// code with its carrier and delivery, the operator, the time, the card masked and never whole.
void sprawdzPotwierdzenie(const QString& tekst, kalm::UstawieniaPotwierdzenia::Szablon szablon)
{
    const bool a4 = szablon == kalm::UstawieniaPotwierdzenia::Szablon::A4DwieKopie;
    // The two-copy sheet says it all twice: once for the recipient, once for the desk.
    const int razy = a4 ? 2 : 1;
    QCOMPARE(tekst.count(u"Potwierdzenie wydania paczek"_s), razy);
    QCOMPARE(tekst.count(u"Zielińska Anna"_s), razy);
    // The parcels are Kowalski's: she collected them for him.
    QCOMPARE(tekst.count(u"w imieniu:"_s), razy);
    QCOMPARE(tekst.count(u"Nowak Adam"_s), razy);
    QCOMPARE(tekst.count(u"30-06-2025 17:45"_s), razy);
    QCOMPARE(tekst.count(u"Odbiorca potwierdził odbiór kartą RFID nr ******6354."_s), razy);
    QVERIFY(!tekst.contains(pelnaKarta));
    QVERIFY(!tekst.contains(pelnaKarta.left(6)));
    if (a4) {
        QCOMPARE(tekst.count(u"Egzemplarz odbiorcy"_s), 1);
        QCOMPARE(tekst.count(u"Egzemplarz recepcji"_s), 1);
    }
    // A code, its carrier and its delivery on one line (the narrow one: the carrier and the
    // delivery on the line under the code).
    const QString odstep = a4 ? u" +"_s : u"\\s*\\n\\s*"_s;
    for (const auto& [kod, przewoznik, dostawa] :
         {std::tuple{kodPoczty, u"Poczta zagraniczna"_s, dostawaPoczty},
          std::tuple{kodUps, u"UPS"_s, dostawaUps}}) {
        const QRegularExpression wiersz(QRegularExpression::escape(kod) + odstep + przewoznik + u" +"_s +
                                        dostawa.toString(u"dd-MM-yyyy HH:mm"_s));
        QCOMPARE(tekst.count(wiersz), razy);
    }
}

} // namespace

// The handout window with everything real behind it: the database, the scanner on a
// pseudo-terminal, the card reader through the simulated reader library.
class TestWydanie : public QObject
{
    Q_OBJECT

    std::unique_ptr<Srodowisko> env;
    std::unique_ptr<SimReader> czytnik;
    std::unique_ptr<PseudoTerminal> linia;
    // The handout with what it is built with: the card windows it opens, and the persons list
    // that adds a person for an unknown card.
    struct Okna {
        Uslugi u;
        OknaOsob osoby{u};
        TForm_AutoryzacjaRFID autoryzacja{u.stan, u.czytnik};
        TForm_NieznanaKartaRFID nieznana{u.stan, u};
        TForm_Wydanie wydanie{u.stan, u, u.czytnik, u.skaner, autoryzacja, nieznana};
    };
    std::unique_ptr<Okna> p;
    TForm_Wydanie* okno = nullptr;
    // The count of parcels the authorisation window showed last.
    QString iloscPrzyAutoryzacji;

    QComboBox* lista() { return okno->cbAdresat; }

    int wiersze() { return okno->sgPaczki->model()->rowCount(); }
    QString komorka(int r, int k) { return okno->sgPaczki->model()->index(r, k).data().toString(); }
    QStringList kolumna(int k)
    {
        QStringList wynik;
        for (int r = 0; r < wiersze(); ++r)
            wynik << komorka(r, k);
        return wynik;
    }
    QStringList naglowki()
    {
        QStringList wynik;
        for (int k = 0; k < okno->sgPaczki->model()->columnCount(); ++k)
            wynik << okno->sgPaczki->model()->headerData(k, Qt::Horizontal).toString();
        return wynik;
    }
    // The ID of the parcel in each row, which the window keeps without showing it.
    QStringList idPaczek()
    {
        QStringList wynik;
        for (int r = 0; r < wiersze(); ++r)
            wynik << (r < okno->Paczki().Ilosc() ? QString::number(okno->Paczki().Paczki().at(r).id)
                                                 : QString());
        return wynik;
    }
    void ustawBiezacy(int r, int k) { okno->sgPaczki->setCurrentIndex(okno->sgPaczki->model()->index(r, k)); }
    QStringList kody() { return kolumna(ModelWydania::KolKod); }
    QStringList zaznaczone()
    {
        QStringList wynik;
        for (int r = 0; r < wiersze(); ++r)
            if (okno->Zaznaczony(r))
                wynik << komorka(r, ModelWydania::KolKod);
        return wynik;
    }
    QString licznik() { return okno->findChild<QLabel*>(u"PanelDoWydania"_s)->text(); }

    // Sends a code as the scanner would and returns the sound it got.
    Sound skanuj(const QByteArray& kod)
    {
        [&] {
            QVERIFY(linia->write(kod + "\r\n"));
            QTRY_COMPARE(env->ui().sounds.size(), 1);
        }();
        const QList<Sound> dzwieki = env->ui().takeSounds();
        return dzwieki.value(0, Sound::Failure);
    }

    // Chooses list item `i` with the keyboard, as the operator would.
    void wybierz(int i)
    {
        lista()->setFocus();
        lista()->setCurrentIndex(i - 1);
        QTest::keyClick(lista(), Qt::Key_Down);
        QCOMPARE(lista()->currentIndex(), i);
    }

    void pokaz(const std::function<void()>& akcja)
    {
        gdyWidoczne([this] { return okno; },
                    [this, akcja] {
                        akcja();
                        // A failed check returns with the window still open: it goes without its
                        // question, so that the next test can run.
                        if (QTest::currentTestFailed() && okno->isVisible()) {
                            okno->done(QDialog::Rejected);
                        }
                    });
        okno->exec();
    }

    // Answers the authorisation window with card `karta` and OK, or cancels it.
    void autoryzuj(const QByteArray& karta)
    {
        auto* autoryzacja = &p->autoryzacja;
        gdyWidoczne([autoryzacja] { return autoryzacja; },
                    [this, autoryzacja, karta] {
                        if (karta.isEmpty()) {
                            autoryzacja->reject();
                            return;
                        }
                        // The window says how many parcels the card confirms.
                        const auto* ilosc = autoryzacja->findChild<QLabel*>(u"lblIloscPaczek"_s);
                        iloscPrzyAutoryzacji = ilosc->isVisible() ? ilosc->text() : QString();
                        QVERIFY(czytnik->send("card " + karta));
                        auto* ok = autoryzacja->findChild<QPushButton*>(u"btnOk"_s);
                        QTRY_VERIFY(ok->isEnabled());
                        // The card of someone neither addressee nor authorised: confirmed once more.
                        if (!autoryzacja->BezUpowaznienia.isEmpty())
                            env->ui().answerQuestion(Button::Yes);
                        QTest::mouseClick(ok, Qt::LeftButton);
                    });
    }

    bool mamyCzytnik()
    {
#ifdef KALM_RUD3_SIM_LIBRARY
        return true;
#else
        return false;
#endif
    }

    // The window alone, on this test's database, as if the main window had opened it.
    void otworzBaze(const kalm::db::ConnectionParams& params)
    {
        p->u.stan.Polaczenie()->open(params);
        p->u.stan.WczytajOsoby();
        p->u.stan.Zaloguj(Nowak);
        {
            TCommParam skaner = p->u.stan.Ustawienia().Skaner();
            skaner.PortName = linia->path();
            p->u.stan.Ustawienia().UstawSkaner(skaner);
        }
        p->u.czytnik.Zastosuj({mamyCzytnik()});
    }
    void otworzBaze()
    {
        otworzBaze(env->parametryBazy());
    }

    // Hands the carriers' two parcels over to Zielińska with her card, at a fixed time.
    void wydajPaczkiPrzewoznikow()
    {
        kalm::UstawZegar([] { return QDateTime(QDate(2025, 6, 30), QTime(17, 45, 12)); });
        pokaz([&] {
            QVERIFY(!okno->aPotwierdzenie->isEnabled());
            QCOMPARE(skanuj(kodPoczty.toLatin1()), Sound::Success);
            QCOMPARE(skanuj(kodUps.toLower().toLatin1()), Sound::Success);
            autoryzuj(pelnaKarta.toLatin1());
            okno->aZapisz->trigger();
        });
        QCOMPARE(okno->result(), int(QDialog::Accepted));
        QCOMPARE(iloscPrzyAutoryzacji, u"2"_s);
        env->ui().takeSounds();
        const auto w = wydania(*p->u.stan.Polaczenie());
        QCOMPARE(w[kodPoczty].odbiorcaId.toInt(), Zielinska);
        QCOMPARE(w[kodUps].odbiorcaId.toInt(), Zielinska);
    }

private Q_SLOTS:
    void initTestCase()
    {
#ifdef KALM_RUD3_SIM_LIBRARY
        czytnik = SimReader::install(QStringLiteral(KALM_RUD3_SIM_LIBRARY));
        QVERIFY2(czytnik->isValid(), qPrintable(czytnik->errorString()));
#endif
    }

    void init()
    {
        env = std::make_unique<Srodowisko>();
        env->utworzBaze();
        wypelnij(env->baza());
        linia = std::make_unique<PseudoTerminal>();
        QVERIFY(linia->isValid());
        p = std::make_unique<Okna>();
        okno = &p->wydanie;
    }

    void cleanup()
    {
        env->ui().verifyDone();
        p.reset();
        linia.reset();
        env.reset();
        kalm::UstawZegar({});
    }

    void showingListsEveryWaitingParcel()
    {
        otworzBaze();
        pokaz([&] {
            QStringList pozycje;
            for (int i = 0; i < lista()->count(); ++i)
                pozycje << lista()->itemText(i);
            QCOMPARE(pozycje, (QStringList{u" -- Wszyscy odbiorcy -- "_s, u"Kowalski Jan"_s, u"Nowak Adam"_s,
                                           u"Zielińska Anna"_s}));
            QCOMPARE(lista()->currentIndex(), 0);
            QCOMPARE(kody(), (QStringList{u"K-1"_s, u"K-2"_s, u"K-3"_s, u"K-4"_s}));
            QCOMPARE(kolumna(ModelWydania::KolLp), (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s}));
            QCOMPARE(kolumna(ModelWydania::KolAdresat),
                     (QStringList{u"Kowalski Jan"_s, u"Kowalski Jan"_s, u"Zielińska Anna"_s, QString()}));
            QCOMPARE(kolumna(ModelWydania::KolOpis).at(2), u"opis K-3"_s);
            QVERIFY(!naglowki().contains(u"PID"_s));
            QCOMPARE(idPaczek(), (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s}));
            QCOMPARE(licznik(), u"0"_s);
            QVERIFY(!okno->aZapisz->isEnabled());
            // Every control reached by keyboard, with the name assistive technology reads.
            int sprawdzone = 0;
            const QStringList braki = brakiDostepnosci(okno, {}, &sprawdzone);
            QVERIFY2(braki.isEmpty(), qPrintable(braki.join(u"; "_s)));
            QVERIFY(sprawdzone >= 5);
            // Nothing marked: closing asks nothing.
            QTest::keyClick(okno, Qt::Key_Escape);
        });
        QVERIFY(!okno->isVisible());
        // Both devices were given back.
        QVERIFY(!p->u.skaner.Otwarty());
        QVERIFY(!p->u.czytnik.tmrOdpytaj.isActive());
    }

    // A code as long as a parcel's may be shows whole.
    void longCodeShownWhole()
    {
        const QString dlugi = u"123456789012345678901234"_s;
        env->baza().execute(
            {u"insert into Paczki (PKod, OperDostID, AdresatID, DTDostawy)"_s,
             u"values (:PKod, 1, 2, :DTDostawy)"_s},
            {{u"PKod"_s, dlugi}, {u"DTDostawy"_s, QDateTime(QDate(2026, 3, 2), QTime(9, 0))}});
        otworzBaze();
        pokaz([&] {
            QCOMPARE(kody().value(4), dlugi);
            const QModelIndex komorka = okno->sgPaczki->model()->index(4, ModelWydania::KolKod);
            QCOMPARE(kalm::grid::cutText(okno->sgPaczki, komorka), QString());
            okno->reject();
        });
    }

    void choosingAnAddresseeKeepsMarkedRowsOnTop()
    {
        otworzBaze();
        pokaz([&] {
            QCOMPARE(skanuj("K-3"), Sound::Success);
            wybierz(1); // Kowalski Jan
            QCOMPARE(kody(), (QStringList{u"K-3"_s, u"K-1"_s, u"K-2"_s}));
            QCOMPARE(zaznaczone(), QStringList{u"K-3"_s});
            // A key in the closed list chooses and lists, and leaves the focus there for the
            // next key; Enter hands it to the grid.
            QCOMPARE(okno->focusWidget(), lista());
            QTest::keyClick(lista(), Qt::Key_Return);
            QCOMPARE(okno->focusWidget(), okno->sgPaczki);
            QCOMPARE(lista()->currentIndex(), 1);
            QCOMPARE(skanuj("k-2"), Sound::Success);
            wybierz(2); // Nowak Adam: nothing waits for him
            QCOMPARE(kody(), (QStringList{u"K-3"_s, u"K-2"_s}));
            lista()->setCurrentIndex(1);
            QTest::keyClick(lista(), Qt::Key_Up); // everybody
            QCOMPARE(kody(), (QStringList{u"K-3"_s, u"K-2"_s, u"K-1"_s, u"K-4"_s}));
            QCOMPARE(kolumna(ModelWydania::KolLp), (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s}));
            QCOMPARE(zaznaczone(), (QStringList{u"K-3"_s, u"K-2"_s}));
            QCOMPARE(licznik(), u"2"_s);
            // Unmarking and choosing somebody else drops the row.
            ustawBiezacy(0, ModelWydania::KolKod);
            okno->aUsun->trigger();
            wybierz(3); // Zielińska Anna
            QCOMPARE(kody(), (QStringList{u"K-2"_s, u"K-3"_s}));
            QCOMPARE(licznik(), u"1"_s);
            env->ui().answerQuestion(Button::Yes);
            okno->reject();
        });
        QCOMPARE(env->ui().takeQuestions().size(), 1);
    }

    void choosingAnAddresseeWithNothingWaitingLeavesOneEmptyRow()
    {
        otworzBaze();
        pokaz([&] {
            wybierz(2); // Nowak Adam: nothing waits for him, and nothing is marked
            QCOMPARE(kody(), QStringList{QString()});
            QCOMPARE(idPaczek(), QStringList{QString()});
            QCOMPARE(kolumna(ModelWydania::KolLp), QStringList{QString()});
            QVERIFY(!okno->aDodaj->isEnabled());
            wybierz(1); // Kowalski Jan: his two parcels fill the grid from its first row
            QCOMPARE(kody(), (QStringList{u"K-1"_s, u"K-2"_s}));
            QCOMPARE(kolumna(ModelWydania::KolLp), (QStringList{u"1"_s, u"2"_s}));
            okno->reject();
        });
        QVERIFY(!okno->isVisible());
    }

    // Among many persons a name is reached by typing its first letters into the closed list:
    // each letter chooses and lists, and the next one still goes to the list.
    void typingInTheClosedListReachesAName()
    {
        for (int i = 1; i <= 30; ++i) {
            env->dodajOsobe({u"Jan%1"_s.arg(i), u"Nadolny"_s});
            env->dodajOsobe({u"Ewa%1"_s.arg(i), u"Nosal"_s});
            env->dodajOsobe({u"Piotr%1"_s.arg(i), u"Wrona"_s});
        }
        env->dodajPaczke(u"N-1"_s, Nowak, QDateTime(QDate(2026, 3, 4), QTime(10, 0)));
        otworzBaze();
        // However slowly the shared machine delivers the keys, they make one search.
        const int odstep = QGuiApplication::styleHints()->keyboardInputInterval();
        QGuiApplication::styleHints()->setKeyboardInputInterval(60000);
        pokaz([&] {
            QCOMPARE(lista()->count(), 94);
            lista()->setFocus();
            QTest::keyClicks(lista(), u"Now"_s);
            QCOMPARE(lista()->currentText(), u"Nowak Adam"_s);
            QCOMPARE(kody(), QStringList{u"N-1"_s});
            QCOMPARE(okno->focusWidget(), lista());
            QTest::keyClick(lista(), Qt::Key_Enter, Qt::KeypadModifier);
            QCOMPARE(okno->focusWidget(), okno->sgPaczki);
            QCOMPARE(lista()->currentText(), u"Nowak Adam"_s);
            QCOMPARE(kody(), QStringList{u"N-1"_s});
            okno->reject();
        });
        QGuiApplication::styleHints()->setKeyboardInputInterval(odstep);
    }

    void closingTheDropDownGivesTheGridTheFocus_data()
    {
        QTest::addColumn<int>("otwarcie");
        QTest::addColumn<int>("zamkniecie");
        QTest::addColumn<int>("pozycja");
        QTest::addColumn<QStringList>("oczekiwane");
        QTest::newRow("F4, an item chosen with Enter")
            << int(Qt::Key_F4) << int(Qt::Key_Return) << 1 << QStringList{u"K-1"_s, u"K-2"_s};
        QTest::newRow("Alt+Down, closed with Esc") << int(Qt::Key_Down) << int(Qt::Key_Escape) << 0
                                                   << QStringList{u"K-1"_s, u"K-2"_s, u"K-3"_s, u"K-4"_s};
    }

    void closingTheDropDownGivesTheGridTheFocus()
    {
        QFETCH(int, otwarcie);
        QFETCH(int, zamkniecie);
        QFETCH(int, pozycja);
        QFETCH(QStringList, oczekiwane);
        otworzBaze();
        pokaz([&] {
            lista()->setFocus();
            QTest::keyClick(lista(), Qt::Key(otwarcie),
                            otwarcie == Qt::Key_Down ? Qt::AltModifier : Qt::NoModifier);
            QAbstractItemView* widok = lista()->view();
            // Open, and taking the keys: only then do they go to the drop-down.
            QTRY_COMPARE(QApplication::activePopupWidget(), widok->window());
            QCOMPARE(okno->focusWidget(), lista());
            QTest::keyClick(widok, Qt::Key_Down);
            QTest::keyClick(widok, Qt::Key(zamkniecie));
            QTRY_VERIFY(!widok->isVisible());
            QTRY_COMPARE(okno->focusWidget(), okno->sgPaczki);
            QCOMPARE(lista()->currentIndex(), pozycja);
            QCOMPARE(kody(), oczekiwane);
            // The window is still open: Esc in the drop-down closed only the drop-down.
            QVERIFY(okno->isVisible());
            okno->reject();
        });
        QVERIFY(!okno->isVisible());
    }

    // Restored after being minimised (or after "show desktop"), the window keeps what the
    // operator marked and chose, and leaves the devices alone.
    void restoringTheWindowKeepsMarksAndAddressee()
    {
        otworzBaze();
        pokaz([&] {
            QCOMPARE(skanuj("K-3"), Sound::Success);
            wybierz(1); // Kowalski Jan
            ustawBiezacy(2, ModelWydania::KolKod);
            okno->aDodaj->trigger(); // K-2 by hand
            const QStringList przed = kody();
            QCOMPARE(przed, (QStringList{u"K-3"_s, u"K-1"_s, u"K-2"_s}));
            QCOMPARE(zaznaczone(), (QStringList{u"K-3"_s, u"K-2"_s}));
            okno->showMinimized();
            QTRY_VERIFY(okno->isMinimized());
            okno->showNormal();
            QTRY_VERIFY(!okno->isMinimized());
            QVERIFY(okno->isVisible());
            QCOMPARE(kody(), przed);
            QCOMPARE(zaznaczone(), (QStringList{u"K-3"_s, u"K-2"_s}));
            QCOMPARE(licznik(), u"2"_s);
            QCOMPARE(lista()->currentIndex(), 1);
            QVERIFY(okno->aZapisz->isEnabled());
            QVERIFY(p->u.skaner.Otwarty());
            QCOMPARE(p->u.czytnik.tmrOdpytaj.isActive(), mamyCzytnik());
            QCOMPARE(skanuj("K-1"), Sound::Success);
            QCOMPARE(zaznaczone(), (QStringList{u"K-3"_s, u"K-1"_s, u"K-2"_s}));
            env->ui().answerQuestion(Button::Yes);
            okno->reject();
        });
        QCOMPARE(env->ui().takeQuestions().size(), 1);
    }

    // Restored while the authorisation window is open over it, the window does not take the
    // devices back: a code scanned meanwhile marks nothing behind it (it waits) and the card
    // still confirms the handout.
    void restoredBehindTheAuthorisationLeavesItTheDevices()
    {
        if (!mamyCzytnik())
            QSKIP("the simulated card reader is built on Unix only");
        otworzBaze();
        auto* autoryzacja = &p->autoryzacja;
        pokaz([&] {
            QCOMPARE(skanuj("K-1"), Sound::Success);
            gdyWidoczne([autoryzacja] { return autoryzacja; },
                        [&] {
                            [&] {
                                okno->showMinimized();
                                QTRY_VERIFY(okno->isMinimized());
                                okno->showNormal();
                                QTRY_VERIFY(!okno->isMinimized());
                                const OdczytPortu odczyt(p->u.skaner);
                                QVERIFY(linia->write("K-2\r\n"));
                                QTRY_VERIFY(odczyt.odczytany());
                                QCOMPARE(zaznaczone(), QStringList{u"K-1"_s});
                                QVERIFY(czytnik->send("card C2"));
                                auto* ok = autoryzacja->findChild<QPushButton*>(u"btnOk"_s);
                                QTRY_VERIFY(ok->isEnabled());
                                // Not K-1's addressee: confirmed once more.
                                env->ui().answerQuestion(Button::Yes);
                                QTest::mouseClick(ok, Qt::LeftButton);
                                QCOMPARE(env->ui().takeQuestions().size(), 1);
                            }();
                            // A failed check must not leave the window waiting for ever.
                            if (autoryzacja->isVisible())
                                autoryzacja->reject();
                        });
            okno->aZapisz->trigger();
            if (okno->isVisible()) {
                env->ui().answerQuestion(Button::Yes);
                okno->reject();
            }
        });
        QCOMPARE(okno->result(), int(QDialog::Accepted));
        env->ui().takeSounds();
        const auto w = wydania(env->baza());
        QCOMPARE(w[u"K-1"_s].odbiorcaId.toInt(), Zielinska);
        QVERIFY(w[u"K-2"_s].odbiorcaId.isNull());
    }

    void devicesAndCursorBackAfterAFailedHandout_data()
    {
        QTest::addColumn<int>("rodzaj");
        QTest::addColumn<QString>("przypadek");
        const std::pair<kalm::db::Kind, const char*> rodzaje[] = {{kalm::db::Kind::SQLite, "SQLite"},
                                                                  {kalm::db::Kind::PostgreSQL, "PostgreSQL"}};
        for (const auto& [rodzaj, nazwa] : rodzaje)
            for (const QString& przypadek :
                 {u"authorisation cancelled"_s, u"refused by the database"_s, u"list read again fails"_s})
                QTest::addRow("%s, %s", nazwa, qPrintable(przypadek)) << int(rodzaj) << przypadek;
    }

    // Whatever ends the handout without storing it, the window keeps its marks, both devices
    // serve it again, and no hourglass is left behind.
    void devicesAndCursorBackAfterAFailedHandout()
    {
        if (!mamyCzytnik())
            QSKIP("the simulated card reader is built on Unix only");
        QFETCH(int, rodzaj);
        QFETCH(QString, przypadek);
        const bool anulowane = przypadek == u"authorisation cancelled"_s;
        const bool odmowa = przypadek == u"refused by the database"_s;
        const bool lista2 = przypadek == u"list read again fails"_s;
        std::optional<BazaPG> pg;
        kalm::db::Database inna;
        // Another connection to the same database: another desk, or whoever breaks it.
        kalm::db::Database* druga = &env->baza();
        if (kalm::db::Kind(rodzaj) == kalm::db::Kind::PostgreSQL) {
            pg.emplace(u"wydanie"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            otworzBaze(pg->params());
            wypelnij(*p->u.stan.Polaczenie());
            p->u.stan.WczytajOsoby();
            inna.open(pg->params());
            druga = &inna;
        } else {
            otworzBaze();
        }
        if (odmowa) {
            if (kalm::db::Kind(rodzaj) == kalm::db::Kind::SQLite) {
                druga->execute({u"create trigger odmowa before update on Paczki"_s,
                                u"begin select raise(abort, 'odmowa wydania'); end"_s});
            } else {
                druga->execute({u"create function odmowa() returns trigger language plpgsql"_s,
                                u"as $$ begin raise exception 'odmowa wydania'; end $$"_s});
                druga->execute(
                    {u"create trigger odmowa before update on Paczki for each row execute function odmowa()"_s});
            }
        }
        QStringList komunikaty;
        QStringList przed; // the table as this desk's saving finds it
        pokaz([&] {
            QCOMPARE(skanuj("K-1"), Sound::Success);
            QCOMPARE(skanuj("K-2"), Sound::Success);
            if (lista2) {
                // K-2 goes at another desk meanwhile; while that refusal is being shown, the
                // table disappears, so listing the parcels again fails too.
                QCOMPARE(
                    druga->execute({u"update Paczki set OperWydID = 3, OdbiorcaID = 2 where PKod = 'K-2'"_s}),
                    1);
                env->ui().onMessage = [druga](const QString& tekst) {
                    if (tekst.startsWith(u"Błąd:\nPaczki wydane"_s))
                        druga->execute({u"alter table Paczki rename to PaczkiGdzieIndziej"_s});
                };
            }
            przed = paczki(*druga);
            // The main window behind, never shown here, holds an hourglass of its own.
            const int zajety = env->ui().busyDepth;
            autoryzuj(anulowane ? QByteArray() : "C2"_ba);
            okno->aZapisz->trigger();
            env->ui().onMessage = nullptr;
            komunikaty = env->ui().takeMessages();
            if (lista2)
                druga->execute({u"alter table PaczkiGdzieIndziej rename to Paczki"_s});
            QVERIFY(okno->isVisible());
            QCOMPARE(env->ui().busyDepth, zajety);
            QVERIFY(!p->u.stan.Polaczenie()->inTransaction());
            QVERIFY(okno->aZapisz->isEnabled());
            const QStringList zostaja = lista2 ? QStringList{u"K-1"_s} : QStringList{u"K-1"_s, u"K-2"_s};
            QCOMPARE(zaznaczone(), zostaja);
            QCOMPARE(licznik(), QString::number(zostaja.size()));
            // Both devices serve this window again: the reader as well as the scanner.
            QVERIFY(p->u.skaner.Otwarty());
            QVERIFY(p->u.czytnik.tmrOdpytaj.isActive());
            QCOMPARE(skanuj("K-1"), Sound::Success);
            QVERIFY(czytnik->send("card C1"));
            QTRY_COMPARE(lista()->currentIndex(), 1); // Kowalski Jan
            QCOMPARE(kody(), zostaja);
            QTRY_VERIFY(p->u.czytnik.tmrOdpytaj.isActive());
            env->ui().answerQuestion(Button::Yes);
            okno->reject();
        });
        env->ui().takeQuestions();
        env->ui().takeSounds();
        if (anulowane) {
            QCOMPARE(komunikaty, QStringList());
        } else if (odmowa) {
            QCOMPARE(komunikaty.size(), 1);
            QVERIFY2(komunikaty[0].startsWith(u"Błąd:\n"_s) && komunikaty[0].contains(u"odmowa wydania"_s),
                     qPrintable(komunikaty[0]));
        } else {
            QCOMPARE(komunikaty.size(), 2);
            QCOMPARE(komunikaty[0], u"Błąd:\nPaczki wydane już na innym stanowisku: K-2."_s);
            QVERIFY(!komunikaty[1].isEmpty());
        }
        // Nothing of this desk's handout was stored.
        const auto w = wydania(*druga);
        QVERIFY(w[u"K-1"_s].odbiorcaId.isNull());
        QCOMPARE(w[u"K-2"_s].odbiorcaId.toInt(), lista2 ? Kowalski : 0);
        QVERIFY(!przed.isEmpty());
        QCOMPARE(paczki(*druga), przed);
        if (pg) {
            inna.close();
            p->u.stan.Polaczenie()->close();
        }
    }

    void scanningMarksWhateverWydanieDodajSays_data()
    {
        QTest::addColumn<bool>("wydanieDodaj");
        QTest::newRow("marking by hand allowed") << true;
        QTest::newRow("marking by hand not allowed") << false;
    }

    void scanningMarksWhateverWydanieDodajSays()
    {
        QFETCH(bool, wydanieDodaj);
        otworzBaze();
        p->u.stan.Ustawienia().UstawWydanieDodaj(wydanieDodaj);
        pokaz([&] {
            QCOMPARE(skanuj("K-2"), Sound::Success);
            QCOMPARE(okno->sgPaczki->currentIndex().row(), 1);
            QCOMPARE(zaznaczone(), QStringList{u"K-2"_s});
            QCOMPARE(licznik(), u"1"_s);
            QVERIFY(okno->aZapisz->isEnabled());
            QVERIFY(okno->aUsun->isEnabled());
            QVERIFY(!okno->aDodaj->isEnabled());
            // A code not listed (handed out already, unknown, the header's text) marks nothing;
            // beside the beep the status bar names it and says why, for a desk without sound.
            env->baza().execute({u"update Paczki set DTWydania = :DTWydania where PKod = 'K-9'"_s},
                                {{u"DTWydania"_s, QDateTime(QDate(2026, 12, 3), QTime(10, 15))}});
            auto* notatka = okno->findChild<kalm::ui::Notatka*>(u"Notatka"_s);
            QVERIFY(notatka);
            QCOMPARE(notatka->text(), QString());
            const QList<QPair<QByteArray, QString>> odmowy{
                {"K-9"_ba, u"K-9: wydana 03-12-2026 Nowak Adam"_s},
                {"NIE-MA"_ba, u"NIE-MA: nie ma na liście do wydania"_s},
                {"kod paczki"_ba, u"kod paczki: nie ma na liście do wydania"_s}};
            for (const auto& [kod, tekst] : odmowy) {
                QCOMPARE(skanuj(kod), Sound::Failure);
                QCOMPARE(notatka->text(), tekst);
                QCOMPARE(notatka->accessibleName(), tekst);
                QVERIFY(notatka->jestOdmowa());
                QVERIFY(notatka->isVisible());
            }
            QCOMPARE(zaznaczone(), QStringList{u"K-2"_s});
            // The next good scan clears it.
            QCOMPARE(skanuj("K-2"), Sound::Success);
            QCOMPARE(notatka->text(), QString());
            QVERIFY(!notatka->jestOdmowa());
            // By hand: only when the setting allows it.
            ustawBiezacy(3, ModelWydania::KolKod);
            QCOMPARE(okno->aDodaj->isEnabled(), wydanieDodaj);
            okno->aDodaj->trigger();
            QCOMPARE(zaznaczone().size(), wydanieDodaj ? 2 : 1);
            // Removing a mark is always possible.
            ustawBiezacy(1, ModelWydania::KolKod);
            QVERIFY(okno->aUsun->isEnabled());
            okno->aUsun->trigger();
            QCOMPARE(zaznaczone(), wydanieDodaj ? QStringList{u"K-4"_s} : QStringList());
            if (wydanieDodaj)
                env->ui().answerQuestion(Button::Yes);
            okno->reject();
        });
    }

    void parcelOfAnotherAddressee_data()
    {
        QTest::addColumn<int>("wybrany");
        QTest::addColumn<QByteArray>("kod");
        QTest::addColumn<QString>("notatka");
        QTest::addColumn<QString>("potem");
        QTest::newRow("an active addressee: that person's parcels")
            << 3 << "K-1"_ba << u"K-1: paczka adresata Kowalski Jan — F7: pokaż paczki tej osoby"_s
            << u"Kowalski Jan"_s;
        QTest::newRow("no addressee: everybody's parcels")
            << 1 << "K-4"_ba << u"K-4: paczka bez adresata — F7: pokaż wszystkie paczki"_s
            << u" -- Wszyscy odbiorcy -- "_s;
        QTest::newRow("an addressee no longer active: everybody's parcels")
            << 1 << "K-5"_ba << u"K-5: paczka adresata Dawna Ewa — F7: pokaż wszystkie paczki"_s
            << u" -- Wszyscy odbiorcy -- "_s;
    }

    // A waiting parcel of somebody not listed names its addressee; F7 lists that person's
    // parcels (or everybody's) and marks it, the marks made before staying.
    void parcelOfAnotherAddressee()
    {
        QFETCH(int, wybrany);
        QFETCH(QByteArray, kod);
        QFETCH(QString, notatka);
        QFETCH(QString, potem);
        env->baza().execute({u"insert into Paczki (PKod, OperDostID, AdresatID, DTDostawy)"_s,
                             u"values ('K-5', 1, 4, :DTDostawy)"_s},
                            {{u"DTDostawy"_s, QDateTime(QDate(2026, 3, 2), QTime(9, 0))}});
        otworzBaze();
        pokaz([&] {
            QCOMPARE(okno->aPokazAdresata->shortcut(), QKeySequence(Qt::Key_F7));
            QVERIFY(!okno->aPokazAdresata->isEnabled());
            wybierz(wybrany);
            const QString pierwszy = kody().value(0);
            QCOMPARE(skanuj(pierwszy.toLatin1()), Sound::Success);
            QCOMPARE(skanuj(kod), Sound::Failure);
            QCOMPARE(okno->Notatka->text(), notatka);
            QVERIFY(okno->aPokazAdresata->isEnabled());
            okno->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(okno));
            QTest::keyClick(okno->sgPaczki, Qt::Key_F7);
            QCOMPARE(lista()->currentText(), potem);
            QCOMPARE(zaznaczone(), (QStringList{pierwszy, QString::fromLatin1(kod)}));
            QCOMPARE(env->ui().takeSounds(), QList<Sound>{Sound::Success});
            QCOMPARE(okno->Notatka->text(), QString());
            QVERIFY(!okno->aPokazAdresata->isEnabled());
            // Offered for that refusal only: a later scan takes it away.
            QCOMPARE(skanuj("K-3"), Sound::Success);
            QCOMPARE(skanuj("NIE-MA"), Sound::Failure);
            QVERIFY(!okno->aPokazAdresata->isEnabled());
            env->ui().answerQuestion(Button::Yes);
            okno->reject();
        });
    }

    void closingWithMarksAsks_data()
    {
        QTest::addColumn<Button>("odpowiedz");
        QTest::newRow("no keeps the window") << Button::No;
        QTest::newRow("yes closes it") << Button::Yes;
    }

    void closingWithMarksAsks()
    {
        QFETCH(Button, odpowiedz);
        otworzBaze();
        bool otwarte = false;
        pokaz([&] {
            QCOMPARE(skanuj("K-1"), Sound::Success);
            env->ui().answerQuestion(odpowiedz);
            QTest::keyClick(okno, Qt::Key_Escape);
            otwarte = okno->isVisible();
            if (otwarte) {
                env->ui().answerQuestion(Button::Yes);
                okno->reject();
            }
        });
        const QList<ScriptedUi::Question> pytania = env->ui().takeQuestions();
        QCOMPARE(pytania[0].title, u"Wydanie paczek z recepcji"_s);
        QCOMPARE(pytania[0].text, u"Czy zamknąć bez zapisu?"_s);
        QCOMPARE(pytania[0].defaultButton, Button::No);
        QCOMPARE(otwarte, odpowiedz == Button::No);
    }

    void cardSelectsItsOwner_data()
    {
        QTest::addColumn<QByteArray>("karta");
        QTest::addColumn<QString>("przypisz"); // the choice in the assignment window; empty cancels
        QTest::addColumn<int>("pozycja");
        QTest::addColumn<QStringList>("oczekiwane");
        QTest::newRow("card of an active person")
            << "C1"_ba << QString() << 1 << QStringList{u"K-1"_s, u"K-2"_s};
        QTest::newRow("unknown card, assignment cancelled")
            << "FF77"_ba << QString() << -1 << QStringList{u"K-1"_s, u"K-2"_s, u"K-3"_s, u"K-4"_s};
        // (An inactive holder's card is refused to another person: test_nieznanakartarfid.)
        QTest::newRow("unknown card given to a person")
            << "FF78"_ba << u"Zielińska Anna"_s << 3 << QStringList{u"K-3"_s};
    }

    void cardSelectsItsOwner()
    {
        if (!mamyCzytnik())
            QSKIP("the simulated card reader is built on Unix only");
        QFETCH(QByteArray, karta);
        QFETCH(QString, przypisz);
        QFETCH(int, pozycja);
        QFETCH(QStringList, oczekiwane);
        otworzBaze();
        auto* nieznana = &p->nieznana;
        bool okienko = false;
        const bool znana = pozycja > 0 && przypisz.isEmpty();
        pokaz([&] {
            if (!znana) {
                gdyWidoczne([nieznana] { return nieznana; },
                            [&] {
                                okienko = true;
                                // The reader is stopped while the card is being given.
                                QVERIFY(!p->u.czytnik.tmrOdpytaj.isActive());
                                QCOMPARE(nieznana->findChild<QLabel*>(u"lblNrKarty"_s)->text(),
                                         QString::fromLatin1(karta));
                                if (przypisz.isEmpty()) {
                                    nieznana->reject();
                                    return;
                                }
                                // She has a card already: the replacement is confirmed.
                                env->ui().answerQuestion(Button::Yes);
                                auto* osoby = nieznana->findChild<QComboBox*>(u"cbOsoba"_s);
                                osoby->setCurrentIndex(osoby->findText(przypisz));
                                QTest::mouseClick(nieznana->findChild<QPushButton*>(u"btnOK"_s),
                                                  Qt::LeftButton);
                            });
            }
            QVERIFY(czytnik->send("card " + karta));
            QTRY_COMPARE(lista()->currentIndex(), pozycja);
            QTRY_COMPARE(kody(), oczekiwane);
            QCOMPARE(env->ui().takeSounds(), QList<Sound>{znana ? Sound::Success : Sound::Failure});
            // The reader serves this window again.
            QTRY_VERIFY(p->u.czytnik.tmrOdpytaj.isActive());
            okno->reject();
        });
        QCOMPARE(okienko, !znana);
        QCOMPARE(env->ui().takeQuestions().size(), przypisz.isEmpty() ? 0 : 1);
    }

    void cancelledAuthorisationStoresNothing()
    {
        otworzBaze();
        const auto przed = wydania(env->baza());
        pokaz([&] {
            QCOMPARE(skanuj("K-1"), Sound::Success);
            autoryzuj(QByteArray());
            okno->aZapisz->trigger();
            QVERIFY(okno->isVisible());
            QCOMPARE(zaznaczone(), QStringList{u"K-1"_s});
            QVERIFY(okno->aZapisz->isEnabled());
            // The scanner is this window's again.
            QCOMPARE(skanuj("K-4"), Sound::Success);
            QCOMPARE(zaznaczone(), (QStringList{u"K-1"_s, u"K-4"_s}));
            env->ui().answerQuestion(Button::Yes);
            okno->reject();
        });
        QCOMPARE(env->ui().takeQuestions().size(), 1);
        const auto po = wydania(env->baza());
        for (const QString& kod : przed.keys())
            QCOMPARE(po[kod].odbiorcaId, przed[kod].odbiorcaId);
    }

    // A saved handout leaves the reception: stamped with the clock's time, the main window told
    // what was done. (Opened from the main window, which reads its list again and takes the
    // scanner back afterwards: test_glowne_skaner.)
    void receiptOfTheLastHandoutAsPdf_data()
    {
        using Szablon = kalm::UstawieniaPotwierdzenia::Szablon;
        QTest::addColumn<Szablon>("szablon");
        QTest::addColumn<int>("rodzaj");
        QTest::newRow("A4, two copies") << Szablon::A4DwieKopie << int(kalm::db::Kind::SQLite);
        QTest::newRow("narrow 80 mm") << Szablon::Waski80mm << int(kalm::db::Kind::SQLite);
        QTest::newRow("A4, PostgreSQL") << Szablon::A4DwieKopie << int(kalm::db::Kind::PostgreSQL);
    }

    // "Drukuj potwierdzenie" waits for a handout; then, in the window opened again, it prints
    // the last one through the print setup, here into a PDF file of one page.
    void receiptOfTheLastHandoutAsPdf()
    {
        if (!mamyCzytnik())
            QSKIP("the simulated card reader is built on Unix only");
        QFETCH(kalm::UstawieniaPotwierdzenia::Szablon, szablon);
        QFETCH(int, rodzaj);
        std::optional<BazaPG> pg;
        if (kalm::db::Kind(rodzaj) == kalm::db::Kind::PostgreSQL) {
            pg.emplace(u"potwierdzenie"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            otworzBaze(pg->params());
            wypelnij(*p->u.stan.Polaczenie());
            dodajPaczkiPrzewoznikow(*p->u.stan.Polaczenie());
            p->u.stan.WczytajOsoby();
        } else {
            dodajPaczkiPrzewoznikow(env->baza());
            otworzBaze();
        }
        p->u.stan.UstawFolderProgramu(QStringLiteral(KALM_SOURCE_DIR "/templates/"));
        {
            kalm::UstawieniaPotwierdzenia potwierdzenie = p->u.stan.Ustawienia().Potwierdzenie();
            potwierdzenie.Rodzaj = szablon;
            p->u.stan.Ustawienia().UstawPotwierdzenie(potwierdzenie);
        }
        QCOMPARE(okno->aPotwierdzenie->text(), u"Drukuj potwierdzenie"_s);
        wydajPaczkiPrzewoznikow();
        // Nothing printed without being asked.
        QCOMPARE(p->u.notatki,
                 QStringList{u"Wydano 2 paczki, odbiorca: Zielińska Anna, w imieniu: Kowalski Jan"_s});

        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"potwierdzenie.pdf"_s);
        pokaz([&] {
            QVERIFY(okno->aPotwierdzenie->isEnabled());
            // Reachable by keyboard, under its own text.
            const QStringList braki = brakiDostepnosci(okno);
            QVERIFY2(braki.isEmpty(), qPrintable(braki.join(u"; "_s)));
            env->ui().answerDialog([](QDialog& d) {
                d.findChild<QRadioButton*>(u"rbPlik"_s)->setChecked(true);
                return int(QDialog::Accepted);
            });
            env->ui().answerFile(pdf);
            QVERIFY(triggerAction(okno, u"aPotwierdzenie"_s));
            // Offered under the name an automatic receipt gets: recipient and time.
            QCOMPARE(QFileInfo(env->ui().saveStarts.value(0)).fileName(),
                     u"Potwierdzenie 2025-06-30 17-45-12 Zielińska Anna.pdf"_s);
            QCOMPARE(okno->Notatka->text(), u"Zapisano plik PDF: "_s + QDir::toNativeSeparators(pdf));
            // Still the receipt of that handout, for another copy.
            QVERIFY(okno->aPotwierdzenie->isEnabled());
            QTest::keyClick(okno, Qt::Key_Escape);
        });
        QCOMPARE(stronyPdf(pdf), 1);
        const QString tekst = tekstPdf(pdf);
        sprawdzPotwierdzenie(tekst, szablon);
        // Only the parcels of that handout.
        QVERIFY(!tekst.contains(u"K-1"_s));
    }

    void receiptAfterEveryHandoutWhenAsked_data()
    {
        using Szablon = kalm::UstawieniaPotwierdzenia::Szablon;
        QTest::addColumn<bool>("zawsze");
        QTest::addColumn<Szablon>("szablon");
        QTest::newRow("off: nothing printed") << false << Szablon::A4DwieKopie;
        QTest::newRow("on, A4") << true << Szablon::A4DwieKopie;
        QTest::newRow("on, narrow") << true << Szablon::Waski80mm;
    }

    // With the option on, the receipt is written without a question into the folder the options
    // name (made when missing), and the main window's note names the file.
    void receiptAfterEveryHandoutWhenAsked()
    {
        if (!mamyCzytnik())
            QSKIP("the simulated card reader is built on Unix only");
        QFETCH(bool, zawsze);
        QFETCH(kalm::UstawieniaPotwierdzenia::Szablon, szablon);
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"potwierdzenia/recepcja"_s);
        dodajPaczkiPrzewoznikow(env->baza());
        otworzBaze();
        p->u.stan.UstawFolderProgramu(QStringLiteral(KALM_SOURCE_DIR "/templates/"));
        p->u.stan.Ustawienia().UstawPotwierdzenie({zawsze, szablon, folder});
        wydajPaczkiPrzewoznikow();
        if (!zawsze) {
            QVERIFY(!QFileInfo::exists(folder));
            QCOMPARE(p->u.notatki,
                     QStringList{u"Wydano 2 paczki, odbiorca: Zielińska Anna, w imieniu: Kowalski Jan"_s});
            return;
        }
        const QString pdf = folder + u"/Potwierdzenie 2025-06-30 17-45-12 Zielińska Anna.pdf"_s;
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(pdf).fileName()});
        QCOMPARE(
            p->u.notatki,
            QStringList{
                u"Wydano 2 paczki, odbiorca: Zielińska Anna, w imieniu: Kowalski Jan, potwierdzenie: "_s +
                QDir::toNativeSeparators(pdf)});
        QCOMPARE(stronyPdf(pdf), 1);
        sprawdzPotwierdzenie(tekstPdf(pdf), szablon);
    }

    // Without a folder the receipt goes to the default printer; a desk without one is told so,
    // and where to send receipts instead.
    void receiptWithoutADefaultPrinterSaysSo()
    {
        if (!mamyCzytnik())
            QSKIP("the simulated card reader is built on Unix only");
        if (!QPrinterInfo::defaultPrinter().isNull())
            QSKIP("this machine has a default printer, which the test must not print on");
        dodajPaczkiPrzewoznikow(env->baza());
        otworzBaze();
        p->u.stan.UstawFolderProgramu(QStringLiteral(KALM_SOURCE_DIR "/templates/"));
        p->u.stan.Ustawienia().UstawPotwierdzenie(
            {true, kalm::UstawieniaPotwierdzenia::Szablon::Waski80mm, QString()});
        wydajPaczkiPrzewoznikow();
        QCOMPARE(
            env->ui().takeMessages(),
            QStringList{
                u"Wydanie zapisano, ale potwierdzenia nie wydrukowano:\nNie ma drukarki domyślnej. W "
                "oknie 'Opcje' można wskazać folder, w którym potwierdzenia będą zapisywane jako pliki "
                "PDF.\nMożna je wydrukować w oknie głównym: 'Drukuj potwierdzenie ostatniego wydania' (Ctrl+P)."_s});
        QCOMPARE(p->u.notatki,
                 QStringList{u"Wydano 2 paczki, odbiorca: Zielińska Anna, w imieniu: Kowalski Jan"_s});
    }

    void receiptThatCannotBeWrittenIsSaidAndLeavesNothing_data()
    {
        QTest::addColumn<bool>("zawsze");
        QTest::newRow("after the handout, into the options' folder") << true;
        QTest::newRow("with the button, into a chosen file") << false;
    }

    // A folder that cannot be written (here: under a plain file) gets a clear message; no file
    // or part of one is left, and the handout stays saved.
    void receiptThatCannotBeWrittenIsSaidAndLeavesNothing()
    {
        if (!mamyCzytnik())
            QSKIP("the simulated card reader is built on Unix only");
        QFETCH(bool, zawsze);
        QTemporaryDir dir;
        QFile plik(dir.filePath(u"plik"_s));
        QVERIFY(plik.open(QIODevice::WriteOnly));
        plik.close();
        const QString folder = dir.filePath(u"plik/potwierdzenia"_s);
        dodajPaczkiPrzewoznikow(env->baza());
        otworzBaze();
        p->u.stan.UstawFolderProgramu(QStringLiteral(KALM_SOURCE_DIR "/templates/"));
        p->u.stan.Ustawienia().UstawPotwierdzenie(
            {zawsze, kalm::UstawieniaPotwierdzenia::Szablon::A4DwieKopie, folder});
        wydajPaczkiPrzewoznikow();
        if (zawsze) {
            QCOMPARE(
                env->ui().takeMessages(),
                QStringList{
                    u"Wydanie zapisano, ale potwierdzenia nie wydrukowano:\nNie można utworzyć "
                    "folderu "_s +
                    QDir::toNativeSeparators(folder) +
                    u"\nMożna je wydrukować w oknie głównym: 'Drukuj potwierdzenie ostatniego wydania' (Ctrl+P)."_s});
            QCOMPARE(p->u.notatki,
                     QStringList{u"Wydano 2 paczki, odbiorca: Zielińska Anna, w imieniu: Kowalski Jan"_s});
        } else {
            const QString pdf = folder + u"/potwierdzenie.pdf"_s;
            pokaz([&] {
                env->ui().answerDialog([](QDialog& d) {
                    d.findChild<QRadioButton*>(u"rbPlik"_s)->setChecked(true);
                    return int(QDialog::Accepted);
                });
                env->ui().answerFile(pdf);
                QVERIFY(triggerAction(okno, u"aPotwierdzenie"_s));
                const QStringList komunikaty = env->ui().takeMessages();
                QCOMPARE(komunikaty.size(), 1);
                QVERIFY2(
                    komunikaty.at(0).startsWith(u"Nie wydrukowano potwierdzenia wydania:\nNie można zapisać "
                                                "pliku "_s +
                                                QDir::toNativeSeparators(pdf) + u": "_s),
                    qPrintable(komunikaty.at(0)));
                QCOMPARE(okno->Notatka->text(), QString());
                // The devices serve the window again: a scanned code still marks its parcel.
                QCOMPARE(skanuj("K-1"), Sound::Success);
                env->ui().answerQuestion(Button::Yes);
                QTest::keyClick(okno, Qt::Key_Escape);
            });
            env->ui().takeQuestions();
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"plik"_s});
        QCOMPARE(QFileInfo(plik).size(), 0);
        QCOMPARE(wydania(env->baza())[kodPoczty].odbiorcaId.toInt(), Zielinska);
    }

    void savedHandoutLeavesTheReception()
    {
        if (!mamyCzytnik())
            QSKIP("the simulated card reader is built on Unix only");
        otworzBaze();
        QCOMPARE(p->u.ListaPaczek().recordCount(), 4);

        // The handout is stamped with the clock's time, taken when it is saved.
        const QDateTime chwila(QDate(2025, 6, 30), QTime(17, 45, 12));
        kalm::UstawZegar([chwila] { return chwila; });
        pokaz([&] {
            // Parcels of two addressees, handed to a third person.
            QCOMPARE(skanuj("K-1"), Sound::Success);
            QCOMPARE(skanuj("K-3"), Sound::Success);
            autoryzuj("C2");
            okno->aZapisz->trigger();
        });
        QVERIFY(!okno->isVisible());
        QCOMPARE(okno->result(), int(QDialog::Accepted));
        env->ui().takeSounds();

        const auto w = wydania(env->baza());
        for (const QString& kod : {u"K-1"_s, u"K-3"_s}) {
            QCOMPARE(w[kod].operatorId.toInt(), Nowak);
            QCOMPARE(w[kod].odbiorcaId.toInt(), Zielinska);
            QCOMPARE(w[kod].kiedy, chwila);
        }
        for (const QString& kod : {u"K-2"_s, u"K-4"_s})
            QVERIFY(w[kod].odbiorcaId.isNull() && w[kod].operatorId.isNull() && w[kod].kiedy.isNull());
        QCOMPARE(w[u"K-9"_s].odbiorcaId.toInt(), Nowak);
        // The main window is told what was done, for its status bar.
        QCOMPARE(p->u.notatki,
                 QStringList{u"Wydano 2 paczki, odbiorca: Zielińska Anna, w imieniu: Kowalski Jan"_s});

        // The reception list, read again as the main window does after a handout, holds only
        // what still waits.
        p->u.OdswiezListe();
        QStringList lista;
        for (int r = 0; r < p->u.lista.recordCount(); ++r)
            lista << p->u.lista.value(r, u"PKod"_s).toString();
        QCOMPARE(lista, (QStringList{u"K-2"_s, u"K-4"_s}));
    }

    // Ctrl+S saves as "Zapisz" does: the recipient's card is asked for and the handout stored.
    void saveWithCtrlS()
    {
        if (!mamyCzytnik())
            QSKIP("the simulated card reader is built on Unix only");
        otworzBaze();
        QCOMPARE(okno->aZapisz->toolTip(), u"Zapisz i zamknij (Ctrl+S)"_s);
        pokaz([&] {
            okno->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(okno));
            QCOMPARE(skanuj("K-1"), Sound::Success);
            autoryzuj("C2");
            QTest::keyClick(okno, Qt::Key_S, Qt::ControlModifier);
        });
        QCOMPARE(okno->result(), int(QDialog::Accepted));
        env->ui().takeSounds();
        const auto w = wydania(env->baza());
        QCOMPARE(w[u"K-1"_s].odbiorcaId.toInt(), Zielinska);
        QVERIFY(w[u"K-2"_s].odbiorcaId.isNull());
    }

    void parcelHandedOutAtAnotherDesk()
    {
        if (!mamyCzytnik())
            QSKIP("the simulated card reader is built on Unix only");
        BazaPG pg(u"wydanie"_s);
        KALM_WYMAGAJ_PG(pg.gotowa, pg.blad);
        otworzBaze(pg.params());
        wypelnij(*p->u.stan.Polaczenie());
        p->u.stan.WczytajOsoby();
        kalm::db::Database inneStanowisko;
        inneStanowisko.open(pg.params());

        pokaz([&] {
            QCOMPARE(skanuj("K-1"), Sound::Success);
            QCOMPARE(skanuj("K-2"), Sound::Success);
            QCOMPARE(inneStanowisko.execute({u"update Paczki set OperWydID = 3, OdbiorcaID = 2,"_s,
                                             u"  DTWydania = :T where PKod = 'K-2'"_s},
                                            {{u"T"_s, QDateTime(QDate(2026, 3, 3), QTime(8, 0))}}),
                     1);
            autoryzuj("AD01");
            okno->aZapisz->trigger();
            QVERIFY(okno->isVisible());
            QCOMPARE(env->ui().takeMessages(),
                     QStringList{u"Błąd:\nPaczki wydane już na innym stanowisku: K-2."_s});
            // Listed again: the other desk's parcel is gone, the mark still valid stays on top.
            const QStringList lista = kody();
            QCOMPARE(lista.first(), u"K-1"_s);
            QCOMPARE(QSet<QString>(lista.begin(), lista.end()),
                     (QSet<QString>{u"K-1"_s, u"K-3"_s, u"K-4"_s}));
            QCOMPARE(zaznaczone(), QStringList{u"K-1"_s});
            QCOMPARE(licznik(), u"1"_s);
            // Scanned again, the parcel says where it went.
            env->ui().takeSounds();
            QCOMPARE(skanuj("K-2"), Sound::Failure);
            QCOMPARE(okno->Notatka->text(), u"K-2: wydana 03-03-2026 Kowalski Jan"_s);
            env->ui().answerQuestion(Button::Yes);
            okno->reject();
        });
        env->ui().takeQuestions();
        env->ui().takeSounds();
        const auto w = wydania(inneStanowisko);
        // Rolled back: this desk stored nothing, the other desk's handout stays as it was.
        QVERIFY(w[u"K-1"_s].odbiorcaId.isNull() && w[u"K-1"_s].kiedy.isNull());
        QCOMPARE(w[u"K-2"_s].odbiorcaId.toInt(), Kowalski);
        QCOMPARE(w[u"K-2"_s].operatorId.toInt(), Zielinska);
        QCOMPARE(w[u"K-2"_s].kiedy, QDateTime(QDate(2026, 3, 3), QTime(8, 0)));
        inneStanowisko.close();
        p->u.stan.Polaczenie()->close();
    }

    void markedParcelTakenAtAnotherDeskLeavesWithANote_data()
    {
        QTest::addColumn<int>("rodzaj");
        QTest::newRow("SQLite") << int(kalm::db::Kind::SQLite);
        QTest::newRow("PostgreSQL") << int(kalm::db::Kind::PostgreSQL);
    }

    // Another desk hands out a parcel marked here while the window is open: with no action
    // here, its row goes, with a note naming the code and when the other desk gave it; the
    // other mark and the other rows stay.
    void markedParcelTakenAtAnotherDeskLeavesWithANote()
    {
        QFETCH(int, rodzaj);
        std::unique_ptr<BazaPG> pg;
        kalm::db::ConnectionParams params = env->parametryBazy();
        if (kalm::db::Kind(rodzaj) == kalm::db::Kind::PostgreSQL) {
            pg = std::make_unique<BazaPG>(u"wydanie_gdzie_indziej"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            params = pg->params();
        }
        otworzBaze(params);
        if (pg) {
            wypelnij(*p->u.stan.Polaczenie());
            p->u.stan.WczytajOsoby();
        }
        kalm::db::Database inneStanowisko;
        inneStanowisko.open(params);
        pokaz([&] {
            QCOMPARE(skanuj("K-1"), Sound::Success);
            QCOMPARE(skanuj("K-2"), Sound::Success);
            ustawBiezacy(2, ModelWydania::KolKod);
            const auto wynik = kalm::MagazynPaczek(inneStanowisko)
                                   .Wydaj({{2, int(Kowalski)}}, Zielinska, int(Kowalski),
                                          QDateTime(QDate(2026, 3, 3), QTime(8, 5)));
            QVERIFY(wynik.zapisane);
            QTRY_COMPARE_WITH_TIMEOUT(okno->Notatka->text(),
                                      u"K-2: wydana na innym stanowisku 03-03-2026 08:05 Kowalski Jan"_s,
                                      30000);
            QVERIFY(okno->Notatka->jestOdmowa());
            QCOMPARE(env->ui().takeSounds(), QList<Sound>{Sound::Failure});
            QCOMPARE(zaznaczone(), QStringList{u"K-1"_s});
            QCOMPARE(licznik(), u"1"_s);
            QCOMPARE(kody(), (QStringList{u"K-1"_s, u"K-3"_s, u"K-4"_s}));
            // The current parcel stays current.
            QCOMPARE(komorka(okno->sgPaczki->currentIndex().row(), ModelWydania::KolKod), u"K-3"_s);
            env->ui().answerQuestion(Button::Yes);
            okno->reject();
        });
        env->ui().takeQuestions();
        inneStanowisko.close();
        p->u.stan.Polaczenie()->close();
    }

    void parcelReaddressedAtAnotherDesk_data()
    {
        QTest::addColumn<int>("rodzaj");
        QTest::newRow("SQLite") << int(kalm::db::Kind::SQLite);
        QTest::newRow("PostgreSQL") << int(kalm::db::Kind::PostgreSQL);
    }

    // Another desk gives a marked parcel another addressee (as its parcel edit does) while this
    // desk lists it under the old one: the handout is refused like one of a parcel taken,
    // naming the code and the addressee now; nothing is stored, and the parcel comes back
    // unmarked under its new addressee while the other mark stays.
    void parcelReaddressedAtAnotherDesk()
    {
        if (!mamyCzytnik())
            QSKIP("the simulated card reader is built on Unix only");
        QFETCH(int, rodzaj);
        std::unique_ptr<BazaPG> pg;
        kalm::db::Database inneStanowisko;
        if (kalm::db::Kind(rodzaj) == kalm::db::Kind::PostgreSQL) {
            pg = std::make_unique<BazaPG>(u"wydanie"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            otworzBaze(pg->params());
            wypelnij(*p->u.stan.Polaczenie());
            p->u.stan.WczytajOsoby();
            inneStanowisko.open(pg->params());
        } else {
            otworzBaze();
            inneStanowisko.open(env->parametryBazy());
        }
        QString adresatK2;
        pokaz([&] {
            QCOMPARE(skanuj("K-1"), Sound::Success);
            QCOMPARE(skanuj("K-2"), Sound::Success);
            kalm::db::DataSet id(&inneStanowisko);
            id.setSql({u"select ID from Paczki where PKod = 'K-2'"_s});
            id.open();
            QVERIFY(
                kalm::MagazynPaczek(inneStanowisko).ZmienCzekajaca(id.value(0, 0), Zielinska, std::nullopt));
            autoryzuj("AD01");
            okno->aZapisz->trigger();
            QVERIFY(okno->isVisible());
            QCOMPARE(env->ui().takeMessages(),
                     QStringList{u"Błąd:\nPaczki, którym na innym stanowisku zmieniono adresata: K-2 (teraz: "
                                 u"Zielińska Anna)."_s});
            QCOMPARE(zaznaczone(), QStringList{u"K-1"_s});
            QCOMPARE(licznik(), u"1"_s);
            const QStringList lista = kody();
            QCOMPARE(lista.first(), u"K-1"_s);
            const int w = int(lista.indexOf(u"K-2"_s));
            QVERIFY(w > 0);
            adresatK2 = komorka(w, ModelWydania::KolAdresat);
            env->ui().answerQuestion(Button::Yes);
            okno->reject();
        });
        env->ui().takeQuestions();
        env->ui().takeSounds();
        QCOMPARE(adresatK2, u"Zielińska Anna"_s);
        const auto w = wydania(inneStanowisko);
        QVERIFY(w[u"K-1"_s].odbiorcaId.isNull());
        QVERIFY(w[u"K-2"_s].odbiorcaId.isNull());
        inneStanowisko.close();
        p->u.stan.Polaczenie()->close();
    }

    // The server ends the session during the handout's UPDATE: the message names that, not a
    // rollback's failure on the dead connection, and nothing is handed out.
    void connectionLostDuringTheHandoutSaysWhy()
    {
        if (!mamyCzytnik())
            QSKIP("the simulated card reader is built on Unix only");
        BazaPG pg(u"wydanie_zerwane"_s);
        KALM_WYMAGAJ_PG(pg.gotowa, pg.blad);
        otworzBaze(pg.params());
        kalm::db::Database& baza = *p->u.stan.Polaczenie();
        wypelnij(baza);
        p->u.stan.WczytajOsoby();
        baza.execute(
            {u"create function kalm_zerwij() returns trigger as $$ begin "
             "perform pg_terminate_backend(pg_backend_pid()); return NEW; end $$ language plpgsql"_s});
        baza.execute(
            {u"create trigger kalm_zerwij before update on Paczki for each row execute function kalm_zerwij()"_s});

        pokaz([&] {
            QCOMPARE(skanuj("K-1"), Sound::Success);
            autoryzuj("AD01");
            okno->aZapisz->trigger();
            QVERIFY(okno->isVisible());
            const QStringList msgs = env->ui().takeMessages();
            QCOMPARE(msgs.size(), 1);
            QCOMPARE(msgs[0], u"Błąd:\nterminating connection due to administrator command"_s);
            QVERIFY(!baza.inTransaction());
            env->ui().answerQuestion(Button::Yes);
            okno->reject();
        });
        env->ui().takeQuestions();
        env->ui().takeSounds();
        kalm::db::Database inne;
        inne.open(pg.params());
        const auto w = wydania(inne);
        QVERIFY(w[u"K-1"_s].odbiorcaId.isNull() && w[u"K-1"_s].kiedy.isNull());
        inne.close();
        baza.close();
    }
};

QTEST_MAIN(TestWydanie)
#include "test_wydanie.moc"
