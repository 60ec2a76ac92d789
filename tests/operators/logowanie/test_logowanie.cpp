/*
 * Drives the login window modally against a freshly built database and, where it is built, a
 * simulated card reader. `init` fills a new database from `osobyTestu`, opens the desk's
 * connection on it, loads the persons and only then builds the window over the desk state and
 * reader. Each test hands `pokaz` an action that runs once the window shows, then reads the dialog
 * result and the desk's logged-in operator. `cleanup` checks the scripted UI before destroying the
 * window, the services and the environment in that order. Rows of `whoMaySignIn` run once on
 * SQLite and once on PostgreSQL.
 */
#include "BazyTestowe.h"
#include "Dostepnosc.h"
#include "Przywracanie.h"
#include "SimReader.h"
#include "Srodowisko.h"
#include "Uslugi.h"

#include "core/Stanowisko.h"
#include "devices/Unit_DevRUD3.h"
#include "operators/Unit_Logowanie.h"
#include "platform/db/DataSet.h"

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace kalm::test;
using namespace kalm;

// The login window against a real database, connected the way the main window connects.
class TestLogowanie : public QObject
{
    Q_OBJECT

    std::unique_ptr<Srodowisko> env;
    // Installed once per test case in `initTestCase`, and only when the simulated reader library
    // is configured; otherwise it stays null and the card tests skip before touching it.
    std::unique_ptr<SimReader> czytnik;
    std::unique_ptr<Uslugi> uslugi;
    std::unique_ptr<TForm_Logowanie> logowanie;
    TForm_Logowanie* okno = nullptr;
    // ID of the first person inserted: the administrator, whom `osobyTestu` puts first.
    int admin = 0;
    // ID of the last person inserted, Hanna, who has card 55AB66 and no password.
    int operatorZKarta = 0;

    // Looks a widget up by object name among the window's descendants; a wrong name gives a null
    // pointer, not a failure.
    template <typename T> T* w(const char* name) { return okno->findChild<T*>(QString::fromLatin1(name)); }

    // Runs the window modally; `akcja` drives it once it shows. Returns the result.
    int pokaz(const std::function<void()>& akcja)
    {
        // The action is registered before `exec`, because `exec` runs its own event loop and does
        // not return until the window closes.
        gdyWidoczne([this] { return okno; }, akcja);
        return okno->exec();
    }

    // The persons of every case, in order of ID: the administrator first.
    static QList<Osoba> osobyTestu()
    {
        // Beata and Cezary share the login "dubel" with different passwords, Dorota has no stored
        // password, Emil is inactive, Filip is not an operator and Hanna has a card but no
        // password; the order fixes the IDs 1 to 7 that `whoMaySignIn` expects.
        return {{u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true},
                {u"Beata"_s, u"Pierwsza"_s, u"dubel"_s, QStringLiteral("pierwsze"), true},
                {u"Cezary"_s, u"Drugi"_s, u"dubel"_s, QStringLiteral("drugie"), true},
                {u"Dorota"_s, u"Bezhasla"_s, u"bezhasla"_s, std::nullopt, true},
                {u"Emil"_s, u"Dawny"_s, u"dawny"_s, QStringLiteral("stare"), true, false},
                {u"Filip"_s, u"Zwykły"_s, u"zwykly"_s, QStringLiteral("x"), false, true, u"777888"_s},
                {u"Hanna"_s, u"Kartowa"_s, u"hanna"_s, std::nullopt, true, true, u"55AB66"_s}};
    }

private Q_SLOTS:
    // Runs once before all tests, so every test shares one simulated reader.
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
        // IDs are gathered in insertion order, which `admin` and `operatorZKarta` rely on.
        QList<int> id;
        for (const Osoba& o : osobyTestu())
            id << env->dodajOsobe(o);
        admin = id.first();
        operatorZKarta = id.last();
        uslugi = std::make_unique<Uslugi>();
        uslugi->stan.Polaczenie()->open(env->parametryBazy());
        // The persons are read only after the connection is open, since they come from that
        // database.
        uslugi->stan.WczytajOsoby();
        logowanie = std::make_unique<TForm_Logowanie>(uslugi->stan, uslugi->czytnik);
        okno = logowanie.get();
    }

    void cleanup()
    {
        // The UI is checked while the window still exists; then the window goes before the
        // services it was built from, and those before the environment.
        env->ui().verifyDone();
        logowanie.reset();
        uslugi.reset();
        env.reset();
    }

    void loginTypedLetterByLetter()
    {
        QStringList imiona;
        QList<bool> wlaczone;
        // Each letter is typed separately so the first-name label and OK button can be sampled
        // after every prefix of "admin".
        const int wynik = pokaz([&] {
            QComboBox* login = w<QComboBox>("cbLogin");
            QCOMPARE(login->currentText(), QString());
            QVERIFY(!w<QLineEdit>("edtHaslo")->isEnabled());
            for (QChar c : QStringLiteral("admin")) {
                QTest::keyClicks(login, QString(c));
                imiona << w<QLabel>("lblImie")->text();
                wlaczone << w<QPushButton>("btnOK")->isEnabled();
            }
            // Enter in the list moves on to the password.
            QTest::keyClick(login, Qt::Key_Return);
            QCOMPARE(okno->focusWidget(), w<QLineEdit>("edtHaslo"));
            QTest::keyClicks(w<QLineEdit>("edtHaslo"), QStringLiteral("tajne"));
            QTest::keyClick(w<QLineEdit>("edtHaslo"), Qt::Key_Return);
        });
        // "a", "ad", "adm" and "admi" match no login, so the first name stays empty and OK stays
        // disabled; only the whole "admin" shows "Adam" and enables OK.
        QCOMPARE(imiona, (QStringList{u""_s, u""_s, u""_s, u""_s, u"Adam"_s}));
        QCOMPARE(wlaczone, (QList<bool>{false, false, false, false, true}));
        QCOMPARE(wynik, int(QDialog::Accepted));
        QCOMPARE(uslugi->stan.IdOperatora(), admin);
        // Once the dialog is accepted the person query is no longer active.
        QVERIFY(!okno->sqlOsoba->isActive());
    }

    // Every control reached by keyboard and named; the operator's first name and surname are
    // read by what they show, each labelled by its caption, before and after a login is typed.
    void everyControlByKeyboardWithAName()
    {
        pokaz([&] {
            const auto sprawdz = [&] {
                int sprawdzone = 0;
                const QStringList braki = brakiDostepnosci(okno, {}, &sprawdzone);
                QVERIFY2(braki.isEmpty(), qPrintable(braki.join(u"; "_s)));
                // At least four keyboard-reachable controls must have been checked, so an empty
                // result cannot pass just because nothing was found.
                QVERIFY(sprawdzone >= 4);
            };
            sprawdz();
            QTest::keyClicks(w<QComboBox>("cbLogin"), u"admin"_s);
            // The surname label is read by what it shows, "Nowak", after the login is typed.
            QCOMPARE(QAccessible::queryAccessibleInterface(w<QLabel>("lblNazwisko"))->text(QAccessible::Name),
                     u"Nowak"_s);
            sprawdz();
            okno->reject();
        });
    }

    // Restoring the program from the task bar is no new showing: the login and the password
    // typed stay, and the operator logs in with them.
    void restoredWindowKeepsLoginAndPassword()
    {
        const int wynik = pokaz([&] {
            QTest::keyClicks(w<QComboBox>("cbLogin"), u"admin"_s);
            QTest::keyClicks(w<QLineEdit>("edtHaslo"), u"tajne"_s);
            // Restoring while the login and password are filled in must leave both as they were.
            przywroc(okno);
            QCOMPARE(w<QComboBox>("cbLogin")->currentText(), u"admin"_s);
            QCOMPARE(w<QLabel>("lblImie")->text(), u"Adam"_s);
            QCOMPARE(w<QLineEdit>("edtHaslo")->text(), u"tajne"_s);
            QTest::mouseClick(w<QPushButton>("btnOK"), Qt::LeftButton);
        });
        QCOMPARE(wynik, int(QDialog::Accepted));
        QCOMPARE(uslugi->stan.IdOperatora(), admin);
    }

    void failedOpenLeavesNothingOfAnEarlierLogin()
    {
        // A first showing: the operator types a login and a password, then cancels.
        pokaz([&] {
            QTest::keyClicks(w<QComboBox>("cbLogin"), u"admin"_s);
            // A wrong password is left in the field before cancelling, so the next showing can
            // prove it was cleared.
            QTest::keyClicks(w<QLineEdit>("edtHaslo"), u"zle"_s);
            okno->reject();
        });
        // The database is gone before the next showing.
        uslugi->stan.Polaczenie()->close();
        bool pusto = false;
        pokaz([&] {
            const QStringList msgs = env->ui().takeMessages();
            QCOMPARE(msgs, QStringList{u"Błąd otwarcia okna 'Logowanie':\nBrak połączenia z bazą danych."_s});
            // The checks are gathered into a flag and verified after `exec` returns: a failing
            // QVERIFY here would leave the lambda before `reject`, and the dialog would never
            // close.
            pusto = w<QComboBox>("cbLogin")->currentText().isEmpty() &&
                    w<QComboBox>("cbLogin")->count() == 0 && w<QLineEdit>("edtHaslo")->text().isEmpty() &&
                    w<QLabel>("lblImie")->text().isEmpty() && !w<QPushButton>("btnOK")->isEnabled();
            // Enter in the password field does nothing either.
            QTest::keyClick(w<QLineEdit>("edtHaslo"), Qt::Key_Return);
            // With OK disabled, Enter in the password field gives no message.
            QVERIFY(env->ui().messages.isEmpty());
            okno->reject();
        });
        QVERIFY(pusto);
        // No operator was logged in by either showing.
        QCOMPARE(uslugi->stan.IdOperatora(), 0);
    }

    void passwords_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("haslo");
        // The expected name is surname first, as the two labels are joined in `passwords`.
        QTest::addColumn<QString>("kto"); // the operator logged in, surname first; empty: none
        QTest::newRow("right password") << "admin"
                                        << "tajne"
                                        << "Nowak Adam";
        QTest::newRow("wrong password") << "admin"
                                        << "Tajne"
                                        << "";
        // An operator with no stored password is refused even when nothing is typed.
        QTest::newRow("no stored password, empty typed") << "bezhasla"
                                                         << ""
                                                         << "";
        QTest::newRow("no stored password, anything typed") << "bezhasla"
                                                            << "x"
                                                            << "";
        // With two rows sharing a login, only the first row's password (Beata, the lower ID) is
        // accepted; the second row's password is refused.
        QTest::newRow("duplicate login: first row's password") << "dubel"
                                                               << "pierwsze"
                                                               << "Pierwsza Beata";
        QTest::newRow("duplicate login: second row's password") << "dubel"
                                                                << "drugie"
                                                                << "";
        // Filip is not an operator, so the password field stays disabled for his login.
        QTest::newRow("not an operator") << "zwykly"
                                         << "x"
                                         << "";
    }

    void passwords()
    {
        QFETCH(QString, login);
        QFETCH(QString, haslo);
        QFETCH(QString, kto);
        const bool wpuszczony = !kto.isEmpty();
        bool haslaWlaczone = false;
        const int wynik = pokaz([&] {
            QTest::keyClicks(w<QComboBox>("cbLogin"), login);
            haslaWlaczone = w<QLineEdit>("edtHaslo")->isEnabled();
            // A disabled password field is the non-operator case; the window is closed at once and
            // the result is checked below.
            if (!haslaWlaczone) {
                okno->reject();
                return;
            }
            QTest::keyClicks(w<QLineEdit>("edtHaslo"), haslo);
            QTest::mouseClick(w<QPushButton>("btnOK"), Qt::LeftButton);
            // A still-visible window means the password was refused: the message must be "Błędne
            // hasło." and the focus back in the password field.
            if (okno->isVisible()) {
                QCOMPARE(env->ui().takeMessages(), QStringList{QStringLiteral("Błędne hasło.")});
                QCOMPARE(okno->focusWidget(), w<QLineEdit>("edtHaslo"));
                okno->reject();
            }
        });
        QCOMPARE(wynik == QDialog::Accepted, wpuszczony);
        if (wpuszczony) {
            // On success the window's labels and the desk's name lookup for the logged-in ID must
            // both give the expected "surname first name".
            QCOMPARE(okno->findChild<QLabel*>(QStringLiteral("lblNazwisko"))->text() + QLatin1Char(' ') +
                         okno->findChild<QLabel*>(QStringLiteral("lblImie"))->text(),
                     kto);
            QCOMPARE(uslugi->stan.NazwaOsoby(QString::number(uslugi->stan.IdOperatora())), kto);
        } else {
            QCOMPARE(uslugi->stan.IdOperatora(), 0);
        }
        // The password field is enabled for every login in the table except the non-operator's.
        QCOMPARE(haslaWlaczone, login != QLatin1String("zwykly"));
    }

    void rightPasswordAfterAWrongOne_data()
    {
        QTest::addColumn<bool>("enterem");
        QTest::newRow("OK clicked") << false;
        QTest::newRow("Enter in the password") << true;
    }

    // After "Błędne hasło." the wrong password is selected: the right one typed next replaces it
    // instead of being appended to it.
    void rightPasswordAfterAWrongOne()
    {
        QFETCH(bool, enterem);
        QString zaznaczone;
        QString poWpisaniu;
        const int wynik = pokaz([&] {
            QLineEdit* haslo = w<QLineEdit>("edtHaslo");
            // The same check runs with both ways of confirming, chosen by the row.
            const auto zatwierdz = [&] {
                if (enterem)
                    QTest::keyClick(haslo, Qt::Key_Return);
                else
                    QTest::mouseClick(w<QPushButton>("btnOK"), Qt::LeftButton);
            };
            QTest::keyClicks(w<QComboBox>("cbLogin"), u"admin"_s);
            QTest::keyClicks(haslo, u"tajny"_s);
            zatwierdz();
            QVERIFY(okno->isVisible());
            QCOMPARE(env->ui().takeMessages(), QStringList{QStringLiteral("Błędne hasło.")});
            QCOMPARE(okno->focusWidget(), haslo);
            // The selection is captured before typing, because typing replaces it.
            zaznaczone = haslo->selectedText();
            QTest::keyClicks(haslo, u"tajne"_s);
            poWpisaniu = haslo->text();
            zatwierdz();
            // Refused again: the window is closed here so that the comparisons below tell why.
            if (okno->isVisible()) {
                env->ui().takeMessages();
                okno->reject();
            }
        });
        // The whole wrong password "tajny" was selected, so typing "tajne" replaced it; had it
        // been appended the field would read "tajnytajne".
        QCOMPARE(zaznaczone, u"tajny"_s);
        QCOMPARE(poWpisaniu, u"tajne"_s);
        QCOMPARE(wynik, int(QDialog::Accepted));
        QCOMPARE(uslugi->stan.IdOperatora(), admin);
    }

    void cardLogsInWithoutPassword()
    {
#ifndef KALM_RUD3_SIM_LIBRARY
        QSKIP("the simulated card reader is built on Unix only");
#else
        uslugi->czytnik.Zastosuj({true});
        // An operator without a password: the card alone lets her in.
        const int wynik = pokaz([&] { QVERIFY(czytnik->send("card 0055AB66")); });
        QCOMPARE(wynik, int(QDialog::Accepted));
        QCOMPARE(uslugi->stan.IdOperatora(), operatorZKarta);
        QCOMPARE(env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Success});
        // The surname label was filled even though the window closed without a typed login.
        QCOMPARE(w<QLabel>("lblNazwisko")->text(), QStringLiteral("Kartowa"));
        // The reader's last tick re-arms once more, then finds nobody to hand cards to.
        QTRY_VERIFY(!uslugi->czytnik.tmrOdpytaj.isActive());
#endif
    }

    void cardOfNonOperatorIsRefused()
    {
#ifndef KALM_RUD3_SIM_LIBRARY
        QSKIP("the simulated card reader is built on Unix only");
#else
        uslugi->czytnik.Zastosuj({true});
        const int wynik = pokaz([&] {
            QTest::keyClicks(w<QComboBox>("cbLogin"), QStringLiteral("admin"));
            // Card 777888 belongs to Filip, a person who is not an operator.
            QVERIFY(czytnik->send("card 777888"));
            QTRY_VERIFY(!env->ui().messages.isEmpty());
            QCOMPARE(env->ui().takeMessages(),
                     QStringList{QStringLiteral("Nieznana karta RFID lub karta nie należy do operatora.")});
            QCOMPARE(env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Failure});
            QVERIFY(okno->isVisible());
            // A refused card leaves no person shown and OK disabled, even though "admin" was typed
            // before it.
            QCOMPARE(w<QLabel>("lblImie")->text(), QString());
            QVERIFY(!w<QPushButton>("btnOK")->isEnabled());
            // The reader goes on: the operator's own card now logs in.
            QVERIFY(czytnik->send("card 55AB66"));
        });
        QCOMPARE(wynik, int(QDialog::Accepted));
        QCOMPARE(uslugi->stan.IdOperatora(), operatorZKarta);
        // The success sound of the card that logged in is drained here so none is left when
        // `cleanup` checks the UI.
        env->ui().takeSounds();
#endif
    }

    // An operator marked inactive is refused by password and by card, saying why; an active
    // one gets in, and so does the administrator, inactive or not, so that a desk cannot lock
    // itself out. A card doubled at an inactive operator still serves the active holder.
    void whoMaySignIn_data()
    {
        QTest::addColumn<bool>("postgres");
        // An empty login marks a card row; `haslo` is then unused.
        QTest::addColumn<QString>("login"); // empty: a card is presented instead
        QTest::addColumn<QString>("haslo");
        QTest::addColumn<QString>("karta");
        QTest::addColumn<QString>("kto"); // who gets in; empty: nobody
        // The expected operator ID, 0 when nobody gets in; Irena is 9 because she comes after the
        // seven test persons and Gabriela.
        QTest::addColumn<int>("id");
        // Every row is added once per database engine, named by the engine first.
        for (const bool pg : {false, true}) {
            const char* b = pg ? "PostgreSQL" : "SQLite";
            QTest::addRow("%s: inactive operator, password", b)
                << pg << u"dawny"_s << u"stare"_s << QString() << QString() << 0;
            // Emil's card is stored as "99CD" (set in `whoMaySignIn`); presenting it as "0099CD"
            // must still find him and refuse him as inactive.
            QTest::addRow("%s: inactive operator, card with zeros", b)
                << pg << QString() << QString() << u"0099CD"_s << QString() << 0;
            QTest::addRow("%s: active operator, password", b)
                << pg << u"irena"_s << u"czynna"_s << QString() << u"Czynna Irena"_s << 9;
            // Gabriela, inactive, holds the same card as Hanna and comes before her alphabetically
            // by login; the card must still sign Hanna in.
            QTest::addRow("%s: active operator, card doubled at an inactive one", b)
                << pg << QString() << QString() << u"55AB66"_s << u"Kartowa Hanna"_s << 7;
            // The administrator, ID 1, is made inactive and given card A1 in `whoMaySignIn`, yet
            // must still get in both ways.
            QTest::addRow("%s: inactive administrator, password", b)
                << pg << u"admin"_s << u"tajne"_s << QString() << u"Nowak Adam"_s << 1;
            QTest::addRow("%s: inactive administrator, card", b)
                << pg << QString() << QString() << u"A1"_s << u"Nowak Adam"_s << 1;
        }
    }

    void whoMaySignIn()
    {
        QFETCH(bool, postgres);
        QFETCH(QString, login);
        QFETCH(QString, haslo);
        QFETCH(QString, karta);
        QFETCH(QString, kto);
        QFETCH(int, id);
#ifndef KALM_RUD3_SIM_LIBRARY
        if (!karta.isEmpty())
            QSKIP("the simulated card reader is built on Unix only");
#endif
        // By default the rows run on the environment's SQLite database; for PostgreSQL the desk's
        // own connection is reopened on a new database and filled with the same persons.
        kalm::db::Database* baza = &env->baza();
        std::unique_ptr<BazaPG> pg;
        if (postgres) {
            pg = std::make_unique<BazaPG>(u"logowanie"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            baza = uslugi->stan.Polaczenie();
            baza->open(pg->params());
            for (const Osoba& o : osobyTestu())
                dodajOsobe(*baza, o);
        }
        // Makes the administrator inactive and gives him card A1 for the last two rows.
        baza->execute({u"update Osoby set Aktywny = 0, NrRFID = 'A1' where ID = 1"_s});
        baza->execute({u"update Osoby set NrRFID = '99CD' where Login = 'dawny'"_s});
        // Before Hanna in the login's order, with her card.
        dodajOsobe(*baza, {u"Gabriela"_s, u"Była"_s, u"abyla"_s, u"x"_s, true, false, u"55AB66"_s});
        dodajOsobe(*baza, {u"Irena"_s, u"Czynna"_s, u"irena"_s, u"czynna"_s, true});
        uslugi->czytnik.Zastosuj({true});
        QStringList komunikaty;
        const int wynik = pokaz([&] {
            // Card rows send the card; an accepted card closes the window by itself, so the action
            // ends as soon as it is hidden.
            if (login.isEmpty()) {
                QVERIFY(czytnik->send((u"card "_s + karta).toLatin1()));
                if (!kto.isEmpty()) {
                    QTRY_VERIFY(!okno->isVisible());
                    return;
                }
                QTRY_VERIFY(!env->ui().messages.isEmpty());
                // A refused card gives the failure sound and leaves no first name shown.
                QCOMPARE(env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Failure});
                QCOMPARE(w<QLabel>("lblImie")->text(), QString());
            } else {
                QTest::keyClicks(w<QComboBox>("cbLogin"), login);
                QTest::keyClicks(w<QLineEdit>("edtHaslo"), haslo);
                QTest::keyClick(w<QLineEdit>("edtHaslo"), Qt::Key_Return);
            }
            // Refused: the window stays, and is closed here so that the checks below tell why.
            if (okno->isVisible()) {
                // Messages are kept for the checks below, since they must be taken before
                // `cleanup` checks the UI.
                komunikaty = env->ui().takeMessages();
                okno->reject();
            }
        });
        QCOMPARE(wynik == QDialog::Accepted, id != 0);
        QCOMPARE(uslugi->stan.IdOperatora(), id);
        if (id == 0) {
            // The only refusals in the table are Emil's, by password and by card, and both must
            // give the same reason.
            QCOMPARE(
                komunikaty,
                QStringList{u"Wpis operatora „Dawny Emil” jest nieaktywny: logowanie nie jest możliwe."_s});
        } else {
            QCOMPARE(w<QLabel>("lblNazwisko")->text() + QLatin1Char(' ') + w<QLabel>("lblImie")->text(), kto);
            // Drains the success sound of an accepted card.
            env->ui().takeSounds();
        }
        // The desk's PostgreSQL connection is closed before `pg` is destroyed at the end of the
        // test.
        if (pg)
            uslugi->stan.Polaczenie()->close();
    }

    // Gerard has no login and must not appear.
    void loginListSkipsEmptyLogins()
    {
        env->dodajOsobe({u"Gerard"_s, u"Bezloginu"_s, {}, QStringLiteral("x"), true});
        pokaz([&] {
            QComboBox* login = w<QComboBox>("cbLogin");
            QStringList items;
            for (int i = 0; i < login->count(); ++i)
                items << login->itemText(i);
            // The list is sorted by login and keeps duplicates ("dubel" twice); the inactive
            // "dawny" is listed, while the non-operator "zwykly" and the empty login are not.
            QCOMPARE(items, (QStringList{u"admin"_s, u"bezhasla"_s, u"dawny"_s, u"dubel"_s, u"dubel"_s,
                                         u"hanna"_s}));
            okno->reject();
        });
    }
};

QTEST_MAIN(TestLogowanie)
#include "test_logowanie.moc"
