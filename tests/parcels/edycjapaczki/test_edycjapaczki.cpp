/*
 * Tests the parcel edit window, opened on one parcel of the reception list. Each test puts parcels
 * and people into a fresh Recepcja fixture in init, opens the window through edytuj, and drives
 * its addressee list, description box and buttons while it is shown. After the window closes, each
 * test checks the stored Paczki rows, the mailto links and messages taken from the scripted UI,
 * and the main list. The pointer f is only valid while r lives, and cleanup calls verifyDone on
 * the scripted UI before the fixture is dropped.
 */
#include "../dostawa/Recepcja.h"
#include "Dostepnosc.h"
#include "Przywracanie.h"

#include "parcels/Unit_EdycjaPaczki.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QTextCursor>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;

// The parcel edit window over the main window's reception list, opened through the main
// window's action as the operator opens it.
class TestEdycjaPaczki : public QObject
{
    Q_OBJECT

    std::unique_ptr<Recepcja> r;
    // Not owned: it points into r's edycjaPaczki. It is set again whenever r is rebuilt, because
    // destroying r leaves it dangling.
    TForm_EdycjaPaczki* f = nullptr;

    // Opens the window on parcel `kod` and runs `akcja` while it is shown.
    void edytuj(const QString& kod, const std::function<void()>& akcja)
    {
        // Refreshing first lets the list see parcels a test added after init, such as P-DLUGI or
        // P-LF. locate then makes kod the list's current row, so value("ID") below is that
        // parcel's ID.
        r->glowne().OdswiezListe();
        QVERIFY(r->lista().locate(u"PKod"_s, kod));
        // This flag is checked only after Edytuj returns. The action must therefore have run while
        // Edytuj was still in progress.
        bool zrobione = false;
        // The getter reads f when it is called, not when the lambda is made. The action runs once
        // the window is shown.
        gdyWidoczne([this] { return f; },
                    [&] {
                        akcja();
                        zrobione = true;
                        // If the action already closed the window with OK, Cancel or Ctrl+S,
                        // reject is skipped. That way f->result() keeps the action's own outcome,
                        // which several tests check afterwards.
                        if (f->isVisible())
                            f->reject();
                    });
        // As the main window's "Edycja paczki" does, with its current parcel.
        f->Edytuj(r->lista().value(u"ID"_s));
        QVERIFY(zrobione);
        QVERIFY(!f->isVisible());
    }

    // Picks the entry whose text is exactly nazwa. Returning the current text lets a caller check
    // that the name was found, including the empty name used for nobody.
    QString wybierz(const QString& nazwa)
    {
        f->cbAdresat->setCurrentIndex(f->cbAdresat->findText(nazwa));
        return f->cbAdresat->currentText();
    }

private Q_SLOTS:
    void init()
    {
        // A new fixture for every test, so the parcels, people and database of one test never
        // reach the next.
        r = std::make_unique<Recepcja>();
        f = r->edycjaPaczki.get();
        // Later checks show the stored IDs: Anna's parcel has AdresatID 2 and description "duża",
        // Piotr's has 5, and P-NIKT has 0, which means nobody.
        r->paczka(u"P-ANNA"_s, Recepcja::Anna, u"duża"_s);
        r->paczka(u"P-PIOTR"_s, Recepcja::Piotr);
        r->paczka(u"P-NIKT"_s, 0);
        // Notifications are on by default. Tests that must send no mail turn them off themselves.
        r->powiadomienia(true);
        r->glowne().OdswiezListe();
    }

    void cleanup()
    {
        // Runs while the environment still exists, before the fixture is destroyed.
        r->env->ui().verifyDone();
        r.reset();
    }

    // One row for each addressee state: only the active person leaves OK enabled.
    void okOnlyForAnActivePerson_data()
    {
        QTest::addColumn<QString>("kod");
        QTest::addColumn<QString>("adresat");
        QTest::addColumn<bool>("ok");
        QTest::newRow("active") << u"P-ANNA"_s << u"Kowalska Anna"_s << true;
        QTest::newRow("inactive") << u"P-PIOTR"_s << u"Dawny Piotr"_s << false;
        QTest::newRow("none") << u"P-NIKT"_s << QString() << false;
    }

    // OK follows the text of the list: enabled only while it names an active person exactly.
    void okOnlyForAnActivePerson()
    {
        QFETCH(QString, kod);
        QFETCH(QString, adresat);
        QFETCH(bool, ok);
        edytuj(kod, [&] {
            QCOMPARE(f->windowTitle(), u"Edycja paczki"_s);
            QCOMPARE(f->findChild<QLineEdit*>(u"edtKod"_s)->text(), kod);
            QCOMPARE(f->findChild<QLineEdit*>(u"edtDataDostawy"_s)->text(), u"05-03-2026 09:30"_s);
            QCOMPARE(f->cbAdresat->currentText(), adresat);
            QCOMPARE(f->cbAdresat->maxVisibleItems(), 32);
            QCOMPARE(f->cbAdresat->count(), 4);
            QCOMPARE(f->btnOK->isEnabled(), ok);
            // The window's focus, which does not depend on the window being active yet.
            QCOMPARE(f->focusWidget(), static_cast<QWidget*>(f->cbAdresat));
            // A name that no entry begins with disables OK and resets IdAdresata to 0.
            f->cbAdresat->lineEdit()->clear();
            QTest::keyClicks(f->cbAdresat, u"Nowakowski"_s);
            QVERIFY(!f->btnOK->isEnabled());
            QCOMPARE(f->IdAdresata, 0);
            // The beginning of a name is completed.
            f->cbAdresat->lineEdit()->clear();
            // Lower-case "nowak" completes to "Nowak Jan", so the match ignores case, and
            // IdAdresata follows to Jan.
            QTest::keyClicks(f->cbAdresat, u"nowak"_s);
            QCOMPARE(f->cbAdresat->currentText(), u"Nowak Jan"_s);
            QVERIFY(f->btnOK->isEnabled());
            QCOMPARE(f->IdAdresata, int(Recepcja::Jan));
            // Cancel: nothing changes.
            f->btnAnuluj->click();
        });
        // Cancel stored nothing: all three rows keep their addressee IDs and descriptions from
        // init.
        QCOMPARE(r->wiersze(u"select PKod, AdresatID, Opis from Paczki order by ID"_s),
                 (QStringList{u"P-ANNA|2|duża"_s, u"P-PIOTR|5|"_s, u"P-NIKT|0|"_s}));
        QVERIFY(r->env->ui().takeOpened().isEmpty());
    }

    // The addressee is chosen as in the delivery: typing (without Polish letters too) narrows
    // to the first name that begins so, Enter accepts it, and the next Enter saves; F4 opens
    // the list at the name typed.
    void addresseeCompletesAsInTheDelivery()
    {
        // Two people whose surnames begin with Polish letters. WczytajOsoby reloads the people, so
        // the window's list holds them as well.
        r->osoba(u"Łucja"_s, u"Żak"_s, u"lucja@firma.pl"_s);
        r->osoba(u"Piotr"_s, u"Zając"_s, u"piotr.z@firma.pl"_s);
        r->stan().WczytajOsoby();
        edytuj(u"P-ANNA"_s, [&] {
            QLineEdit* e = f->cbAdresat->lineEdit();
            e->selectAll();
            // "zak" reaches "Żak Łucja" but not "Zając Piotr". The completed rest, " Łucja", is
            // left selected, so further typing replaces it.
            QTest::keyClicks(f->cbAdresat, u"zak"_s);
            QCOMPARE(e->text(), u"Żak Łucja"_s);
            QCOMPARE(e->selectedText(), u" Łucja"_s);
            QVERIFY(f->btnOK->isEnabled());
            // The first Enter only accepts the completion: the window stays open and the selection
            // is cleared.
            QTest::keyClick(f->cbAdresat, Qt::Key_Return);
            QVERIFY(f->isVisible());
            QVERIFY(!e->hasSelectedText());
            // F4 at what is typed.
            e->setText(u"zaj"_s);
            // F4 opens the list with "Zając Piotr" current, the first name beginning "zaj", rather
            // than at the stored choice.
            QTest::keyClick(f->cbAdresat, Qt::Key_F4);
            QAbstractItemView* widok = f->cbAdresat->view();
            QTRY_VERIFY(widok->isVisible());
            QCOMPARE(widok->currentIndex().data().toString(), u"Zając Piotr"_s);
            QTest::keyClick(widok, Qt::Key_Escape);
            QTRY_VERIFY(!widok->isVisible());
            e->setText(u"Żak Łucja"_s);
            // With the name already accepted, this Enter saves and closes the window.
            QTest::keyClick(f->cbAdresat, Qt::Key_Return);
        });
        // 6 is the ID Łucja got, so the parcel now belongs to her.
        QCOMPARE(r->wiersze(u"select AdresatID from Paczki where PKod = 'P-ANNA'"_s), QStringList{u"6"_s});
        r->env->ui().takeOpened();
    }

    void notificationOnlyWhenTheAddresseeChanged_data()
    {
        QTest::addColumn<QString>("kod");
        QTest::addColumn<QString>("nowy");
        QTest::addColumn<bool>("doAdresata");
        QTest::addColumn<int>("zapisany");
        QTest::addColumn<QStringList>("otwarte");
        // zapisany is the AdresatID expected after saving, and otwarte the mailto links expected.
        // A link goes only when the addressee changes, notifications are on and the new person has
        // an address. The address is used as stored, which is why the upper case in "JAN"
        // survives.
        QTest::newRow("description only") << u"P-ANNA"_s << u"Kowalska Anna"_s << true << 2 << QStringList{};
        QTest::newRow("another addressee")
            << u"P-ANNA"_s << u"Nowak Jan"_s << true << 3 << QStringList{u"mailto:JAN@firma.pl"_s};
        QTest::newRow("another addressee, notifications off")
            << u"P-ANNA"_s << u"Nowak Jan"_s << false << 3 << QStringList{};
        QTest::newRow("another addressee without an address")
            << u"P-ANNA"_s << u"Bezadresu Ewa"_s << true << 4 << QStringList{};
        QTest::newRow("from an inactive one")
            << u"P-PIOTR"_s << u"Kowalska Anna"_s << true << 2 << QStringList{u"mailto:anna@firma.pl"_s};
    }

    void notificationOnlyWhenTheAddresseeChanged()
    {
        QFETCH(QString, kod);
        QFETCH(QString, nowy);
        QFETCH(bool, doAdresata);
        QFETCH(int, zapisany);
        QFETCH(QStringList, otwarte);
        // Set before the window opens, so saving reads this setting.
        r->powiadomienia(doAdresata);
        edytuj(kod, [&] {
            QCOMPARE(wybierz(nowy), nowy);
            f->memOpis->selectAll();
            QTest::keyClicks(f->memOpis, u"nowy opis"_s);
            QTest::keyClick(f->memOpis, Qt::Key_Return);
            QTest::keyClicks(f->memOpis, u"druga linia"_s);
            // 22 = "nowy opis" (9) + the line break counted as 2 + "druga linia" (11).
            QCOMPARE(f->lblLicznik->text(), u"Znaków 22 / 255"_s);
            f->btnOK->click();
        });
        // The result is Accepted because OK closed the window before edytuj could reject it.
        QCOMPARE(f->result(), int(QDialog::Accepted));
        QCOMPARE(r->env->ui().takeOpened(), otwarte);
        // The break typed as Return is stored as CR LF.
        QCOMPARE(r->wiersze(u"select AdresatID, Opis from Paczki where PKod = '%1'"_s.arg(kod)),
                 QStringList{u"%1|nowy opis\r\ndruga linia"_s.arg(zapisany)});
        // The main list shows the stored values and keeps the parcel current.
        QCOMPARE(r->lista().value(u"PKod"_s).toString(), kod);
        QCOMPARE(r->lista().value(u"AdresatID"_s).toInt(), zapisany);
        QCOMPARE(r->lista().value(u"Opis"_s).toString(), u"nowy opis\r\ndruga linia"_s);
    }

    // The change is stored, then reading the main list fails once (its table is away for a
    // moment): the new addressee is told all the same, the window closes, and a message says
    // the change is saved and the list could not be read.
    void savedThoughTheListCannotBeReadAfter()
    {
        bool zawiedz = false;
        // This hook runs before each refresh of the main list. The flag makes it fail only the
        // refresh after OK, not the one edytuj does before opening the window.
        r->u->przedOdswiezeniem = [&] {
            if (!zawiedz)
                return;
            zawiedz = false;
            // With the table renamed, reading the list fails, while the update before it has
            // already been stored.
            r->baza().execute({u"alter table Paczki rename to PaczkiNaChwile"_s});
        };
        edytuj(u"P-ANNA"_s, [&] {
            wybierz(u"Nowak Jan"_s);
            zawiedz = true;
            f->btnOK->click();
        });
        QCOMPARE(f->result(), int(QDialog::Accepted));
        QCOMPARE(r->env->ui().takeOpened(), QStringList{u"mailto:JAN@firma.pl"_s});
        const QStringList msgs = r->env->ui().takeMessages();
        QCOMPARE(msgs.size(), 1);
        QVERIFY2(msgs[0].startsWith(
                     u"Zmianę paczki zapisano, ale nie udało się odczytać listy paczek na recepcji:\n"_s),
                 qPrintable(msgs[0]));
        // The name is put back before the stored row is checked. Without this, the query below and
        // cleanup would both miss the table.
        r->baza().execute({u"alter table PaczkiNaChwile rename to Paczki"_s});
        // Jan's ID 3 was saved, and the description kept "duża" because it was not touched.
        QCOMPARE(r->wiersze(u"select AdresatID, Opis from Paczki where PKod = 'P-ANNA'"_s),
                 QStringList{u"3|duża"_s});
    }

    void saveWithCtrlS_data()
    {
        QTest::addColumn<QString>("kod");
        QTest::addColumn<QString>("adresat");
        QTest::addColumn<bool>("zapisane");
        QTest::newRow("an active addressee") << u"P-ANNA"_s << u"Nowak Jan"_s << true;
        // With nobody chosen, Ctrl+S does nothing, the window stays open, and edytuj's reject
        // gives the Rejected result.
        QTest::newRow("nobody: OK disabled") << u"P-NIKT"_s << QString() << false;
    }

    // Ctrl+S anywhere in the window does what OK does, and only when OK could be clicked.
    void saveWithCtrlS()
    {
        QFETCH(QString, kod);
        QFETCH(QString, adresat);
        QFETCH(bool, zapisane);
        r->powiadomienia(false);
        bool otwarte = false;
        edytuj(kod, [&] {
            QCOMPARE(f->btnOK->toolTip(), u"Zapisz i zamknij (Ctrl+S)"_s);
            // The window is made active and waited for before the key, so the shortcut is pressed
            // in an active window.
            f->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(f));
            QCOMPARE(wybierz(adresat), adresat);
            f->memOpis->setFocus();
            f->memOpis->selectAll();
            QTest::keyClicks(f->memOpis, u"po klawiszu"_s);
            QTest::keyClick(f->memOpis, Qt::Key_S, Qt::ControlModifier);
            otwarte = f->isVisible();
        });
        QCOMPARE(otwarte, !zapisane);
        QCOMPARE(f->result(), int(zapisane ? QDialog::Accepted : QDialog::Rejected));
        const QStringList przed{u"P-ANNA|2|duża"_s, u"P-PIOTR|5|"_s, u"P-NIKT|0|"_s};
        const QStringList po{u"P-ANNA|3|po klawiszu"_s, u"P-PIOTR|5|"_s, u"P-NIKT|0|"_s};
        QCOMPARE(r->wiersze(u"select PKod, AdresatID, Opis from Paczki order by ID"_s),
                 zapisane ? po : przed);
    }

    void failedUpdateChangesNothing_data()
    {
        QTest::addColumn<QString>("powod");
        QTest::addColumn<QString>("komunikat");
        QTest::addColumn<QStringList>("naLiscie");
        // Two ways the save fails: a trigger that aborts any update, or the parcel being marked as
        // handed out before OK. After a hand-out, P-ANNA also leaves the reception list.
        QTest::newRow("refused by the database") << u"refused"_s << u"Błąd edycji paczki:\nodmowa zmiany"_s
                                                 << QStringList{u"P-ANNA"_s, u"P-PIOTR"_s, u"P-NIKT"_s};
        QTest::newRow("handed out at another desk meanwhile")
            << u"handed out"_s << u"Błąd edycji paczki:\nPaczka została już wydana na innym stanowisku."_s
            << QStringList{u"P-PIOTR"_s, u"P-NIKT"_s};
    }

    // Nothing is stored, no e-mail goes, the window closes and the list shows the database.
    void failedUpdateChangesNothing()
    {
        QFETCH(QString, powod);
        QFETCH(QString, komunikat);
        QFETCH(QStringList, naLiscie);
        // These columns are ones the hand-out update does not touch, so comparing them after the
        // attempt shows that the edit itself stored nothing.
        const QStringList przed = r->wiersze(u"select ID, PKod, AdresatID, Opis from Paczki order by ID"_s);
        edytuj(u"P-ANNA"_s, [&] {
            // The trigger is made only once the window is open, so loading the parcel is not
            // affected and only the save hits it.
            if (powod == u"refused"_s)
                r->baza().execute({u"create trigger odmowa before update on Paczki"_s,
                                   u"begin select raise(abort, 'odmowa zmiany'); end"_s});
            else
                r->baza().execute(
                    {u"update Paczki set OdbiorcaID = 3, OperWydID = 1 where PKod = 'P-ANNA'"_s});
            wybierz(u"Nowak Jan"_s);
            QTest::keyClicks(f->memOpis, u" zmieniony"_s);
            f->btnOK->click();
        });
        QCOMPARE(r->env->ui().takeMessages(), QStringList{komunikat});
        QVERIFY(r->env->ui().takeOpened().isEmpty());
        QCOMPARE(r->wiersze(u"select ID, PKod, AdresatID, Opis from Paczki order by ID"_s), przed);
        QCOMPARE(r->kodyNaLiscie(), naLiscie);
        // The failed save must not leave a transaction open on the connection.
        QVERIFY(!r->baza().inTransaction());
    }

    // The counter counts a line break as two; the box takes no more than the column.
    // Restoring the program from the task bar is no new showing: the addressee typed and the
    // description stay, and OK stores them.
    void restoredWindowKeepsWhatWasTyped()
    {
        edytuj(u"P-ANNA"_s, [&] {
            f->cbAdresat->lineEdit()->clear();
            QTest::keyClicks(f->cbAdresat, u"Nowak Jan"_s);
            f->memOpis->selectAll();
            QTest::keyClicks(f->memOpis, u"pilne"_s);
            // przywroc shows the window again as if restored from the task bar. A reload of the
            // parcel at that point would lose what was typed.
            przywroc(f);
            QCOMPARE(f->cbAdresat->currentText(), u"Nowak Jan"_s);
            QCOMPARE(f->IdAdresata, int(Recepcja::Jan));
            QCOMPARE(f->memOpis->toPlainText(), u"pilne"_s);
            // 5 is the length of "pilne", with no line break.
            QCOMPARE(f->lblLicznik->text(), u"Znaków 5 / 255"_s);
            r->powiadomienia(false);
            f->btnOK->click();
        });
        QCOMPARE(
            r->wiersze(u"select PKod, AdresatID, Opis from Paczki order by ID"_s),
            (QStringList{u"P-ANNA|%1|pilne"_s.arg(int(Recepcja::Jan)), u"P-PIOTR|5|"_s, u"P-NIKT|0|"_s}));
    }

    void counterAndLimit()
    {
        // P-NIKT starts with an empty description, so the counter starts at 0.
        edytuj(u"P-NIKT"_s, [&] {
            QCOMPARE(f->lblLicznik->text(), u"Znaków 0 / 255"_s);
            QTest::keyClicks(f->memOpis, u"ab"_s);
            QTest::keyClick(f->memOpis, Qt::Key_Return);
            QTest::keyClicks(f->memOpis, u"c"_s);
            // 5 = "ab" + the break counted as 2 + "c".
            QCOMPARE(f->lblLicznik->text(), u"Znaków 5 / 255"_s);
            // 265 characters would be typed, but input stops at 255, so only 250 z's get in.
            QTest::keyClicks(f->memOpis, QString(260, u'z'));
            QCOMPARE(f->lblLicznik->text(), u"Znaków 255 / 255"_s);
            // At the limit, a break would add 2, so Return adds nothing.
            QTest::keyClick(f->memOpis, Qt::Key_Return);
            QCOMPARE(f->lblLicznik->text(), u"Znaków 255 / 255"_s);
            // Pasted in the middle: what does not fit of the paste goes, not the end.
            f->memOpis->selectAll();
            // The whole text is replaced, leaving 250 characters and room for 5 more.
            f->memOpis->insertPlainText(QString(250, u'y'));
            QTextCursor k = f->memOpis->textCursor();
            k.setPosition(10);
            f->memOpis->setTextCursor(k);
            // Only the first 5 characters of the paste fit. "01234" lands at position 10, and the
            // 240 y's after it stay.
            f->memOpis->insertPlainText(u"0123456789"_s);
            QCOMPARE(f->memOpis->toPlainText(), QString(10, u'y') + u"01234"_s + QString(240, u'y'));
        });
    }

    void storedDescriptionTooLong_data()
    {
        QTest::addColumn<QString>("podzial");
        QTest::newRow("bare LF") << u"\n"_s;
        QTest::newRow("bare CR") << u"\r"_s;
    }

    // A stored description of 250 characters with 10 lone line breaks takes 260 once each break
    // is CR LF: it opens whole, OK refuses it and the window waits until it is shortened.
    void storedDescriptionTooLong()
    {
        QFETCH(QString, podzial);
        QStringList linie;
        // Ten lines of 22 characters and one of 20 make 240 characters. Joined with 10
        // single-character breaks, that is 250.
        for (int i = 0; i < 11; ++i)
            linie << QString(i < 10 ? 22 : 20, QChar(u'a' + i));
        const QString opis = linie.join(podzial);
        QCOMPARE(opis.size(), 250);
        r->paczka(u"P-DLUGI"_s, Recepcja::Anna, opis);
        const QStringList przed = r->wiersze(u"select ID, PKod, AdresatID, Opis from Paczki order by ID"_s);
        QString skrocony;
        edytuj(u"P-DLUGI"_s, [&] {
            // The box shows every break as "\n", whether the stored break was a lone CR or a lone
            // LF.
            QCOMPARE(f->memOpis->toPlainText(), linie.join(u'\n'));
            // 260 = 240 characters + 10 breaks counted as 2 each, which is over the 255 limit even
            // though the stored text has 250.
            QCOMPARE(f->lblLicznik->text(), u"Znaków 260 / 255"_s);
            wybierz(u"Nowak Jan"_s);
            // OK refuses with the current count. The window stays open, nothing is stored, no
            // transaction remains and no mail goes.
            f->btnOK->click();
            QCOMPARE(r->env->ui().takeMessages(),
                     QStringList{u"Opis jest za długi: 260 znaków, można zapisać 255."_s});
            QVERIFY(f->isVisible());
            QCOMPARE(r->wiersze(u"select ID, PKod, AdresatID, Opis from Paczki order by ID"_s), przed);
            QVERIFY(!r->baza().inTransaction());
            QVERIFY(r->env->ui().takeOpened().isEmpty());

            // Typed at its end, the text does not grow; nor is any of it cut.
            f->memOpis->moveCursor(QTextCursor::End);
            // Over the limit, typed characters are dropped, but the text already there is not cut
            // to fit.
            QTest::keyClicks(f->memOpis, u"xyz"_s);
            QCOMPARE(f->memOpis->toPlainText(), linie.join(u'\n'));
            QCOMPARE(f->lblLicznik->text(), u"Znaków 260 / 255"_s);

            // Four characters off: 256 still refused, with the number as it is now.
            for (int i = 0; i < 4; ++i)
                QTest::keyClick(f->memOpis, Qt::Key_Backspace);
            f->btnOK->click();
            QCOMPARE(r->env->ui().takeMessages(),
                     QStringList{u"Opis jest za długi: 256 znaków, można zapisać 255."_s});
            QVERIFY(f->isVisible());
            QCOMPARE(r->wiersze(u"select ID, PKod, AdresatID, Opis from Paczki order by ID"_s), przed);

            // One more: it fits and is saved.
            QTest::keyClick(f->memOpis, Qt::Key_Backspace);
            QCOMPARE(f->lblLicznik->text(), u"Znaków 255 / 255"_s);
            skrocony = f->memOpis->toPlainText();
            f->btnOK->click();
            QVERIFY(!f->isVisible());
        });
        QCOMPARE(f->result(), int(QDialog::Accepted));
        // Turning the box's "\n" into CR LF gives the stored form, which must be exactly 255
        // characters.
        skrocony.replace(u'\n', u"\r\n"_s);
        QCOMPARE(skrocony.size(), 255);
        QCOMPARE(r->wiersze(u"select AdresatID, Opis from Paczki where PKod = 'P-DLUGI'"_s),
                 QStringList{u"3|"_s + skrocony});
        QCOMPARE(r->env->ui().takeOpened(), QStringList{u"mailto:JAN@firma.pl"_s});
    }

    void untouchedDescriptionKept_data()
    {
        QTest::addColumn<int>("rodzaj");
        QTest::addColumn<QString>("opis");
        QTest::addColumn<bool>("poprawiany");
        // rodzaj selects the database kind. poprawiany types a character and deletes it, leaving
        // the text equal to the stored one.
        const int sqlite = int(kalm::db::Kind::SQLite);
        const QString a = QString(100, u'a');
        const QString b = QString(95, u'b');
        QTest::newRow("bare LF") << sqlite << a + u"\n"_s + b << false;
        QTest::newRow("bare CR") << sqlite << a + u"\r"_s + b << false;
        // Lone LF, CR LF and lone CR all in one description.
        QTest::newRow("mixed") << sqlite << a + u"\n"_s + b + u"\r\nc\rd"_s << false;
        QTest::newRow("bare LF, typed and taken back") << sqlite << a + u"\n"_s + b << true;
        QTest::newRow("bare LF, PostgreSQL") << int(kalm::db::Kind::PostgreSQL) << a + u"\n"_s + b << false;
    }

    // Only the addressee changed: the description stays exactly as it is stored.
    void untouchedDescriptionKept()
    {
        QFETCH(int, rodzaj);
        QFETCH(QString, opis);
        QFETCH(bool, poprawiany);
        if (kalm::db::Kind(rodzaj) == kalm::db::Kind::PostgreSQL) {
            // These rows rebuild the fixture on PostgreSQL. f is then pointed at the new window,
            // and the notification setting from init is repeated on the new fixture.
            r.reset();
            r = std::make_unique<Recepcja>(kalm::db::Kind::PostgreSQL);
            // Skips with r->brak as the reason when that fixture reports something brak-related.
            KALM_WYMAGAJ_PG(r->brak.isEmpty(), r->brak);
            f = r->edycjaPaczki.get();
            r->powiadomienia(true);
        }
        r->paczka(u"P-LF"_s, Recepcja::Anna, opis);
        edytuj(u"P-LF"_s, [&] {
            QVERIFY(f->lblLicznik->text().endsWith(u" / 255"_s));
            wybierz(u"Nowak Jan"_s);
            if (poprawiany) {
                QTest::keyClicks(f->memOpis, u"x"_s);
                QTest::keyClick(f->memOpis, Qt::Key_Backspace);
            }
            f->btnOK->click();
            QVERIFY(!f->isVisible());
        });
        // Reads Opis directly and compares the exact string, so any change of a lone CR or LF to
        // CR LF would show.
        QSqlQuery q(r->baza().connection());
        QVERIFY(q.exec(u"select AdresatID, Opis from Paczki where PKod = 'P-LF'"_s));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), int(Recepcja::Jan));
        QCOMPARE(q.value(1).toString(), opis);
        r->env->ui().takeOpened();
    }

    void everyControlByKeyboardWithAName()
    {
        edytuj(u"P-ANNA"_s, [&] {
            int sprawdzone = 0;
            // Collects the window's accessibility problems. sprawdzone counts the controls
            // examined, and at least 6 must be.
            const QStringList braki = brakiDostepnosci(f, {}, &sprawdzone);
            QVERIFY2(braki.isEmpty(), qPrintable(braki.join(u"; "_s)));
            QVERIFY(sprawdzone >= 6);
            // OK is the default button, which is what lets Enter save in
            // addresseeCompletesAsInTheDelivery.
            QVERIFY(f->btnOK->isDefault());
            QCOMPARE(f->minimumSize(), QSize(489, 292));
        });
    }
};

QTEST_MAIN(TestEdycjaPaczki)
#include "test_edycjapaczki.moc"
