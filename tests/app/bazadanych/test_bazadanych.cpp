/*
 * Drives the database settings window through the real Program. Each test makes a Srodowisko and a
 * Program, hands gdyWidoczne the steps to take while the window is shown, and works its widgets by
 * object name. Messages are collected through env.ui() and read with takeMessages. Dialogs that
 * open along the way are answered, in order, by callbacks queued with answerDialog. Afterwards the
 * tests check the settings file, the Stanowisko's settings and, where one is made, the database
 * file, and each ends with env.ui().verifyDone().
 */
#include "Dostepnosc.h"
#include "Pliki.h"
#include "Przywracanie.h"
#include "Srodowisko.h"

#include "app/Program.h"
#include "app/Unit_BazaDanych.h"
#include "app/Unit_Glowne.h"
#include "core/Md5.h"
#include "core/Stanowisko.h"
#include "operators/Unit_Logowanie.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/ini/IniFile.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace kalm::test;
using namespace kalm;

namespace {

// The connection fields in the window's order: server, database, user, password.
const QString polaPolaczenia[] = {u"edtSerwer"_s, u"edtBaza"_s, u"edtUzytkownik"_s, u"edtHaslo"_s};

// The administrator's login and passwords typed into the new database's dialog, then its result.
std::function<int(QDialog&)> administrator(const QString& login, const QString& haslo, const QString& haslo2,
                                           int wynik = QDialog::Accepted)
{
    // Captured by value, so the callback still holds the texts when a later dialog runs it.
    return [=](QDialog& d) {
        d.findChild<QLineEdit*>(u"edLogin"_s)->setText(login);
        d.findChild<QLineEdit*>(u"edHaslo"_s)->setText(haslo);
        d.findChild<QLineEdit*>(u"edHaslo2"_s)->setText(haslo2);
        return wynik;
    };
}

// Every file and folder under `folder`, relative to it.
QStringList zawartosc(const QString& folder)
{
    // Works recursively, includes hidden entries, and gives paths relative to folder. A missing
    // folder gives an empty list, which lets a refused action be checked as leaving the disk
    // exactly as it was.
    QStringList wynik;
    QDir d(folder);
    for (const QFileInfo& i : d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        wynik << i.fileName();
        if (i.isDir())
            for (const QString& w : zawartosc(i.filePath()))
                wynik << i.fileName() + u'/' + w;
    }
    return wynik;
}

} // namespace

// The database settings window from the main window's "Baza danych": it edits the four
// values and the kind, and whichever button closes it the file is written and the program
// connects again, followed by a login.
class TestBazaDanych : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settingsWindow_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("ctrlS"); // OK by its key rather than a click
        QTest::newRow("OK") << true << false;
        QTest::newRow("Ctrl+S") << true << true;
        QTest::newRow("Anuluj") << false << false;
    }

    // The window shows twice. The first showing is cancelled. The menu action then opens it again,
    // and its steps choose SQLite and close it the row's way.
    void settingsWindow()
    {
        QFETCH(bool, ok);
        QFETCH(bool, ctrlS);
        Srodowisko env;
        env.utworzBaze();
        env.dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        Program p;
        TForm_Glowne* f = p.Form_Glowne;
        TForm_BazaDanych* okno = p.okna.Form_BazaDanych;
        // Starts unconnected (the first start's offer declined): the default kind with empty
        // values.
        gdyWidoczne([okno] { return okno; },
                    [okno] { okno->findChild<QPushButton*>(u"btnAnuluj"_s)->click(); });
        // Showing the main window brings up the first, cancelled showing. busyDepth 0 waits up to
        // 20 s for the start's work to end, which leaves exactly one message.
        f->show();
        QTRY_COMPARE_WITH_TIMEOUT(env.ui().busyDepth, 0, 20000);
        QCOMPARE(env.ui().takeMessages().size(), 1);

        bool loginShown = false;
        // These steps are handed over before triggerAction below opens the window, so they are in
        // place when it shows.
        gdyWidoczne([okno] { return okno; },
                    [&] {
                        auto* typ = okno->findChild<QComboBox*>(QStringLiteral("cbTyp"));
                        auto* e1 = okno->findChild<QLineEdit*>(QStringLiteral("edtSerwer"));
                        auto* e2 = okno->findChild<QLineEdit*>(QStringLiteral("edtBaza"));
                        auto* e4 = okno->findChild<QLineEdit*>(QStringLiteral("edtHaslo"));
                        QCOMPARE(typ->currentText(), QStringLiteral("SQLServer"));
                        QCOMPARE(okno->focusWidget(), e1);
                        QCOMPARE(e4->echoMode(), QLineEdit::Password);
                        // Choosing SQLite disables the server and password fields and leaves the
                        // database field, which takes the file path.
                        typ->setCurrentText(QStringLiteral("SQLite"));
                        QVERIFY(!e1->isEnabled());
                        QVERIFY(!e4->isEnabled());
                        QVERIFY(e2->isEnabled());
                        e2->setText(env.plikBazy());
                        // A login handler is given only when OK is expected. loginShown proves it
                        // ran, and rejecting the login keeps the desk logged out.
                        if (ok)
                            gdyWidoczne([&p] { return p.okna.Form_Logowanie; },
                                        [&] {
                                            loginShown = true;
                                            p.okna.Form_Logowanie->reject();
                                        });
                        QCOMPARE(okno->findChild<QPushButton*>(u"btnOk"_s)->toolTip(),
                                 u"Zapisz i zamknij (Ctrl+S)"_s);
                        if (ctrlS) {
                            // The window is made active first so that the shortcut reaches it. The
                            // key is pressed while edtBaza holds focus, so Ctrl+S works from
                            // inside a field.
                            okno->activateWindow();
                            QVERIFY(QTest::qWaitForWindowActive(okno));
                            QTest::keyClick(e2, Qt::Key_S, Qt::ControlModifier);
                        } else {
                            okno->findChild<QPushButton*>(ok ? u"btnOk"_s : u"btnAnuluj"_s)->click();
                        }
                    });
        // QVERIFY requires triggerAction to report success. The settings window opens and closes
        // inside this call.
        QVERIFY(kalm::test::triggerAction(f, u"aBazaDanych"_s));

        // Typ is SQLite after OK or Ctrl+S and absent after Anuluj.
        const kalm::IniFile ini(env.plikUstawien());
        QCOMPARE(ini.readString(QStringLiteral("BazaDanych"), QStringLiteral("Typ"), QString()),
                 ok ? QStringLiteral("SQLite") : QString());
        if (ok) {
            QVERIFY(loginShown);
            QVERIFY(p.Stan->Polaczenie()->isOpen());
            // Panele[2] shows the connection state.
            QCOMPARE(f->Panele[2]->text(), QStringLiteral("Połączony"));
            QVERIFY(f->aLogowanie->isEnabled());
        } else {
            // The old values name no database: still nothing is tried, and no connection is
            // written.
            QCOMPARE(env.ui().takeMessages(),
                     QStringList{u"Nie wybrano bazy danych. Ustawienia → Baza danych…"_s});
            // After Anuluj, the BazaDanych section has no keys at all.
            QCOMPARE(ini.sectionKeys(u"BazaDanych"_s), QStringList());
            QCOMPARE(f->Panele[2]->text(), QStringLiteral("Niepołączony"));
        }
        env.ui().verifyDone();
        f->close();
    }

    // Restoring the program from the task bar is no new showing: the kind and the values
    // typed stay, and OK takes them.
    void restoredWindowKeepsWhatWasTyped_data()
    {
        QTest::addColumn<QString>("typ");
        QTest::addColumn<QStringList>("pola"); // server, database, user, password
        QTest::newRow("SQLite") << u"SQLite"_s
                                << QStringList{QString(), u"/tmp/kalm.db"_s, QString(), QString()};
        QTest::newRow("PostgreSQL") << u"PostgreSQL"_s
                                    << QStringList{u"db.example"_s, u"kalm"_s, u"recepcja"_s, u"tajne"_s};
    }

    void restoredWindowKeepsWhatWasTyped()
    {
        QFETCH(QString, typ);
        QFETCH(QStringList, pola);
        Srodowisko env;
        Program p;
        TForm_BazaDanych* okno = p.okna.Form_BazaDanych;
        gdyWidoczne([okno] { return okno; },
                    [&] {
                        okno->findChild<QComboBox*>(u"cbTyp"_s)->setCurrentText(typ);
                        for (int i = 0; i < 4; ++i)
                            okno->findChild<QLineEdit*>(polaPolaczenia[i])->setText(pola[i]);
                        // The values set just above must come through przywroc unchanged, and OK
                        // must then take them.
                        przywroc(okno);
                        QCOMPARE(okno->findChild<QComboBox*>(u"cbTyp"_s)->currentText(), typ);
                        for (int i = 0; i < 4; ++i)
                            QCOMPARE(okno->findChild<QLineEdit*>(polaPolaczenia[i])->text(), pola[i]);
                        okno->findChild<QPushButton*>(u"btnOk"_s)->click();
                    });
        // exec runs the window modally, and the steps above click OK inside it.
        QCOMPARE(okno->exec(), int(QDialog::Accepted));
        const Stanowisko& s = *p.Stan;
        // kindName turns the stored kind back into the combo text for the comparison.
        QCOMPARE(kalm::db::kindName(s.Ustawienia().Baza().Typ), typ);
        QCOMPARE((QStringList{s.Ustawienia().Baza().Host, s.Ustawienia().Baza().Nazwa,
                              s.Ustawienia().Baza().Uzytkownik, s.Ustawienia().Baza().Haslo}),
                 pola);
        env.ui().verifyDone();
    }
    // A desk's first start, no settings file: the database window proposes an SQLite file in the
    // user's data folder; "Utwórz nową bazę…" makes it with the tables and the administrator
    // asked for, OK writes the settings, and the administrator logs in with what was typed.
    void firstStartCreatesADatabase()
    {
        Srodowisko env;
        Program p;
        TForm_Glowne* f = p.Form_Glowne;
        TForm_BazaDanych* okno = p.okna.Form_BazaDanych;
        // The file the window is expected to propose, under env.folder().
        const QString plik = env.folder() + u"/dane/Davrik/KALM/kalm.sqlite"_s;
        const QString haslo = u"Zażółć 1"_s;
        bool zalogowano = false;
        gdyWidoczne([okno] { return okno; },
                    [&] {
                        QCOMPARE(okno->findChild<QComboBox*>(u"cbTyp"_s)->currentText(), u"SQLite"_s);
                        auto* e2 = okno->findChild<QLineEdit*>(u"edtBaza"_s);
                        QCOMPARE(e2->text(), plik);
                        QVERIFY(okno->findChild<QLabel*>(u"lblPierwszyStart"_s)->isVisible());
                        // The proposal stands for SQLite alone.
                        auto* typ = okno->findChild<QComboBox*>(u"cbTyp"_s);
                        // Switching to PostgreSQL clears the field, and switching back restores
                        // the proposal.
                        typ->setCurrentText(u"PostgreSQL"_s);
                        QCOMPARE(e2->text(), QString());
                        typ->setCurrentText(u"SQLite"_s);
                        QCOMPARE(e2->text(), plik);
                        auto* nowa = okno->findChild<QPushButton*>(u"btnNowaBaza"_s);
                        QVERIFY(nowa->isVisible());
                        QCOMPARE(brakiDostepnosci(okno), QStringList());
                        // The answer is queued before nowa->click(), which opens the administrator
                        // dialog.
                        env.ui().answerDialog([&](QDialog& d) {
                            // QCOMPARE on failure returns nothing, which the int-returning
                            // callback could not do, so it runs inside a void lambda called at
                            // once.
                            [&] { QCOMPARE(brakiDostepnosci(&d), QStringList()); }();
                            // The administrator is asked for a name too.
                            d.findChild<QLineEdit*>(u"edImie"_s)->setText(u" Ewa "_s);
                            d.findChild<QLineEdit*>(u"edNazwisko"_s)->setText(u"Łęcka"_s);
                            // The spaces around " Ewa " and " recepcja " are trimmed, as the
                            // message and the stored row below show.
                            return administrator(u" recepcja "_s, haslo, haslo)(d);
                        });
                        nowa->click();
                        // The message names the window's button, its own only closes it.
                        QCOMPARE(env.ui().takeMessages(),
                                 QStringList{u"Utworzono nową bazę danych w pliku:\n"_s + plik +
                                             u"\n\nAdministrator: Łęcka Ewa, login recepcja.\n\n"
                                             u"Kliknij OK w oknie „Baza Danych”, aby zapisać ustawienia i "
                                             u"się zalogować."_s});
                        // After the creation, focus rests on OK.
                        QCOMPARE(okno->focusWidget(), okno->findChild<QPushButton*>(u"btnOk"_s));
                        // The login handler is set before OK is clicked, since OK writes the
                        // settings and leads to the login.
                        gdyWidoczne([&p] { return p.okna.Form_Logowanie; },
                                    [&] {
                                        TForm_Logowanie* l = p.okna.Form_Logowanie;
                                        QTest::keyClicks(l->findChild<QComboBox*>(u"cbLogin"_s),
                                                         u"recepcja"_s);
                                        l->findChild<QLineEdit*>(u"edtHaslo"_s)
                                            ->setText(haslo); // not a key of the test's keyboard
                                        // zalogowano is set once the login's OK is clicked;
                                        // IdOperatora 1 below confirms that the login went
                                        // through.
                                        l->findChild<QPushButton*>(u"btnOK"_s)->click();
                                        zalogowano = true;
                                    });
                        okno->findChild<QPushButton*>(u"btnOk"_s)->click();
                    });
        f->show();
        QTRY_COMPARE_WITH_TIMEOUT(env.ui().busyDepth, 0, 20000);
        QVERIFY(zalogowano);
        QCOMPARE(p.Stan->IdOperatora(), 1);
        QCOMPARE(f->Panele[2]->text(), u"Połączony"_s);
        QVERIFY(f->aDostawa->isEnabled());

        const kalm::IniFile ini(env.plikUstawien());
        QCOMPARE(ini.readString(u"BazaDanych"_s, u"Typ"_s, QString()), u"SQLite"_s);
        QCOMPARE(ini.readString(u"BazaDanych"_s, u"Name"_s, QString()), plik);
        // The folders made on the way and the file are the user's alone.
        for (const QString& folder : {u"/dane"_s, u"/dane/Davrik"_s, u"/dane/Davrik/KALM"_s})
            QCOMPARE(trybPliku(env.folder() + folder), 0700);
        // 0600 gives read and write to the owner alone, and the folders above get 0700, which adds
        // the owner's right to enter.
        QCOMPARE(trybPliku(plik), 0600);

        // The file is opened directly, apart from the program, to check what was stored.
        kalm::db::Database baza;
        baza.open({kalm::db::Kind::SQLite, QString(), plik, QString(), QString(), {}});
        kalm::db::DataSet osoby(&baza);
        osoby.setSql({u"select * from Osoby"_s});
        osoby.open();
        QCOMPARE(osoby.recordCount(), 1);
        QCOMPARE(osoby.value(u"Login"_s).toString(), u"recepcja"_s);
        QCOMPARE(osoby.value(u"Nazwisko"_s).toString(), u"Łęcka"_s);
        QCOMPARE(osoby.value(u"Imie"_s).toString(), u"Ewa"_s);
        // The password is stored as Md5HexHasla of the typed text.
        QCOMPARE(osoby.value(u"Haslo"_s).toString(), Md5HexHasla(haslo));
        // The administrator is an active operator, and Paczki starts with no rows.
        QCOMPARE(osoby.value(u"Operator"_s).toInt(), 1);
        QCOMPARE(osoby.value(u"Aktywny"_s).toInt(), 1);
        kalm::db::DataSet paczki(&baza);
        paczki.setSql({u"select count(*) as N from Paczki"_s});
        paczki.open();
        QCOMPARE(paczki.value(u"N"_s).toInt(), 0);
        env.ui().verifyDone();
        f->close();
    }

    // What the new database's button refuses: a message, and the disk as it was. Declined
    // afterwards, the first start's window leaves the values as they were.
    void newDatabaseRefused_data()
    {
        // komunikat is compared as a prefix, since some messages go on with a reason from the
        // system.
        QTest::addColumn<QString>("przypadek");
        QTest::addColumn<QString>("komunikat"); // how the message starts
        // @PLIK@ and @DLUGA@ stand for paths that exist only once the environment's folder is
        // known; the test replaces them.
        QTest::newRow("existing file") << u"istnieje"_s << u"Plik @PLIK@ już istnieje"_s;
        QTest::newRow("existing folder") << u"folder"_s << u"Plik @PLIK@ już istnieje"_s;
        QTest::newRow("passwords differ") << u"hasla"_s << u"Hasła się różnią"_s;
        QTest::newRow("no login") << u"login"_s << u"Podaj login i hasło administratora."_s;
        QTest::newRow("unwritable folder")
            << u"zapis"_s << u"Nie utworzono nowej bazy danych:\nNie można utworzyć pliku @PLIK@: folder "_s;
        QTest::newRow("no file name") << u"nazwa"_s << u"Podaj plik nowej bazy danych"_s;
        // The settings could not keep the file's name: it would be made and never found.
        QTest::newRow("a character the settings cannot hold")
            << u"znak"_s << u"Pole „Baza danych” zawiera znak „ø” (U+00F8), którego nie można zapisać"_s;
        // Fails only once the folders on the way are made: they go again.
        QTest::newRow("file name too long")
            << u"dluga"_s
            << u"Nie utworzono nowej bazy danych:\nNie można utworzyć pliku @DLUGA@: za długa nazwa pliku."_s;
    }

    void newDatabaseRefused()
    {
        QFETCH(QString, przypadek);
        QFETCH(QString, komunikat);
        Srodowisko env;
        Program p;
        TForm_BazaDanych* okno = p.okna.Form_BazaDanych;
        const QString dane = env.folder() + u"/dane"_s;
        const QString plik = dane + u"/Davrik/KALM/kalm.sqlite"_s;
        komunikat.replace(u"@PLIK@"_s, plik);
        // A name of 300 characters is longer than the 255 bytes that common file systems allow for
        // one name. Creating the file therefore fails after the folders on the way exist.
        const QString dluga = dane + u"/Davrik/KALM/"_s + QString(300, u'k') + u".sqlite"_s;
        komunikat.replace(u"@DLUGA@"_s, dluga);
        // This content must still be in the file afterwards.
        const QByteArray stary("nie ruszać\n");
        if (przypadek == u"istnieje"_s) {
            QVERIFY(QDir().mkpath(QFileInfo(plik).path()));
            QFile f(plik);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(stary);
        } else if (przypadek == u"folder"_s) {
            // A folder at the file's own path also counts as an existing file.
            QVERIFY(QDir().mkpath(plik));
        } else if (przypadek == u"zapis"_s) {
            QVERIFY(QDir().mkpath(dane));
            // dane stays readable and enterable but not writable, so nothing can be made inside
            // it.
            QVERIFY(QFile::setPermissions(dane, QFile::ReadOwner | QFile::ExeOwner));
        } else if (przypadek == u"hasla"_s) {
            // Two answers are queued: mismatched passwords first, then a refusal when the dialog
            // comes back.
            env.ui().answerDialog(administrator(u"admin"_s, u"tajne"_s, u"tajnE"_s));
            // Asked again, with the login kept: given up.
            env.ui().answerDialog([](QDialog& d) {
                // The same at-once void lambda lets QCOMPARE run inside a callback that returns
                // int.
                [&] {
                    QCOMPARE(d.findChild<QLineEdit*>(u"edLogin"_s)->text(), u"admin"_s);
                    QCOMPARE(d.findChild<QLineEdit*>(u"edHaslo"_s)->text(), QString());
                }();
                return int(QDialog::Rejected);
            });
        } else if (przypadek == u"login"_s) {
            // A login of spaces counts as none. The second time, the dialog is refused.
            env.ui().answerDialog(administrator(u"  "_s, u"tajne"_s, u"tajne"_s));
            env.ui().answerDialog(administrator(QString(), QString(), QString(), QDialog::Rejected));
        }
        // These two cases need a valid administrator, so that the refusal comes from the disk and
        // not from the dialog.
        if (przypadek == u"zapis"_s || przypadek == u"dluga"_s)
            env.ui().answerDialog(administrator(u"admin"_s, u"tajne"_s, u"tajne"_s));
        // The state before the click, compared with the state after it.
        const bool byloDane = QFile::exists(dane);
        const QStringList przed = zawartosc(dane);

        gdyWidoczne([okno] { return okno; },
                    [&] {
                        auto* e2 = okno->findChild<QLineEdit*>(u"edtBaza"_s);
                        QCOMPARE(e2->text(), plik);
                        if (przypadek == u"nazwa"_s)
                            e2->setText(u"  "_s);
                        else if (przypadek == u"dluga"_s)
                            e2->setText(dluga);
                        else if (przypadek == u"znak"_s)
                            e2->setText(dane + u"/Søren/kalm.sqlite"_s);
                        okno->findChild<QPushButton*>(u"btnNowaBaza"_s)->click();
                        const QStringList msgs = env.ui().takeMessages();
                        QCOMPARE(msgs.size(), 1);
                        // startsWith is used, since messages such as the unwritable folder one
                        // continue with the system's reason.
                        QVERIFY2(msgs[0].startsWith(komunikat), qPrintable(msgs[0]));
                        // A refusal leaves the kind at SQLite.
                        QCOMPARE(okno->findChild<QComboBox*>(u"cbTyp"_s)->currentText(), u"SQLite"_s);
                        okno->findChild<QPushButton*>(u"btnAnuluj"_s)->click();
                    });
        // Once declined, the window no longer counts as the first start.
        QVERIFY(!okno->PierwszeUruchomienie());
        // Write permission is given back to dane before the comparisons.
        QFile::setPermissions(dane, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(QFile::exists(dane), byloDane);
        QCOMPARE(zawartosc(dane), przed);
        if (przypadek == u"istnieje"_s)
            QCOMPARE(czytajPlik(plik), stary);
        // Declined, nothing of the window reached the workstation.
        QCOMPARE(p.Stan->Ustawienia().Baza().Typ, kalm::db::Kind::SQLServer);
        // Together with the default kind SQLServer above, an empty name shows that the settings
        // were untouched.
        QCOMPARE(p.Stan->Ustawienia().Baza().Nazwa, QString());
        QVERIFY(!QFile::exists(env.plikUstawien()));
        env.ui().verifyDone();
    }

    // A value with a character the settings file cannot hold would come back as "?" at the next
    // start: OK refuses it, naming the field and the character, and the window stays open with
    // nothing taken.
    void valueTheSettingsCannotHoldRefused_data()
    {
        QTest::addColumn<QString>("typ");
        // pole indexes polaPolaczenia: 0 is the server, 1 the database and 2 the user.
        QTest::addColumn<int>("pole"); // in polaPolaczenia
        QTest::addColumn<QString>("wartosc");
        QTest::addColumn<QString>("komunikat"); // how the message starts
        // The first three rows carry characters the settings file cannot hold. The last two carry
        // values whose shape the chosen kind's connection cannot use.
        QTest::newRow("SQLite file")
            << u"SQLite"_s << 1 << u"/srv/kalm/Søren/kalm.sqlite"_s
            << u"Pole „Baza danych” zawiera znak „ø” (U+00F8), którego nie można zapisać w pliku ustawień"_s;
        QTest::newRow("server") << u"PostgreSQL"_s << 0 << u"serwer-Ω"_s
                                << u"Pole „Nazwa serwera” zawiera znak „Ω” (U+03A9)"_s;
        QTest::newRow("user") << u"PostgreSQL"_s << 2 << u"recepcja😀"_s
                              << u"Pole „Użytkownik” zawiera znak „😀” (U+1F600)"_s;
        // Servers the connection cannot take: said at OK, not at the next start.
        QTest::newRow("two SQL Servers through FreeTDS")
            << u"SQLServer"_s << 0 << u"db1,1433,db2,1433"_s
            << u"Sterownik FreeTDS łączy się z jednym serwerem SQL Server: nie zna serwera zapasowego."_s;
        // The second listed server's port "54x" is refused even though the first server's port is
        // valid.
        QTest::newRow("port of a listed server") << u"PostgreSQL"_s << 0 << u"db1:5432,db2:54x"_s
                                                 << u"Numer portu serwera „db2:54x” nie jest liczbą."_s;
    }

    void valueTheSettingsCannotHoldRefused()
    {
        QFETCH(QString, typ);
        QFETCH(int, pole);
        QFETCH(QString, wartosc);
        QFETCH(QString, komunikat);
        Srodowisko env;
        Program p;
        TForm_BazaDanych* okno = p.okna.Form_BazaDanych;
        gdyWidoczne([okno] { return okno; },
                    [&] {
                        okno->findChild<QComboBox*>(u"cbTyp"_s)->setCurrentText(typ);
                        auto* edit = okno->findChild<QLineEdit*>(polaPolaczenia[pole]);
                        edit->setText(wartosc);
                        okno->findChild<QPushButton*>(u"btnOk"_s)->click();
                        const QStringList msgs = env.ui().takeMessages();
                        QCOMPARE(msgs.size(), 1);
                        QVERIFY2(msgs[0].startsWith(komunikat), qPrintable(msgs[0]));
                        // After the refusal, the window stays open with focus on the field at
                        // fault, and Anuluj then closes it.
                        QVERIFY(okno->isVisible());
                        QCOMPARE(okno->focusWidget(), edit);
                        okno->findChild<QPushButton*>(u"btnAnuluj"_s)->click();
                    });
        // Anuluj rejects the window.
        QCOMPARE(okno->exec(), int(QDialog::Rejected));
        const Stanowisko& s = *p.Stan;
        QCOMPARE(s.Ustawienia().Baza().Typ, kalm::db::Kind::SQLServer);
        // QStringList(3) holds three empty strings: server, database and user stay empty, and the
        // password is not compared.
        QCOMPARE((QStringList{s.Ustawienia().Baza().Host, s.Ustawienia().Baza().Nazwa,
                              s.Ustawienia().Baza().Uzytkownik}),
                 QStringList(3));
        env.ui().verifyDone();
    }

    // For each kind the window says what its fields mean; the new database's button belongs to
    // SQLite alone.
    void fieldsExplained_data()
    {
        // slowa are fragments the explanation must contain for the kind, and nowaBaza tells
        // whether the new database button shows.
        QTest::addColumn<QString>("typ");
        QTest::addColumn<QStringList>("slowa");
        QTest::addColumn<bool>("nowaBaza");
        QTest::newRow("SQLServer") << u"SQLServer"_s
                                   << QStringList{u"FreeTDS"_s, u"serwer,1433"_s, u"instancji"_s} << false;
        QTest::newRow("PostgreSQL") << u"PostgreSQL"_s
                                    << QStringList{u"serwer:5433"_s, u"5432"_s, u"rola"_s,
                                                   u"db1:5432,db2:5432"_s, u"przyjmuje zapisy"_s}
                                    << false;
        QTest::newRow("SQLite") << u"SQLite"_s
                                << QStringList{u"plik"_s, u"Utwórz nową bazę"_s,
                                               u"serwera zapasowego SQLite nie ma"_s}
                                << true;
    }

    void fieldsExplained()
    {
        QFETCH(QString, typ);
        QFETCH(QStringList, slowa);
        QFETCH(bool, nowaBaza);
        Srodowisko env;
        Program p;
        TForm_BazaDanych* okno = p.okna.Form_BazaDanych;
        gdyWidoczne([okno] { return okno; },
                    [&] {
                        // Outside the first start there is no word of it.
                        QVERIFY(!okno->findChild<QLabel*>(u"lblPierwszyStart"_s)->isVisible());
                        okno->findChild<QComboBox*>(u"cbTyp"_s)->setCurrentText(typ);
                        // lblObjasnienie is read after the kind changes, so the text checked is
                        // the one for the chosen kind.
                        const QString tekst = okno->findChild<QLabel*>(u"lblObjasnienie"_s)->text();
                        for (const QString& s : slowa)
                            QVERIFY2(tekst.contains(s), qPrintable(tekst));
                        // The new database button's visibility follows the kind chosen just above.
                        QCOMPARE(okno->findChild<QPushButton*>(u"btnNowaBaza"_s)->isVisible(), nowaBaza);
                        // brakiDostepnosci must find nothing for the window under each kind.
                        QCOMPARE(brakiDostepnosci(okno), QStringList());
                        okno->findChild<QPushButton*>(u"btnAnuluj"_s)->click();
                    });
        // The result of exec is not checked; only the steps inside it matter.
        okno->exec();
        env.ui().verifyDone();
    }
};

// QTEST_MAIN supplies main, which makes the application object and runs every slot with each of
// its data rows.
QTEST_MAIN(TestBazaDanych)
#include "test_bazadanych.moc"
