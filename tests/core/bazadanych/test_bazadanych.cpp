/*
 * Drives the database settings window through a real Program object against a test environment.
 * Each case hands gdyWidoczne a getter for a window and the steps to run on it, and only then
 * makes the call that shows that window. settingsWindow opens the window through the main window's
 * action and, once it has closed, checks the settings file, the connection and the status panel.
 * It covers closing by the OK button, by Ctrl+S and by Anuluj. restoredWindowKeepsWhatWasTyped
 * runs the window with exec, restores it in the middle of editing, and checks that OK stores the
 * kind and the four fields in the workstation state.
 */
#include "Przywracanie.h"
#include "Srodowisko.h"

#include "app/Program.h"
#include "app/Unit1.h"
#include "core/Stanowisko.h"
#include "core/Unit_BazaDanych.h"
#include "operators/Unit_Logowanie.h"
#include "platform/ini/IniFile.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace kalm::test;

// The database settings window from the main window's "Baza danych": it edits the four
// values and the kind, and whichever button closes it the file is written and the program
// connects again, followed by a login.
class TestBazaDanych : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Three rows: ok says whether the window is accepted, and ctrlS whether that happens by the
    // shortcut; the row with both false clicks Anuluj.
    void settingsWindow_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("ctrlS"); // OK by its key rather than a click
        QTest::newRow("OK") << true << false;
        QTest::newRow("Ctrl+S") << true << true;
        QTest::newRow("Anuluj") << false << false;
    }

    void settingsWindow()
    {
        QFETCH(bool, ok);
        QFETCH(bool, ctrlS);
        Srodowisko env;
        env.utworzBaze();
        env.dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        Program p;
        TForm1* f = p.Form1;
        TForm_BazaDanych* okno = p.okna.Form_BazaDanych;
        // Starts unconnected: the default kind with empty values.
        f->show();
        // Waits up to 20 seconds for the start-up work to finish; the single message taken is the
        // failed attempt with the default empty settings.
        QTRY_COMPARE_WITH_TIMEOUT(env.ui().busyDepth, 0, 20000);
        QCOMPARE(env.ui().takeMessages().size(), 1);

        bool loginShown = false;
        // The checks run inside lambdas, so a failing QCOMPARE only returns from its lambda; the
        // main body's checks after the window closes then report what followed.
        gdyWidoczne([okno] { return okno; },
                    [&] {
                        auto* typ = okno->findChild<QComboBox*>(QStringLiteral("cbTyp"));
                        auto* e1 = okno->findChild<QLineEdit*>(QStringLiteral("LabeledEdit1"));
                        auto* e2 = okno->findChild<QLineEdit*>(QStringLiteral("LabeledEdit2"));
                        auto* e4 = okno->findChild<QLineEdit*>(QStringLiteral("LabeledEdit4"));
                        // Before any change: the kind is SQLServer, focus is in the first field
                        // and the fourth is masked as a password.
                        QCOMPARE(typ->currentText(), QStringLiteral("SQLServer"));
                        QCOMPARE(okno->focusWidget(), e1);
                        QCOMPARE(e4->echoMode(), QLineEdit::Password);
                        // SQLite needs only the second field, so the first and fourth are
                        // disabled; the second takes the environment's database file.
                        typ->setCurrentText(QStringLiteral("SQLite"));
                        QVERIFY(!e1->isEnabled());
                        QVERIFY(!e4->isEnabled());
                        QVERIFY(e2->isEnabled());
                        e2->setText(env.plikBazy());
                        // Registered only when OK is expected, because the login window appears
                        // only after a save and reconnect; it is rejected at once and the test
                        // only records that it appeared.
                        if (ok)
                            gdyWidoczne([&p] { return p.okna.Form_Logowanie; },
                                        [&] {
                                            loginShown = true;
                                            p.okna.Form_Logowanie->reject();
                                        });
                        QCOMPARE(okno->findChild<QPushButton*>(u"btnOk"_s)->toolTip(),
                                 u"Zapisz i zamknij (Ctrl+S)"_s);
                        // Ctrl+S goes to the active window's focused widget, so the window is
                        // activated and awaited before the key is sent to the edit.
                        if (ctrlS) {
                            okno->activateWindow();
                            QVERIFY(QTest::qWaitForWindowActive(okno));
                            QTest::keyClick(e2, Qt::Key_S, Qt::ControlModifier);
                        } else {
                            okno->findChild<QPushButton*>(ok ? u"btnOk"_s : u"btnAnuluj"_s)->click();
                        }
                    });
        // Opens the settings window; everything registered above runs while it is open.
        QVERIFY(kalm::test::triggerAction(f, u"aBazaDanych"_s));

        // After Anuluj the kind read back is SQLServer, not the SQLite chosen in the window.
        const kalm::IniFile ini(env.plikUstawien());
        QCOMPARE(ini.readString(QStringLiteral("BazaDanych"), QStringLiteral("Typ"), QString()),
                 ok ? QStringLiteral("SQLite") : QStringLiteral("SQLServer"));
        if (ok) {
            QVERIFY(loginShown);
            // After OK the connection is open, panel 2 reads connected and the login action is
            // enabled, even though the login itself was rejected.
            QVERIFY(p.okna.Stan->ADOConnection1->isOpen());
            QCOMPARE(f->Panele[2]->text(), QStringLiteral("Połączony"));
            QVERIFY(f->aLogowanie->isEnabled());
        } else {
            // The old values are tried again and fail again.
            const QStringList msgs = env.ui().takeMessages();
            QCOMPARE(msgs.size(), 1);
            // Exactly one new message, starting with the connection-error prefix.
            QVERIFY(msgs[0].startsWith(QStringLiteral("Błąd połączenia z bazą danych:\n")));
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
        // The window is filled, restored, checked and accepted while the exec call below runs it.
        gdyWidoczne([okno] { return okno; },
                    [&] {
                        okno->findChild<QComboBox*>(u"cbTyp"_s)->setCurrentText(typ);
                        // The fields are LabeledEdit1 to LabeledEdit4, in the same order as pola.
                        for (int i = 0; i < 4; ++i)
                            okno->findChild<QLineEdit*>(u"LabeledEdit%1"_s.arg(i + 1))->setText(pola[i]);
                        przywroc(okno);
                        QCOMPARE(okno->findChild<QComboBox*>(u"cbTyp"_s)->currentText(), typ);
                        for (int i = 0; i < 4; ++i)
                            QCOMPARE(okno->findChild<QLineEdit*>(u"LabeledEdit%1"_s.arg(i + 1))->text(),
                                     pola[i]);
                        okno->findChild<QPushButton*>(u"btnOk"_s)->click();
                    });
        // exec returns Accepted because btnOk was clicked inside the callback.
        QCOMPARE(okno->exec(), int(QDialog::Accepted));
        const Stanowisko& s = *p.okna.Stan;
        // The workstation state takes the kind by name and all four values in pola's order,
        // including the empty ones of the SQLite row.
        QCOMPARE(kalm::db::kindName(s.BazaTyp), typ);
        QCOMPARE((QStringList{s.BazaHost, s.BazaNazwa, s.BazaUzytkownik, s.BazaHaslo}), pola);
        env.ui().verifyDone();
    }
};

QTEST_MAIN(TestBazaDanych)
#include "test_bazadanych.moc"
