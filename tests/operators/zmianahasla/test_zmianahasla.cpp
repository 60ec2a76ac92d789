/*
 * Tests the password-change dialog against a fresh database built for each test, with an
 * administrator whose password is "tajne" and a second operator with no stored password. init logs
 * the administrator in and builds the dialog and a login window on the same services. Each test
 * schedules its typing and checks through gdyWidoczne, which runs them once the dialog is shown,
 * then calls exec() and compares the dialog's result. It also reads the Haslo column straight from
 * the database and compares it with Md5HexHasla of the expected password. Messages the dialog
 * shows collect in env->ui() and are taken with takeMessages.
 */
#include "Dostepnosc.h"
#include "Przywracanie.h"
#include "Srodowisko.h"
#include "Uslugi.h"

#include "core/Md5.h"
#include "core/Stanowisko.h"
#include "operators/Unit_Logowanie.h"
#include "operators/Unit_ZmianaHasla.h"
#include "platform/db/Database.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace kalm::test;
using namespace kalm;

class TestZmianaHasla : public QObject
{
    Q_OBJECT

    std::unique_ptr<Srodowisko> env;
    // Holds the operator state (stan) that both windows are built with, so it must outlive them.
    std::unique_ptr<Uslugi> uslugi;
    // The next login, after a change.
    std::unique_ptr<TForm_Logowanie> logowanie;
    // Owns the dialog under test; it is built once in init and shown again in tests that call
    // exec() twice.
    std::unique_ptr<TForm_ZmianaHasla> zmiana;
    // Plain alias of zmiana used by w() and by the gdyWidoczne lambdas.
    TForm_ZmianaHasla* okno = nullptr;
    // Person IDs returned by dodajOsobe, not fixed numbers.
    int admin = 0;
    int bezHasla = 0;

    // Finds a dialog child by object name; findChild returns nullptr when no child has that name.
    template <typename T> T* w(const char* name) { return okno->findChild<T*>(QString::fromLatin1(name)); }

    // Reads the stored digest directly, bypassing the dialog, so a test sees what was really
    // committed. A NULL column or a missing row gives a null or invalid QVariant, which still
    // compares equal before and after.
    QVariant zapisaneHaslo(int id)
    {
        QSqlQuery q(env->baza().connection());
        q.exec(QStringLiteral("select Haslo from Osoby where ID = %1").arg(id));
        q.next();
        return q.value(0);
    }

    // Types the three passwords and presses OK; returns the messages shown.
    QStringList wpisz(const QString& aktualne, const QString& nowe, const QString& powtorz)
    {
        // insert() types Polish letters too, which key clicks cannot.
        w<QLineEdit>("edtHasloAktualne")->insert(aktualne);
        w<QLineEdit>("edtHasloNowe")->insert(nowe);
        w<QLineEdit>("edtHasloPowtorz")->insert(powtorz);
        QTest::mouseClick(w<QPushButton>("btnOK"), Qt::LeftButton);
        // Only the messages shown since the last take are returned, so each call sees just this
        // press.
        return env->ui().takeMessages();
    }

private Q_SLOTS:
    void init()
    {
        // A new environment and database for each test function and data row keeps a password
        // changed by one row from leaking into the next.
        env = std::make_unique<Srodowisko>();
        env->utworzBaze();
        admin = env->dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        // std::nullopt leaves Haslo NULL for this person, unlike an empty password, which is
        // stored as a digest.
        bezHasla = env->dodajOsobe({u"Dorota"_s, u"Bezhasla"_s, u"bezhasla"_s, std::nullopt, true});
        uslugi = std::make_unique<Uslugi>();
        // Opens the services' connection on the database the environment just created, then loads
        // persons and logs the administrator in, so the dialog starts for "Adam".
        uslugi->stan.Polaczenie()->open(env->parametryBazy());
        uslugi->stan.WczytajOsoby();
        uslugi->stan.Zaloguj(admin);
        logowanie = std::make_unique<TForm_Logowanie>(uslugi->stan, uslugi->czytnik);
        zmiana = std::make_unique<TForm_ZmianaHasla>(uslugi->stan);
        okno = zmiana.get();
    }

    // The windows are released before the services whose state they were constructed with, and the
    // environment last.
    void cleanup()
    {
        env->ui().verifyDone();
        zmiana.reset();
        logowanie.reset();
        uslugi.reset();
        env.reset();
    }

    void refusals_data()
    {
        // "brak" maps to ID 9999 in refusals, which no inserted person has.
        QTest::addColumn<QString>("kto"); // "admin", "bezHasla", or "brak": no row with that ID
        QTest::addColumn<QString>("aktualne");
        QTest::addColumn<QString>("nowe");
        QTest::addColumn<QString>("powtorz");
        QTest::addColumn<QString>("komunikat");
        QTest::addColumn<QString>("fokus");
        const QString bledne = u"Błędne aktualne hasło"_s;
        QTest::newRow("wrong current password")
            << u"admin"_s << u"zle"_s << u"a"_s << u"a"_s << bledne << u"edtHasloAktualne"_s;
        QTest::newRow("both wrong: current checked first")
            << u"admin"_s << u"zle"_s << u"a"_s << u"b"_s << bledne << u"edtHasloAktualne"_s;
        QTest::newRow("repetition differs") << u"admin"_s << u"tajne"_s << u"nowe"_s << u"Nowe"_s
                                            << u"Niezgodność podanego hasła."_s << u"edtHasloNowe"_s;
        // A NULL stored password is refused even when the current password is typed empty.
        QTest::newRow("no stored password")
            << u"bezHasla"_s << QString() << u"a"_s << u"a"_s << bledne << u"edtHasloAktualne"_s;
        // Without its row the window has no stored digest to match.
        QTest::newRow("operator's row not loaded")
            << u"brak"_s << u"tajne"_s << u"a"_s << u"a"_s << bledne << u"edtHasloAktualne"_s;
        // Windows-1250 has no Cyrillic: every such password would share the digest of "??????".
        QTest::newRow("new password outside the code page")
            << u"admin"_s << u"tajne"_s << u"пароль"_s << u"пароль"_s << BladNowegoHasla(u"пароль"_s)
            << u"edtHasloNowe"_s;
    }

    void refusals()
    {
        QFETCH(QString, kto);
        QFETCH(QString, aktualne);
        QFETCH(QString, nowe);
        QFETCH(QString, powtorz);
        QFETCH(QString, komunikat);
        QFETCH(QString, fokus);
        QVERIFY(!komunikat.isEmpty());
        // Example: "admin" gives the administrator's ID, "bezHasla" the second person's, anything
        // else 9999, which has no row.
        const int id = kto == u"admin"_s ? admin : kto == u"bezHasla"_s ? bezHasla : 9999;
        uslugi->stan.Zaloguj(id);
        // Both rows are snapshotted so the test can prove that no refusal changed either stored
        // password.
        const QVariant przedAdmin = zapisaneHaslo(admin);
        const QVariant przedBezHasla = zapisaneHaslo(bezHasla);
        // An unknown operator shows an empty first name.
        const QString imie = id == admin ? u"Adam"_s : id == bezHasla ? u"Dorota"_s : QString();
        // The first lambda names the window to wait for; the second runs while it is on screen and
        // must close it, or exec() below would not return.
        gdyWidoczne([this] { return okno; },
                    [&] {
                        QCOMPARE(w<QLabel>("lblImie")->text(), imie);
                        QCOMPARE(wpisz(aktualne, nowe, powtorz), QStringList{komunikat});
                        QVERIFY(okno->isVisible());
                        // The focus is moved to the field the message is about, checked by object
                        // name.
                        QCOMPARE(okno->focusWidget(), okno->findChild<QWidget*>(fokus));
                        okno->reject();
                    });
        // exec() blocks until the lambda's reject(), so the refusal was answered without closing
        // the dialog.
        QCOMPARE(okno->exec(), int(QDialog::Rejected));
        QCOMPARE(zapisaneHaslo(admin), przedAdmin);
        QCOMPARE(zapisaneHaslo(bezHasla), przedBezHasla);
    }

    void saveWithCtrlS_data()
    {
        QTest::addColumn<QString>("aktualne");
        QTest::addColumn<QStringList>("komunikaty");
        QTest::newRow("stored") << u"tajne"_s << QStringList{};
        QTest::newRow("refused") << u"zle"_s << QStringList{u"Błędne aktualne hasło"_s};
    }

    // Ctrl+S does what OK does: the new password is stored, or refused with the same message.
    void saveWithCtrlS()
    {
        QFETCH(QString, aktualne);
        QFETCH(QStringList, komunikaty);
        QStringList pokazane;
        gdyWidoczne([this] { return okno; },
                    [&] {
                        QCOMPARE(w<QPushButton>("btnOK")->toolTip(), u"Zapisz i zamknij (Ctrl+S)"_s);
                        // Ctrl+S is a shortcut, and Qt delivers shortcuts to the active window
                        // only, so the test waits for activation before the key click.
                        okno->activateWindow();
                        QVERIFY(QTest::qWaitForWindowActive(okno));
                        w<QLineEdit>("edtHasloAktualne")->insert(aktualne);
                        w<QLineEdit>("edtHasloNowe")->insert(u"nowe"_s);
                        w<QLineEdit>("edtHasloPowtorz")->insert(u"nowe"_s);
                        QTest::keyClick(w<QLineEdit>("edtHasloPowtorz"), Qt::Key_S, Qt::ControlModifier);
                        pokazane = env->ui().takeMessages();
                        // A stored password closes the dialog by itself; only a refusal leaves it
                        // visible and needs rejecting.
                        if (okno->isVisible())
                            okno->reject();
                    });
        const int wynik = okno->exec();
        QCOMPARE(pokazane, komunikaty);
        // Example: row "stored" has no messages, so it expects Accepted and the digest of "nowe";
        // row "refused" expects Rejected and the digest of "tajne" still in place.
        QCOMPARE(wynik, int(komunikaty.isEmpty() ? QDialog::Accepted : QDialog::Rejected));
        QCOMPARE(zapisaneHaslo(admin).toString(), Md5HexHasla(komunikaty.isEmpty() ? u"nowe"_s : u"tajne"_s));
    }

    void decomposedLettersAreTheComposedPassword()
    {
        // "ą" typed as "a" + combining ogonek is stored as "ą" and logs in as "ą".
        const QString rozlozone = u"ga\u0328ska"_s;
        gdyWidoczne([this] { return okno; },
                    [&] { QCOMPARE(wpisz(u"tajne"_s, rozlozone, rozlozone), QStringList()); });
        QCOMPARE(okno->exec(), int(QDialog::Accepted));
        QCOMPARE(zapisaneHaslo(admin).toString(), Md5HexHasla(u"gąska"_s));
        // ZgodneHaslo is checked too, so logging in with the composed form matches what was
        // stored.
        QVERIFY(ZgodneHaslo(u"gąska"_s, zapisaneHaslo(admin).toString()));
    }

    void emptyNewPasswordIsStoredAndAccepted()
    {
        gdyWidoczne([this] { return okno; },
                    [&] { QCOMPARE(wpisz(QStringLiteral("tajne"), {}, {}), QStringList()); });
        QCOMPARE(okno->exec(), int(QDialog::Accepted));
        // The empty password is stored as the digest of an empty string, not as NULL.
        QCOMPARE(zapisaneHaslo(admin).toString(), Md5HexHasla(QString()));

        // The next login takes the empty password.
        uslugi->stan.Wyloguj();
        // This local pointer shadows the member so the lambdas can capture it by value.
        TForm_Logowanie* logowanie = this->logowanie.get();
        gdyWidoczne([logowanie] { return logowanie; },
                    [logowanie] {
                        QTest::keyClicks(logowanie->findChild<QComboBox*>(QStringLiteral("cbLogin")),
                                         QStringLiteral("admin"));
                        // Return in the still-empty password field submits the login with the
                        // empty password.
                        QTest::keyClick(logowanie->findChild<QLineEdit*>(QStringLiteral("edtHaslo")),
                                        Qt::Key_Return);
                    });
        QCOMPARE(logowanie->exec(), int(QDialog::Accepted));
        QCOMPARE(uslugi->stan.IdOperatora(), admin);
    }

    void followsTheLoggedInOperator()
    {
        // A first showing for one operator, closed without a change...
        gdyWidoczne([this] { return okno; },
                    [&] {
                        QCOMPARE(w<QLabel>("lblNazwisko")->text(), QStringLiteral("Nowak"));
                        okno->reject();
                    });
        QCOMPARE(okno->exec(), int(QDialog::Rejected));
        // ...and a second one, after another operator logged in, changes that operator's password.
        uslugi->stan.Zaloguj(bezHasla);
        env->baza().execute({QStringLiteral("update Osoby set Haslo = :H where ID = :ID")},
                            {{QStringLiteral(":H"), Md5HexHasla(QStringLiteral("stare"))},
                             {QStringLiteral(":ID"), bezHasla}});
        gdyWidoczne([this] { return okno; },
                    [&] {
                        QCOMPARE(w<QLabel>("lblNazwisko")->text(), QStringLiteral("Bezhasla"));
                        QCOMPARE(
                            wpisz(QStringLiteral("stare"), QStringLiteral("żółw"), QStringLiteral("żółw")),
                            QStringList());
                    });
        QCOMPARE(okno->exec(), int(QDialog::Accepted));
        QCOMPARE(zapisaneHaslo(bezHasla).toString(), Md5HexHasla(QStringLiteral("żółw")));
        // The administrator's row must be untouched, showing that the second showing followed the
        // newly logged-in operator.
        QCOMPARE(zapisaneHaslo(admin).toString(), Md5HexHasla(QStringLiteral("tajne")));
    }

    // Every control reached by keyboard and named; the operator's names are read by what they
    // show, each labelled by its caption.
    void everyControlByKeyboardWithAName()
    {
        gdyWidoczne(
            [this] { return okno; },
            [&] {
                // A label's accessible name is read from its text, here the logged-in operator's
                // first name.
                QCOMPARE(QAccessible::queryAccessibleInterface(w<QLabel>("lblImie"))->text(QAccessible::Name),
                         u"Adam"_s);
                int sprawdzone = 0;
                const QStringList braki = brakiDostepnosci(okno, {}, &sprawdzone);
                QVERIFY2(braki.isEmpty(), qPrintable(braki.join(u"; "_s)));
                // At least five controls must have been checked, so an empty walk cannot pass.
                QVERIFY(sprawdzone >= 5);
                okno->reject();
            });
        QCOMPARE(okno->exec(), int(QDialog::Rejected));
    }

    // Restoring the program from the task bar is no new showing: the passwords typed stay and
    // the operator's row is still there to check the current one against.
    void restoredWindowKeepsThePasswords()
    {
        gdyWidoczne([this] { return okno; },
                    [&] {
                        w<QLineEdit>("edtHasloAktualne")->insert(u"tajne"_s);
                        w<QLineEdit>("edtHasloNowe")->insert(u"nowe"_s);
                        w<QLineEdit>("edtHasloPowtorz")->insert(u"nowe"_s);
                        // przywroc restores the window as the task bar would, between typing and
                        // pressing OK.
                        przywroc(okno);
                        QCOMPARE(w<QLineEdit>("edtHasloAktualne")->text(), u"tajne"_s);
                        QCOMPARE(w<QLineEdit>("edtHasloNowe")->text(), u"nowe"_s);
                        QCOMPARE(w<QLineEdit>("edtHasloPowtorz")->text(), u"nowe"_s);
                        QCOMPARE(w<QLabel>("lblImie")->text(), u"Adam"_s);
                        QTest::mouseClick(w<QPushButton>("btnOK"), Qt::LeftButton);
                        QCOMPARE(env->ui().takeMessages(), QStringList());
                    });
        QCOMPARE(okno->exec(), int(QDialog::Accepted));
        QCOMPARE(zapisaneHaslo(admin).toString(), Md5HexHasla(u"nowe"_s));
    }

    void failedStoreRollsBackAndStays()
    {
        // A trigger makes the update fail inside the transaction.
        env->baza().execute({QStringLiteral("create trigger nie_zmieniaj before update on Osoby"),
                             QStringLiteral("begin select raise(abort, 'zmiana zablokowana'); end")});
        gdyWidoczne([this] { return okno; },
                    [&] {
                        const QStringList msgs =
                            wpisz(QStringLiteral("tajne"), QStringLiteral("n"), QStringLiteral("n"));
                        QCOMPARE(msgs.size(), 1);
                        // The message must carry the database's error text, checked by substring.
                        QVERIFY2(msgs[0].contains(QStringLiteral("zmiana zablokowana")), qPrintable(msgs[0]));
                        QVERIFY(okno->isVisible());
                        // The failed store must not leave a transaction open on the shared
                        // connection.
                        QVERIFY(!uslugi->stan.Polaczenie()->inTransaction());
                        okno->reject();
                    });
        // Only the stored password is checked afterwards; the lambda closed the dialog with
        // reject().
        okno->exec();
        QCOMPARE(zapisaneHaslo(admin).toString(), Md5HexHasla(QStringLiteral("tajne")));
    }
};

// QTEST_MAIN supplies main, which runs every private slot with init and cleanup around each one.
QTEST_MAIN(TestZmianaHasla)
#include "test_zmianahasla.moc"
