// A card whose number the persons file keeps with leading zeros, at the desk: the reader gives
// the number without them, and the card still logs its owner in and confirms a handout.

#include "BazyTestowe.h"
#include "PseudoTerminal.h"
#include "SimReader.h"
#include "Srodowisko.h"

#include "OknaOsob.h"
#include "Uslugi.h"
#include "core/Md5.h"
#include "core/Stanowisko.h"
#include "devices/Unit_DevRUD3.h"
#include "operators/Unit_AutoryzacjaRFID.h"
#include "operators/Unit_Logowanie.h"
#include "operators/Unit_NieznanaKartaRFID.h"
#include "parcels/Unit_Wydanie.h"
#include "platform/db/DataSet.h"
#include "registers/Unit_OsobyImport.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;
using Sound = ScriptedUi::Sound;

namespace {

// IDs follow the order of insertion on every kind of database.
enum { Admin = 1, Iwona = 2, Kowalski = 3 };

// Seeds three persons and two parcels. The enum IDs hold only if nothing else is inserted into
// Osoby before this runs.
void wypelnij(kalm::db::Database& baza)
{
    // The password hash is stored only when a login is given, so a person without a login has
    // neither. Every person is inserted as active.
    const auto osoba = [&](const QString& imie, const QString& nazwisko, const QVariant& login,
                           const QVariant& email, int operatorOsoba) {
        baza.execute({u"insert into Osoby (Imie, Nazwisko, Login, Haslo, EMail, Operator, Aktywny)"_s,
                      u"values (:Imie, :Nazwisko, :Login, :Haslo, :EMail, :Operator, 1)"_s},
                     {{u"Imie"_s, imie},
                      {u"Nazwisko"_s, nazwisko},
                      {u"Login"_s, login},
                      {u"Haslo"_s, login.isNull() ? QVariant() : QVariant(Md5HexHasla(u"tajne"_s))},
                      {u"EMail"_s, email},
                      {u"Operator"_s, operatorOsoba}});
    };
    osoba(u"Adam"_s, u"Nowak"_s, u"admin"_s, QVariant(), 1);
    // An operator without a card yet: the import gives her one, found by her address.
    osoba(u"Iwona"_s, u"Importowana"_s, u"iwona"_s, u"iwona@example.com"_s, 1);
    // Not an operator and without a login. His parcel K-2 is never handed out and serves as the
    // untouched row checked at the end.
    osoba(u"Jan"_s, u"Kowalski"_s, QVariant(), QVariant(), 0);
    // K-1 goes to Iwona and K-2 to Kowalski, both delivered by person 1. The final query orders by
    // PKod, so K-1 is row 0.
    for (const auto& [kod, adresat] : {std::pair{u"K-1"_s, int(Iwona)}, std::pair{u"K-2"_s, int(Kowalski)}})
        baza.execute({u"insert into Paczki (PKod, OperDostID, AdresatID, DTDostawy, Opis)"_s,
                      u"values (:PKod, 1, :AdresatID, :DTDostawy, '')"_s},
                     {{u"PKod"_s, kod},
                      {u"AdresatID"_s, adresat},
                      {u"DTDostawy"_s, QDateTime(QDate(2026, 3, 2), QTime(9, 0))}});
}

} // namespace

class TestWydanieKarty : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimReader> czytnik;

private Q_SLOTS:
    // Installs the simulated reader once for every data row. Without the library macro nothing is
    // installed, and the test body skips before touching czytnik.
    void initTestCase()
    {
#ifdef KALM_RUD3_SIM_LIBRARY
        czytnik = SimReader::install(QStringLiteral(KALM_RUD3_SIM_LIBRARY));
        QVERIFY2(czytnik->isValid(), qPrintable(czytnik->errorString()));
#endif
    }

    // Each row runs the whole scenario again on a fresh database, once for SQLite and once for
    // PostgreSQL.
    void importedCardLogsInAndConfirmsAHandout_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }

    // The steps must keep this order. The import stores the card number with its zeros, the login
    // must find the person from the shorter number, and the handout needs that operator logged in.
    void importedCardLogsInAndConfirmsAHandout()
    {
#ifndef KALM_RUD3_SIM_LIBRARY
        QSKIP("the simulated card reader is built on Unix only");
#else
        QFETCH(bool, postgres);
        Srodowisko env;
        // Declared before the windows, so by reverse destruction order the windows go first and
        // the PostgreSQL database object outlives them.
        std::unique_ptr<BazaPG> pg;
        kalm::db::ConnectionParams params = env.parametryBazy();
        if (postgres) {
            pg = std::make_unique<BazaPG>(u"wydanie_karty"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            params = pg->params();
        } else {
            env.utworzBaze();
        }
        // This pseudo terminal stands in for the scanner port; its path is written into the
        // scanner settings below.
        PseudoTerminal linia;
        QVERIFY(linia.isValid());
        // The windows this desk's work goes through, each built with what it uses.
        struct Okna {
            // This must stay the first member. Members are built in declaration order and every
            // window below takes references into it; wydanie likewise needs autoryzacja and
            // nieznana built before it.
            Uslugi u;
            OknaOsob osoby{u};
            TForm_Logowanie logowanie{u.stan, u.czytnik};
            TForm_AutoryzacjaRFID autoryzacja{u.stan, u.czytnik};
            TForm_NieznanaKartaRFID nieznana{u.stan, u};
            TForm_Wydanie wydanie{u.stan, u, u.czytnik, u.skaner, autoryzacja, nieznana};
        } p;
        kalm::db::Database* baza = p.u.stan.Polaczenie();
        baza->open(params);
        // Seeding needs the connection opened by the line above.
        wypelnij(*baza);
        {
            TCommParam skaner = p.u.stan.Ustawienia().Skaner();
            skaner.PortName = linia.path();
            p.u.stan.Ustawienia().UstawSkaner(skaner);
        }
        p.u.czytnik.Zastosuj({true});

        // The HR file holds the number as printed on the card.
        const QString plik = env.folder() + u"/osoby.csv"_s;
        {
            QFile f(plik);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // One line with no header, separated by semicolons and ended by CRLF. Its third field
            // is the card number, which the mapping below assigns to NrRFID.
            f.write("Iwona;Importowana;0004511223;iwona@example.com\r\n");
        }
        // The administrator imports: an operator's card is theirs to give.
        p.u.stan.Zaloguj(1);
        TForm_OsobyImport* import = &p.osoby.import;
        // Every import field is reset to "-", so the columns chosen by the clicks below do not
        // depend on a mapping left in the settings.
        p.u.stan.Ustawienia().UstawPolaImportu({{u"Imie"_s, u"-"_s},
                                                {u"Nazwisko"_s, u"-"_s},
                                                {u"EMail"_s, u"-"_s},
                                                {u"Telefon"_s, u"-"_s},
                                                {u"NrRFID"_s, u"-"_s}});
        // The script runs while exec at 152 blocks, once the import window is visible.
        gdyWidoczne([import] { return import; },
                    [&] {
                        env.ui().answerFile(plik);
                        // The file answer is queued before the open action, so the file dialog
                        // receives plik.
                        QVERIFY(kalm::test::triggerAction(import, u"aOtworz"_s));
                        const QStringList pola{u"Imie"_s, u"Nazwisko"_s, u"NrRFID"_s, u"EMail"_s};
                        // Column c gets field pola[c]. For example, column 2 becomes NrRFID,
                        // matching the file's third field.
                        for (int c = 0; c < pola.size(); ++c) {
                            import->sgImport_OnButtonClick(c);
                            import->sgImport_GridDropDown_OnSelect(pola.at(c));
                        }
                        // The preview of the changes answered "Zapisz".
                        env.ui().answerDialog([](QDialog&) { return int(QDialog::Accepted); });
                        // The dialog answer is queued first because saving shows the preview,
                        // which would otherwise block.
                        QVERIFY(kalm::test::triggerAction(import, u"aZapisz"_s));
                    });
        QCOMPARE(import->exec(), int(QDialog::Accepted));
        // Reads Iwona's stored number; it is used right after the import and again after the
        // handout.
        const auto karta = [&] {
            kalm::db::DataSet ds(baza);
            ds.setSql({u"select NrRFID from Osoby where ID = %1"_s.arg(int(Iwona))});
            ds.open();
            return ds.value(0, u"NrRFID"_s).toString();
        };
        QCOMPARE(karta(), u"0004511223"_s);
        // As the main window does when the persons window closes.
        p.u.stan.WczytajOsoby();

        // The login by card: the reader gives "4511223".
        TForm_Logowanie* logowanie = &p.logowanie;
        // The card's stored number carries three leading zeros that the reader omits, yet the
        // login must still resolve to Iwona.
        gdyWidoczne([logowanie] { return logowanie; },
                    [&] {
                        QVERIFY(czytnik->send("card 4511223"));
                        // No button is clicked: the card alone has to close the login window.
                        QTRY_VERIFY(!logowanie->isVisible());
                    });
        QCOMPARE(logowanie->exec(), int(QDialog::Accepted));
        // The session now belongs to Iwona, not to the administrator logged in for the import.
        QCOMPARE(p.u.stan.IdOperatora(), int(Iwona));
        // takeSounds empties the list, so later checks count sounds from zero.
        QCOMPARE(env.ui().takeSounds(), QList<Sound>{Sound::Success});
        QTRY_VERIFY(!p.u.czytnik.Otwarty());

        // The handout: the card lists her parcels, then confirms taking them.
        TForm_Wydanie* wydanie = &p.wydanie;
        auto* autoryzacja = &p.autoryzacja;
        QString odbiorca;
        gdyWidoczne([wydanie] { return wydanie; },
                    [&] {
                        QVERIFY(czytnik->send("card 4511223"));
                        // The card selects its owner as addressee; the combo shows the surname
                        // first.
                        QTRY_COMPARE(wydanie->cbAdresat->currentText(), u"Importowana Iwona"_s);
                        QCOMPARE(env.ui().takeSounds(), QList<Sound>{Sound::Success});
                        // K-1 arrives on the scanner line, and the single success sound is awaited
                        // before the next step.
                        QVERIFY(linia.write("K-1\r\n"));
                        QTRY_COMPARE(env.ui().sounds.size(), 1);
                        QCOMPARE(env.ui().takeSounds(), QList<Sound>{Sound::Success});
                        // This script is registered before aZapisz is triggered: saving opens the
                        // card window, and the script runs while that window is shown.
                        gdyWidoczne([autoryzacja] { return autoryzacja; },
                                    [&] {
                                        QVERIFY(czytnik->send("card 4511223"));
                                        auto* ok = autoryzacja->findChild<QPushButton*>(u"btnOk"_s);
                                        // OK only becomes enabled once the card is read, so the
                                        // click waits for it.
                                        QTRY_VERIFY(ok->isEnabled());
                                        odbiorca = autoryzacja->findChild<QLabel*>(u"lblOdbiorca"_s)->text();
                                        QTest::mouseClick(ok, Qt::LeftButton);
                                    });
                        wydanie->aZapisz->trigger();
                    });
        QCOMPARE(wydanie->exec(), int(QDialog::Accepted));
        QCOMPARE(odbiorca, u"Importowana Iwona"_s);
        // Drains the confirmation's sounds, which this test does not check.
        env.ui().takeSounds();

        kalm::db::DataSet ds(baza);
        ds.setSql({u"select PKod, OperWydID, OdbiorcaID from Paczki order by PKod"_s});
        ds.open();
        QCOMPARE(ds.recordCount(), 2);
        // K-1 was handed out by Iwona as operator and to Iwona as recipient; K-2 keeps no
        // recipient.
        QCOMPARE(ds.value(0, u"OperWydID"_s).toInt(), int(Iwona));
        QCOMPARE(ds.value(0, u"OdbiorcaID"_s).toInt(), int(Iwona));
        QVERIFY(ds.value(1, u"OdbiorcaID"_s).isNull());
        ds.close();
        // Nothing changed the number as the file held it.
        QCOMPARE(karta(), u"0004511223"_s);
        env.ui().verifyDone();
        baza->close();
#endif
    }
};

// Uses the full application object because the test shows widgets.
QTEST_MAIN(TestWydanieKarty)
#include "test_wydanie_karty.moc"
