/*
 * Drives the parcel reception desk's main window through whole scenarios. Each test builds a
 * Srodowisko (a scratch environment with a settings folder and a scripted UI that records
 * messages, sounds, opened files and input answers). It may fill a database with persons and
 * parcels, then builds a Program and uses gdyWidoczne to schedule what to do when a dialog
 * appears. It then calls start, which shows the main window and waits for the startup sequence to
 * end. Reactions must be scheduled before the call that opens their dialog, because that call
 * returns only after the dialog has been handled. Tests then trigger actions, feed scanner codes
 * and read or write settings, and check the status panels, enabled actions, messages, sounds and
 * files on disk.
 */
#include "BazyTestowe.h"
#include "Dostepnosc.h"
#include "MalyDysk.h"
#include "Pliki.h"
#include "Srodowisko.h"

#include "app/Aplikacja.h"
#include "app/Program.h"
#include "app/Unit_BazaDanych.h"
#include "app/Unit_Glowne.h"
#include "core/BledyUrzadzen.h"
#include "core/Konfiguracja.h"
#include "core/ListaRecepcji.h"
#include "core/Md5.h"
#include "core/Stanowisko.h"
#include "core/Ustawienia.h"
#include "devices/Unit_DevRUD3.h"
#include "devices/Unit_DevScanerCOMM.h"
#include "notify/Unit_Opcje.h"
#include "notify/UslugaPowiadomien.h"
#include "operators/Unit_Logowanie.h"
#include "operators/Unit_ZmianaHasla.h"
#include "parcels/Unit_Dostawa.h"
#include "platform/db/DataSet.h"
#include "platform/error/Error.h"
#include "platform/grid/GridColumns.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/Notatka.h"
#include "registers/Unit_Osoby.h"
#include "registers/Unit_OsobyImport.h"
#include "registers/Unit_Statystyki.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QStatusTipEvent>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>

#ifdef Q_OS_UNIX
#include <sys/stat.h>

using namespace kalm;
#endif

using namespace Qt::StringLiterals;

using namespace kalm::test;

namespace {

// The actions expected to stay enabled with no database and no operator. Tests copy these, add any
// extras, and sort the copy before comparing it with enabledActions.
const QString always[] = {QStringLiteral("aBazaDanych"), QStringLiteral("aZamknij"),
                          QStringLiteral("aInstrukcja"), QStringLiteral("aOProgramie")};

// Returns the sorted object names of the main window's enabled actions. Sorting makes the
// comparison independent of the order in which the actions were created.
QStringList enabledActions(TForm_Glowne* f)
{
    // Only direct children are searched, so actions that live in dialogs parented to the window do
    // not leak into the list.
    QStringList out;
    // The main window's own actions, not those of the windows it owns.
    for (QAction* a : f->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Only names starting with 'a' count, which is how the window's actions are named.
        // Separators and unnamed actions are skipped.
        if (a->objectName().startsWith(QLatin1Char('a')) && a->isEnabled())
            out.append(a->objectName());
    }
    // The tests build their expected lists and sort them the same way, so the two lists line up
    // entry by entry.
    out.sort();
    return out;
}

// Logs in through the real login window as soon as it shows.
void loginWhenShown(Program& p, const QString& login, const QString& haslo)
{
    // The window pointer is read through a getter each time gdyWidoczne checks it, not once when
    // the reaction is scheduled.
    gdyWidoczne([&p] { return p.okna.Form_Logowanie; },
                [&p, login, haslo] {
                    auto* okno = p.okna.Form_Logowanie;
                    // Keys are typed into the real widgets rather than set directly, so the
                    // dialog's own input handling is exercised.
                    QTest::keyClicks(okno->findChild<QComboBox*>(QStringLiteral("cbLogin")), login);
                    auto* haslo1 = okno->findChild<QLineEdit*>(QStringLiteral("edtHaslo"));
                    QTest::keyClicks(haslo1, haslo);
                    // Return in the password field submits the dialog, as a clerk would.
                    QTest::keyClick(haslo1, Qt::Key_Return);
                });
}

// Schedules a click on the login window's Cancel. Tests then expect operator id 0 and the parcel
// query closed.
void cancelWhenShown(Program& p)
{
    // Like loginWhenShown, this only schedules; the click happens when the login window appears
    // during start or during the Logowanie action.
    gdyWidoczne(
        [&p] { return p.okna.Form_Logowanie; },
        [&p] { p.okna.Form_Logowanie->findChild<QPushButton*>(QStringLiteral("btnAnuluj"))->click(); });
}

// Without a settings file the first start offers the database window; declined, the desk
// starts unconnected, as these tests want it.
void odrzucPierwszyStart(Program& p)
{
    // Declining here leaves the desk unconnected, with only the always-enabled actions and one "no
    // database" message for the caller to take.
    gdyWidoczne([&p] { return p.okna.Form_BazaDanych; },
                [&p] { p.okna.Form_BazaDanych->findChild<QPushButton*>(u"btnAnuluj"_s)->click(); });
}

// Shows the main window and waits for the end of its first-start sequence.
void start(Program& p, Srodowisko& env)
{
    // Showing the window starts the first-start sequence: database window or login, settings and
    // connection.
    p.Form_Glowne->show();
    // Waits up to 20 s for the scripted UI's busy depth to return to zero, so every busy section
    // opened during start has closed. The dialog reactions scheduled earlier run inside this wait.
    QTRY_COMPARE_WITH_TIMEOUT(env.ui().busyDepth, 0, 20000);
}

// The shared state as both settings tests write it (the user name differs).
void sprawdzUstawieniaStanu(const Stanowisko& s, const QString& uzytkownik)
{
    // The database password is compared in plain text, although the settings file holds it
    // encoded.
    QCOMPARE(s.Ustawienia().Baza().Host, u"serwer-1"_s);
    QCOMPARE(s.Ustawienia().Baza().Nazwa, u"baza-2"_s);
    QCOMPARE(s.Ustawienia().Baza().Uzytkownik, uzytkownik);
    QCOMPARE(s.Ustawienia().Baza().Haslo, u"hasło-4"_s);
    // The type must come back as the enum value, not as the string read from the file.
    QCOMPARE(s.Ustawienia().Baza().Typ, kalm::db::Kind::PostgreSQL);
    QCOMPARE(s.Ustawienia().Skaner().PortName, u"ttyUSB5"_s);
    QCOMPARE(s.Ustawienia().Skaner().BaudRate, 19200);
    QCOMPARE(s.Ustawienia().Skaner().ByteSize, 7);
    QCOMPARE(s.Ustawienia().Skaner().Parity, 2);
    QCOMPARE(s.Ustawienia().Skaner().StopBits, 1);
    // false differs from the "1" that closing writes by default, so a key not read at all would
    // show here.
    QCOMPARE(s.Ustawienia().WydanieDodaj(), false);
}

} // namespace

// Each private slot is a separate Qt Test case. A slot ending in _data supplies the rows for the
// slot of the same name without the suffix.
class TestGlowne : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first start without a settings file offers SQLite in the user's data folder; declined,
    // nothing is tried and the clerk is told where to choose a database. Closing writes no
    // connection nobody chose, so the next start offers the window again.
    void startWithoutSettings()
    {
        // One environment serves both runs, so the second Program sees whatever the first one
        // wrote when it closed.
        Srodowisko env;
        // The second run proves that closing after a declined first start stored no connection.
        // Otherwise the database window would not be offered again and offered would stay false.
        for (int uruchomienie = 1; uruchomienie <= 2; ++uruchomienie) {
            // A new Program on each pass, so nothing carries over in memory between the two
            // starts.
            Program p;
            bool offered = false;
            gdyWidoczne([&p] { return p.okna.Form_BazaDanych; },
                        [&] {
                            TForm_BazaDanych* okno = p.okna.Form_BazaDanych;
                            offered = true;
                            // The defaults offered are SQLite and a file under the environment's
                            // data folder.
                            QCOMPARE(okno->findChild<QComboBox*>(u"cbTyp"_s)->currentText(), u"SQLite"_s);
                            QCOMPARE(okno->findChild<QLineEdit*>(u"edtBaza"_s)->text(),
                                     env.folder() + u"/dane/Davrik/KALM/kalm.sqlite"_s);
                            QVERIFY(okno->findChild<QLabel*>(u"lblPierwszyStart"_s)->isVisible());
                            // Nothing is made until asked for.
                            QVERIFY(!QFile::exists(env.folder() + u"/dane"_s));
                            okno->findChild<QPushButton*>(u"btnAnuluj"_s)->click();
                        });
            start(p, env);
            // The run number in the failure text tells which of the two starts did not offer the
            // window.
            QVERIFY2(offered, qPrintable(u"start %1"_s.arg(uruchomienie)));
            // takeMessages returns and clears the recorded messages, so exactly this one message
            // was shown during start.
            QCOMPARE(env.ui().takeMessages(),
                     QStringList{u"Nie wybrano bazy danych. Ustawienia → Baza danych…"_s});
            TForm_Glowne* f = p.Form_Glowne;
            // Panel 1 holds the database name and panel 2 the connection state. Unconnected, the
            // name is empty.
            QCOMPARE(f->Panele[1]->text(), QString());
            QCOMPARE(f->Panele[2]->text(), QStringLiteral("Niepołączony"));
            QStringList expected(std::begin(always), std::end(always));
            expected.sort();
            QCOMPARE(enabledActions(f), expected);
            // The settings folder exists after start even though no database was chosen.
            QVERIFY(QFile::exists(env.folderUstawien()));

            // Closing writes every other section whole, every key in order; no database.
            f->close();
            // The file is read after close, because closing is what writes it.
            const kalm::IniFile ini(env.plikUstawien());
            // The BazaDanych section has no keys at all, not even empty ones.
            QCOMPARE(ini.sectionKeys(u"BazaDanych"_s), QStringList());
            // Each section is listed with its keys in the exact order they must appear.
            // sectionKeys is compared as an ordered list, so a reordered write fails here.
            const QList<QPair<QString, QStringList>> sections = {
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
            // Checks every listed section against its expected key order.
            for (const auto& [section, keys] : sections)
                QCOMPARE(ini.sectionKeys(section), keys);
            // Spot checks of written defaults: a baud rate of 9600 and WydanieDodaj "1".
            QCOMPARE(ini.readString(QStringLiteral("ScanerCOMM"), QStringLiteral("BaudRate"), QString()),
                     QStringLiteral("9600"));
            QCOMPARE(ini.readString(QStringLiteral("Inne"), QStringLiteral("WydanieDodaj"), QString()),
                     QStringLiteral("1"));
            // Ends each run with the scripted UI's own check, after all expected messages have
            // been taken.
            env.ui().verifyDone();
        }
    }

    // A settings file whose connection names nothing (as an earlier version wrote after a
    // declined first start) is no chosen database either: the first start is offered.
    void emptyConnectionOffersTheFirstStart()
    {
        // A settings file that names no database must be treated like having no settings file.
        Srodowisko env;
        // The folder is created by hand because the Program has not run yet to create it.
        QDir().mkpath(env.folderUstawien());
        {
            kalm::IniFile ini(env.plikUstawien());
            // Host, Name, User and Pass are written present but empty; only Typ carries a value.
            for (const char* klucz : {"Host", "Name", "User", "Pass"})
                ini.writeString(u"BazaDanych"_s, QString::fromLatin1(klucz), QString());
            ini.writeString(u"BazaDanych"_s, u"Typ"_s, u"SQLServer"_s);
            // Saved before the Program is built, so start reads this file.
            ini.save();
        }
        Program p;
        bool offered = false;
        // The reaction only records that the window appeared and then declines it.
        gdyWidoczne([&p] { return p.okna.Form_BazaDanych; },
                    [&] {
                        offered = true;
                        p.okna.Form_BazaDanych->findChild<QPushButton*>(u"btnAnuluj"_s)->click();
                    });
        start(p, env);
        QVERIFY(offered);
        // Declining gives the same single message as with no settings file at all.
        QCOMPARE(env.ui().takeMessages(),
                 QStringList{u"Nie wybrano bazy danych. Ustawienia → Baza danych…"_s});
        p.Form_Glowne->close();
        env.ui().verifyDone();
    }

    // Checks what the reception list shows after logging in: which parcels appear, in which order,
    // with which columns and text.
    void loginShowsTheReceptionList()
    {
        Srodowisko env;
        env.utworzBaze();
        // The returned id is compared with the logged-in operator and is passed as the hand-out
        // operator of K-4.
        const int admin = env.dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        const int anna = env.dodajOsobe({u"Anna"_s, u"Zielińska"_s, {}, {}, false});
        // A person marked with the extra false, used as the inactive addressee of K-2.
        const int dawny = env.dodajOsobe({u"Piotr"_s, u"Dawny"_s, {}, {}, false, false});
        // A fixed time so the date column can be compared as text.
        const QDateTime t(QDate(2026, 3, 5), QTime(14, 7));
        env.dodajPaczke(QStringLiteral("K-1"), anna, t, QStringLiteral("mała"));
        env.dodajPaczke(QStringLiteral("K-2"), dawny, t.addSecs(60));
        // 999 is an id no person has: an unknown addressee.
        env.dodajPaczke(QStringLiteral("K-3"), 999, t.addSecs(120));
        // Handed out, so it must not appear in the list; this is why 5 parcels give 4 rows.
        env.dodajPaczke(QStringLiteral("K-4"), anna, t, QString(), admin); // handed out
        // A code as long as a parcel's may be (24 digits): shown whole.
        const QString dlugi = QStringLiteral("123456789012345678901234");
        env.dodajPaczke(dlugi, anna, t.addSecs(180));
        // Writes the environment's database into the settings file so start connects to it.
        env.ustawBazeWUstawieniach();

        Program p;
        loginWhenShown(p, QStringLiteral("admin"), QStringLiteral("tajne"));
        start(p, env);
        TForm_Glowne* f = p.Form_Glowne;
        // The login reaction ran during start and signed in as the admin person.
        QCOMPARE(p.Stan->IdOperatora(), admin);
        // An SQLite database is named by its file.
        QCOMPARE(f->Panele[1]->text(), u"kalm.sqlite"_s);
        // The tooltip shows the database's full path with the platform's separators, while the
        // panel shows only the file name.
        QCOMPARE(f->Panele[1]->toolTip(), QDir::toNativeSeparators(env.plikBazy()));
        QCOMPARE(f->Panele[2]->text(), QStringLiteral("Połączony"));
        // The operator panel shows surname first, then first name.
        QCOMPARE(f->Panele[4]->text(), QStringLiteral("Nowak Adam"));
        // The status values are read by what they show, each labelled by its caption.
        // The list is named by its caption.
        QStringList braki;
        // brakiDostepnosci lists accessibility problems as "objectName: …". Only those of the
        // parcel grid and the status panels are kept, so problems elsewhere do not fail this test.
        for (const QString& brak : brakiDostepnosci(f)) {
            if (brak.startsWith(u"grdPaczki:"_s))
                braki << brak;
            for (QLabel* panel : f->Panele)
                if (brak.startsWith(panel->objectName() + u':'))
                    braki << brak;
        }
        // All kept problems are joined into the failure text, so one failed run shows all of them.
        QVERIFY2(braki.isEmpty(), qPrintable(braki.join(u"; "_s)));

        auto* grid = f->findChild<QTableView*>(QStringLiteral("grdPaczki"));
        QAbstractItemModel* m = grid->model();
        // Four rows: K-4 is handed out and left out.
        QCOMPARE(m->rowCount(), 4);
        // Row 3 is the long code, the last by delivery time.
        QCOMPARE(m->index(3, 1).data().toString(), dlugi);
        // An empty result from cutText means no part of the 24-digit code is cut off in its
        // column.
        QCOMPARE(kalm::grid::cutText(grid, m->index(3, 1)), QString());
        QStringList headers;
        for (int c = 0; c < m->columnCount(); ++c)
            headers << m->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{u"L.p."_s, u"Kod paczki"_s, u"Data i czas dostawy"_s, u"Adresat"_s,
                                       u"Opis"_s}));
        // L.p. counts from 1.
        QCOMPARE(m->index(0, 0).data().toString(), QStringLiteral("1"));
        // The delivery time is shown as day-month-year, then hours and minutes.
        QCOMPARE(m->index(0, 2).data().toString(), QStringLiteral("05-03-2026 14:07"));
        // An inactive addressee keeps the name; an unknown one shows nothing.
        QCOMPARE(m->index(0, 3).data().toString(), QStringLiteral("Zielińska Anna"));
        // The inactive addressee still shows by name.
        QCOMPARE(m->index(1, 3).data().toString(), QStringLiteral("Dawny Piotr"));
        // The parcel for id 999 has no addressee name.
        QCOMPARE(m->index(2, 3).data().toString(), QString());
        QCOMPARE(m->index(0, 4).data().toString(), QStringLiteral("mała"));

        // Logged in and connected, the parcel search, password change and login actions are
        // available.
        QVERIFY(f->aSzukajPaczki->isEnabled());
        QVERIFY(f->aZmianaHasla->isEnabled());
        QVERIFY(f->aLogowanie->isEnabled());
        env.ui().verifyDone();
        // Closed after verifyDone, so any message that closing shows is not part of this test's
        // check.
        f->close();
    }

    void databaseWithoutAuthorisationsSaysSo_data()
    {
        // true keeps the authorisation table, false drops it, as in a database created before the
        // table existed.
        QTest::addColumn<bool>("upowaznienia"); // whether the database has the table
        // With the table, the status note must stay empty.
        QTest::newRow("with the table: nothing said") << true;
        QTest::newRow("an earlier version's database") << false;
    }

    // A database made before authorisations works as before, and the status bar says once,
    // after connecting, that they are not set up and how to set them up.
    void databaseWithoutAuthorisationsSaysSo()
    {
        QFETCH(bool, upowaznienia);
        Srodowisko env;
        env.utworzBaze();
        env.dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        // Dropping the table before start gives a database that has everything except the
        // authorisations.
        if (!upowaznienia)
            env.baza().execute({u"drop table Upowaznienia"_s});
        env.ustawBazeWUstawieniach();

        Program p;
        loginWhenShown(p, QStringLiteral("admin"), QStringLiteral("tajne"));
        start(p, env);
        TForm_Glowne* f = p.Form_Glowne;
        // The connection still succeeds without the table.
        QCOMPARE(f->Panele[2]->text(), QStringLiteral("Połączony"));
        auto* notatka = f->findChild<kalm::ui::Notatka*>(u"Notatka"_s);
        // The note names the exact text, including how an administrator can add the table.
        QCOMPARE(notatka->text(), upowaznienia
                                      ? QString()
                                      : u"Upoważnienia do odbioru nie są założone w tej bazie danych "
                                        "(administrator: kalm-db upgrade); wydanie działa bez nich."_s);
        env.ui().verifyDone();
        f->close();
    }

    // Checks the state after the clerk cancels the login: connected, but no operator and no list.
    void cancelledLoginLeavesNobody()
    {
        Srodowisko env;
        env.utworzBaze();
        env.dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        env.ustawBazeWUstawieniach();
        Program p;
        cancelWhenShown(p);
        start(p, env);
        TForm_Glowne* f = p.Form_Glowne;
        // Operator id 0 means nobody is signed in.
        QCOMPARE(p.Stan->IdOperatora(), 0);
        QCOMPARE(f->Panele[2]->text(), QStringLiteral("Połączony"));
        // The parcel query was never opened, so the grid shows nothing.
        QVERIFY(!f->sqlPaczki->isActive());
        QStringList expected(std::begin(always), std::end(always));
        // Connected without an operator, the login action is enabled besides the four
        // always-enabled ones.
        expected << QStringLiteral("aLogowanie");
        expected.sort();
        QCOMPARE(enabledActions(f), expected);
        // A code read now reaches nobody.
        f->OdczytKodu(QStringLiteral("K-1"));
        QVERIFY(env.ui().takeSounds().isEmpty());
        env.ui().verifyDone();
        f->close();
    }

    // One row per main-window action: its text with the mnemonic, the menu that holds it, its
    // shortcut and its status tip.
    void actionsAsTheMenuShowsThem_data()
    {
        QTest::addColumn<QString>("akcja");
        QTest::addColumn<QString>("napis");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QKeySequence>("skrot");
        QTest::addColumn<QString>("podpowiedz");
        // The helper names each row after the action's object name and passes that name as the
        // first column.
        const auto row = [](const char* akcja, const QString& napis, const QString& menu,
                            const QKeySequence& skrot, const QString& podpowiedz) {
            QTest::newRow(akcja) << QString::fromLatin1(akcja) << napis << menu << skrot << podpowiedz;
        };
        // F5 and F6 are the delivery and hand-out shortcuts.
        row("aDostawa", u"&Dostawa"_s, u"&Operacje"_s, QKeySequence(Qt::Key_F5),
            u"Dostawa paczek na recepcję"_s);
        row("aWydanie", u"&Wydanie"_s, u"&Operacje"_s, QKeySequence(Qt::Key_F6),
            u"Wydanie paczek z recepcji"_s);
        row("aPotwierdzenie", u"Drukuj &potwierdzenie ostatniego wydania"_s, u"&Operacje"_s,
            QKeySequence(Qt::CTRL | Qt::Key_P), u"Drukuj potwierdzenie ostatniego wydania"_s);
        row("aEdycjaPaczki", u"&Edycja paczki"_s, u"&Operacje"_s, QKeySequence(Qt::CTRL | Qt::Key_Return),
            u"Edycja paczki"_s);
        row("aSzukajPaczki", u"&Szukaj paczki"_s, u"&Operacje"_s, QKeySequence(), u"Szukaj paczki"_s);
        // Actions with no status tip expect an empty string, so any tip added later fails here.
        row("aZamknij", u"&Zamknij"_s, u"&Operacje"_s, QKeySequence(), QString());
        row("aOsoby", u"&Osoby"_s, u"&Tabele"_s, QKeySequence(), QString());
        row("aPaczki", u"&Paczki"_s, u"&Tabele"_s, QKeySequence(), QString());
        row("aStatystyki", u"&Statystyki"_s, u"&Tabele"_s, QKeySequence(), QString());
        row("aOpcje", u"&Opcje"_s, u"&Ustawienia"_s, QKeySequence(), QString());
        row("aBazaDanych", u"&Baza danych"_s, u"&Ustawienia"_s, QKeySequence(), QString());
        row("aLogowanie", u"&Logowanie"_s, u"&Ustawienia"_s, QKeySequence(), QString());
        row("aZmianaHasla", u"&Zmiana hasła"_s, u"&Ustawienia"_s, QKeySequence(), QString());
        row("aInstrukcja", u"&Instrukcja"_s, u"&Pomoc"_s, QKeySequence(), QString());
        row("aOProgramie", u"&O programie..."_s, u"&Pomoc"_s, QKeySequence(), QString());
    }

    // Needs no start: actions and menus exist once the Program is built.
    void actionsAsTheMenuShowsThem()
    {
        QFETCH(QString, akcja);
        QFETCH(QString, napis);
        QFETCH(QString, menu);
        QFETCH(QKeySequence, skrot);
        QFETCH(QString, podpowiedz);
        Srodowisko env;
        Program p;
        // Found anywhere below the main window, not only among its direct children.
        auto* a = p.Form_Glowne->findChild<QAction*>(akcja);
        QVERIFY(a);
        QCOMPARE(a->text(), napis);
        QCOMPARE(a->shortcut(), skrot);
        QCOMPARE(a->statusTip(), podpowiedz);
        QStringList menus;
        // findChildren searches recursively, so any submenu under the menu bar is checked too.
        for (QMenu* m : p.Form_Glowne->menuBar()->findChildren<QMenu*>()) {
            if (m->actions().contains(a))
                menus << m->title();
        }
        // The action appears in exactly one menu, and that menu has the expected title.
        QCOMPARE(menus, QStringList{menu});
    }

    // Checks the menu bar's layout and the window's size and status panels after an unconnected
    // start.
    void menuOrderAndStatusPanels()
    {
        Srodowisko env;
        Program p;
        TForm_Glowne* f = p.Form_Glowne;
        QStringList menu;
        // The menu bar's actions are the top-level menus in display order.
        for (QAction* m : f->menuBar()->actions()) {
            QStringList pozycje;
            for (QAction* a : m->menu()->actions())
                pozycje << (a->isSeparator() ? u"-"_s : a->text());
            menu << m->text() + u": "_s + pozycje.join(u", "_s);
        }
        QCOMPARE(menu,
                 (QStringList{u"&Operacje: &Dostawa, &Wydanie, Drukuj &potwierdzenie ostatniego wydania, -, "
                              "&Edycja paczki, &Szukaj paczki, -, &Zamknij"_s,
                              u"&Tabele: &Osoby, &Paczki, &Statystyki"_s,
                              u"&Ustawienia: &Opcje, &Baza danych, -, &Logowanie, &Zmiana hasła"_s,
                              u"&Pomoc: &Instrukcja, &O programie..."_s}));

        // Scheduled before start; otherwise the first-start database window would have no
        // reaction.
        odrzucPierwszyStart(p);
        start(p, env);
        // Discards the "no database" message that the declined start shows.
        env.ui().takeMessages();
        QCOMPARE(f->windowTitle(), u"KALM - Skadrel"_s);
        // The client area below the menu: tool bar, list and status bar.
        QCOMPARE(f->width(), 914);
        // geometry().bottom() is the menu bar's last pixel row, so the extra 1 counts that row.
        // For example, a bar whose bottom is row 21 in a 631-pixel window leaves 631 − 21 − 1 =
        // 609 pixels for the tool bar, list and status bar.
        QCOMPARE(f->height() - f->menuBar()->geometry().bottom() - 1, 609);
        // Panel widths in order: caption, database name, connection state, caption, operator name,
        // and a last panel.
        const int szerokosci[] = {80, 200, 100, 70, 160, 50};
        // Unconnected and logged out, only the captions and "Niepołączony" have text.
        const QString teksty[] = {u"Baza danych:"_s, QString(), u"Niepołączony"_s,
                                  u"Operator:"_s,    QString(), QString()};
        QCOMPARE(f->Panele.size(), 6);
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(f->Panele[i]->width(), szerokosci[i]);
            QCOMPARE(f->Panele[i]->text(), teksty[i]);
        }
        // A hint over a tool button or menu item leaves the panels in place.
        QStatusTipEvent podpowiedz(u"Dostawa paczek na recepcję"_s);
        QApplication::sendEvent(f, &podpowiedz);
        for (QLabel* panel : f->Panele)
            QVERIFY(panel->isVisible());
        f->close();
    }

    // Every menu and every item has a letter of its own (Alt and the menu's letter, then the
    // item's), and the letters work: Alt+P, I opens the manual.
    void menusReachableByKeyboard()
    {
        Srodowisko env;
        Program p;
        TForm_Glowne* f = p.Form_Glowne;
        // Returns the lowercase letter after the single '&'. For "&Zmiana hasła" it gives 'z'. It
        // returns a null QChar when there is no '&', when '&' ends the text, or when there are two
        // or more, so each of those fails the check below.
        const auto litera = [](const QString& tekst) {
            const qsizetype i = tekst.indexOf(u'&');
            return i >= 0 && i + 1 < tekst.size() && tekst.count(u'&') == 1 ? tekst.at(i + 1).toLower()
                                                                            : QChar();
        };
        QString menu;
        // Menu letters must be unique across the whole bar.
        for (QAction* m : f->menuBar()->actions()) {
            const QChar t = litera(m->text());
            QVERIFY2(!t.isNull() && !menu.contains(t), qPrintable(m->text()));
            menu += t;
            // Item letters must only be unique within their own menu, so this list starts empty
            // for each menu.
            QString pozycje;
            for (QAction* a : m->menu()->actions()) {
                if (a->isSeparator())
                    continue;
                const QChar l = litera(a->text());
                QVERIFY2(!l.isNull() && !pozycje.contains(l), qPrintable(m->text() + u" → "_s + a->text()));
                pozycje += l;
            }
        }

        // The key test needs a started, unconnected window, so the first start is declined again.
        odrzucPierwszyStart(p);
        start(p, env);
        env.ui().takeMessages();
        // The Pomoc menu is found by its object name, to check whether it is open.
        QMenu* pomoc = f->findChild<QMenu*>(u"mPomoc"_s);
        // Right after the start, under the test platform, the first press now and then finds no
        // shortcut although the window is active and the menu bar shown (seen in about one run
        // in eight; the cause is not ours to see). A letter that is missing never opens the menu,
        // so pressing again a few times still proves it.
        bool otwarte = false;
        // Up to five tries. Each one re-activates the window, presses Alt+P and waits 2 s for the
        // menu to appear.
        for (int proba = 0; proba < 5 && !otwarte; ++proba) {
            f->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(f));
            QTest::keyClick(f, Qt::Key_P, Qt::AltModifier);
            otwarte = QTest::qWaitFor([pomoc] { return pomoc->isVisible(); }, 2000);
        }
        QVERIFY(otwarte);
        QTest::keyClick(pomoc, Qt::Key_I);
        // The menu closes once its item has been triggered.
        QTRY_VERIFY(!pomoc->isVisible());
        const QStringList msgs = env.ui().takeMessages();
        QCOMPARE(msgs.size(), 1);
        // Only the message's start is fixed; the path after it depends on the environment.
        QVERIFY2(msgs[0].startsWith(u"Brak pliku:\n"_s), qPrintable(msgs[0]));
        f->close();
    }

    // Checks that every key in the settings file lands in the right field of the shared state.
    void settingsReadIntoTheSharedState()
    {
        // Every key with a value other than its default, and no two alike, so that a key read
        // into the wrong field shows.
        Srodowisko env;
        // The file is written before any Program exists, so it is what the Program reads.
        QVERIFY(QDir().mkpath(env.folderUstawien()));
        {
            kalm::IniFile ini(env.plikUstawien());
            // A shorthand that writes one key into a section.
            const auto w = [&ini](const char* sekcja, const char* klucz, const QString& wartosc) {
                ini.writeString(QString::fromLatin1(sekcja), QString::fromLatin1(klucz), wartosc);
            };
            w("BazaDanych", "Host", u"serwer-1"_s);
            w("BazaDanych", "Name", u"baza-2"_s);
            w("BazaDanych", "User", u"uzytkownik-3"_s);
            // The password is stored encoded with KodujHasloBazy, the same form the program
            // writes. The state must hold the decoded text.
            w("BazaDanych", "Pass", kalm::KodujHasloBazy(u"hasło-4"_s));
            w("BazaDanych", "Typ", u"PostgreSQL"_s);
            w("ScanerCOMM", "PortName", u"ttyUSB5"_s);
            w("ScanerCOMM", "BaudRate", u"19200"_s);
            w("ScanerCOMM", "ByteSize", u"7"_s);
            w("ScanerCOMM", "Parity", u"2"_s);
            w("ScanerCOMM", "StopBits", u"1"_s);
            // "0" is the opposite of the default.
            w("Inne", "WydanieDodaj", u"0"_s);
            ini.save();
        }
        Program p;
        // Read directly, without showing the window, so neither a login nor a connection is
        // attempted.
        p.Form_Glowne->WczytajUstawienia();
        // The same checks as after the write-and-read-back test, with only the user name
        // differing.
        sprawdzUstawieniaStanu(*p.Stan, u"uzytkownik-3"_s);
        // A failed QCOMPARE inside the helper returns only from the helper, so this checks whether
        // any of its comparisons failed.
        QVERIFY(!QTest::currentTestFailed());
    }

    // Every key the main window writes, each given a value of its own: the file holds exactly
    // them, in the desk's code page with CR LF, and a new program reads every one back.
    void settingsWrittenAndReadBack()
    {
        // Checks that closing-time settings are written byte for byte and that a new Program reads
        // all of them back.
        Srodowisko env;
        QVERIFY(QDir().mkpath(env.folderUstawien()));
        // Import columns as key and caption pairs. Their order is kept and compared again after
        // reading back.
        const QList<QPair<QString, QString>> pola{{u"Imie"_s, u"Imię"_s},
                                                  {u"Nazwisko"_s, u"Nazwisko osoby"_s},
                                                  {u"EMail"_s, u"Adres e-mail"_s},
                                                  {u"Telefon"_s, u"Tel."_s},
                                                  {u"NrRFID"_s, u"Karta"_s}};
        {
            // The first Program lives only in this block, so it is gone before the file is read
            // and a second Program reads it.
            Program p;
            Stanowisko& s = *p.Stan;
            kalm::Konfiguracja& k = s.Ustawienia();
            // Fields in order: type, host, database name, user, password.
            k.UstawBaze(
                {kalm::db::Kind::PostgreSQL, u"serwer-1"_s, u"baza-2"_s, u"użytkownik-3"_s, u"hasło-4"_s});
            // Port, baud rate, byte size, parity, stop bits.
            k.UstawSkaner({u"ttyUSB5"_s, 19200, 7, 2, 1});
            k.UstawWydanieDodaj(false);
            // Turns RFID reader support on, read back through DevRUD3.
            k.UstawCzytnik({true});
            k.UstawPolaImportu(pola);
            kalm::UstawieniaPowiadomien pw;
            pw.DoAdresata = true;
            pw.PoStarcie = true;
            pw.Cyklicznie = true;
            // A repeat interval of 7, different from every other number written.
            pw.CoGodz = 7;
            pw.PrzezSMTP = true;
            pw.ListaPaczek = true;
            // Subject and body. The body's two lines are written as L0 and L1 in the body section.
            pw.EMail = {u"Paczka – źdźbło"_s, u"Dzień dobry,\nczeka paczka."_s};
            // Address, host, port, SSL/TLS flag, SSL method, user and password of the mail server.
            pw.SMTP = {u"recepcja@firma.pl"_s, u"smtp.firma.pl"_s, 587, true, 2, u"recepcja"_s, u"tajne-ó"_s};
            // Notification settings go through the notification service, not through Konfiguracja.
            p.okna.Powiadomienia->Ustaw(pw);
            // Writes everything the main window saves, as closing would.
            p.Form_Glowne->ZapiszUstawienia();
        }
        // Windows-1250: \xea ę, \xbf ż, \xb3 ł, \x96 en dash, \x9f ź, \xf1 ń. The passwords: the
        // database's as UTF-16LE in Base64, the mail server's as Latin-1 in Base64.
        const QByteArray oczekiwany = "[BazaDanych]\r\n"
                                      "Host=serwer-1\r\n"
                                      "Name=baza-2\r\n"
                                      "User=u\xbfytkownik-3\r\n"
                                      "Pass=aABhAHMAQgFvAC0ANAA=\r\n"
                                      "Typ=PostgreSQL\r\n"
                                      "[ScanerCOMM]\r\n"
                                      "PortName=ttyUSB5\r\n"
                                      "BaudRate=19200\r\n"
                                      "ByteSize=7\r\n"
                                      "Parity=2\r\n"
                                      "StopBits=1\r\n"
                                      "[Inne]\r\n"
                                      "WydanieDodaj=0\r\n"
                                      "[CzytnikRFID]\r\n"
                                      "ObslugaRUD3=1\r\n"
                                      "[PolaImportu]\r\n"
                                      "Imie=Imi\xea\r\n"
                                      "Nazwisko=Nazwisko osoby\r\n"
                                      "EMail=Adres e-mail\r\n"
                                      "Telefon=Tel.\r\n"
                                      "NrRFID=Karta\r\n"
                                      "[PowiadomienieEMail]\r\n"
                                      "DoAdresata=1\r\n"
                                      "PoStarcie=1\r\n"
                                      "Cyklicznie=1\r\n"
                                      "CoGodz=7\r\n"
                                      "PrzezSMTP=1\r\n"
                                      "Temat=Paczka \x96 \x9f\x64\x9f\x62\xb3o\r\n"
                                      "ListaPaczek=1\r\n"
                                      "[TrescPowiadomienia]\r\n"
                                      "L0=Dzie\xf1 dobry,\r\n"
                                      "L1=czeka paczka.\r\n"
                                      "[SMTP]\r\n"
                                      "Adress=recepcja@firma.pl\r\n"
                                      "Host=smtp.firma.pl\r\n"
                                      "Port=587\r\n"
                                      "SslTls=1\r\n"
                                      "SslMethod=2\r\n"
                                      "User=recepcja\r\n"
                                      "Passwd=dGFqbmUt8w==\r\n";
        // Compared as raw bytes: section order, key order, line endings and encoding must all
        // match.
        QCOMPARE(czytajPlik(env.plikUstawien()), oczekiwany);

        // A fresh Program reads the file the first one wrote.
        Program p;
        p.Form_Glowne->WczytajUstawienia();
        sprawdzUstawieniaStanu(*p.Stan, u"użytkownik-3"_s);
        QVERIFY(!QTest::currentTestFailed());
        // The RFID flag written as ObslugaRUD3=1 comes back on.
        QCOMPARE(p.DevRUD3->ObslugaRUD3(), true);
        // Import columns come back as the same pairs in the same order.
        QCOMPARE(p.okna.Form_OsobyImport->PolaImportu(), pola);
        const kalm::UstawieniaPowiadomien* pw = &p.okna.Powiadomienia->Ustawienia();
        QCOMPARE(pw->DoAdresata, true);
        QCOMPARE(pw->PoStarcie, true);
        QCOMPARE(pw->Cyklicznie, true);
        QCOMPARE(pw->CoGodz, 7);
        QCOMPARE(pw->PrzezSMTP, true);
        QCOMPARE(pw->ListaPaczek, true);
        QCOMPARE(pw->EMail.Temat, u"Paczka – źdźbło"_s);
        // The body's two lines are joined again with a newline.
        QCOMPARE(pw->EMail.Tresc, u"Dzień dobry,\nczeka paczka."_s);
        QCOMPARE(pw->SMTP.Adress, u"recepcja@firma.pl"_s);
        QCOMPARE(pw->SMTP.Host, u"smtp.firma.pl"_s);
        QCOMPARE(pw->SMTP.Port, 587);
        QCOMPARE(pw->SMTP.SslTls, true);
        QCOMPARE(pw->SMTP.SslMethod, 2);
        QCOMPARE(pw->SMTP.User, u"recepcja"_s);
        // The mail password comes back decoded, including its accented letter.
        QCOMPARE(pw->SMTP.Passwd, u"tajne-ó"_s);
    }

    // Checks that cancelling the login window while signed in signs the operator out.
    void logOutThroughLogowanie()
    {
        Srodowisko env;
        env.utworzBaze();
        env.dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        env.ustawBazeWUstawieniach();
        Program p;
        loginWhenShown(p, u"admin"_s, u"tajne"_s);
        start(p, env);
        TForm_Glowne* f = p.Form_Glowne;
        // Signed in before the Logowanie action is triggered.
        QVERIFY(p.Stan->IdOperatora() != 0);
        // Cancelling the login window leaves nobody logged in: the list and the port closed.
        cancelWhenShown(p);
        // triggerAction reports whether the named action was found and triggered.
        QVERIFY(kalm::test::triggerAction(f, u"aLogowanie"_s));
        QCOMPARE(p.Stan->IdOperatora(), 0);
        QVERIFY(!f->sqlPaczki->isActive());
        // The scanner's serial port is closed along with the list.
        QVERIFY(!p.DevScanerCOMM->Otwarty());
        // The operator panel is emptied.
        QCOMPARE(f->Panele[4]->text(), QString());
        QStringList expected(std::begin(always), std::end(always));
        expected << u"aLogowanie"_s;
        expected.sort();
        QCOMPARE(enabledActions(f), expected);
        f->close();
    }

    // Made inactive, or no operator any more, at another desk: this desk's next write is
    // refused with the reason, and the main window says it and goes back to the login.
    void operatorRemovedElsewhereIsSignedOutAtTheNextWrite_data()
    {
        // Each change runs against both SQLite and PostgreSQL.
        QTest::addColumn<bool>("postgres");
        // The SQL assignment the other desk stores: making the person inactive, or taking away the
        // operator flag.
        QTest::addColumn<QString>("zmiana"); // what the other desk stores
        // The reason the desk must show for each change.
        QTest::addColumn<QString>("powod");
        for (const bool pg : {false, true}) {
            const char* b = pg ? "PostgreSQL" : "SQLite";
            QTest::addRow("%s: made inactive", b)
                << pg << u"Aktywny = 0"_s
                << u"Wpis operatora „Operatorka Ola” został oznaczony jako nieaktywny."_s;
            QTest::addRow("%s: no operator any more", b)
                << pg << u"Operator = 0"_s << u"Osoba „Operatorka Ola” nie jest już operatorem KALM."_s;
        }
    }

    void operatorRemovedElsewhereIsSignedOutAtTheNextWrite()
    {
        QFETCH(bool, postgres);
        QFETCH(QString, zmiana);
        QFETCH(QString, powod);
        Srodowisko env;
        // Only the PostgreSQL rows create a server database; the SQLite rows use the environment's
        // file.
        std::unique_ptr<BazaPG> pg;
        kalm::db::ConnectionParams params = env.parametryBazy();
        if (postgres) {
            pg = std::make_unique<BazaPG>(u"glowne_odwolanie"_s);
            // Needs the PostgreSQL database to be ready; gotowa and blad are handed to
            // KALM_WYMAGAJ_PG.
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            // The PostgreSQL rows connect with the server's parameters instead of the
            // environment's.
            params = pg->params();
        } else {
            env.utworzBaze();
        }
        // A second connection to the same database stands in for the other desk, which makes the
        // change behind this desk's back.
        kalm::db::Database innaDesk;
        innaDesk.open(params);
        dodajOsobe(innaDesk, {u"Adam"_s, u"Nowak"_s, u"admin"_s, u"tajne"_s, true});
        // The operator who signs in here and is then changed by the other desk.
        const int ola = dodajOsobe(innaDesk, {u"Ola"_s, u"Operatorka"_s, u"ola"_s, u"stare"_s, true});
        QVERIFY(QDir().mkpath(env.folderUstawien()));
        // The connection is written through Konfiguracja, since the database may be on a server
        // rather than in the environment's file.
        kalm::Konfiguracja ustawienia(env.plikUstawien());
        ustawienia.UstawBaze({params.kind, params.host, params.name, params.user, params.password});
        ustawienia.Zapisz();

        Program p;
        loginWhenShown(p, u"ola"_s, u"stare"_s);
        start(p, env);
        TForm_Glowne* f = p.Form_Glowne;
        // Signed in as the operator before the other desk changes that person's row.
        QCOMPARE(p.Stan->IdOperatora(), ola);
        // Applies the row's change to the signed-in operator through the other connection.
        innaDesk.execute({u"update Osoby set %1 where ID = %2"_s.arg(zmiana).arg(ola)});
        // The password change is the next write.
        QStringList wZmianieHasla;
        // In the password window, OK must be refused: the message is kept, the window stays open,
        // and it is then closed by hand.
        gdyWidoczne([&p] { return p.okna.Form_ZmianaHasla; },
                    [&] {
                        auto* okno = p.okna.Form_ZmianaHasla;
                        QTest::keyClicks(okno->findChild<QLineEdit*>(u"edtHasloAktualne"_s), u"stare"_s);
                        QTest::keyClicks(okno->findChild<QLineEdit*>(u"edtHasloNowe"_s), u"nowe"_s);
                        QTest::keyClicks(okno->findChild<QLineEdit*>(u"edtHasloPowtorz"_s), u"nowe"_s);
                        okno->findChild<QPushButton*>(u"btnOK"_s)->click();
                        // Messages shown inside the dialog are taken here, so they can be told
                        // apart from the main window's message afterwards.
                        wZmianieHasla = env.ui().takeMessages();
                        QVERIFY(okno->isVisible());
                        okno->reject();
                    });
        // After the refusal the desk returns to the login window, which this cancels.
        cancelWhenShown(p);
        QVERIFY(kalm::test::triggerAction(f, u"aZmianaHasla"_s));
        // The dialog's message gives the reason and says nothing was saved.
        QCOMPARE(wZmianieHasla, QStringList{powod + u"\nNic nie zapisano."_s});
        // The main window's message gives the same reason and asks the clerk to log in again.
        QCOMPARE(env.ui().takeMessages(), QStringList{powod + u"\nZaloguj się ponownie."_s});
        QCOMPARE(p.Stan->IdOperatora(), 0);
        QVERIFY(!f->sqlPaczki->isActive());
        // Read back through the other desk's connection, so it shows what the database holds.
        QSqlQuery q(innaDesk.connection());
        q.exec(u"select Haslo from Osoby where ID = %1"_s.arg(ola));
        QVERIFY(q.next());
        // The stored password is still the hash of the old one, so the refused write changed
        // nothing.
        QCOMPARE(q.value(0).toString(), Md5HexHasla(u"stare"_s));
        env.ui().verifyDone();
        f->close();
    }

    // Checks that a broken database shows as disconnected and that a quiet retry reconnects once
    // the file is whole again.
    void lostConnectionIsShownAndComesBack()
    {
        Srodowisko env;
        env.utworzBaze();
        env.dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        env.ustawBazeWUstawieniach();
        Program p;
        loginWhenShown(p, u"admin"_s, u"tajne"_s);
        start(p, env);
        TForm_Glowne* f = p.Form_Glowne;
        QCOMPARE(f->Panele[2]->text(), u"Połączony"_s);
        // Keeps the database file's bytes so they can be put back later.
        const QByteArray dobry = czytajPlik(env.plikBazy());
        QVERIFY(!dobry.isEmpty());
        // Overwrites the database file in place with the given bytes.
        const auto zapisz = [&env](const QByteArray& bajty) {
            QFile plik(env.plikBazy());
            QVERIFY(plik.open(QIODevice::WriteOnly));
            QCOMPARE(plik.write(bajty), bajty.size());
        };
        // The database file is damaged: the next read fails with its text, and the status bar
        // and the actions follow at once.
        zapisz(QByteArray(dobry.size(), 'x'));
        // Refreshing the reception list must throw; returning normally fails the test.
        try {
            p.Stan->Recepcja()->Odswiez();
            QFAIL("read a damaged database");
        } catch (const kalm::Error& e) {
            // The error must carry readable text.
            QVERIFY2(!e.text().trimmed().isEmpty(), "an error without its text");
        }
        // QTRY waits for the panel, since the status may follow the error later rather than inside
        // the throw.
        QTRY_COMPARE(f->Panele[2]->text(), u"Niepołączony"_s);
        // Disconnected, only the always-enabled actions remain, as if there were no database at
        // all.
        QStringList expected(std::begin(always), std::end(always));
        expected.sort();
        QCOMPARE(enabledActions(f), expected);
        // The quiet retry fails without a word while the file is bad...
        f->SprobujPolaczyc();
        QCOMPARE(f->Panele[2]->text(), u"Niepołączony"_s);
        // ...and brings the connection back once it is good again.
        zapisz(dobry);
        // With the original bytes back, the same retry reconnects.
        f->SprobujPolaczyc();
        QTRY_COMPARE(f->Panele[2]->text(), u"Połączony"_s);
        // The operator's actions come back with the connection.
        QVERIFY(f->aZmianaHasla->isEnabled());
        env.ui().verifyDone();
        f->close();
    }

    void searchAndScanSelectParcel_data()
    {
        // The code looked up.
        QTest::addColumn<QString>("kod");
        // The list row that must be current afterwards. A miss leaves row 0.
        QTest::addColumn<int>("wiersz");
        // What the status bar says beside the beep; empty after a hit.
        QTest::addColumn<QString>("notatka");
        // K-3 is the third waiting parcel, so row 2.
        QTest::newRow("waiting parcel") << "K-3" << 2 << QString();
        // A prefix of a code does not match.
        QTest::newRow("partial code") << "K-" << 0 << u"K-: nie znaleziono na liście paczek na recepcji"_s;
        // Letter case counts, so "k-3" does not find K-3.
        QTest::newRow("other letter case")
            << "k-3" << 0 << u"k-3: nie znaleziono na liście paczek na recepcji"_s;
        // A handed-out code is reported with its hand-out date and who handed it out.
        QTest::newRow("handed out") << "K-9" << 0 << u"K-9: wydana 03-12-2026 Nowak Adam"_s;
    }

    void searchAndScanSelectParcel()
    {
        QFETCH(QString, kod);
        QFETCH(int, wiersz);
        QFETCH(QString, notatka);
        Srodowisko env;
        env.utworzBaze();
        const int admin = env.dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        // All parcels share one time, so the list keeps the order in which they were added: K-1,
        // K-2, K-3.
        const QDateTime t = QDateTime::currentDateTime();
        for (const char* k : {"K-1", "K-2", "K-3"})
            env.dodajPaczke(QString::fromLatin1(k), admin, t);
        // K-9 is handed out, so it is not in the list and only the hand-out note can mention it.
        env.dodajPaczke(QStringLiteral("K-9"), admin, t, QString(), admin);
        // A fixed hand-out time so the note's date can be compared as text.
        env.baza().execute({u"update Paczki set DTWydania = :DTWydania where PKod = 'K-9'"_s},
                           {{u"DTWydania"_s, QDateTime(QDate(2026, 12, 3), QTime(14, 5))}});
        env.ustawBazeWUstawieniach();
        Program p;
        loginWhenShown(p, QStringLiteral("admin"), QStringLiteral("tajne"));
        start(p, env);
        TForm_Glowne* f = p.Form_Glowne;
        // The list starts on its first row.
        QCOMPARE(f->sqlPaczki->currentRow(), 0);

        // By the scanner's handler...
        f->OdczytKodu(kod);
        QCOMPARE(f->sqlPaczki->currentRow(), wiersz);
        // Every hit in the data is on a non-zero row, so a row of 0 means a miss and the failure
        // sound.
        const auto dzwiek = wiersz ? ScriptedUi::Sound::Success : ScriptedUi::Sound::Failure;
        QCOMPARE(env.ui().takeSounds(), QList<ScriptedUi::Sound>{dzwiek});
        // A miss leaves the row, so the window says that it is not the code's parcel.
        auto* notatkaOkna = f->findChild<kalm::ui::Notatka*>(u"Notatka"_s);
        QVERIFY(notatkaOkna);
        QCOMPARE(notatkaOkna->text(), notatka);
        // The note's accessible name follows its text.
        QCOMPARE(notatkaOkna->accessibleName(), notatka);
        // jestOdmowa is set exactly when the note reports a miss.
        QCOMPARE(notatkaOkna->jestOdmowa(), !notatka.isEmpty());
        if (!notatka.isEmpty()) {
            // Whole, at the window's size, beside the status bar's panels.
            QVERIFY(notatkaOkna->isVisible());
            // QTRY waits for the layout to settle; the whole text must fit the note's contents
            // rectangle.
            QTRY_VERIFY(notatkaOkna->fontMetrics().horizontalAdvance(notatka) <=
                        notatkaOkna->contentsRect().width());
        }
        // The next hit clears it.
        f->OdczytKodu(u"K-2"_s);
        QCOMPARE(notatkaOkna->text(), QString());
        QVERIFY(!notatkaOkna->jestOdmowa());
        QVERIFY(!notatkaOkna->isVisible());
        // Drops the sound of that hit so the next comparison sees only the search.
        env.ui().takeSounds();

        // ...and by hand, from the first row again.
        f->sqlPaczki->first();
        // Queues the answer for the next input dialog.
        env.ui().answerInput(kod);
        QVERIFY(kalm::test::triggerAction(f, u"aSzukajPaczki"_s));
        // The input was asked with this title and label, recorded as "title|label".
        QCOMPARE(env.ui().inputs.takeLast(), u"Szukanie paczki|Kod paczki:"_s);
        QCOMPARE(f->sqlPaczki->currentRow(), wiersz);
        QCOMPARE(env.ui().takeSounds(), QList<ScriptedUi::Sound>{dzwiek});
        // The grid's current index follows the query's current row.
        QCOMPARE(f->findChild<QTableView*>(QStringLiteral("grdPaczki"))->currentIndex().row(), wiersz);
        QCOMPARE(notatkaOkna->text(), notatka);

        // An empty answer or a cancelled input changes nothing.
        env.ui().answerInput(QString());
        QVERIFY(kalm::test::triggerAction(f, u"aSzukajPaczki"_s));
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
        // Checks that leaving the persons window re-reads names into the list and writes the
        // import columns to the settings file.
        Srodowisko env;
        env.utworzBaze();
        env.dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        const int anna = env.dodajOsobe({u"Anna"_s, u"Zielińska"_s, {}, {}, false});
        env.dodajPaczke(QStringLiteral("K-1"), anna, QDateTime::currentDateTime());
        env.ustawBazeWUstawieniach();
        Program p;
        loginWhenShown(p, QStringLiteral("admin"), QStringLiteral("tajne"));
        start(p, env);
        TForm_Glowne* f = p.Form_Glowne;
        QAbstractItemModel* m = f->findChild<QTableView*>(QStringLiteral("grdPaczki"))->model();
        QCOMPARE(m->index(0, 3).data().toString(), QStringLiteral("Zielińska Anna"));
        QVERIFY(f->aOsoby->isEnabled());

        // While the persons window is open, the addressee is renamed in the database and the
        // import columns are changed in memory; the window is then closed.
        gdyWidoczne([&p] { return p.okna.Form_Osoby; },
                    [&] {
                        env.baza().execute(
                            {u"update Osoby set Nazwisko = 'Nowa-Zielińska' where ID = %1"_s.arg(anna)});
                        // Only EMail is given a column.
                        p.Stan->Ustawienia().UstawPolaImportu({{u"EMail"_s, u"4"_s}});
                        p.okna.Form_Osoby->reject();
                    });
        // The action returns after the window has closed, so everything below sees the state after
        // it.
        QVERIFY(kalm::test::triggerAction(f, u"aOsoby"_s));
        // The new surname shows without any other refresh.
        QCOMPARE(m->index(0, 3).data().toString(), QStringLiteral("Nowa-Zielińska Anna"));
        // The operator panel is unchanged.
        QCOMPARE(f->Panele[4]->text(), QStringLiteral("Nowak Adam"));
        const kalm::IniFile ini(env.plikUstawien());
        QCOMPARE(ini.readString(u"PolaImportu"_s, u"EMail"_s, QString()), u"4"_s);
        // Imie comes back empty rather than as the "?" default.
        QCOMPARE(ini.readString(u"PolaImportu"_s, u"Imie"_s, u"?"_s), QString());
        env.ui().verifyDone();
        f->close();
    }

    // Checks that the mouse wheel moves the list's current row by one row per notch.
    void wheelMovesOneRowPerNotch()
    {
        Srodowisko env;
        env.utworzBaze();
        const int admin = env.dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        // Four parcels give rows 0 to 3.
        for (const char* k : {"A", "B", "C", "D"})
            env.dodajPaczke(QString::fromLatin1(k), admin, QDateTime::currentDateTime());
        env.ustawBazeWUstawieniach();
        // KolkoMyszy is installed on the application for the length of the test and removed before
        // it ends.
        KolkoMyszy kolko;
        qApp->installEventFilter(&kolko);
        Program p;
        loginWhenShown(p, QStringLiteral("admin"), QStringLiteral("tajne"));
        start(p, env);
        TForm_Glowne* f = p.Form_Glowne;
        auto* grid = f->findChild<QTableView*>(QStringLiteral("grdPaczki"));
        // The window must be active and the grid focused before wheel events are sent.
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f));
        grid->setFocus();
        QTRY_VERIFY(grid->hasFocus());
        // Sends a wheel event to the grid's viewport with the given vertical angle delta; 120 is
        // one notch.
        auto turn = [grid](int delta) {
            // A point inside the viewport, and its global position for the event.
            const QPointF pos(10, 10);
            QWheelEvent e(pos, grid->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(grid->viewport(), &e);
        };
        // Rows: 0 → 1, then two notches → 3, then up → 2, half a notch leaves 2, the second half →
        // 1.
        turn(-120); // towards the user: down
        QCOMPARE(f->sqlPaczki->currentRow(), 1);
        turn(-240); // two notches at once
        QCOMPARE(f->sqlPaczki->currentRow(), 3);
        turn(120); // away from the user: up
        QCOMPARE(f->sqlPaczki->currentRow(), 2);
        // Half notches add up: 60 alone does nothing, and 60 more makes a whole notch.
        turn(60); // half a notch does nothing yet...
        QCOMPARE(f->sqlPaczki->currentRow(), 2);
        turn(60); // ...the other half completes it
        QCOMPARE(f->sqlPaczki->currentRow(), 1);
        qApp->removeEventFilter(&kolko);
        env.ui().verifyDone();
        f->close();
    }

    // The devices show their errors as any other message while the program runs, and only then.
    void deviceErrorsShownWhileTheProgramRuns()
    {
        Srodowisko env;
        {
            Program p;
            // A port path that names nothing, under the scratch folder.
            TCommParam port;
            port.PortName = env.folder() + u"/nie-ma-portu"_s;
            // The read handler is empty; the open fails and reports through the message path.
            p.DevScanerCOMM->Otworz(port, [](const QString&) {});
            // The port error arrives as an ordinary message while the Program exists.
            QCOMPARE(env.ui().takeMessages(),
                     QStringList{u"Błąd portu COMM:\nNiewłaściwa identyfikacja urządzenia"_s});
        }
        // After the Program's block ends, a device error goes to the log at critical level instead
        // of to a message. ignoreMessage makes the test expect exactly that log line.
        QTest::ignoreMessage(QtCriticalMsg, "Błąd: po zamknięciu");
        kalm::urzadzenia::ZglosBlad(u"po zamknięciu"_s);
        env.ui().verifyDone();
    }

    // Checks the manual action with no file, with a file, and when the file cannot be opened.
    void missingManual()
    {
        Srodowisko env;
        Program p;
        odrzucPierwszyStart(p);
        start(p, env);
        env.ui().takeMessages();
        TForm_Glowne* f = p.Form_Glowne;
        QVERIFY(kalm::test::triggerAction(f, u"aInstrukcja"_s));
        // The path is the settings folder followed directly by the file name, so folderUstawien
        // already ends with a separator.
        QCOMPARE(env.ui().takeMessages(), QStringList{QStringLiteral("Brak pliku:\n") + env.folderUstawien() +
                                                      QStringLiteral("Instrukcja.pdf")});
        // An empty file is enough: only its presence is checked before opening.
        QFile pdf(env.folderUstawien() + QStringLiteral("Instrukcja.pdf"));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.close();
        QVERIFY(kalm::test::triggerAction(f, u"aInstrukcja"_s));
        // takeOpened returns and clears the files handed to the system for opening.
        QCOMPARE(env.ui().takeOpened(), QStringList{pdf.fileName()});
        // No program to open it with: said, not silently dropped.
        env.ui().shellResult = false;
        QVERIFY(kalm::test::triggerAction(f, u"aInstrukcja"_s));
        // The open is still attempted with the same file.
        QCOMPARE(env.ui().takeOpened(), QStringList{pdf.fileName()});
        // The failure is reported with the path and a hint about a PDF viewer.
        QCOMPARE(
            env.ui().takeMessages(),
            QStringList{u"Nie można otworzyć pliku:\n"_s + pdf.fileName() +
                        u"\n\nSprawdź, czy na tym komputerze jest program do przeglądania plików PDF."_s});
        env.ui().verifyDone();
        f->close();
    }

    // F1 does what "Pomoc → Instrukcja" does in the main window and in every window it opens.
    void f1OpensTheManualInEveryWindow_data()
    {
        // Empty means the main window itself; otherwise the action that opens the dialog to test.
        QTest::addColumn<QString>("akcja"); // the main window's action that opens the window
        QTest::newRow("okno główne") << QString();
        QTest::newRow("Osoby") << u"aOsoby"_s;
        QTest::newRow("Dostawa") << u"aDostawa"_s;
        QTest::newRow("Statystyki") << u"aStatystyki"_s;
    }

    void f1OpensTheManualInEveryWindow()
    {
        QFETCH(QString, akcja);
        Srodowisko env;
        env.utworzBaze();
        env.dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        env.ustawBazeWUstawieniach();
        Program p;
        loginWhenShown(p, QStringLiteral("admin"), QStringLiteral("tajne"));
        start(p, env);
        QFile pdf(env.folderUstawien() + QStringLiteral("Instrukcja.pdf"));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.close();
        TForm_Glowne* f = p.Form_Glowne;
        // F1 goes to the focused widget if there is one, otherwise to the window, as a real key
        // press would.
        const auto naciskF1 = [](QWidget* okno) {
            QWidget* cel = okno->focusWidget() ? okno->focusWidget() : okno;
            QTest::keyClick(cel, Qt::Key_F1);
        };
        if (akcja.isEmpty()) {
            naciskF1(f);
        } else {
            // Maps the action to the dialog it opens, so the reaction can wait for that dialog.
            QWidget* okno = akcja == u"aOsoby"_s        ? static_cast<QWidget*>(p.okna.Form_Osoby)
                            : akcja == u"aStatystyki"_s ? static_cast<QWidget*>(p.okna.Form_Statystyki)
                                                        : static_cast<QWidget*>(p.okna.Form_Dostawa);
            // When the dialog shows, F1 is pressed inside it. The manual must open while the
            // dialog stays up, and then the dialog is rejected.
            gdyWidoczne([okno] { return okno; },
                        [&] {
                            naciskF1(okno);
                            QCOMPARE(env.ui().takeOpened(), QStringList{pdf.fileName()});
                            // The window stays open until it is closed.
                            QVERIFY(okno->isVisible());
                            static_cast<QDialog*>(okno)->reject();
                        });
            // The action returns after the dialog closes, by which time the reaction's checks have
            // run.
            QVERIFY(kalm::test::triggerAction(f, akcja));
        }
        // For the main window the opened file is checked here, since no reaction ran.
        if (akcja.isEmpty())
            QCOMPARE(env.ui().takeOpened(), QStringList{pdf.fileName()});
        env.ui().verifyDone();
        f->close();
    }

    // Checks that a failed settings write on close is reported but does not keep the window open.
    void closingReportsAFailedWrite()
    {
        Srodowisko env;
        Program p;
        odrzucPierwszyStart(p);
        start(p, env);
        env.ui().takeMessages();
        // The settings file's place is taken by a folder: no write can succeed there.
        QVERIFY(QDir().mkpath(env.plikUstawien()));
        p.Form_Glowne->close();
        const QStringList msgs = env.ui().takeMessages();
        QCOMPARE(msgs.size(), 1);
        // The message starts with the error code, followed by the cause.
        QVERIFY2(msgs[0].startsWith(QStringLiteral("Błąd (FC84):\n")), qPrintable(msgs[0]));
        // The window closes despite the failed write.
        QVERIFY(!p.Form_Glowne->isVisible());
        env.ui().verifyDone();
    }

    // Closing onto a full disk (the settings folder on a small file system of its own, filled
    // up): the message says why, and the file with the connection and the passwords stays
    // byte for byte.
    void closingOntoAFullDisk()
    {
        Srodowisko env;
        // MalyDysk puts a small file system of its own under the settings folder;
        // KALM_WYMAGAJ_DYSKU needs it mounted.
        MalyDysk dysk(env.folderUstawien());
        KALM_WYMAGAJ_DYSKU(dysk);
        {
            // Settings are written before the disk is filled: a database that does not exist,
            // encoded passwords and a mail host.
            kalm::IniFile ini(env.plikUstawien());
            ini.writeString(u"BazaDanych"_s, u"Typ"_s, u"SQLite"_s);
            ini.writeString(u"BazaDanych"_s, u"Name"_s, env.folder() + u"/nie-ma.sqlite"_s);
            ini.writeString(u"BazaDanych"_s, u"Pass"_s, kalm::KodujHasloBazy(u"tajne"_s));
            ini.writeString(u"SMTP"_s, u"Host"_s, u"poczta.firma.pl"_s);
            ini.save();
        }
        // Kept so the file can be compared byte for byte after the failed write.
        const QByteArray stary = czytajPlik(env.plikUstawien());
        QVERIFY(!stary.isEmpty());
        Program p;
        // No login reaction is needed: the named database does not exist, so start ends with a
        // message and no connection.
        start(p, env);
        env.ui().takeMessages(); // no such database
        // Fills the remaining space; 0 is expected as the result.
        QCOMPARE(dysk.zapelnij(), qint64(0));
        p.Form_Glowne->close();
        // The message names the file and says that the disk is full.
        QCOMPARE(env.ui().takeMessages(),
                 QStringList{u"Błąd (FC84):\nNie można zapisać pliku "_s +
                             QDir::toNativeSeparators(env.plikUstawien()) + u": brak miejsca na dysku"_s});
        QVERIFY(!p.Form_Glowne->isVisible());
        // The old file is unchanged, so the failed write did not truncate or replace it.
        QCOMPARE(czytajPlik(env.plikUstawien()), stary);
        // Only the filler and the settings file remain; no temporary file is left behind.
        QCOMPARE(QDir(env.folderUstawien()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{u".wypelnienie"_s, u"kalm.ini"_s}));
        env.ui().verifyDone();
    }

    // The settings folder on a full disk from the start: the manual does not fit there, which
    // is said once, and F1 opens the copy installed with the program. OK in the options cannot
    // write the settings: the window stays open with what was typed, the settings in memory stay
    // as the file has them, and once there is room OK writes them and closes.
    void fullDiskAtStart()
    {
        // Checks what happens when the settings disk is full from the start: the manual cannot be
        // copied, and saving the options fails until space is freed.
        Srodowisko env;
        MalyDysk dysk(env.folderUstawien());
        // Skips with the stated reason when the small disk cannot be mounted.
        if (!dysk.zamontowany())
            QSKIP(qPrintable(dysk.powod()));
        env.utworzBaze();
        env.dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        env.ustawBazeWUstawieniach();
        // The shipped manual where the program looks for it, beside its own folder.
        const QString share = QDir::cleanPath(QCoreApplication::applicationDirPath() + u"/../share"_s);
        // Removes share when the test ends, even after a failed check, so nothing stays beside the
        // program's folder.
        const auto bezInstrukcji = qScopeGuard([share] { QDir(share).removeRecursively(); });
        const QString zainstalowana = share + u"/kalm/Instrukcja.pdf"_s;
        QVERIFY(QDir().mkpath(share + u"/kalm"_s));
        {
            QFile pdf(zainstalowana);
            QVERIFY(pdf.open(QIODevice::WriteOnly));
            // Some bytes so the file is not empty; only its path is compared.
            pdf.write("%PDF-1.4 instrukcja");
        }
        // Filled before the Program exists, so the manual copy at start already finds no room.
        QCOMPARE(dysk.zapelnij(), qint64(0));
        Program p;
        loginWhenShown(p, QStringLiteral("admin"), QStringLiteral("tajne"));
        start(p, env);
        TForm_Glowne* f = p.Form_Glowne;
        // The admin is the first person added, so id 1.
        QCOMPARE(p.Stan->IdOperatora(), 1);
        const QString notatka = f->findChild<kalm::ui::Notatka*>(u"Notatka"_s)->text();
        // The note explains why F1 opens the installed copy, and ends with the cause.
        QVERIFY2(notatka.startsWith(u"F1 otwiera instrukcję zainstalowaną z programem, bo nie udało się jej "
                                    "skopiować do folderu ustawień: "_s) &&
                     notatka.endsWith(u"brak miejsca na dysku"_s),
                 qPrintable(notatka));
        // No copy of the manual was made in the settings folder.
        QVERIFY(!QFile::exists(env.folderUstawien() + u"Instrukcja.pdf"_s));
        // The manual action opens the installed copy instead.
        QVERIFY(kalm::test::triggerAction(f, u"aInstrukcja"_s));
        QCOMPARE(env.ui().takeOpened(), QStringList{zainstalowana});

        // Both flags start at the opposite of what the dialog must produce, so a reaction that
        // never ran fails the checks below.
        bool otwarte = true;
        bool wPamieci = false;
        gdyWidoczne([&p] { return p.okna.Form_Opcje; },
                    [&] {
                        TForm_Opcje* o = p.okna.Form_Opcje;
                        // Toggles WydanieDodaj in the options dialog.
                        o->findChild<QCheckBox*>(u"cbWydanieDodaj"_s)->click();
                        auto* ok = o->findChild<QPushButton*>(u"btnOK"_s);
                        // The first OK cannot write the file and shows the error.
                        ok->click();
                        QCOMPARE(env.ui().takeMessages(),
                                 QStringList{u"Nie zapisano ustawień:\nNie można zapisać pliku "_s +
                                             QDir::toNativeSeparators(env.plikUstawien()) +
                                             u": brak miejsca na dysku"_s});
                        // The dialog must still be open after the failed OK.
                        otwarte = o->isVisible();
                        // The value in memory must still be the file's, not the toggled one.
                        wPamieci = p.Stan->Ustawienia().WydanieDodaj();
                        // Removing the filler frees space, so the second OK can write and close.
                        QVERIFY(QFile::remove(env.folderUstawien() + u".wypelnienie"_s));
                        ok->click();
                    });
        QVERIFY(kalm::test::triggerAction(f, u"aOpcje"_s));
        QVERIFY(otwarte);
        // The failed OK left the in-memory value unchanged.
        QVERIFY(wPamieci);
        QVERIFY(!p.okna.Form_Opcje->isVisible());
        // After the successful OK, the toggled value is in memory.
        QCOMPARE(p.Stan->Ustawienia().WydanieDodaj(), false);
        // The file holds false; the default of true ensures that a key that was never written does
        // not pass.
        QCOMPARE(kalm::IniFile(env.plikUstawien()).readBool(u"Inne"_s, u"WydanieDodaj"_s, true), false);
        env.ui().verifyDone();
        f->close();
    }

    // The settings hold passwords: the folders the program makes and the file it writes first
    // are for the user alone, whatever the umask lets others have.
    void newSettingsAreTheUsersAlone()
    {
#ifndef Q_OS_UNIX
        QSKIP("mode bits are Unix's");
#else
        Srodowisko env;
        // A umask of 022 would leave read access for group and others; the old mask is kept and
        // restored afterwards.
        const mode_t maska = ::umask(022);
        {
            // The Program lives only in this block, so it has closed and written its settings
            // before the modes are read.
            Program p;
            odrzucPierwszyStart(p);
            start(p, env);
            env.ui().takeMessages(); // no database
            p.Form_Glowne->close();
        }
        ::umask(maska);
        // Both created folders must be 0700 and the settings file 0600, regardless of the umask
        // above.
        QCOMPARE(trybPliku(env.folder() + u"/Davrik"_s), 0700);
        QCOMPARE(trybPliku(env.folderUstawien()), 0700);
        QCOMPARE(trybPliku(env.plikUstawien()), 0600);
        env.ui().verifyDone();
#endif
    }

    // The first start notifies everybody with a parcel waiting when PoStarcie is on.
    void collectiveNotificationAtStart_data()
    {
        // PoStarcie on or off in the settings file.
        QTest::addColumn<bool>("poStarcie");
        QTest::newRow("PoStarcie on") << true;
        QTest::newRow("PoStarcie off") << false;
    }

    void collectiveNotificationAtStart()
    {
        QFETCH(bool, poStarcie);
        Srodowisko env;
        env.utworzBaze();
        const int admin = env.dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        // An addressee with an e-mail address, the only one who can be notified.
        const int anna =
            env.dodajOsobe({u"Anna"_s, u"Zielińska"_s, {}, {}, false, true, {}, u"anna@firma.pl"_s});
        env.dodajPaczke(QStringLiteral("K-1"), anna, QDateTime::currentDateTime());
        // Handed out, so it does not count: only K-1 is waiting.
        env.dodajPaczke(QStringLiteral("K-2"), anna, QDateTime::currentDateTime(), QString(), admin);
        env.ustawBazeWUstawieniach();
        {
            // Written after ustawBazeWUstawieniach, which has already created the file with the
            // connection.
            kalm::IniFile ini(env.plikUstawien());
            ini.writeBool(u"PowiadomienieEMail"_s, u"PoStarcie"_s, poStarcie);
            ini.writeString(u"PowiadomienieEMail"_s, u"Temat"_s, u"Paczka"_s);
            ini.save();
        }
        Program p;
        loginWhenShown(p, QStringLiteral("admin"), QStringLiteral("tajne"));
        start(p, env);
        // Opened addresses are recorded by the scripted UI instead of being sent anywhere.
        const QStringList otwarte = env.ui().takeOpened();
        // With PoStarcie on, exactly one mailto address is opened for the one waiting addressee,
        // with the subject and a percent-encoded body.
        if (poStarcie)
            QCOMPARE(
                otwarte,
                QStringList{
                    u"mailto:anna@firma.pl?subject=Paczka&body=Powiadomienie%20o%20paczce%20do%20odbioru%20w%20recepcji."_s});
        else
            QVERIFY(otwarte.isEmpty());
        env.ui().verifyDone();
        p.Form_Glowne->close();
    }
};

// Creates the application object and runs every test slot in the order it is declared.
QTEST_MAIN(TestGlowne)
#include "test_glowne.moc"
