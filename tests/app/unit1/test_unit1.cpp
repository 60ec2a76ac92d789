/*
 * Drives the main window TForm1 end to end inside a Srodowisko test environment. The scenarios are
 * starting without settings, logging in, cancelling the login, finding parcels by scanner and by
 * hand, refreshing after the persons window, stepping with the mouse wheel, a missing manual, and
 * a settings write that fails on close. The helpers register reactions to the login window with
 * gdyWidoczne before start is called, and start then blocks until busyDepth falls back to 0.
 * always lists the actions expected to be enabled even without a database or an operator, and each
 * test adds whatever its state enables.
 */
#include "Srodowisko.h"

#include "app/Aplikacja.h"
#include "app/Program.h"
#include "app/Unit1.h"
#include "core/Stanowisko.h"
#include "operators/Unit_Logowanie.h"
#include "platform/db/DataSet.h"
#include "platform/ini/IniFile.h"
#include "registers/Unit_Osoby.h"
#include "registers/Unit_OsobyImport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>

using namespace Qt::StringLiterals;

using namespace kalm::test;

namespace {

// Kept unsorted; each test copies it and sorts the copy before comparing.
const QString always[] = {QStringLiteral("aBazaDanych"), QStringLiteral("aZamknij"),
                          QStringLiteral("aInstrukcja"), QStringLiteral("aOProgramie")};

// Counts only actions whose name starts with 'a' and that are enabled. The list is sorted so the
// comparison does not depend on the order the actions were created in.
QStringList enabledActions(TForm1* f)
{
    QStringList out;
    // The main window's own actions, not those of the windows it owns.
    for (QAction* a : f->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (a->objectName().startsWith(QLatin1Char('a')) && a->isEnabled())
            out.append(a->objectName());
    }
    out.sort();
    return out;
}

// Logs in through the real login window as soon as it shows.
void loginWhenShown(Program& p, const QString& login, const QString& haslo)
{
    // The callback captures login and password by value because it runs after this function has
    // returned. p is captured by reference, so the Program must outlive the login.
    gdyWidoczne([&p] { return p.okna.Form_Logowanie; },
                [&p, login, haslo] {
                    auto* okno = p.okna.Form_Logowanie;
                    // Types the login into the combo box and the password into the edit field,
                    // then presses Return in the password field to submit.
                    QTest::keyClicks(okno->findChild<QComboBox*>(QStringLiteral("AdvComboBox1")), login);
                    auto* haslo1 = okno->findChild<QLineEdit*>(QStringLiteral("AdvEdit1"));
                    QTest::keyClicks(haslo1, haslo);
                    QTest::keyClick(haslo1, Qt::Key_Return);
                });
}

void cancelWhenShown(Program& p)
{
    gdyWidoczne(
        [&p] { return p.okna.Form_Logowanie; },
        [&p] { p.okna.Form_Logowanie->findChild<QPushButton*>(QStringLiteral("btnAnuluj"))->click(); });
}

// Shows the main window and waits for the end of its first-start sequence.
void start(Program& p, Srodowisko& env)
{
    p.Form1->show();
    // Allows up to 20 seconds, because the first-start sequence includes the database connection
    // attempt and the login.
    QTRY_COMPARE_WITH_TIMEOUT(env.ui().busyDepth, 0, 20000);
}

} // namespace

class TestUnit1 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startWithoutSettings()
    {
        Srodowisko env;
        Program p;
        start(p, env);
        // Without settings there is exactly one message, the connection error, built from a fixed
        // start, the driver's text and a fixed hint.
        const QStringList msgs = env.ui().takeMessages();
        QCOMPARE(msgs.size(), 1);
        QVERIFY2(msgs[0].startsWith(QStringLiteral("Błąd połączenia z bazą danych:\n")), qPrintable(msgs[0]));
        QVERIFY(
            msgs[0].endsWith(QStringLiteral("\n\nSprawdź dostępność bazy danych i parametry połączenia.")));
        TForm1* f = p.Form1;
        QCOMPARE(f->Panele[1]->text(), QString());
        QCOMPARE(f->Panele[2]->text(), QStringLiteral("Niepołączony"));
        QStringList expected(std::begin(always), std::end(always));
        expected.sort();
        QCOMPARE(enabledActions(f), expected);
        // The settings folder is created even though the connection failed.
        QVERIFY(QFile::exists(env.folderUstawien()));

        // Closing writes a complete file: every key of every section, in order.
        f->close();
        const kalm::IniFile ini(env.plikUstawien());
        const QList<QPair<QString, QStringList>> sections = {
            {QStringLiteral("BazaDanych"), {u"Host"_s, u"Name"_s, u"User"_s, u"Pass"_s, u"Typ"_s}},
            {QStringLiteral("ScanerCOMM"),
             {u"PortName"_s, u"BaudRate"_s, u"ByteSize"_s, u"Parity"_s, u"StopBits"_s}},
            {QStringLiteral("Inne"), {u"WydanieDodaj"_s}},
            {QStringLiteral("CzytnikRFID"), {u"ObslugaRUD3"_s}},
            {QStringLiteral("PolaImportu"),
             {u"Imie"_s, u"Nazwisko"_s, u"EMail"_s, u"Telefon"_s, u"NrRFID"_s}},
            {QStringLiteral("PowiadomienieEMail"),
             {u"DoAdresata"_s, u"PoStarcie"_s, u"Cyklicznie"_s, u"CoGodz"_s, u"PrzezSMTP"_s, u"Temat"_s}},
            {QStringLiteral("TrescPowiadomienia"), {u"L0"_s}},
            {QStringLiteral("SMTP"),
             {u"Adress"_s, u"Host"_s, u"Port"_s, u"SslTls"_s, u"SslMethod"_s, u"User"_s, u"Passwd"_s}},
        };
        // Keys are compared as ordered lists, so a missing key, an extra key or a different order
        // each fails.
        for (const auto& [section, keys] : sections)
            QCOMPARE(ini.sectionKeys(section), keys);
        // These defaults are written when no settings existed: database type SQLServer, scanner at
        // 9600 baud, and WydanieDodaj set to 1.
        QCOMPARE(ini.readString(QStringLiteral("BazaDanych"), QStringLiteral("Typ"), QString()),
                 QStringLiteral("SQLServer"));
        QCOMPARE(ini.readString(QStringLiteral("ScanerCOMM"), QStringLiteral("BaudRate"), QString()),
                 QStringLiteral("9600"));
        QCOMPARE(ini.readString(QStringLiteral("Inne"), QStringLiteral("WydanieDodaj"), QString()),
                 QStringLiteral("1"));
        env.ui().verifyDone();
    }

    void loginShowsTheReceptionList()
    {
        Srodowisko env;
        env.utworzBaze();
        // The sixth field false marks Piotr as inactive, as the comment on the grid checks says.
        const int admin = env.dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        const int anna = env.dodajOsobe({u"Anna"_s, u"Zielińska"_s, {}, {}, false});
        const int dawny = env.dodajOsobe({u"Piotr"_s, u"Dawny"_s, {}, {}, false, false});
        const QDateTime t(QDate(2026, 3, 5), QTime(14, 7));
        // Four parcels: K-3 goes to ID 999, which no person has, and K-4 is handed out by admin.
        // The list shows only the three waiting ones, in the order K-1 (t), K-2 (t+60 s), K-3
        // (t+120 s).
        env.dodajPaczke(QStringLiteral("K-1"), anna, t, QStringLiteral("mała"));
        env.dodajPaczke(QStringLiteral("K-2"), dawny, t.addSecs(60));
        env.dodajPaczke(QStringLiteral("K-3"), 999, t.addSecs(120));
        env.dodajPaczke(QStringLiteral("K-4"), anna, t, QString(), admin); // handed out
        env.ustawBazeWUstawieniach();

        Program p;
        loginWhenShown(p, QStringLiteral("admin"), QStringLiteral("tajne"));
        start(p, env);
        TForm1* f = p.Form1;
        QCOMPARE(p.okna.Stan->IdOperatora, admin);
        QCOMPARE(f->Panele[2]->text(), QStringLiteral("Połączony"));
        QCOMPARE(f->Panele[4]->text(), QStringLiteral("Nowak Adam"));

        auto* grid = f->findChild<QTableView*>(QStringLiteral("AdvDBGrid1"));
        QAbstractItemModel* m = grid->model();
        QCOMPARE(m->rowCount(), 3);
        QStringList headers;
        for (int c = 0; c < m->columnCount(); ++c)
            headers << m->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{u"L.p."_s, u"Kod paczki"_s, u"Data i czas dostawy"_s, u"Adresat"_s,
                                       u"Opis"_s}));
        QCOMPARE(m->index(0, 0).data().toString(), QStringLiteral("1"));
        // t, 5 March 2026 14:07, is shown as "05-03-2026 14:07", day first.
        QCOMPARE(m->index(0, 2).data().toString(), QStringLiteral("05-03-2026 14:07"));
        // An inactive addressee keeps the name; an unknown one shows nothing.
        QCOMPARE(m->index(0, 3).data().toString(), QStringLiteral("Zielińska Anna"));
        QCOMPARE(m->index(1, 3).data().toString(), QStringLiteral("Dawny Piotr"));
        QCOMPARE(m->index(2, 3).data().toString(), QString());
        QCOMPARE(m->index(0, 4).data().toString(), QStringLiteral("mała"));

        // A logged-in operator enables searching, changing the password and logging in again.
        QVERIFY(f->aSzukajPaczki->isEnabled());
        QVERIFY(f->aZmianaHasla->isEnabled());
        QVERIFY(f->aLogowanie->isEnabled());
        env.ui().verifyDone();
        f->close();
    }

    void cancelledLoginLeavesNobody()
    {
        Srodowisko env;
        env.utworzBaze();
        env.dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        env.ustawBazeWUstawieniach();
        Program p;
        cancelWhenShown(p);
        start(p, env);
        TForm1* f = p.Form1;
        // Cancelling leaves operator 0 and the parcel query inactive, while the connection still
        // holds.
        QCOMPARE(p.okna.Stan->IdOperatora, 0);
        QCOMPARE(f->Panele[2]->text(), QStringLiteral("Połączony"));
        QVERIFY(!f->sqlPaczki->isActive());
        QStringList expected(std::begin(always), std::end(always));
        expected << QStringLiteral("aLogowanie");
        expected.sort();
        QCOMPARE(enabledActions(f), expected);
        // A code read now reaches nobody.
        f->OdczytKodu(QStringLiteral("K-1"));
        QVERIFY(env.ui().takeSounds().isEmpty());
        env.ui().verifyDone();
        f->close();
    }

    void searchAndScanSelectParcel_data()
    {
        QTest::addColumn<QString>("kod");
        QTest::addColumn<int>("wiersz");
        // K-1, K-2 and K-3 fill rows 0 to 2. Row 0 doubles as "not found", because every search
        // starts there. A partial code, a different letter case and a handed-out parcel are all
        // not found, so the match must be exact, case-sensitive and among waiting parcels only.
        QTest::newRow("waiting parcel") << "K-3" << 2;
        QTest::newRow("partial code") << "K-" << 0;
        QTest::newRow("other letter case") << "k-3" << 0;
        QTest::newRow("handed out") << "K-9" << 0;
    }

    void searchAndScanSelectParcel()
    {
        QFETCH(QString, kod);
        QFETCH(int, wiersz);
        Srodowisko env;
        env.utworzBaze();
        const int admin = env.dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        const QDateTime t = QDateTime::currentDateTime();
        for (const char* k : {"K-1", "K-2", "K-3"})
            env.dodajPaczke(QString::fromLatin1(k), admin, t);
        env.dodajPaczke(QStringLiteral("K-9"), admin, t, QString(), admin);
        env.ustawBazeWUstawieniach();
        Program p;
        loginWhenShown(p, QStringLiteral("admin"), QStringLiteral("tajne"));
        start(p, env);
        TForm1* f = p.Form1;
        QCOMPARE(f->sqlPaczki->currentRow(), 0);

        // By the scanner's handler...
        f->OdczytKodu(kod);
        QCOMPARE(f->sqlPaczki->currentRow(), wiersz);
        // A row other than 0 means a hit and the success sound; row 0 means a miss and the failure
        // sound.
        const auto dzwiek = wiersz ? ScriptedUi::Sound::Success : ScriptedUi::Sound::Failure;
        QCOMPARE(env.ui().takeSounds(), QList<ScriptedUi::Sound>{dzwiek});

        // ...and by hand, from the first row again.
        f->sqlPaczki->first();
        // The queued answer is given to the input prompt that the action opens.
        env.ui().answerInput(kod);
        QVERIFY(kalm::test::triggerAction(f, u"aSzukajPaczki"_s));
        QCOMPARE(f->sqlPaczki->currentRow(), wiersz);
        QCOMPARE(env.ui().takeSounds(), QList<ScriptedUi::Sound>{dzwiek});
        // The grid's current row follows the query's cursor.
        QCOMPARE(f->findChild<QTableView*>(QStringLiteral("AdvDBGrid1"))->currentIndex().row(), wiersz);

        // An empty answer or a cancelled input changes nothing.
        env.ui().answerInput(QString());
        QVERIFY(kalm::test::triggerAction(f, u"aSzukajPaczki"_s));
        // std::nullopt stands for a cancelled input.
        env.ui().answerInput(std::nullopt);
        QVERIFY(kalm::test::triggerAction(f, u"aSzukajPaczki"_s));
        QCOMPARE(f->sqlPaczki->currentRow(), wiersz);
        QVERIFY(env.ui().takeSounds().isEmpty());
        env.ui().verifyDone();
        f->close();
    }

    // After the persons window the names are read again (a renamed addressee shows at once)
    // and the settings file holds the import window's remembered columns.
    void personsWindowRefreshesNamesAndSettings()
    {
        Srodowisko env;
        env.utworzBaze();
        env.dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        const int anna = env.dodajOsobe({u"Anna"_s, u"Zielińska"_s, {}, {}, false});
        env.dodajPaczke(QStringLiteral("K-1"), anna, QDateTime::currentDateTime());
        env.ustawBazeWUstawieniach();
        Program p;
        loginWhenShown(p, QStringLiteral("admin"), QStringLiteral("tajne"));
        start(p, env);
        TForm1* f = p.Form1;
        QAbstractItemModel* m = f->findChild<QTableView*>(QStringLiteral("AdvDBGrid1"))->model();
        QCOMPARE(m->index(0, 3).data().toString(), QStringLiteral("Zielińska Anna"));
        QVERIFY(f->aOsoby->isEnabled());

        // Runs while the persons window is open. It renames Anna straight in the database, sets
        // the import window's remembered columns, and rejects the window. Even a rejected window
        // is followed by the reload and the settings write checked below.
        gdyWidoczne([&p] { return p.okna.Form_Osoby; },
                    [&] {
                        env.baza().execute(
                            {u"update Osoby set Nazwisko = 'Nowa-Zielińska' where ID = %1"_s.arg(anna)});
                        p.okna.Form_OsobyImport->PolaImportu = {{u"EMail"_s, u"4"_s}};
                        p.okna.Form_Osoby->reject();
                    });
        QVERIFY(kalm::test::triggerAction(f, u"aOsoby"_s));
        QCOMPARE(m->index(0, 3).data().toString(), QStringLiteral("Nowa-Zielińska Anna"));
        QCOMPARE(f->Panele[4]->text(), QStringLiteral("Nowak Adam"));
        const kalm::IniFile ini(env.plikUstawien());
        QCOMPARE(ini.readString(u"PolaImportu"_s, u"EMail"_s, QString()), u"4"_s);
        // The "?" default is not returned, so Imie is present with an empty value rather than
        // missing.
        QCOMPARE(ini.readString(u"PolaImportu"_s, u"Imie"_s, u"?"_s), QString());
        env.ui().verifyDone();
        f->close();
    }

    void wheelMovesOneRowPerNotch()
    {
        Srodowisko env;
        env.utworzBaze();
        const int admin = env.dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        for (const char* k : {"A", "B", "C", "D"})
            env.dodajPaczke(QString::fromLatin1(k), admin, QDateTime::currentDateTime());
        env.ustawBazeWUstawieniach();
        KolkoMyszy kolko;
        qApp->installEventFilter(&kolko);
        Program p;
        loginWhenShown(p, QStringLiteral("admin"), QStringLiteral("tajne"));
        start(p, env);
        TForm1* f = p.Form1;
        auto* grid = f->findChild<QTableView*>(QStringLiteral("AdvDBGrid1"));
        // The window must be active and the grid focused before the wheel events reach its
        // viewport.
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f));
        grid->setFocus();
        QTRY_VERIFY(grid->hasFocus());
        // The y delta is in eighths of a degree: 120 is one notch, and a negative value turns
        // towards the user. The checks below go 0 → 1 → 3 → 2, then 60 + 60 makes one more notch
        // up, ending at row 1.
        auto turn = [grid](int delta) {
            const QPointF pos(10, 10);
            QWheelEvent e(pos, grid->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(grid->viewport(), &e);
        };
        turn(-120); // towards the user: down
        QCOMPARE(f->sqlPaczki->currentRow(), 1);
        turn(-240); // two notches at once
        QCOMPARE(f->sqlPaczki->currentRow(), 3);
        turn(120); // away from the user: up
        QCOMPARE(f->sqlPaczki->currentRow(), 2);
        turn(60); // half a notch does nothing yet...
        QCOMPARE(f->sqlPaczki->currentRow(), 2);
        turn(60); // ...the other half completes it
        QCOMPARE(f->sqlPaczki->currentRow(), 1);
        qApp->removeEventFilter(&kolko);
        env.ui().verifyDone();
        f->close();
    }

    void missingManual()
    {
        Srodowisko env;
        Program p;
        start(p, env);
        // Discards the connection error from the start, so only the manual's message is left to
        // check.
        env.ui().takeMessages();
        TForm1* f = p.Form1;
        QVERIFY(kalm::test::triggerAction(f, u"aInstrukcja"_s));
        // The message names the path the manual is expected at, inside the settings folder.
        QCOMPARE(env.ui().takeMessages(), QStringList{QStringLiteral("Brak pliku:\n") + env.folderUstawien() +
                                                      QStringLiteral("Instrukcja.pdf")});
        // An empty file is enough for the action to ask for the manual to be opened instead of
        // reporting it missing.
        QFile pdf(env.folderUstawien() + QStringLiteral("Instrukcja.pdf"));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.close();
        QVERIFY(kalm::test::triggerAction(f, u"aInstrukcja"_s));
        QCOMPARE(env.ui().takeOpened(), QStringList{pdf.fileName()});
        env.ui().verifyDone();
        f->close();
    }

    void closingReportsAFailedWrite()
    {
        Srodowisko env;
        Program p;
        start(p, env);
        env.ui().takeMessages();
        // The settings file's place is taken by a folder: no write can succeed there.
        QVERIFY(QDir().mkpath(env.plikUstawien()));
        p.Form1->close();
        const QStringList msgs = env.ui().takeMessages();
        QCOMPARE(msgs.size(), 1);
        // The failed write is reported with the code FC84, and the window still closes.
        QVERIFY2(msgs[0].startsWith(QStringLiteral("Błąd (FC84):\n")), qPrintable(msgs[0]));
        QVERIFY(!p.Form1->isVisible());
        env.ui().verifyDone();
    }
};

QTEST_MAIN(TestUnit1)
#include "test_unit1.moc"
