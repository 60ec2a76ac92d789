// Who may collect for whom, at the handout: the handout window and the recipient's card window
// with the simulated reader and a real scanner line, on SQLite and the private PostgreSQL server.

#include "BazyTestowe.h"
#include "PseudoTerminal.h"
#include "SimReader.h"
#include "Srodowisko.h"

#include "Uslugi.h"
#include "core/Md5.h"
#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "devices/Unit_DevRUD3.h"
#include "operators/Unit_AutoryzacjaRFID.h"
#include "operators/Unit_NieznanaKartaRFID.h"
#include "parcels/ModelWydania.h"
#include "parcels/Unit_Wydanie.h"
#include "platform/db/DataSet.h"
#include "platform/ui/Notatka.h"
#include "stores/MagazynUpowaznien.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;
using Sound = ScriptedUi::Sound;

namespace {

// IDs follow the order of insertion on every kind of database.
enum { Admin = 1, Anna = 2, Jan = 3, Ewa = 4 };

// The desk's day: authorisations are read against it.
const QDateTime teraz(QDate(2026, 12, 14), QTime(10, 0));

void wypelnij(kalm::db::Database& baza)
{
    const auto osoba = [&](const QString& imie, const QString& nazwisko, const QString& karta,
                           int operatorOsoba) {
        baza.execute({u"insert into Osoby (Imie, Nazwisko, NrRFID, Login, Haslo, Operator, Aktywny)"_s,
                      u"values (:Imie, :Nazwisko, :NrRFID, :Login, :Haslo, :Operator, 1)"_s},
                     {{u"Imie"_s, imie},
                      {u"Nazwisko"_s, nazwisko},
                      {u"NrRFID"_s, karta},
                      {u"Login"_s, operatorOsoba ? QVariant(u"admin"_s) : QVariant()},
                      {u"Haslo"_s, operatorOsoba ? QVariant(Md5HexHasla(u"tajne"_s)) : QVariant()},
                      {u"Operator"_s, operatorOsoba}});
    };
    osoba(u"Adam"_s, u"Admin"_s, u"1000"_s, 1);
    osoba(u"Anna"_s, u"Nowak"_s, u"1001"_s, 0);
    osoba(u"Jan"_s, u"Kowalski"_s, u"1002"_s, 0);
    osoba(u"Ewa"_s, u"Zielińska"_s, u"1003"_s, 0);
    for (const auto& [kod, adresat] :
         {std::pair{u"K-1"_s, int(Anna)}, std::pair{u"K-2"_s, int(Jan)}, std::pair{u"K-3"_s, int(Ewa)}})
        baza.execute({u"insert into Paczki (PKod, OperDostID, AdresatID, DTDostawy, Opis)"_s,
                      u"values (:PKod, 1, :AdresatID, :DTDostawy, '')"_s},
                     {{u"PKod"_s, kod},
                      {u"AdresatID"_s, adresat},
                      {u"DTDostawy"_s, QDateTime(QDate(2026, 12, 1), QTime(9, 0))}});
}

} // namespace

class TestWydanieUpowaznienia : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimReader> czytnik;

    // One desk: its settings folder, its database (SQLite or a database of the private server),
    // the windows of a handout, and a scanner line.
    struct Biurko {
        Srodowisko env;
        std::unique_ptr<BazaPG> pg;
        PseudoTerminal linia;
        Uslugi u;
        TForm_AutoryzacjaRFID autoryzacja{u.stan, u.czytnik};
        TForm_NieznanaKartaRFID nieznana{u.stan, u};
        TForm_Wydanie wydanie{u.stan, u, u.czytnik, u.skaner, autoryzacja, nieznana};
        kalm::db::Database& baza() { return *u.stan.Polaczenie(); }
        // The code and the addressee column of every listed row, "K-1 Nowak Anna".
        QStringList lista() const
        {
            QStringList wiersze;
            const QAbstractItemModel* model = wydanie.sgPaczki->model();
            for (int r = 0; r < model->rowCount(); ++r)
                if (const QString kod = model->index(r, kalm::ModelWydania::KolKod).data().toString();
                    !kod.isEmpty())
                    wiersze << kod + u' ' + model->index(r, kalm::ModelWydania::KolAdresat).data().toString();
            return wiersze;
        }
        // Each parcel's code and recipient (0 for none).
        QStringList odbiorcy()
        {
            kalm::db::DataSet ds(&baza());
            ds.setSql({u"select PKod, OdbiorcaID from Paczki order by PKod"_s});
            ds.open();
            QStringList wynik;
            for (int r = 0; r < ds.recordCount(); ++r)
                wynik << ds.value(r, u"PKod"_s).toString() + u'=' +
                             QString::number(ds.value(r, u"OdbiorcaID"_s).toInt());
            return wynik;
        }
    };

    // Opens the desk's database on `postgres` or SQLite, with or without the authorisations'
    // table; false when the case cannot go on (it has failed or been skipped then).
    bool przygotuj(Biurko& s, bool postgres, bool upowaznienia)
    {
        kalm::db::ConnectionParams params = s.env.parametryBazy();
        if (postgres) {
            s.pg = std::make_unique<BazaPG>(u"wydanie_upowaznienia"_s);
            if (!s.pg->gotowa) {
                [&] { KALM_WYMAGAJ_PG(s.pg->gotowa, s.pg->blad); }();
                return false;
            }
            params = s.pg->params();
        } else {
            s.env.utworzBaze();
        }
        if (!s.linia.isValid())
            return false;
        s.baza().open(params);
        wypelnij(s.baza());
        // A database of the version before: the table is not there.
        if (!upowaznienia)
            s.baza().execute({u"drop table Upowaznienia"_s});
        {
            TCommParam skaner = s.u.stan.Ustawienia().Skaner();
            skaner.PortName = s.linia.path();
            s.u.stan.Ustawienia().UstawSkaner(skaner);
        }
        s.u.czytnik.Zastosuj({true});
        s.u.stan.Zaloguj(Admin);
        s.u.stan.WczytajOsoby();
        return true;
    }

    // A code on the scanner line, marked with the success sound.
    void skanuj(Biurko& s, const QByteArray& kod)
    {
        QVERIFY(s.linia.write(kod + "\r\n"));
        QTRY_COMPARE(s.env.ui().sounds.size(), 1);
        QCOMPARE(s.env.ui().takeSounds(), QList<Sound>{Sound::Success});
    }

    void karta(Biurko& s, const QByteArray& nr, Sound dzwiek)
    {
        QVERIFY(czytnik->send("card " + nr));
        QTRY_COMPARE(s.env.ui().sounds.size(), 1);
        QCOMPARE(s.env.ui().takeSounds(), QList<Sound>{dzwiek});
    }

    static void bazy()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        kalm::UstawZegar([] { return teraz; });
#ifdef KALM_RUD3_SIM_LIBRARY
        czytnik = SimReader::install(QStringLiteral(KALM_RUD3_SIM_LIBRARY));
        QVERIFY2(czytnik->isValid(), qPrintable(czytnik->errorString()));
#endif
    }

    void cleanupTestCase()
    {
        kalm::UstawZegar({});
    }

    void authorisedColleagueListsAndCollects_data()
    {
        bazy();
    }

    // Anna lets Jan collect for her: Jan's card lists his parcel and, under her name, hers; it
    // confirms both without a second question, and the receipt says for whom.
    void authorisedColleagueListsAndCollects()
    {
#ifndef KALM_RUD3_SIM_LIBRARY
        QSKIP("the simulated card reader is built on Unix only");
#else
        QFETCH(bool, postgres);
        Biurko s;
        if (!przygotuj(s, postgres, true))
            return;
        kalm::MagazynUpowaznien(s.baza()).Dodaj(Anna, Jan, teraz.addDays(-1), QDateTime(), Admin, teraz);

        TForm_Wydanie* wydanie = &s.wydanie;
        TForm_AutoryzacjaRFID* autoryzacja = &s.autoryzacja;
        auto* notatka = autoryzacja->findChild<kalm::ui::Notatka*>(u"Notatka"_s);
        gdyWidoczne(
            [wydanie] { return wydanie; },
            [&] {
                karta(s, "1002", Sound::Success);
                QCOMPARE(wydanie->cbAdresat->currentText(), u"Kowalski Jan"_s);
                QCOMPARE(s.lista(), (QStringList{u"K-2 Kowalski Jan"_s, u"K-1 Nowak Anna (upoważnienie)"_s}));
                QCOMPARE(wydanie->Notatka->text(), u"Kowalski Jan może odebrać także paczki: Nowak Anna"_s);
                skanuj(s, "K-1");
                skanuj(s, "K-2");
                QCOMPARE(wydanie->DoWydania(), 2);
                gdyWidoczne([autoryzacja] { return autoryzacja; },
                            [&] {
                                karta(s, "1002", Sound::Success);
                                QCOMPARE(notatka->text(), QString());
                                QTest::mouseClick(autoryzacja->findChild<QPushButton*>(u"btnOk"_s),
                                                  Qt::LeftButton);
                            });
                wydanie->aZapisz->trigger();
            });
        QCOMPARE(wydanie->exec(), int(QDialog::Accepted));
        QCOMPARE(s.odbiorcy(), (QStringList{u"K-1=%1"_s.arg(Jan), u"K-2=%1"_s.arg(Jan), u"K-3=0"_s}));
        QVERIFY(wydanie->OstatnieWydanie);
        QCOMPARE(kalm::OdbiorcaPotwierdzenia(*wydanie->OstatnieWydanie),
                 u"Kowalski Jan, w imieniu: Nowak Anna"_s);
        QCOMPARE(s.u.notatki.value(0), u"Wydano 2 paczki, odbiorca: Kowalski Jan, w imieniu: Nowak Anna"_s);
        s.env.ui().verifyDone();
#endif
    }

    void authorisationOutOfItsPeriodDoesNotCount_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<int>("odDni");     // its start, days from today
        QTest::addColumn<int>("doDni");     // its end (not included), days from today; 0 with wycofane
        QTest::addColumn<bool>("wycofane"); // withdrawn an hour ago
        for (const bool postgres : {false, true}) {
            const char* baza = postgres ? "PostgreSQL" : "SQLite";
            QTest::addRow("%s: expired", baza) << postgres << -10 << -1 << false;
            QTest::addRow("%s: withdrawn", baza) << postgres << -10 << 0 << true;
            QTest::addRow("%s: not begun", baza) << postgres << 1 << 5 << false;
        }
    }

    // An authorisation that ended, was withdrawn or has not begun lists nothing more, and the
    // card window names the addressee the card's owner may not collect for.
    void authorisationOutOfItsPeriodDoesNotCount()
    {
#ifndef KALM_RUD3_SIM_LIBRARY
        QSKIP("the simulated card reader is built on Unix only");
#else
        QFETCH(bool, postgres);
        QFETCH(int, odDni);
        QFETCH(int, doDni);
        QFETCH(bool, wycofane);
        Biurko s;
        if (!przygotuj(s, postgres, true))
            return;
        const kalm::MagazynUpowaznien upowaznienia(s.baza());
        const qint64 id =
            upowaznienia.Dodaj(Anna, Jan, teraz.addDays(odDni), wycofane ? QDateTime() : teraz.addDays(doDni),
                               Admin, teraz.addDays(-20));
        if (wycofane)
            QVERIFY(upowaznienia.Wycofaj(id, teraz.addSecs(-3600)));

        TForm_Wydanie* wydanie = &s.wydanie;
        TForm_AutoryzacjaRFID* autoryzacja = &s.autoryzacja;
        auto* notatka = autoryzacja->findChild<kalm::ui::Notatka*>(u"Notatka"_s);
        gdyWidoczne([wydanie] { return wydanie; },
                    [&] {
                        karta(s, "1002", Sound::Success);
                        QCOMPARE(s.lista(), QStringList{u"K-2 Kowalski Jan"_s});
                        // Anna's parcel, listed under her name, handed to Jan's card.
                        wydanie->cbAdresat->setCurrentIndex(wydanie->cbAdresat->findText(u"Nowak Anna"_s));
                        wydanie->cbAdresatChange();
                        skanuj(s, "K-1");
                        gdyWidoczne(
                            [autoryzacja] { return autoryzacja; },
                            [&] {
                                karta(s, "1002", Sound::Success);
                                QCOMPARE(
                                    notatka->text(),
                                    u"Kowalski Jan nie jest adresatem ani upoważnionym dla: Nowak Anna"_s);
                                QTest::keyClick(autoryzacja, Qt::Key_Escape);
                            });
                        wydanie->aZapisz->trigger();
                        QTRY_VERIFY(!autoryzacja->isVisible());
                        s.env.ui().answerQuestion(kalm::ui::Button::Yes);
                        wydanie->aZamknij->trigger();
                    });
        QCOMPARE(wydanie->exec(), int(QDialog::Rejected));
        QCOMPARE(s.odbiorcy(), (QStringList{u"K-1=0"_s, u"K-2=0"_s, u"K-3=0"_s}));
        s.env.ui().takeQuestions();
        s.env.ui().verifyDone();
#endif
    }

    void strangersCard_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<bool>("upowaznienia"); // whether the database has the table
        QTest::newRow("SQLite") << false << true;
        QTest::newRow("PostgreSQL") << true << true;
        QTest::newRow("SQLite without the table") << false << false;
        QTest::newRow("PostgreSQL without the table") << true << false;
    }

    // Ewa, neither addressee nor authorised, confirms Anna's and Jan's parcels: the window names
    // both, OK asks once more (No keeps the window, Yes hands out), and the handout is stored
    // with Ewa as the recipient. A database without the table works as it always did: no
    // warning, no question.
    void strangersCard()
    {
#ifndef KALM_RUD3_SIM_LIBRARY
        QSKIP("the simulated card reader is built on Unix only");
#else
        QFETCH(bool, postgres);
        QFETCH(bool, upowaznienia);
        Biurko s;
        if (!przygotuj(s, postgres, upowaznienia))
            return;

        TForm_Wydanie* wydanie = &s.wydanie;
        TForm_AutoryzacjaRFID* autoryzacja = &s.autoryzacja;
        auto* notatka = autoryzacja->findChild<kalm::ui::Notatka*>(u"Notatka"_s);
        const QString ostrzezenie =
            u"Zielińska Ewa nie jest adresatem ani upoważnionym dla: Nowak Anna, Kowalski Jan"_s;
        gdyWidoczne([wydanie] { return wydanie; },
                    [&] {
                        skanuj(s, "K-1");
                        skanuj(s, "K-2");
                        gdyWidoczne([autoryzacja] { return autoryzacja; },
                                    [&] {
                                        auto* ok = autoryzacja->findChild<QPushButton*>(u"btnOk"_s);
                                        karta(s, "1003", Sound::Success);
                                        QVERIFY(ok->isEnabled());
                                        QCOMPARE(autoryzacja->findChild<QLabel*>(u"lblOdbiorca"_s)->text(),
                                                 u"Zielińska Ewa"_s);
                                        if (upowaznienia) {
                                            // Seen, not only heard, and whole inside the window.
                                            QCOMPARE(notatka->text(), ostrzezenie);
                                            QVERIFY(notatka->jestOdmowa());
                                            QVERIFY(autoryzacja->rect().contains(notatka->geometry()));
                                            QVERIFY(notatka->fontMetrics()
                                                        .boundingRect(notatka->contentsRect(),
                                                                      Qt::TextWordWrap, ostrzezenie)
                                                        .height() <= notatka->contentsRect().height());
                                            // Enter does not hand out by reflex.
                                            QVERIFY(!ok->hasFocus());
                                            s.env.ui().answerQuestion(kalm::ui::Button::No);
                                            QTest::mouseClick(ok, Qt::LeftButton);
                                            QVERIFY(autoryzacja->isVisible());
                                            s.env.ui().answerQuestion(kalm::ui::Button::Yes);
                                        } else {
                                            QCOMPARE(notatka->text(), QString());
                                        }
                                        QTest::mouseClick(ok, Qt::LeftButton);
                                    });
                        wydanie->aZapisz->trigger();
                    });
        QCOMPARE(wydanie->exec(), int(QDialog::Accepted));
        QCOMPARE(s.odbiorcy(), (QStringList{u"K-1=%1"_s.arg(Ewa), u"K-2=%1"_s.arg(Ewa), u"K-3=0"_s}));
        const auto pytania = s.env.ui().takeQuestions();
        if (upowaznienia) {
            QCOMPARE(pytania.size(), 2);
            for (const auto& p : pytania) {
                QCOMPARE(p.title, u"Autoryzacja RFID"_s);
                QCOMPARE(p.text, ostrzezenie + u".\nCzy mimo to wydać paczki tej osobie?"_s);
                QCOMPARE(p.defaultButton, kalm::ui::Button::No);
            }
        } else {
            QVERIFY(pytania.isEmpty());
        }
        QCOMPARE(kalm::OdbiorcaPotwierdzenia(*wydanie->OstatnieWydanie),
                 u"Zielińska Ewa, w imieniu: Nowak Anna, Kowalski Jan"_s);
        s.env.ui().verifyDone();
#endif
    }
};

QTEST_MAIN(TestWydanieUpowaznienia)
#include "test_wydanie_upowaznienia.moc"
