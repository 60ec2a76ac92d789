// The import window with a database: reading files, choosing fields, checking and importing.

#include "BazyTestowe.h"
#include "Przywracanie.h"
#include "Srodowisko.h"
#include "Uslugi.h"

#include "core/Stanowisko.h"
#include "platform/db/Database.h"
#include "registers/PodgladImportu.h"
#include "registers/Unit_OsobyImport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;

using Wiersze = QList<QStringList>;
using Pola = QList<QPair<QString, QString>>;

// Each case gets a new Srodowisko with its own database, an Uslugi logged in as the administrator
// created there, and one import window reused for every showing in that case; the helpers read the
// grid and the Osoby table and script the preview dialog.
class TestOsobyImportOkno : public QObject
{
    Q_OBJECT

    std::unique_ptr<Srodowisko> env;
    std::unique_ptr<Uslugi> uslugi;
    // Owns the window; cleanup destroys it before uslugi, whose stan it was built on.
    std::unique_ptr<TForm_OsobyImport> import;
    // A plain pointer to the window that import owns, set in init and used by every helper.
    TForm_OsobyImport* okno = nullptr;

    // Looked up by object name on each call instead of being kept.
    QTableView* grid() { return okno->findChild<QTableView*>(u"sgImport"_s); }
    QStringList naglowki()
    {
        QStringList out;
        for (int c = 0; c < okno->LiczbaKolumn(); ++c)
            out << okno->Naglowek(c);
        return out;
    }
    // x holds the row and y the column, to match the test data's (row, column) points; it is not
    // screen geometry.
    QPoint biezacaKomorka() { return {grid()->currentIndex().row(), grid()->currentIndex().column()}; }

    // The whole table, row by row, to compare before and after.
    QStringList tabela()
    {
        // Uses the window's own connection, so in the PostgreSQL cases, where that connection is
        // reopened on the server, it reads the table the import wrote.
        QSqlQuery q(uslugi->stan.Polaczenie()->connection());
        q.exec(u"select ID, Imie, Nazwisko, NrRFID, EMail, Telefon, Login, Haslo, Operator, Aktywny "
               "from Osoby order by ID"_s);
        QStringList out;
        while (q.next()) {
            QStringList wiersz;
            // All ten columns, Haslo included; a null is written as "NULL" so it differs from an
            // empty string.
            for (int i = 0; i < 10; ++i)
                wiersz << (q.value(i).isNull() ? u"NULL"_s : q.value(i).toString());
            out << wiersz.join(u'|');
        }
        return out;
    }
    // Seven values per matching row, in the select's order; the list is empty when no row has the
    // address, so a size of 7 means exactly one row.
    QStringList osoba(const QString& email)
    {
        QSqlQuery q(uslugi->stan.Polaczenie()->connection());
        q.prepare(
            u"select Imie, Nazwisko, Telefon, NrRFID, Operator, Aktywny, Login from Osoby where EMail = ?"_s);
        // Bound rather than spliced into the SQL, so the address text is taken literally.
        q.addBindValue(email);
        q.exec();
        QStringList out;
        while (q.next())
            for (int i = 0; i < 7; ++i)
                out << (q.value(i).isNull() ? u"NULL"_s : q.value(i).toString());
        return out;
    }
    // Writes the bytes into the environment's folder and returns the path; the QFile closes as it
    // goes out of scope, so the file is complete on return.
    QString plik(const QString& nazwa, const QByteArray& zawartosc)
    {
        const QString sciezka = env->folder() + u'/' + nazwa;
        QFile f(sciezka);
        f.open(QIODevice::WriteOnly);
        f.write(zawartosc);
        return sciezka;
    }
    // Opens each column's field list in turn and chooses pola[c] for column c; "-" leaves a column
    // without a field, and columns past pola.size() are not touched.
    void ustawNaglowki(const QStringList& pola)
    {
        for (int c = 0; c < pola.size(); ++c) {
            okno->sgImport_OnButtonClick(c);
            okno->sgImport_GridDropDown_OnSelect(pola.at(c));
        }
        // Chosen without a click, the list is still open: closed, as a click closes it.
        okno->findChild<QListWidget*>(u"sgImport_GridDropDown"_s)->hide();
    }
    // The preview's lines, each "person|what|field|before|after".
    static QStringList linie(const PodgladImportu& p)
    {
        QStringList out;
        // Reads the display text of every cell of the preview's change table.
        const QAbstractItemModel* m = p.tvZmiany->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList komorki;
            for (int c = 0; c < m->columnCount(); ++c)
                komorki << m->index(r, c).data().toString();
            out << komorki.join(u'|');
        }
        return out;
    }
    // Answers the next preview with its button "Zapisz" (or "Anuluj"), `sprawdz` looking at it
    // first.
    void odpowiedzPodglad(bool zapisz = true, const std::function<void(PodgladImportu&)>& sprawdz = {})
    {
        // QVERIFY cannot be used in a lambda that returns int, so failures go through
        // QTest::qFail, and the lambda still returns Rejected so the window carries on.
        env->ui().answerDialog([zapisz, sprawdz](QDialog& d) {
            auto* p = qobject_cast<PodgladImportu*>(&d);
            if (!p) {
                QTest::qFail("another dialog than the import's preview", __FILE__, __LINE__);
                return int(QDialog::Rejected);
            }
            if (sprawdz)
                sprawdz(*p);
            // The button is clicked as a user would click it, so the dialog's own slots set the
            // result.
            auto* przycisk = p->findChild<QPushButton*>(zapisz ? u"btnZapisz"_s : u"btnAnuluj"_s);
            if (!przycisk) {
                QTest::qFail("no button", __FILE__, __LINE__);
                return int(QDialog::Rejected);
            }
            przycisk->click();
            // The result the click set is what the preview's exec hands back to the window.
            return p->result();
        });
    }
    // Shows the window; `akcja` drives it; closes it when still open.
    void pokaz(const std::function<void()>& akcja)
    {
        // The action is registered before exec because exec blocks in the window's modal loop; it
        // runs once the window is visible.
        gdyWidoczne([this] { return okno; },
                    [this, akcja] {
                        akcja();
                        // Rejecting a window that is still open ends exec, so a case that fails
                        // midway cannot hang.
                        if (okno->isVisible())
                            okno->reject();
                    });
        // Blocks until akcja closes the window or the rejection above does.
        okno->exec();
    }

private Q_SLOTS:
    void init()
    {
        // A fresh environment per case, so the database holds only the rows added here.
        env = std::make_unique<Srodowisko>();
        env->utworzBaze();
        // The administrator's ID, used below to log in.
        const int admin = env->dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, u"tajne"_s, true});
        uslugi = std::make_unique<Uslugi>();
        // The services' connection opens the environment's database; tabela and osoba read through
        // it too.
        uslugi->stan.Polaczenie()->open(env->parametryBazy());
        uslugi->stan.Zaloguj(admin);
        import = std::make_unique<TForm_OsobyImport>(uslugi->stan);
        // Kept beside import so the helpers need not call get().
        okno = import.get();
        // Nothing remembered; without this, a mapping saved by an earlier case would be proposed
        // for the file.
        uslugi->stan.Ustawienia().UstawPolaImportu({{u"Imie"_s, u"-"_s},
                                                    {u"Nazwisko"_s, u"-"_s},
                                                    {u"EMail"_s, u"-"_s},
                                                    {u"Telefon"_s, u"-"_s},
                                                    {u"NrRFID"_s, u"-"_s}});
    }

    void cleanup()
    {
        env->ui().verifyDone();
        // Every import must have committed or rolled back; a transaction still open fails the
        // case.
        QVERIFY(!uslugi->stan.Polaczenie()->inTransaction());
        import.reset();
        // Reset in this order: the window was built on uslugi->stan, and uslugi opened the
        // environment's database.
        uslugi.reset();
        env.reset();
    }

    // A file whose address sits in column 2 and surname in column 0, fields chosen by the
    // header buttons; after the import the next file is offered the same mapping.
    void mappingRememberedForTheNextFile()
    {
        // UTF-8 without a byte-order mark is read as UTF-8.
        const QString pierwszy =
            plik(u"pierwszy.csv"_s, "Żółć;Jan;jan@example.com\r\nKos;Ewa;ewa@example.com\r\n");
        // The window is shown modally; everything in the lambda runs inside its loop.
        pokaz([&] {
            QCOMPARE(okno->windowTitle(), u"Osoby - Import z pliku CSV"_s);
            QVERIFY(!okno->aUsun->isEnabled());
            // Nothing is loaded yet, so there is no row to delete and nothing to import.
            QVERIFY(!okno->aZapisz->isEnabled());
            // The next file dialog answers with this path.
            env->ui().answerFile(pierwszy);
            QVERIFY(kalm::test::triggerAction(okno, u"aOtworz"_s));
            // Loading puts the file's path, with native separators, in the title.
            QCOMPARE(okno->windowTitle(), u"Osoby - Import z pliku: "_s + QDir::toNativeSeparators(pierwszy));
            QCOMPARE(okno->Komorka(0, 0), u"Żółć"_s);
            // Nothing is remembered and the first row has no titles, so all three columns stay
            // "-".
            QCOMPARE(naglowki(), (QStringList{u"-"_s, u"-"_s, u"-"_s}));
            QVERIFY(okno->aUsun->isEnabled());
            // Rows alone do not enable Zapisz; it waits for fields to be chosen.
            QVERIFY(!okno->aZapisz->isEnabled());

            // The header button of column 2 opens the list over its cell; a click chooses.
            auto* naglowek = grid()->horizontalHeader();
            auto* lista = okno->findChild<QListWidget*>(u"sgImport_GridDropDown"_s);
            const auto wybierz = [&](int kolumna, const QString& pole) {
                // The click lands 8 pixels left of the section's right edge, at half the header's
                // height.
                const int prawy = naglowek->sectionViewportPosition(kolumna) + naglowek->sectionSize(kolumna);
                QTest::mouseClick(naglowek->viewport(), Qt::LeftButton, {},
                                  QPoint(prawy - 8, naglowek->height() / 2));
                QVERIFY(lista->isVisible());
                // The list opens with the column's current field selected.
                QCOMPARE(lista->currentItem()->text(), okno->Naglowek(kolumna));
                const QList<QListWidgetItem*> item = lista->findItems(pole, Qt::MatchExactly);
                QCOMPARE(item.size(), 1);
                QTest::mouseClick(lista->viewport(), Qt::LeftButton, {},
                                  lista->visualItemRect(item[0]).center());
                // A click on an item chooses it and closes the list.
                QVERIFY(!lista->isVisible());
            };
            wybierz(2, u"EMail"_s);
            // An address column alone is not enough to import.
            QVERIFY(!okno->aZapisz->isEnabled());
            // A field chosen again moves: column 0 then column 1 for the surname.
            wybierz(0, u"Nazwisko"_s);
            // Choosing the surname for column 1 takes it from column 0, which goes back to "-".
            wybierz(1, u"Nazwisko"_s);
            QCOMPARE(naglowki(), (QStringList{u"-"_s, u"Nazwisko"_s, u"EMail"_s}));
            // The keyboard opens the list too: F4 on a cell of column 0.
            grid()->setCurrentIndex(grid()->model()->index(0, 0));
            // F4 on a grid cell opens the same list for that cell's column.
            QTest::keyClick(grid(), Qt::Key_F4);
            QVERIFY(lista->isVisible());
            lista->setCurrentItem(lista->findItems(u"Nazwisko"_s, Qt::MatchExactly).first());
            // Return chooses the current item from the keyboard.
            QTest::keyClick(lista, Qt::Key_Return);
            QCOMPARE(naglowki(), (QStringList{u"Nazwisko"_s, u"-"_s, u"EMail"_s}));
            // With a surname and an address mapped, Zapisz is enabled.
            QVERIFY(okno->aZapisz->isEnabled());
            // Set up before the trigger, because the preview is modal and opens from inside it.
            odpowiedzPodglad();
            QVERIFY(kalm::test::triggerAction(okno, u"aZapisz"_s));
            // A successful import closes the window.
            QVERIFY(!okno->isVisible());
        });
        QCOMPARE(okno->result(), int(QDialog::Accepted));
        // There is no first-name, phone or card column, so those fields are stored empty, not
        // NULL; the new person is no operator, is active and has no login.
        QCOMPARE(osoba(u"jan@example.com"_s),
                 (QStringList{QString(), u"Żółć"_s, QString(), QString(), u"0"_s, u"1"_s, u"NULL"_s}));
        // After the import, fields without a column are remembered as "-1", no longer as "-".
        QCOMPARE(okno->PolaImportu(), (Pola{{u"Imie"_s, u"-1"_s},
                                            {u"Nazwisko"_s, u"0"_s},
                                            {u"EMail"_s, u"2"_s},
                                            {u"Telefon"_s, u"-1"_s},
                                            {u"NrRFID"_s, u"-1"_s}}));

        // Two columns still show three; the remembered mapping is proposed.
        const QString drugi = plik(u"drugi.csv"_s, "a,b\nc,d\n");
        pokaz([&] {
            QCOMPARE(okno->Komorka(0, 0), QString()); // every showing starts empty
            env->ui().answerFile(drugi);
            QVERIFY(kalm::test::triggerAction(okno, u"aOtworz"_s));
            // The second file is comma-separated with bare LF line ends and has two columns; the
            // remembered mapping names column 2, so the grid keeps three columns, the third empty.
            QCOMPARE(okno->LiczbaKolumn(), 3);
            QCOMPARE(naglowki(), (QStringList{u"Nazwisko"_s, u"-"_s, u"EMail"_s}));
            QCOMPARE(okno->Komorka(1, 2), QString());
        });
    }

    // A file far larger than any persons list is refused before it is read, one with more rows
    // or a row with more fields than a list can have as soon as the reader gets there (in the
    // background too, whose failure is shown as the file's error); a large one is read in the
    // background behind a progress window whose "Anuluj" leaves the grid empty.
    void largeFiles_data()
    {
        QTest::addColumn<qint64>("bajty");         // a sparse file of this size; 0: the content below
        QTest::addColumn<QByteArray>("zawartosc"); // empty: 40,000 real rows
        QTest::addColumn<bool>("wTle");            // read behind a progress window
        // Whether the progress window's Anuluj is pressed.
        QTest::addColumn<bool>("anuluj");
        // The message expected, with %1 for the native path; empty: no message.
        QTest::addColumn<QString>("komunikat");
        // A 51 MiB sparse file is refused before any reading, so no progress window shows.
        QTest::newRow("over the limit")
            << qint64(51) * 1024 * 1024 << QByteArray() << false << false
            << u"Plik %1 ma 51 MB; plik z listą osób do importu może mieć najwyżej 50 MB."_s;
        // 2 MiB of bare line ends is over two million lines, past the row limit, which is found
        // while reading in the background.
        QTest::newRow("bare line ends past the rows, in the background")
            << qint64(0) << QByteArray(2 * 1024 * 1024, '\n') << true << false
            << u"Nie wczytano pliku %1:\nPlik ma ponad 100\u00a0000 wierszy; lista osób do importu może mieć "
               u"najwyżej 100\u00a0000 wierszy."_s;
        // The second row's 200 commas make 201 fields, over the limit of 100.
        QTest::newRow("a row past the fields")
            << qint64(0) << QByteArray("a,b\n" + QByteArray(200, ',')) << false << false
            << u"Nie wczytano pliku %1:\nWiersz 2 pliku ma ponad 100 pól; wiersz listy osób do importu może "
               u"mieć "
               u"najwyżej 100 pól."_s;
        QTest::newRow("large file read whole") << qint64(0) << QByteArray() << true << false << QString();
        QTest::newRow("large file cancelled") << qint64(0) << QByteArray() << true << true << QString();
    }

    void largeFiles()
    {
        QFETCH(qint64, bajty);
        QFETCH(QByteArray, zawartosc);
        QFETCH(bool, wTle);
        QFETCH(bool, anuluj);
        QFETCH(QString, komunikat);
        const int wierszy = 40000;
        QString sciezka;
        if (bajty) {
            sciezka = plik(u"ogromny.csv"_s, "Kos;Jan;jan@example.com\r\n");
            QFile f(sciezka);
            // Growing the file leaves its tail as zeros without writing them.
            QVERIFY(f.resize(bajty)); // sparse: costs no disk
        } else if (!zawartosc.isEmpty()) {
            sciezka = plik(u"zawartosc.csv"_s, zawartosc);
        } else {
            QByteArray dane;
            // A line takes about 65 bytes for a five-digit number, "Imię" being 5 bytes in UTF-8.
            for (int i = 0; i < wierszy; ++i)
                dane += QStringLiteral("Nazwisko%1;Imię%1;osoba%1@example.com;+48 600 000 000\r\n")
                            .arg(i)
                            .toUtf8();
            // At least the size of the 2 MiB file that the "bare line ends" case reads in the
            // background, so this one goes there too.
            QVERIFY(dane.size() > 2 * 1024 * 1024);
            sciezka = plik(u"duzy.csv"_s, dane);
        }
        pokaz([&] {
            const QString tytul = okno->windowTitle();
            QTimer anulowanie;
            bool pokazany = false;
            // A zero-interval timer runs whenever the event loop does, the progress window's
            // included, so it catches that window while visible and presses Anuluj when the case
            // asks.
            connect(&anulowanie, &QTimer::timeout, okno, [&] {
                if (auto* d = okno->findChild<QProgressDialog*>(); d && d->isVisible()) {
                    pokazany = true;
                    auto* przycisk = d->findChild<QPushButton*>();
                    QVERIFY(przycisk && przycisk->text() == u"Anuluj"_s);
                    if (anuluj)
                        przycisk->click();
                }
            });
            anulowanie.start(0);
            env->ui().answerFile(sciezka);
            QVERIFY(kalm::test::triggerAction(okno, u"aOtworz"_s));
            // Stopped once opening has returned, so no later tick can press anything.
            anulowanie.stop();
            // The progress window is gone once reading has ended, however it ended.
            QVERIFY(!okno->findChild<QProgressDialog*>());
            if (!komunikat.isEmpty())
                QCOMPARE(env->ui().takeMessages(),
                         QStringList{komunikat.arg(QDir::toNativeSeparators(sciezka))});
            // The progress window shows exactly in the cases read in the background.
            QCOMPARE(pokazany, wTle);
            // A refusal or a cancel loads nothing: the title stays, the grid is empty and Usun
            // stays off.
            if (!komunikat.isEmpty() || anuluj) {
                QCOMPARE(okno->windowTitle(), tytul);
                QCOMPARE(okno->Komorka(0, 0), QString());
                QVERIFY(!okno->aUsun->isEnabled());
                return;
            }
            QCOMPARE(okno->LiczbaWierszy(), wierszy);
            // The last row arrived whole, Polish letters intact, and the phone's spaces stayed
            // inside one cell.
            QCOMPARE(okno->Komorka(wierszy - 1, 1), u"Imię%1"_s.arg(wierszy - 1));
            QCOMPARE(okno->Komorka(wierszy - 1, 3), u"+48 600 000 000"_s);
            QCOMPARE(okno->windowTitle(), u"Osoby - Import z pliku: "_s + QDir::toNativeSeparators(sciezka));
        });
    }

    // Restoring the program from the task bar is no new showing: the file loaded and the
    // fields chosen stay, and the import writes them.
    void restoredWindowKeepsTheFile()
    {
        const QString csv = plik(u"osoby.csv"_s, "Kos;Ewa;ewa@example.com\r\n");
        pokaz([&] {
            env->ui().answerFile(csv);
            QVERIFY(kalm::test::triggerAction(okno, u"aOtworz"_s));
            ustawNaglowki({u"Nazwisko"_s, u"Imie"_s, u"EMail"_s});
            const QString tytul = okno->windowTitle();
            // Simulates restoring the program; the window must neither reload nor clear.
            przywroc(okno);
            QCOMPARE(okno->windowTitle(), tytul);
            QCOMPARE(okno->LiczbaWierszy(), 1);
            QCOMPARE(okno->Komorka(0, 2), u"ewa@example.com"_s);
            QCOMPARE(naglowki(), (QStringList{u"Nazwisko"_s, u"Imie"_s, u"EMail"_s}));
            // The fields chosen before the restore still enable Zapisz.
            QVERIFY(okno->aZapisz->isEnabled());
            odpowiedzPodglad();
            QVERIFY(kalm::test::triggerAction(okno, u"aZapisz"_s));
        });
        QCOMPARE(okno->result(), int(QDialog::Accepted));
        QCOMPARE(osoba(u"ewa@example.com"_s),
                 (QStringList{u"Ewa"_s, u"Kos"_s, QString(), QString(), u"0"_s, u"1"_s, u"NULL"_s}));
    }

    // Ctrl+S imports as "Zapisz" does, and only once the mapping lets "Zapisz" run.
    void saveWithCtrlS()
    {
        // The tool tip names the shortcut.
        QCOMPARE(okno->aZapisz->toolTip(), u"Zapisz do bazy danych (Ctrl+S)"_s);
        const QList<QStringList> wiersze{{u"Jan"_s, u"Skrot"_s, u"skrot@example.com"_s}};
        bool otwartePrzedMapowaniem = false;
        pokaz([&] {
            // Keyboard shortcuts reach only the active window.
            okno->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(okno));
            okno->WczytajWiersze(wiersze);
            QVERIFY(!okno->aZapisz->isEnabled());
            // With Zapisz disabled, Ctrl+S does nothing and the window stays open; this is checked
            // after the showing.
            QTest::keyClick(grid(), Qt::Key_S, Qt::ControlModifier);
            otwartePrzedMapowaniem = okno->isVisible();
            // The same rows with a remembered mapping.
            uslugi->stan.Ustawienia().UstawPolaImportu({{u"Imie"_s, u"0"_s},
                                                        {u"Nazwisko"_s, u"1"_s},
                                                        {u"EMail"_s, u"2"_s},
                                                        {u"Telefon"_s, u"-1"_s},
                                                        {u"NrRFID"_s, u"-1"_s}});
            // Loading the same rows again applies the mapping just remembered.
            okno->WczytajWiersze(wiersze);
            QVERIFY(okno->aZapisz->isEnabled());
            odpowiedzPodglad();
            // Ctrl+S now runs Zapisz, through the preview set up above.
            QTest::keyClick(grid(), Qt::Key_S, Qt::ControlModifier);
        });
        QVERIFY(otwartePrzedMapowaniem);
        QCOMPARE(okno->result(), int(QDialog::Accepted));
        QCOMPARE(osoba(u"skrot@example.com"_s),
                 (QStringList{u"Jan"_s, u"Skrot"_s, QString(), QString(), u"0"_s, u"1"_s, u"NULL"_s}));
    }

    // "Zapisz" (Ctrl+S here) first shows what the import will change, person by person and
    // field by field, and asks: "Anuluj" writes nothing and leaves the window as it was,
    // "Zapisz" writes exactly that. An empty cell keeps a phone typed by hand unless the box
    // "Puste komórki czyszczą pola" is ticked (from the keyboard); a card number without its
    // leading zeros is no change.
    void previewBeforeWriting_data()
    {
        // Whether the case runs on PostgreSQL rather than SQLite.
        QTest::addColumn<bool>("postgres");
        // Whether "Puste komórki czyszczą pola" is ticked before Zapisz.
        QTest::addColumn<bool>("pusteCzyszcza");
        // The preview's count line.
        QTest::addColumn<QString>("liczby");
        // The preview's lines on its first showing.
        QTest::addColumn<QStringList>("linie");
        QTest::addColumn<QStringList>("zofia"); // as stored after the import
        QTest::addColumn<QString>("podsumowanie");
        // A line reads person|what|field|before|after; each further change of the same person
        // leaves the first two parts empty.
        const QStringList jan{u"Nowak Janek <jan@example.com>|zmieniona|Imię|Jan|Janek"_s};
        // A new person lists each field the file fills, with an empty "before".
        const QStringList ewa{u"Nowa Ewa <ewa@example.com>|nowa|Imię||Ewa"_s, u"||Nazwisko||Nowa"_s,
                              u"||Telefon||700"_s, u"||Nr karty||K9"_s};
        for (const bool pg : {false, true}) {
            const char* b = pg ? "PostgreSQL" : "SQLite";
            // Empty cells keep: the person with a stored phone has an empty phone cell and a card
            // lacking only its leading zeros, so stays unchanged, giving 1 new, 1 changed and 1
            // unchanged.
            QTest::addRow("%s: empty cells keep", b)
                << pg << false << u"Nowe osoby: 1, zmienione: 1, bez zmian: 1."_s << jan + ewa
                << QStringList{u"Zofia"_s, u"Stara"_s, u"601 100 200"_s, u"0012345678"_s,
                               u"0"_s,     u"1"_s,     u"NULL"_s}
                << u"Zaimportowano: 1 nowa, 1 zmieniona"_s;
            // Ticked, that empty phone cell clears the stored phone, so that person is changed and
            // listed first: 1 new, 2 changed, none unchanged.
            QTest::addRow("%s: ticked, empty cells clear", b)
                << pg << true << u"Nowe osoby: 1, zmienione: 2, bez zmian: 0."_s
                << QStringList{u"Stara Zofia <z@example.com>|zmieniona|Telefon|601 100 200|"_s} + jan + ewa
                << QStringList{u"Zofia"_s, u"Stara"_s, QString(), u"0012345678"_s, u"0"_s, u"1"_s, u"NULL"_s}
                << u"Zaimportowano: 1 nowa, 2 zmienione"_s;
        }
    }

    void previewBeforeWriting()
    {
        QFETCH(bool, postgres);
        QFETCH(bool, pusteCzyszcza);
        QFETCH(QString, liczby);
        QFETCH(QStringList, linie);
        QFETCH(QStringList, zofia);
        QFETCH(QString, podsumowanie);
        // Stays empty on SQLite; on PostgreSQL it owns the server database for the case.
        std::unique_ptr<BazaPG> pg;
        kalm::db::Database* baza = uslugi->stan.Polaczenie();
        if (postgres) {
            pg = std::make_unique<BazaPG>(u"osobyimport"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            // The window's connection switches to the PostgreSQL database, which gets its own
            // administrator, as init gave the SQLite one.
            baza->open(pg->params());
            dodajOsobe(*baza, {u"Adam"_s, u"Nowak"_s, u"admin"_s, u"tajne"_s, true});
        }
        // The card is stored with leading zeros; the phone is set by SQL on the next line.
        dodajOsobe(*baza, {u"Zofia"_s, u"Stara"_s, {}, {}, false, true, u"0012345678"_s, u"z@example.com"_s});
        dodajOsobe(*baza, {u"Jan"_s, u"Nowak"_s, {}, {}, false, true, {}, u"jan@example.com"_s});
        baza->execute({u"update Osoby set Telefon = '601 100 200' where EMail = 'z@example.com'"_s});
        // Taken before the showing, to prove that the cancelled preview writes nothing.
        const QStringList przed = tabela();
        pokaz([&] {
            // The first row has an empty phone cell and the card without zeros; the second row has
            // only three cells.
            okno->WczytajWiersze({{u"Zofia"_s, u"Stara"_s, u"z@example.com"_s, QString(), u"12345678"_s},
                                  {u"Janek"_s, u"Nowak"_s, u"jan@example.com"_s},
                                  {u"Ewa"_s, u"Nowa"_s, u"ewa@example.com"_s, u"700"_s, u"K9"_s}});
            ustawNaglowki({u"Imie"_s, u"Nazwisko"_s, u"EMail"_s, u"Telefon"_s, u"NrRFID"_s});
            okno->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(okno));
            // The box starts unticked on each showing.
            QVERIFY(!okno->cbPusteCzyszcza->isChecked());
            if (pusteCzyszcza) {
                // From the keyboard: the box before the grid.
                grid()->setFocus();
                QTRY_VERIFY(grid()->hasFocus());
                // Shift+Tab from the grid reaches the box, so it comes before the grid in the
                // focus order.
                QTest::keyClick(grid(), Qt::Key_Backtab, Qt::ShiftModifier);
                QTRY_COMPARE(QApplication::focusWidget(), okno->cbPusteCzyszcza);
                QCOMPARE(okno->cbPusteCzyszcza->accessibleName(), u"Puste komórki czyszczą pola"_s);
                // Space ticks the box from the keyboard.
                QTest::keyClick(okno->cbPusteCzyszcza, Qt::Key_Space);
                QVERIFY(okno->cbPusteCzyszcza->isChecked());
            }
            QString liczbyWidziane;
            QStringList widziane;
            // The first preview is answered with Anuluj, after recording what it showed.
            odpowiedzPodglad(false, [&](PodgladImportu& p) {
                liczbyWidziane = p.lblLiczby->text();
                widziane = TestOsobyImportOkno::linie(p);
            });
            // Ctrl+S goes to whichever widget has focus, the box when it was ticked, so the
            // shortcut works outside the grid too.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
            QCOMPARE(liczbyWidziane, liczby);
            QCOMPARE(widziane, linie);
            // Anuluj wrote nothing and left the window open and ready to import.
            QCOMPARE(tabela(), przed);
            QVERIFY(okno->isVisible());
            QVERIFY(okno->aZapisz->isEnabled());

            // Asked again, the persons the file leaves as they are can be listed too.
            odpowiedzPodglad(true, [&](PodgladImportu& p) {
                // The second preview shows the same changes as the first.
                QCOMPARE(TestOsobyImportOkno::linie(p), widziane);
                // Ticking cbBezZmian adds the unchanged persons; when empty cells keep, the
                // unchanged person comes first.
                p.cbBezZmian->click();
                if (!pusteCzyszcza)
                    QCOMPARE(TestOsobyImportOkno::linie(p).first(),
                             u"Stara Zofia <z@example.com>|bez zmian|||"_s);
            });
            QVERIFY(kalm::test::triggerAction(okno, u"aZapisz"_s));
        });
        QCOMPARE(okno->result(), int(QDialog::Accepted));
        // The summary's wording follows the counts.
        QCOMPARE(okno->Podsumowanie(), podsumowanie);
        QCOMPARE(osoba(u"z@example.com"_s), zofia);
        // The updated person's phone and card stay NULL even with the box ticked: an empty cell
        // over a null field is no change.
        QCOMPARE(osoba(u"jan@example.com"_s),
                 (QStringList{u"Janek"_s, u"Nowak"_s, u"NULL"_s, u"NULL"_s, u"0"_s, u"1"_s, u"NULL"_s}));
        QCOMPARE(osoba(u"ewa@example.com"_s),
                 (QStringList{u"Ewa"_s, u"Nowa"_s, u"700"_s, u"K9"_s, u"0"_s, u"1"_s, u"NULL"_s}));
        // Only the PostgreSQL connection is closed here.
        if (pg)
            baza->close();
    }

    // A person changed at another desk while the preview shows: what was shown is no longer
    // what would be written, so nothing is, and the message says why; a new "Zapisz" shows the
    // changes afresh.
    void anotherDeskBetweenPreviewAndWrite()
    {
        // Added through the environment's database handle, the same one that later plays the other
        // desk.
        dodajOsobe(env->baza(), {u"Jan"_s, u"Nowak"_s, {}, {}, false, true, {}, u"jan@example.com"_s});
        QStringList przed;
        pokaz([&] {
            okno->WczytajWiersze({{u"Janek"_s, u"Nowak"_s, u"jan@example.com"_s}});
            ustawNaglowki({u"Imie"_s, u"Nazwisko"_s, u"EMail"_s});
            odpowiedzPodglad(true, [&](PodgladImportu&) {
                // The change lands while the preview is open, after the preview computed what to
                // show.
                env->baza().execute({u"update Osoby set Telefon = '999' where EMail = 'jan@example.com'"_s});
                // Taken after the other desk's change, so the comparison below proves the import
                // added nothing.
                przed = tabela();
            });
            QVERIFY(kalm::test::triggerAction(okno, u"aZapisz"_s));
            // The write notices the change, writes nothing and asks for a new Zapisz.
            QCOMPARE(
                env->ui().takeMessages(),
                QStringList{u"Błąd importu danych:\nDane osób w bazie zmieniły się na innym stanowisku od "
                            "pokazania zmian. Nic nie zapisano; zapisz ponownie, aby zobaczyć zmiany na nowo."
                            "\n\nOperacja importu danych została anulowana."_s});
            // The failure sound is taken so that it is not left over.
            env->ui().takeSounds();
            QCOMPARE(tabela(), przed);
            QVERIFY(okno->isVisible());
            QStringList widziane;
            // The second preview is answered with Zapisz and writes.
            odpowiedzPodglad(true, [&](PodgladImportu& p) { widziane = TestOsobyImportOkno::linie(p); });
            QVERIFY(kalm::test::triggerAction(okno, u"aZapisz"_s));
            // The new preview still shows only the first-name change, since the phone is no field
            // of the file.
            QCOMPARE(widziane, QStringList{u"Nowak Janek <jan@example.com>|zmieniona|Imię|Jan|Janek"_s});
        });
        QCOMPARE(okno->result(), int(QDialog::Accepted));
        // The phone written at the other desk stays, since the file has no phone column.
        QCOMPARE(osoba(u"jan@example.com"_s),
                 (QStringList{u"Janek"_s, u"Nowak"_s, u"999"_s, u"NULL"_s, u"0"_s, u"1"_s, u"NULL"_s}));
    }

    // A file that changes nobody lists whom it names, each "bez zmian", and writes nothing.
    void nothingToChangeListsThePersons()
    {
        // The card is stored with two leading zeros; the file gives it without them.
        dodajOsobe(env->baza(), {u"Jan"_s, u"Nowak"_s, {}, {}, false, true, u"0077"_s, u"jan@example.com"_s});
        const QStringList przed = tabela();
        pokaz([&] {
            okno->WczytajWiersze({{u"Jan"_s, u"Nowak"_s, u"jan@example.com"_s, u"77"_s}});
            ustawNaglowki({u"Imie"_s, u"Nazwisko"_s, u"EMail"_s, u"NrRFID"_s});
            odpowiedzPodglad(true, [&](PodgladImportu& p) {
                // Nothing to change, so the only count is one unchanged person.
                QCOMPARE(p.lblLiczby->text(), u"Nowe osoby: 0, zmienione: 0, bez zmian: 1."_s);
                // With no change to show, the unchanged persons are listed from the start.
                QVERIFY(p.cbBezZmian->isChecked());
                QCOMPARE(TestOsobyImportOkno::linie(p),
                         QStringList{u"Nowak Jan <jan@example.com>|bez zmian|||"_s});
            });
            // Zapisz with nothing to write still accepts and closes the window.
            QVERIFY(kalm::test::triggerAction(okno, u"aZapisz"_s));
        });
        QCOMPARE(okno->result(), int(QDialog::Accepted));
        QCOMPARE(okno->Podsumowanie(), u"Zaimportowano: 0 nowych, 0 zmienionych"_s);
        QCOMPARE(tabela(), przed);
    }

    // Drives SprawdzDane and Importuj directly, with no showing and no preview.
    void twoRowsWithOneAddressAddOnePerson()
    {
        const QStringList przed = tabela();
        // The second row's address differs only by blanks around it, so both rows name one person.
        okno->WczytajWiersze({{u"Jan"_s, u"Nowy"_s, u"nowy@example.com"_s},
                              {u"Janek"_s, u"Nowszy"_s, u" nowy@example.com "_s}});
        ustawNaglowki({u"Imie"_s, u"Nazwisko"_s, u"EMail"_s});
        QVERIFY(okno->SprawdzDane());
        QVERIFY(okno->Importuj());
        // One row added for two rows of the file.
        QCOMPARE(tabela().size(), przed.size() + 1);
        // The address is stored trimmed; the second row updated the person the first added.
        QCOMPARE(osoba(u"nowy@example.com"_s),
                 (QStringList{u"Janek"_s, u"Nowszy"_s, QString(), QString(), u"0"_s, u"1"_s, u"NULL"_s}));
    }

    // Persons added and persons already listed that were changed, each counted once however
    // many rows name it; a person the file leaves as they are is not counted.
    void importCountsNewAndChangedPersons()
    {
        env->dodajOsobe({u"Zofia"_s, u"Stara"_s, {}, {}, false, true, {}, u"z@example.com"_s});
        env->dodajOsobe({u"Jerzy"_s, u"Stary"_s, {}, {}, false, true, {}, u"y@example.com"_s});
        env->dodajOsobe({u"Ewa"_s, u"Obok"_s, {}, {}, false, true, {}, u"e@example.com"_s});
        // Worked counts: the new address in rows 0 and 2 is one new person, the listed address in
        // rows 1 and 3 one changed person, row 4 repeats a stored surname and changes nothing, row
        // 5 adds another: 2 new, 1 changed.
        okno->WczytajWiersze({{u"Nowa"_s, u"a@example.com"_s},
                              {u"Stara"_s, u"z@example.com"_s},
                              {u"Nowsza"_s, u"a@example.com"_s},
                              {u"Starsza"_s, u"z@example.com"_s},
                              {u"Stary"_s, u"y@example.com"_s},
                              {u"Inna"_s, u"b@example.com"_s}});
        ustawNaglowki({u"Nazwisko"_s, u"EMail"_s});
        QVERIFY(okno->SprawdzDane());
        QVERIFY(okno->Importuj());
        // Nowe and Zmienione are the window's own counters.
        QCOMPARE(okno->Nowe, 2);
        QCOMPARE(okno->Zmienione, 1);
        QCOMPARE(okno->Podsumowanie(), u"Zaimportowano: 2 nowe, 1 zmieniona"_s);
        // The next import counts afresh.
        okno->WczytajWiersze({{u"Obocka"_s, u"e@example.com"_s}});
        // Loading new rows and importing again starts the counts from zero, not from 2 and 1.
        ustawNaglowki({u"Nazwisko"_s, u"EMail"_s});
        QVERIFY(okno->SprawdzDane());
        QVERIFY(okno->Importuj());
        QCOMPARE(okno->Podsumowanie(), u"Zaimportowano: 0 nowych, 1 zmieniona"_s);
    }

    // A field the file has no column for stays as it is.
    void existingPersonUpdatedUnmappedFieldsKept()
    {
        // An inactive operator with a login, a password and a card.
        env->dodajOsobe(
            {u"Zofia"_s, u"Stara"_s, u"zosia"_s, u"haslo"_s, true, false, u"K1"_s, u"z@example.com"_s});
        // The phone, which dodajOsobe does not take here, is set by SQL.
        env->baza().execute({u"update Osoby set Telefon = '123' where EMail = 'z@example.com'"_s});
        okno->WczytajWiersze({{u"Nowa"_s, u"z@example.com"_s}});
        ustawNaglowki({u"Nazwisko"_s, u"EMail"_s});
        QVERIFY(okno->SprawdzDane());
        QVERIFY(okno->Importuj());
        // Only the surname changed; first name, phone, card, operator, inactive state and login
        // are kept.
        QCOMPARE(osoba(u"z@example.com"_s),
                 (QStringList{u"Zofia"_s, u"Nowa"_s, u"123"_s, u"K1"_s, u"1"_s, u"0"_s, u"zosia"_s}));
    }

    // Every mapped field reaches its column, for a person already listed and for a new one;
    // the rest of the listed person's row stays as it was.
    void everyFieldImported()
    {
        env->dodajOsobe(
            {u"Zofia"_s, u"Stara"_s, u"zosia"_s, u"haslo"_s, true, false, u"K1"_s, u"z@example.com"_s});
        env->baza().execute({u"update Osoby set Telefon = '123' where EMail = 'z@example.com'"_s});
        // The first row updates the listed person and the second adds a new one; both fill all
        // five fields.
        okno->WczytajWiersze({{u"Zofia"_s, u"Nowa"_s, u"z@example.com"_s, u"601 100 200"_s, u"0004521873"_s},
                              {u"Jan"_s, u"Nowy"_s, u"nowy@example.com"_s, u"22 333"_s, u"77AB"_s}});
        ustawNaglowki({u"Imie"_s, u"Nazwisko"_s, u"EMail"_s, u"Telefon"_s, u"NrRFID"_s});
        QVERIFY(okno->SprawdzDane());
        QVERIFY(okno->Importuj());
        // The listed person keeps login, password hash, operator and inactive state; the new one
        // has no login or hash, is no operator and is active; cards keep their leading zeros as
        // typed.
        QCOMPARE(tabela(),
                 (QStringList{u"1|Adam|Nowak|NULL|NULL|NULL|admin|77f869401de682f60e0e749493ab793d|1|1"_s,
                              u"2|Zofia|Nowa|0004521873|z@example.com|601 100 200|zosia|"
                              u"207023ccb44feb4d7dadca005ce29a64|1|0"_s,
                              u"3|Jan|Nowy|77AB|nowy@example.com|22 333|NULL|NULL|0|1"_s}));
    }

    // For each refusal, the message expected and the cell the grid's cursor should move to.
    void checkRefusesAndWritesNothing_data()
    {
        QTest::addColumn<Wiersze>("wiersze");
        QTest::addColumn<QStringList>("pola");
        QTest::addColumn<QString>("komunikat");
        QTest::addColumn<QPoint>("komorka"); // row, column
        const QStringList trzy{u"Imie"_s, u"Nazwisko"_s, u"EMail"_s};
        const QString dobry = u"ok@example.com"_s;

        // The first row passes; the second has no address, so the cursor goes to row 1, column 2.
        QTest::newRow("empty address")
            << Wiersze{{u"Jan"_s, u"Kos"_s, dobry}, {u"Jan"_s, u"Kos"_s, QString()}} << trzy
            << "Brak adresu E-Mail." << QPoint(1, 2);
        // An address made of blanks counts as none.
        QTest::newRow("blank address")
            << Wiersze{{u"Jan"_s, u"Kos"_s, u"  "_s}} << trzy << "Brak adresu E-Mail." << QPoint(0, 2);
        // An empty row still points at the address column, although it has no cells.
        QTest::newRow("empty line") << Wiersze{{u"Jan"_s, u"Kos"_s, dobry}, {}} << trzy
                                    << "Brak adresu E-Mail." << QPoint(1, 2);
        // Blank names count as none, and the first-name column is marked.
        QTest::newRow("blank names") << Wiersze{{u" "_s, u"  "_s, dobry}} << trzy << "Brak Imienia/Nazwiska."
                                     << QPoint(0, 0);
        // Without a first-name column, the surname column is marked instead.
        QTest::newRow("no first-name column: the surname cell")
            << Wiersze{{u"Jan"_s, QString(), dobry}} << QStringList{u"-"_s, u"Nazwisko"_s, u"EMail"_s}
            << "Brak Imienia/Nazwiska." << QPoint(0, 1);
        // 32 characters pass and 33 do not, so the second row is marked.
        QTest::newRow("first name too long")
            << Wiersze{{QString(32, u'a'), u"Kos"_s, dobry}, {QString(33, u'a'), u"Kos"_s, dobry}} << trzy
            << "Za długi tekst w kolumnie Imie (najwyżej 32 znaków)." << QPoint(1, 0);
        // 50 characters is the card limit; 51 are refused.
        QTest::newRow("card number too long")
            << Wiersze{{u"Jan"_s, dobry, QString(51, u'9')}}
            << QStringList{u"Nazwisko"_s, u"EMail"_s, u"NrRFID"_s}
            << "Za długi tekst w kolumnie NrRFID (najwyżej 50 znaków)." << QPoint(0, 2);
        // Two addresses joined by a semicolon are refused.
        QTest::newRow("two addresses in one cell")
            << Wiersze{{u"Jan"_s, u"Kos"_s, dobry}, {u"Ewa"_s, u"Kos"_s, u"a@b.pl;c@d.pl"_s}} << trzy
            << "Pole „E-Mail” może zawierać tylko jeden adres: „a@b.pl;c@d.pl”." << QPoint(1, 2);
        // An invisible right-to-left override is refused, with its code point named.
        QTest::newRow("right-to-left override in a surname")
            << Wiersze{{u"Jan"_s, u"Kos\u202e"_s, dobry}} << trzy
            << "Pole „Nazwisko” zawiera niewidoczny znak zmieniający kierunek tekstu (U+202E); usuń go."
            << QPoint(0, 1);
    }

    void checkRefusesAndWritesNothing()
    {
        QFETCH(Wiersze, wiersze);
        QFETCH(QStringList, pola);
        QFETCH(QString, komunikat);
        QFETCH(QPoint, komorka);
        const QStringList przed = tabela();
        pokaz([&] {
            okno->WczytajWiersze(wiersze);
            ustawNaglowki(pola);
            // No preview answer is set up, because the refusal comes before any preview opens.
            QVERIFY(kalm::test::triggerAction(okno, u"aZapisz"_s));
            QCOMPARE(env->ui().takeMessages(), QStringList{komunikat});
            QVERIFY(okno->isVisible());
            QVERIFY(okno->aZapisz->isEnabled());
            // The cursor moves to the refused cell.
            QCOMPARE(biezacaKomorka(), komorka);
        });
        // Nothing was written.
        QCOMPARE(tabela(), przed);
    }

    // Operators' cards are the administrator's to change: another operator's import keeps them
    // and says so. A card another person holds (listed, inactive, or given by an earlier row;
    // with or without its leading zeros) stops the import with both names and stores nothing;
    // a card already held twice and imported as it is stays.
    // A card another person holds is shown in the preview, with its holder, and nothing can be
    // saved; a card taken at another desk while the preview is open is refused by the write.
    void cardRules_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<bool>("administrator");
        QTest::addColumn<Wiersze>("wiersze");   // first name, surname, address, card
        QTest::addColumn<QString>("zajeta");    // the preview's line of a card held; empty: none
        QTest::addColumn<QString>("kartaEwy");  // given to Ewa while the preview is open
        QTest::addColumn<QString>("komunikat"); // empty: imported
        // The summary expected; empty: the table must be unchanged.
        QTest::addColumn<QString>("podsumowanie");
        // The operator's card after the case.
        QTest::addColumn<QString>("kartaOli");
        // The operator gives herself a new card; the second row keeps the card J1 for a listed
        // person.
        const Wiersze ola{{u"Ola"_s, u"Operatorka"_s, u"ola@example.com"_s, u"NOWA"_s},
                          {u"Jan"_s, u"Kowalski"_s, u"jan@example.com"_s, u"J1"_s}};
        // The start of the preview line for the second row's person, whose stored card OP1 the
        // operator holds too.
        const QString jan = u"Kowalski Jan <jan@example.com>|karta zajęta|Nr karty|OP1|"_s;
        for (const bool pg : {false, true}) {
            const char* b = pg ? "PostgreSQL" : "SQLite";
            // Logged in as the operator: her card stays OP1 and the summary counts one operator
            // card left as it was.
            QTest::addRow("%s: another operator keeps operators' cards", b)
                << pg << false << ola << QString() << QString() << QString()
                << u"Zaimportowano: 0 nowych, 1 zmieniona; karty operatorów bez zmian: 1 "
                   "(zmienia je tylko administrator)"_s
                << u"OP1"_s;
            // The administrator changes both persons, the operator's card included.
            QTest::addRow("%s: the administrator changes them", b)
                << pg << true << ola << QString() << QString() << QString()
                << u"Zaimportowano: 0 nowych, 2 zmienione"_s << u"NOWA"_s;
            // "77aa" and the inactive person's "0077AA" are one card once leading zeros and case
            // are set aside, so the preview marks it held and blocks saving.
            QTest::addRow("%s: an inactive person's card, zeros dropped", b)
                << pg << true << Wiersze{{u"Jan"_s, u"Kowalski"_s, u"jan@example.com"_s, u"77aa"_s}}
                << jan + u"77aa (należy już do osoby: Dawna Ewa, zapisana jako 0077AA)"_s << QString()
                << QString() << QString() << u"OP1"_s;
            // "005" names the card an earlier row gives as "5", so it is held by a person not yet
            // stored.
            QTest::addRow("%s: a card an earlier row gives, zeros added", b)
                << pg << true
                << Wiersze{{u"Iza"_s, u"Nowa"_s, u"iza@example.com"_s, u"5"_s},
                           {u"Jan"_s, u"Kowalski"_s, u"jan@example.com"_s, u"005"_s}}
                << jan + u"005 (należy już do osoby: Nowa Iza, zapisana jako 5)"_s << QString() << QString()
                << QString() << u"OP1"_s;
            // Importing the card already held twice, unchanged, is neither a change nor a refusal.
            QTest::addRow("%s: a card held twice, imported as it is", b)
                << pg << false << Wiersze{{u"Jan"_s, u"Kowalski"_s, u"jan@example.com"_s, u"OP1"_s}}
                << QString() << QString() << QString() << u"Zaimportowano: 0 nowych, 0 zmienionych"_s
                << u"OP1"_s;
            // The preview shows no conflict; "j7" given meanwhile at another desk makes the write
            // refuse J7, quoting the row with its fields joined by semicolons.
            QTest::addRow("%s: a card taken at another desk during the preview", b)
                << pg << true << Wiersze{{u"Jan"_s, u"Kowalski"_s, u"jan@example.com"_s, u"J7"_s}}
                << QString() << u"j7"_s
                << u"Błąd importu danych:\nKarta o numerze J7 (zapisana jako j7) należy już do osoby: Dawna "
                   "Ewa.\nJedna karta nie może należeć do dwóch osób (Dawna Ewa, Kowalski Jan).\n\nDla "
                   "wpisu:\nJan;Kowalski;jan@example.com;J7;\n\nOperacja importu danych została anulowana."_s
                << QString() << u"OP1"_s;
        }
    }

    void cardRules()
    {
        QFETCH(bool, postgres);
        QFETCH(bool, administrator);
        QFETCH(Wiersze, wiersze);
        QFETCH(QString, zajeta);
        QFETCH(QString, kartaEwy);
        QFETCH(QString, komunikat);
        QFETCH(QString, podsumowanie);
        QFETCH(QString, kartaOli);
        std::unique_ptr<BazaPG> pg;
        kalm::db::Database* baza = uslugi->stan.Polaczenie();
        if (postgres) {
            pg = std::make_unique<BazaPG>(u"osobyimport"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            baza->open(pg->params());
            dodajOsobe(*baza, {u"Adam"_s, u"Nowak"_s, u"admin"_s, u"tajne"_s, true});
        }
        const int ola = dodajOsobe(
            *baza, {u"Ola"_s, u"Operatorka"_s, u"ola"_s, u"x"_s, true, true, u"OP1"_s, u"ola@example.com"_s});
        // Inactive and without an address, holding the card written with zeros.
        const int ewa = dodajOsobe(*baza, {u"Ewa"_s, u"Dawna"_s, {}, {}, false, false, u"0077AA"_s});
        // Holds OP1 as the operator does, so that card is held twice.
        dodajOsobe(*baza, {u"Jan"_s, u"Kowalski"_s, {}, {}, false, true, u"OP1"_s, u"jan@example.com"_s});
        // ID 1 is the administrator, the first person added in either database.
        uslugi->stan.Zaloguj(administrator ? 1 : ola);
        // Not const: a change made during the preview takes a new snapshot.
        QStringList przed = tabela();
        pokaz([&] {
            okno->WczytajWiersze(wiersze);
            ustawNaglowki({u"Imie"_s, u"Nazwisko"_s, u"EMail"_s, u"NrRFID"_s});
            // Answered with Zapisz only when no card is held; otherwise the button is disabled and
            // Anuluj closes the preview.
            odpowiedzPodglad(zajeta.isEmpty(), [&](PodgladImportu& p) {
                if (!kartaEwy.isEmpty()) {
                    QSqlQuery q(baza->connection());
                    QVERIFY(q.exec(u"update Osoby set NrRFID = '%1' where ID = %2"_s.arg(kartaEwy).arg(ewa)));
                    // The other desk's change becomes part of the expected table, since the import
                    // itself must add nothing.
                    przed = tabela();
                }
                QCOMPARE(p.findChild<QPushButton*>(u"btnZapisz"_s)->isEnabled(), zajeta.isEmpty());
                if (zajeta.isEmpty())
                    return;
                // The card held first, where the clerk sees it, and said in the counts.
                QCOMPARE(linie(p).value(0), zajeta);
                // The count line ends with the number of held cards.
                QVERIFY(p.lblLiczby->text().endsWith(u" Karty należące już do innych osób: 1."_s));
            });
            QVERIFY(kalm::test::triggerAction(okno, u"aZapisz"_s));
            // After a blocked preview no message follows; the window stays open on the row to
            // mend.
            if (!zajeta.isEmpty()) {
                // Nothing said after the preview: the grid shows the row to mend.
                QCOMPARE(biezacaKomorka(), QPoint(int(wiersze.size()) - 1, 3));
                QVERIFY(okno->isVisible());
            }
            if (komunikat.isEmpty())
                return;
            QCOMPARE(env->ui().takeMessages(), QStringList{komunikat});
            // A refused write plays exactly one failure sound.
            QCOMPARE(env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Failure});
            // The cursor moves to the refused row, the last one.
            QCOMPARE(grid()->currentIndex().row(), int(wiersze.size()) - 1);
            QVERIFY(okno->isVisible());
        });
        // Where nothing was to be imported the table must be unchanged; otherwise the summary is
        // compared.
        if (podsumowanie.isEmpty())
            QCOMPARE(tabela(), przed);
        else
            QCOMPARE(okno->Podsumowanie(), podsumowanie);
        // The operator's card is read directly, whatever the summary says.
        QSqlQuery q(baza->connection());
        q.exec(u"select NrRFID from Osoby where ID = %1"_s.arg(ola));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), kartaOli);
        if (pg)
            baza->close();
    }

    void databaseErrorRollsBackEverything_data()
    {
        QTest::addColumn<QString>("baza");
        QTest::newRow("SQLite") << "sqlite";
        QTest::newRow("PostgreSQL") << "postgresql";
    }

    // The third row repeats a name the table holds under another address: the table refuses
    // it after two rows were written; nothing of the import stays.
    void databaseErrorRollsBackEverything()
    {
        QFETCH(QString, baza);
        std::unique_ptr<BazaPG> pg;
        kalm::db::Database* polaczenie = uslugi->stan.Polaczenie();
        if (baza == u"postgresql"_s) {
            pg = std::make_unique<BazaPG>(u"osobyimport"_s);
            KALM_WYMAGAJ_PG(pg->gotowa, pg->blad);
            polaczenie->open(pg->params());
        }
        // Two persons already listed; the third row of the file repeats the second person's names
        // under another address.
        polaczenie->execute(
            {u"insert into Osoby (Imie, Nazwisko, EMail, Operator, Aktywny) values "
             "('Ala', 'Była', 'ala@example.com', 0, 1), ('Jan', 'Zajęty', 'jan@example.com', 0, 1)"_s});
        const QStringList przed = tabela();
        pokaz([&] {
            // Row 0 changes a listed surname and row 1 adds a person before row 2 fails; row 3 is
            // never reached.
            okno->WczytajWiersze({{u"Ala"_s, u"Nowa"_s, u"ala@example.com"_s},
                                  {u"Ola"_s, u"Dodana"_s, u"ola@example.com"_s},
                                  {u"Jan"_s, u"Zajęty"_s, u"inny@example.com"_s, u"x"_s},
                                  {u"Ewa"_s, u"Później"_s, u"ewa@example.com"_s}});
            ustawNaglowki({u"Imie"_s, u"Nazwisko"_s, u"EMail"_s});
            odpowiedzPodglad();
            QVERIFY(kalm::test::triggerAction(okno, u"aZapisz"_s));
            const QStringList komunikaty = env->ui().takeMessages();
            QCOMPARE(komunikaty.size(), 1);
            const QString k = komunikaty.first();
            // The message names the constraint the database reported and quotes the failing row,
            // its unmapped fourth cell included, ending with a semicolon.
            QVERIFY2(k.startsWith(u"Błąd importu danych:\n"_s) && k.contains(u"UK_OsobyImieNazwisko"_s) &&
                         k.endsWith(u"\n\nDla wpisu:\nJan;Zajęty;inny@example.com;x;"
                                    "\n\nOperacja importu danych została anulowana."_s),
                     qPrintable(k));
            QCOMPARE(env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Failure});
            // The cursor goes to row 2, the failing one.
            QCOMPARE(grid()->currentIndex().row(), 2);
            QVERIFY(okno->isVisible());
            QVERIFY(okno->aZapisz->isEnabled());
            // The grid keeps all four rows, so the file can be mended and imported again.
            QCOMPARE(okno->LiczbaWierszy(), 4);
        });
        // The surname change and the added person were both rolled back.
        QCOMPARE(tabela(), przed);
        if (pg)
            polaczenie->close();
    }

    // The server ends the session in the middle of the import (as pg_terminate_backend does):
    // the message gives the server's reason and says the connection was lost, blaming no row,
    // and it can be answered: the filter that keeps the input from the window while the import
    // runs is gone before it shows. The rollback on the dead connection puts no error of its
    // own in its place.
    void connectionLostMidImportSaysWhyAndCanBeClosed()
    {
        BazaPG pg(u"osobyimport_zerwane"_s);
        KALM_WYMAGAJ_PG(pg.gotowa, pg.blad);
        kalm::db::Database* polaczenie = uslugi->stan.Polaczenie();
        polaczenie->open(pg.params());
        // The trigger function ends its own session when a row with that surname is inserted.
        polaczenie->execute(
            {u"create function kalm_zerwij() returns trigger as $$ begin "
             "if NEW.Nazwisko = 'Zerwij' then perform pg_terminate_backend(pg_backend_pid()); "
             "end if; return NEW; end $$ language plpgsql"_s});
        polaczenie->execute({u"create trigger kalm_zerwij before insert on Osoby for each row "
                             "execute function kalm_zerwij()"_s});
        const QStringList przed = tabela();
        Wiersze wiersze;
        // Row 200 ends the session after 200 rows were already inserted by the import.
        for (int i = 0; i < 300; ++i)
            wiersze.append({u"Imię%1"_s.arg(i), i == 200 ? u"Zerwij"_s : u"Nazwisko%1"_s.arg(i),
                            u"osoba%1@example.com"_s.arg(i)});
        bool wejscieDociera = false;
        // Runs while the message shows: keys typed into a fresh line edit reach it only if nothing
        // still filters the input.
        env->ui().onMessage = [&](const QString&) {
            QLineEdit pole;
            QTest::keyClicks(&pole, u"ok"_s);
            wejscieDociera = pole.text() == u"ok"_s;
        };
        pokaz([&] {
            okno->WczytajWiersze(wiersze);
            ustawNaglowki({u"Imie"_s, u"Nazwisko"_s, u"EMail"_s});
            odpowiedzPodglad();
            QVERIFY(kalm::test::triggerAction(okno, u"aZapisz"_s));
            const QStringList komunikaty = env->ui().takeMessages();
            QCOMPARE(komunikaty.size(), 1);
            const QString k = komunikaty.first();
            // The server's own reason comes first, then the lost connection, and no row is quoted.
            QCOMPARE(k,
                     u"Błąd importu danych:\nterminating connection due to administrator command\n\n"
                     u"Utracono połączenie z bazą danych w trakcie importu: nie zapisano żadnej osoby z tego "
                     u"pliku.\n\nOperacja importu danych została anulowana."_s);
            QVERIFY2(wejscieDociera, "the keyboard was still cut off while the message showed");
            QCOMPARE(env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Failure});
            QVERIFY(okno->aZapisz->isEnabled());
        });
        // Cleared so that no later message runs the check.
        env->ui().onMessage = nullptr;
        // The session was ended, so the connection is reopened before the table is read.
        polaczenie->ensureOpen();
        // None of the 200 rows stayed.
        QCOMPARE(tabela(), przed);
        polaczenie->close();
    }

    // A file's header line, once taken for one, is neither checked nor imported nor counted;
    // the remembered mapping wins over the titles.
    void headerLineNotImported()
    {
        // Remembered: surname in column 0, first name in 1, address in 2.
        uslugi->stan.Ustawienia().UstawPolaImportu({{u"Imie"_s, u"1"_s},
                                                    {u"Nazwisko"_s, u"0"_s},
                                                    {u"EMail"_s, u"2"_s},
                                                    {u"Telefon"_s, u"-1"_s},
                                                    {u"NrRFID"_s, u"-1"_s}});
        const QStringList przed = tabela();
        // The file's titles put the first name first, against the remembered mapping.
        const QString csv = plik(u"naglowek.csv"_s, "Imię;Nazwisko;E-mail\r\nKos;Ewa;ewa@example.com\r\n");
        pokaz([&] {
            env->ui().answerFile(csv);
            QVERIFY(kalm::test::triggerAction(okno, u"aOtworz"_s));
            // The titles are still recognised, so the box is ticked.
            QVERIFY(okno->cbNaglowek->isChecked());
            QCOMPARE(naglowki(), (QStringList{u"Nazwisko"_s, u"Imie"_s, u"EMail"_s}));
            // The cursor starts on the first data row, below the titles.
            QCOMPARE(biezacaKomorka(), QPoint(1, 0));
            odpowiedzPodglad();
            QVERIFY(kalm::test::triggerAction(okno, u"aZapisz"_s));
        });
        QCOMPARE(okno->result(), int(QDialog::Accepted));
        // One person added, so the title row was not imported.
        QCOMPARE(tabela().size(), przed.size() + 1);
        QCOMPARE(osoba(u"ewa@example.com"_s),
                 (QStringList{u"Ewa"_s, u"Kos"_s, QString(), QString(), u"0"_s, u"1"_s, u"NULL"_s}));
        // The title row is not counted either.
        QCOMPARE(okno->Podsumowanie(), u"Zaimportowano: 1 nowa, 0 zmienionych"_s);
    }

    // Nothing remembered: the titles propose the fields, and the import remembers them.
    void mappingProposedFromTheHeader()
    {
        // Lower-case titles for all five fields.
        const QString csv = plik(u"tytuly.csv"_s, "nazwisko;imie;adres e-mail;telefon;karta\r\n"
                                                  "Kos;Ewa;ewa@example.com;123;K7\r\n");
        pokaz([&] {
            env->ui().answerFile(csv);
            QVERIFY(kalm::test::triggerAction(okno, u"aOtworz"_s));
            QVERIFY(okno->cbNaglowek->isChecked());
            QCOMPARE(naglowki(),
                     (QStringList{u"Nazwisko"_s, u"Imie"_s, u"EMail"_s, u"Telefon"_s, u"NrRFID"_s}));
            QVERIFY(okno->aZapisz->isEnabled());
            odpowiedzPodglad();
            QVERIFY(kalm::test::triggerAction(okno, u"aZapisz"_s));
        });
        QCOMPARE(okno->result(), int(QDialog::Accepted));
        QCOMPARE(osoba(u"ewa@example.com"_s),
                 (QStringList{u"Ewa"_s, u"Kos"_s, u"123"_s, u"K7"_s, u"0"_s, u"1"_s, u"NULL"_s}));
        // No person was stored under the title row's address cell.
        QCOMPARE(osoba(u"adres e-mail"_s), QStringList());
        // The columns the titles proposed are what is remembered after the import.
        QCOMPARE(okno->PolaImportu(), (Pola{{u"Imie"_s, u"1"_s},
                                            {u"Nazwisko"_s, u"0"_s},
                                            {u"EMail"_s, u"2"_s},
                                            {u"Telefon"_s, u"3"_s},
                                            {u"NrRFID"_s, u"4"_s}}));
    }

    // The box from the keyboard: unticked, the first row is checked and imported as a person;
    // ticked by hand over a person, that person is left out.
    void untickedFirstRowImportedAsData_data()
    {
        QTest::addColumn<QByteArray>("zawartosc");
        // Whether the box is ticked right after opening.
        QTest::addColumn<bool>("naglowekNaPoczatku");
        // Addresses expected stored afterwards.
        QTest::addColumn<QStringList>("zaimportowane");
        // Addresses expected absent afterwards.
        QTest::addColumn<QStringList>("pominiete");
        // Unticked, the title row is imported as a person whose address is the text "E-mail".
        QTest::newRow("titles unticked")
            << QByteArray("Nazwisko;Imię;E-mail\nKos;Ewa;ewa@example.com\n") << true
            << QStringList{u"E-mail"_s, u"ewa@example.com"_s} << QStringList{};
        // A person's row, ticked by hand as titles, is skipped and not imported.
        QTest::newRow("a person ticked")
            << QByteArray("Nowak;Jan;jan@example.com\nKos;Ewa;ewa@example.com\n") << false
            << QStringList{u"ewa@example.com"_s} << QStringList{u"jan@example.com"_s};
    }
    void untickedFirstRowImportedAsData()
    {
        QFETCH(QByteArray, zawartosc);
        QFETCH(bool, naglowekNaPoczatku);
        QFETCH(QStringList, zaimportowane);
        QFETCH(QStringList, pominiete);
        uslugi->stan.Ustawienia().UstawPolaImportu({{u"Imie"_s, u"1"_s},
                                                    {u"Nazwisko"_s, u"0"_s},
                                                    {u"EMail"_s, u"2"_s},
                                                    {u"Telefon"_s, u"-1"_s},
                                                    {u"NrRFID"_s, u"-1"_s}});
        const QString csv = plik(u"osoby.csv"_s, zawartosc);
        pokaz([&] {
            okno->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(okno));
            env->ui().answerFile(csv);
            QVERIFY(kalm::test::triggerAction(okno, u"aOtworz"_s));
            QCOMPARE(okno->cbNaglowek->isChecked(), naglowekNaPoczatku);
            grid()->setFocus();
            QTRY_VERIFY(grid()->hasFocus());
            // Two Shift+Tabs from the grid reach cbNaglowek, which comes before cbPusteCzyszcza in
            // the focus order.
            QTest::keyClick(grid(), Qt::Key_Backtab, Qt::ShiftModifier);
            QTRY_COMPARE(QApplication::focusWidget(), okno->cbPusteCzyszcza);
            QTest::keyClick(okno->cbPusteCzyszcza, Qt::Key_Backtab, Qt::ShiftModifier);
            QTRY_COMPARE(QApplication::focusWidget(), okno->cbNaglowek);
            // Space toggles the box, so the first row's role flips.
            QTest::keyClick(okno->cbNaglowek, Qt::Key_Space);
            QCOMPARE(okno->PierwszyWierszToNaglowek(), !naglowekNaPoczatku);
            odpowiedzPodglad();
            QVERIFY(kalm::test::triggerAction(okno, u"aZapisz"_s));
        });
        QCOMPARE(okno->result(), int(QDialog::Accepted));
        // Seven values means exactly one stored row per address.
        for (const QString& adres : zaimportowane)
            QCOMPARE(osoba(adres).size(), 7);
        for (const QString& adres : pominiete)
            QCOMPARE(osoba(adres), QStringList());
        // The new count equals the number of addresses imported.
        QCOMPARE(okno->Nowe, int(zaimportowane.size()));
    }

    // A file of titles only has nothing to import: said so, nothing written.
    void onlyAHeaderLine()
    {
        const QStringList przed = tabela();
        pokaz([&] {
            // A single row of titles and nothing else.
            okno->WczytajWiersze({{u"Nazwisko"_s, u"Imię"_s, u"E-mail"_s}});
            // The titles proposed a mapping, so Zapisz is enabled.
            QVERIFY(okno->aZapisz->isEnabled());
            // No preview answer is set, because the refusal comes before any preview.
            QVERIFY(kalm::test::triggerAction(okno, u"aZapisz"_s));
            QVERIFY(okno->isVisible());
        });
        // Checked after the showing; the window stayed open meanwhile.
        QCOMPARE(env->ui().takeMessages(),
                 QStringList{u"Plik nie zawiera danych do importu, tylko wiersz nagłówka."_s});
        QCOMPARE(tabela(), przed);
    }

    void deleteRowsAndCopyACell()
    {
        pokaz([&] {
            // Only "EMail" is a known title, and one title does not make a header, so row 0 is
            // data.
            okno->WczytajWiersze({{u"nagłówek"_s, u"EMail"_s}, {u"Jan"_s, u"jan@example.com"_s}});
            grid()->setCurrentIndex(grid()->model()->index(0, 1));
            // Deletes the current row, row 0.
            QVERIFY(kalm::test::triggerAction(okno, u"aUsun"_s));
            QCOMPARE(okno->LiczbaWierszy(), 1);
            QCOMPARE(okno->Komorka(0, 0), u"Jan"_s);

            // The context menu enables "Kopiuj" for a cell with text; it copies that text.
            const auto menu = [&](int kolumna, bool kopiuj) {
                // Waits for the context menu, checks Kopiuj, then closes the menu so that
                // popmenuImportPopup returns.
                gdyWidoczne([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
                            [&] {
                                QCOMPARE(okno->aKopiuj->isEnabled(), kopiuj);
                                QApplication::activePopupWidget()->close();
                            });
                // The menu opens at the centre of row 0's cell in that column.
                const QRect r = grid()->visualRect(grid()->model()->index(0, kolumna));
                okno->popmenuImportPopup(r.center());
            };
            // Column 2 holds no text in row 0, so Kopiuj stays off.
            menu(2, false);
            menu(1, true);
            // Opening the menu over column 1 made that cell current.
            QCOMPARE(biezacaKomorka(), QPoint(0, 1));
            QVERIFY(kalm::test::triggerAction(okno, u"aKopiuj"_s));
            QCOMPARE(QApplication::clipboard()->text(), u"jan@example.com"_s);

            // Deleting the last row empties the grid and goes back to nothing loaded.
            QVERIFY(kalm::test::triggerAction(okno, u"aUsun"_s));
            // Deleting the last row returns the window to nothing loaded.
            QVERIFY(!okno->Wczytano);
            // The empty grid still shows one row of three blank columns.
            QCOMPARE(okno->LiczbaWierszy(), 1);
            QCOMPARE(okno->LiczbaKolumn(), 3);
            QCOMPARE(naglowki(), (QStringList{QString(), QString(), QString()}));
            QVERIFY(!okno->aUsun->isEnabled());
        });
    }
};

// The moc include is needed for the Q_OBJECT class declared in this file.
QTEST_MAIN(TestOsobyImportOkno)
#include "test_osobyimport_okno.moc"
