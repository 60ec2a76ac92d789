/*
 * Tests the window that gives an unrecognised card to a person, on a fresh SQLite database and, in
 * some rows, on PostgreSQL. `init` inserts the persons, opens the desk's connection and loads
 * them, then builds the persons windows and the card window over the same services. `pokaz`
 * registers the action for when the window shows and opens it for one card number through
 * `PokazDlaKarty`, returning the dialog result. Results are checked both in the stored `NrRFID`
 * column, read straight from the database, and through the desk's card-to-name lookup. Questions,
 * messages and sounds go through the scripted UI, which `cleanup` checks before tearing everything
 * down in reverse order of creation.
 */
#include "BazyTestowe.h"
#include "Dostepnosc.h"
#include "OknaOsob.h"
#include "Przywracanie.h"
#include "Srodowisko.h"
#include "Uslugi.h"

#include "core/Stanowisko.h"
#include "operators/Unit_NieznanaKartaRFID.h"
#include "platform/db/Database.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;
using kalm::ui::Button;

// Giving an unrecognised card to a person, against a real database.
class TestNieznanaKartaRFID : public QObject
{
    Q_OBJECT

    std::unique_ptr<Srodowisko> env;
    std::unique_ptr<Uslugi> uslugi;
    // "A new person" is answered by the persons list, as in the program.
    std::unique_ptr<OknaOsob> osoby;
    std::unique_ptr<TForm_NieznanaKartaRFID> nieznana;
    TForm_NieznanaKartaRFID* okno = nullptr;
    int kowalski = 0;  // no card
    int zielinska = 0; // has card "Z1"
    int dawna = 0;     // inactive, holds card "77AA"
    int olga = 0;      // an operator other than the administrator

    template <typename T> T* w(const char* name) { return okno->findChild<T*>(QString::fromLatin1(name)); }

    // The dialog's result is read with `result()` after `PokazDlaKarty` returns.
    int pokaz(const QString& karta, const std::function<void()>& akcja)
    {
        gdyWidoczne([this] { return okno; }, akcja);
        okno->PokazDlaKarty(karta);
        return okno->result();
    }

    // Reads the stored card straight from the desk's connection, bypassing its loaded directory; a
    // missing row gives an invalid QVariant and a person without a card gives a null one.
    QVariant kartaWBazie(int id)
    {
        QSqlQuery q(uslugi->stan.Polaczenie()->connection());
        q.exec(u"select NrRFID from Osoby where ID = %1"_s.arg(id));
        return q.next() ? q.value(0) : QVariant();
    }

    // Puts `nazwa` into the list's text, as picking or typing it would, and presses Enter.
    void wybierz(const QString& nazwa)
    {
        QComboBox* lista = w<QComboBox>("cbOsoba");
        // Setting the edit text covers both a listed name and text matching no item, which a
        // current-index change could not.
        lista->setEditText(nazwa);
        QTest::keyClick(lista, Qt::Key_Return);
    }

    // The persons of every case, in order of ID: the administrator first.
    static QList<Osoba> osobyTestu()
    {
        // The order gives the administrator ID 1, which `operatorsCardOnlyByTheAdministrator` uses
        // directly; Jan has no card, Anna has "Z1", Ewa is inactive with "77AA", and Olga is a
        // second operator.
        return {{u"Adam"_s, u"Nowak"_s, u"admin"_s, u"tajne"_s, true},
                {u"Jan"_s, u"Kowalski"_s},
                {u"Anna"_s, u"Zielińska"_s, {}, {}, false, true, u"Z1"_s},
                {u"Ewa"_s, u"Dawna"_s, {}, {}, false, false, u"77AA"_s},
                {u"Olga"_s, u"Obsługa"_s, u"olga"_s, u"x"_s, true}};
    }

    // Moves the desk to a PostgreSQL database holding the same persons.
    void naPostgres(BazaPG& pg)
    {
        // The desk's connection is reopened on PostgreSQL, filled, and the persons reloaded so the
        // list and lookups come from there.
        uslugi->stan.Polaczenie()->open(pg.params());
        for (const Osoba& o : osobyTestu())
            dodajOsobe(*uslugi->stan.Polaczenie(), o);
        uslugi->stan.WczytajOsoby();
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<Srodowisko>();
        env->utworzBaze();
        QList<int> id;
        for (const Osoba& o : osobyTestu())
            id << env->dodajOsobe(o);
        // Indexes follow `osobyTestu`; index 0 is the administrator.
        kowalski = id[1];
        zielinska = id[2];
        dawna = id[3];
        olga = id[4];
        uslugi = std::make_unique<Uslugi>();
        uslugi->stan.Polaczenie()->open(env->parametryBazy());
        uslugi->stan.WczytajOsoby();
        osoby = std::make_unique<OknaOsob>(*uslugi);
        nieznana = std::make_unique<TForm_NieznanaKartaRFID>(uslugi->stan, *uslugi);
        okno = nieznana.get();
    }

    void cleanup()
    {
        env->ui().verifyDone();
        // The window goes before the persons windows and services it was built over, and those
        // before the environment.
        nieznana.reset();
        osoby.reset();
        uslugi.reset();
        env.reset();
    }

    void listOffersNewUserThenActivePersons()
    {
        // Card 77AA belongs to the inactive Ewa, and the window is still offered for it.
        const int wynik = pokaz(u"77AA"_s, [&] {
            QCOMPARE(w<QLabel>("lblNrKarty")->text(), u"77AA"_s);
            QComboBox* lista = w<QComboBox>("cbOsoba");
            QStringList pozycje;
            for (int i = 0; i < lista->count(); ++i)
                pozycje << lista->itemText(i);
            // "Nowy użytkownik" comes first, then only active persons sorted as "surname first
            // name"; Dawna Ewa is left out because she is inactive.
            QCOMPARE(pozycje, (QStringList{u"Nowy użytkownik"_s, u"Kowalski Jan"_s, u"Nowak Adam"_s,
                                           u"Obsługa Olga"_s, u"Zielińska Anna"_s}));
            QCOMPARE(lista->currentIndex(), 0);
            // The window signals the unknown card with the failure sound when it shows.
            QCOMPARE(env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Failure});
            // Every control reached by keyboard, with the name assistive technology reads.
            int sprawdzone = 0;
            const QStringList braki = brakiDostepnosci(okno, {}, &sprawdzone);
            QVERIFY2(braki.isEmpty(), qPrintable(braki.join(u"; "_s)));
            QVERIFY(sprawdzone >= 3);
            QTest::keyClick(okno, Qt::Key_Escape);
        });
        QCOMPARE(wynik, int(QDialog::Rejected));
    }

    void cardGoesToPersonWithoutCard_data()
    {
        QTest::addColumn<QString>("karta");
        QTest::newRow("a new card") << u"88BB"_s;
        // Whatever the reader sends is stored as it came, quote and all.
        QTest::newRow("a quote in the number") << u"AB'12 --"_s;
    }

    void cardGoesToPersonWithoutCard()
    {
        QFETCH(QString, karta);
        const int wynik = pokaz(karta, [&] {
            env->ui().takeSounds();
            wybierz(u"Kowalski Jan"_s);
        });
        QCOMPARE(wynik, int(QDialog::Accepted));
        // Jan had no card, so he is not asked whether to replace one.
        QVERIFY(env->ui().questions.isEmpty());
        QCOMPARE(kartaWBazie(kowalski), QVariant(karta));
        // The desk's lookup knows the new card right after the dialog, without a reload.
        QCOMPARE(uslugi->stan.NazwaKarty(karta), u"Kowalski Jan"_s);
    }

    // A card another person holds, active or not (the inactive holder is why the card is
    // unknown here), is refused with both names, however its zeros and letters are spelt, for
    // a person chosen and for a new one; nothing is taken from the holder.
    void cardOfAnotherPersonRefused_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<QString>("karta");
        QTest::addColumn<QString>("komu");
        QTest::addColumn<QString>("komunikat");
        for (const bool pg : {false, true}) {
            const char* b = pg ? "PostgreSQL" : "SQLite";
            QTest::addRow("%s: the inactive holder's number", b)
                << pg << u"77AA"_s << u"Kowalski Jan"_s
                << u"Karta o numerze 77AA należy już do osoby: Dawna Ewa.\n"
                   "Jedna karta nie może należeć do dwóch osób (Dawna Ewa, Kowalski Jan)."_s;
            // "0077aa" matches the stored "77AA" despite the leading zeros and lower case; the
            // message gives both spellings and names the new person as "Nowy użytkownik".
            QTest::addRow("%s: with leading zeros, to a new person", b)
                << pg << u"0077aa"_s << u"Nowy użytkownik"_s
                << u"Karta o numerze 0077aa (zapisana jako 77AA) należy już do osoby: Dawna Ewa.\n"
                   "Jedna karta nie może należeć do dwóch osób (Dawna Ewa, Nowy użytkownik)."_s;
        }
    }

    void cardOfAnotherPersonRefused()
    {
        QFETCH(bool, postgres);
        QFETCH(QString, karta);
        QFETCH(QString, komu);
        QFETCH(QString, komunikat);
        std::unique_ptr<BazaPG> pg;
        if (postgres) {
            pg = std::make_unique<BazaPG>(u"nieznanakarta"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            naPostgres(*pg);
        }
        pokaz(karta, [&] {
            env->ui().takeSounds();
            wybierz(komu);
            QCOMPARE(env->ui().takeMessages(), QStringList{komunikat});
            QVERIFY(okno->isVisible());
            okno->reject();
        });
        // A refused assignment leaves Jan without a card and Ewa's card as it was.
        QVERIFY(kartaWBazie(kowalski).isNull());
        QCOMPARE(kartaWBazie(dawna).toString(), u"77AA"_s);
        if (pg)
            uslugi->stan.Polaczenie()->close();
    }

    // An operator's card signs them in: only the administrator gives one.
    void operatorsCardOnlyByTheAdministrator_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<bool>("administrator");
        for (const bool pg : {false, true}) {
            const char* b = pg ? "PostgreSQL" : "SQLite";
            QTest::addRow("%s: the administrator", b) << pg << true;
            QTest::addRow("%s: another operator", b) << pg << false;
        }
    }

    void operatorsCardOnlyByTheAdministrator()
    {
        QFETCH(bool, postgres);
        QFETCH(bool, administrator);
        std::unique_ptr<BazaPG> pg;
        if (postgres) {
            pg = std::make_unique<BazaPG>(u"nieznanakarta"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            naPostgres(*pg);
        }
        // Logs in as the administrator (ID 1) or as Olga before the card window opens.
        uslugi->stan.Zaloguj(administrator ? 1 : olga);
        const int wynik = pokaz(u"A9"_s, [&] {
            env->ui().takeSounds();
            // Adam is an operator, so his card may be changed only when the administrator is
            // logged in.
            wybierz(u"Nowak Adam"_s);
            if (administrator)
                return;
            QCOMPARE(env->ui().takeMessages(),
                     QStringList{u"Kartę operatora może zmienić tylko administrator."_s});
            QVERIFY(okno->isVisible());
            okno->reject();
        });
        QCOMPARE(wynik, int(administrator ? QDialog::Accepted : QDialog::Rejected));
        // Without the administrator the column stays NULL, which `toString` turns into an empty
        // string.
        QCOMPARE(kartaWBazie(1).toString(), administrator ? u"A9"_s : QString());
        if (pg)
            uslugi->stan.Polaczenie()->close();
    }

    void personWithCardIsAskedFirst_data()
    {
        QTest::addColumn<Button>("odpowiedz");
        QTest::newRow("no keeps the old card") << Button::No;
        QTest::newRow("yes replaces it") << Button::Yes;
    }

    void personWithCardIsAskedFirst()
    {
        QFETCH(Button, odpowiedz);
        // The answer is queued before the window opens, since the question comes while it runs
        // modally.
        env->ui().answerQuestion(odpowiedz);
        bool otwarte = false;
        const int wynik = pokaz(u"N3"_s, [&] {
            env->ui().takeSounds();
            wybierz(u"Zielińska Anna"_s);
            // Answering No leaves the window open, so it is closed here and the result checked
            // below.
            otwarte = okno->isVisible();
            if (otwarte)
                okno->reject();
        });
        const QList<ScriptedUi::Question> pytania = env->ui().takeQuestions();
        QCOMPARE(pytania.size(), 1);
        QCOMPARE(pytania[0].title, u"Zmiana karty użytkownika."_s);
        QCOMPARE(pytania[0].text,
                 u"Użytkownik: Zielińska Anna\nPosiada już kartę o numerze: Z1\n\nMimo to kontynuować?"_s);
        // The question's default button is Yes.
        QCOMPARE(pytania[0].defaultButton, Button::Yes);
        const bool tak = odpowiedz == Button::Yes;
        QCOMPARE(otwarte, !tak);
        QCOMPARE(wynik, int(tak ? QDialog::Accepted : QDialog::Rejected));
        // Yes stores "N3" in place of "Z1"; No keeps "Z1".
        QCOMPARE(kartaWBazie(zielinska), QVariant(tak ? u"N3"_s : u"Z1"_s));
    }

    // Her own card, its number only spelt with leading zeros where she was entered: no question,
    // and the number stays as it was entered.
    void ownCardSpeltWithZerosIsNoChange_data()
    {
        QTest::addColumn<QString>("zapisana");
        QTest::addColumn<QString>("karta");
        // "0005566778" and "5566778" differ only by leading zeros, so they count as the same card
        // in both directions.
        QTest::newRow("stored with zeros") << u"0005566778"_s << u"5566778"_s;
        QTest::newRow("given with zeros") << u"5566778"_s << u"005566778"_s;
    }

    void ownCardSpeltWithZerosIsNoChange()
    {
        QFETCH(QString, zapisana);
        QFETCH(QString, karta);
        env->baza().execute({u"update Osoby set NrRFID = :NrRFID where ID = :ID"_s},
                            {{u"NrRFID"_s, zapisana}, {u"ID"_s, zielinska}});
        // The directory is reloaded so the desk sees the changed spelling.
        uslugi->stan.WczytajOsoby();
        const int wynik = pokaz(karta, [&] {
            env->ui().takeSounds();
            wybierz(u"Zielińska Anna"_s);
        });
        QCOMPARE(wynik, int(QDialog::Accepted));
        QVERIFY(env->ui().questions.isEmpty());
        // No question is asked and the stored spelling is kept, not replaced by the one given.
        QCOMPARE(kartaWBazie(zielinska), QVariant(zapisana));
        QCOMPARE(uslugi->stan.NazwaKarty(karta), u"Zielińska Anna"_s);
    }

    void noActivePersonOfThatName_data()
    {
        QTest::addColumn<QString>("tekst");
        QTest::addColumn<QString>("komunikat");
        // Typed text naming nobody and the name of an inactive person get the same refusal.
        QTest::newRow("typed text") << u"Nikt Taki"_s << u"Nie ma aktywnej osoby „Nikt Taki”."_s;
        QTest::newRow("inactive person") << u"Dawna Ewa"_s << u"Nie ma aktywnej osoby „Dawna Ewa”."_s;
    }

    void noActivePersonOfThatName()
    {
        QFETCH(QString, tekst);
        QFETCH(QString, komunikat);
        pokaz(u"N4"_s, [&] {
            env->ui().takeSounds();
            wybierz(tekst);
            QVERIFY(okno->isVisible());
            QCOMPARE(env->ui().takeMessages(), QStringList{u"Błąd (PKZU.76):\n"_s + komunikat});
            okno->reject();
        });
        // The environment's own connection shows that no row received "N4".
        QSqlQuery q(env->baza().connection());
        q.exec(u"select count(*) from Osoby where NrRFID = 'N4'"_s);
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    void personGoneMeanwhileChangesNothing()
    {
        // Another desk deletes the person after this desk read the directory.
        env->baza().execute({u"delete from Osoby where ID = %1"_s.arg(kowalski)});
        pokaz(u"N5"_s, [&] {
            env->ui().takeSounds();
            QComboBox* lista = w<QComboBox>("cbOsoba");
            // Picking by index and clicking OK goes the same way as a chosen list item.
            lista->setCurrentIndex(lista->findText(u"Kowalski Jan"_s));
            QTest::mouseClick(w<QPushButton>("btnOK"), Qt::LeftButton);
            QVERIFY(okno->isVisible());
            QCOMPARE(
                env->ui().takeMessages(),
                QStringList{u"Błąd (PKZU.76):\nOsoba „Kowalski Jan” nie istnieje już w bazie danych."_s});
            // The failed assignment leaves no transaction open.
            QVERIFY(!env->baza().inTransaction());
            okno->reject();
        });
    }

    // Restoring the program from the task bar is no new showing: the person chosen or typed
    // stays, and the window does not beep again.
    void restoredWindowKeepsThePerson_data()
    {
        QTest::addColumn<bool>("wpisana");
        QTest::newRow("picked from the list") << false;
        QTest::newRow("typed") << true;
    }

    void restoredWindowKeepsThePerson()
    {
        QFETCH(bool, wpisana);
        const int wynik = pokaz(u"N7"_s, [&] {
            // The failure sound comes once, on the showing; restoring must not repeat it.
            QCOMPARE(env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Failure});
            QComboBox* lista = w<QComboBox>("cbOsoba");
            if (wpisana)
                lista->setEditText(u"Kowalski Jan"_s);
            else
                lista->setCurrentIndex(lista->findText(u"Kowalski Jan"_s));
            przywroc(okno);
            QCOMPARE(lista->currentText(), u"Kowalski Jan"_s);
            QVERIFY(env->ui().sounds.isEmpty());
            QTest::mouseClick(w<QPushButton>("btnOK"), Qt::LeftButton);
        });
        QCOMPARE(wynik, int(QDialog::Accepted));
        QCOMPARE(kartaWBazie(kowalski), QVariant(u"N7"_s));
    }

    void newPersonThroughTheEditWindow_data()
    {
        QTest::addColumn<bool>("zapisana");
        QTest::newRow("saved") << true;
        QTest::newRow("cancelled") << false;
    }

    void newPersonThroughTheEditWindow()
    {
        QFETCH(bool, zapisana);
        // The edit window belonging to the persons windows, which the card window opens for a new
        // person.
        auto* edycja = &osoby->edycja;
        bool otwarte = false;
        const int wynik = pokaz(u"N6"_s, [&] {
            env->ui().takeSounds();
            // Registered before OK is clicked, because the edit window opens modally inside that
            // click and would block the test otherwise.
            gdyWidoczne([edycja] { return edycja; },
                        [&] {
                            // The edit window opens with the card number already filled in.
                            QCOMPARE(edycja->findChild<QLineEdit*>(u"edtNrRFID"_s)->text(), u"N6"_s);
                            if (!zapisana) {
                                edycja->reject();
                                return;
                            }
                            QTest::keyClicks(edycja->findChild<QLineEdit*>(u"edtImie"_s), u"Olga"_s);
                            QTest::keyClicks(edycja->findChild<QLineEdit*>(u"edtNazwisko"_s), u"Nowa"_s);
                            QTest::mouseClick(edycja->findChild<QPushButton*>(u"btnOK"_s), Qt::LeftButton);
                        });
            // Item 0 is selected on showing: OK makes a new person.
            QTest::mouseClick(w<QPushButton>("btnOK"), Qt::LeftButton);
            otwarte = okno->isVisible();
            if (otwarte)
                okno->reject();
        });
        // A saved new person closes the card window as accepted; cancelling the edit leaves it
        // open with no card given.
        QCOMPARE(otwarte, !zapisana);
        QCOMPARE(wynik, int(zapisana ? QDialog::Accepted : QDialog::Rejected));
        // The new person "Nowa Olga" holds N6 only when saved; otherwise the lookup finds nobody.
        QCOMPARE(uslugi->stan.NazwaKarty(u"N6"_s), zapisana ? u"Nowa Olga"_s : QString());
    }
};

QTEST_MAIN(TestNieznanaKartaRFID)
#include "test_nieznanakartarfid.moc"
