/*
 * Drives the persons windows — list, edit and CSV import — against a test database built by
 * Srodowisko. The scripted UI answers dialogs and collects messages and sounds. init builds the
 * database with four persons, opens the services' connection, logs in as the operator and builds
 * the windows; cleanup asks the scripted UI to verify it is done and checks no transaction is left
 * open. Most checks run inside pokaz, which opens the list modally, runs the action once it is
 * visible and then rejects it. Card tests send card numbers through SimReader and read the sound
 * and the person the list moved to.
 */
#include "Dostepnosc.h"
#include "OknaOsob.h"
#include "Przywracanie.h"
#include "SimReader.h"
#include "Srodowisko.h"
#include "Uslugi.h"

#include "core/Stanowisko.h"
#include "devices/Unit_DevRUD3.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/error/Error.h"
#include "platform/grid/GridColumns.h"
#include "platform/ui/Notatka.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTableView>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;

class TestOsoby : public QObject
{
    Q_OBJECT

    std::unique_ptr<Srodowisko> env;
    std::unique_ptr<Uslugi> uslugi;
    std::unique_ptr<OknaOsob> okna;
    TForm_Osoby* lista = nullptr;
    // IDs from init: nowak is the active operator with card A1, adamska active with card Z9, dawny
    // inactive with card P7, kowal active with no card.
    int nowak = 0, adamska = 0, dawny = 0, kowal = 0;

    // The grid is found by object name; model() is whatever it shows, so row indices count the
    // rows on screen, after search and sort.
    QTableView* grid() { return lista->findChild<QTableView*>(u"grdOsoby"_s); }
    QAbstractItemModel* model() { return grid()->model(); }

    // Column 1 holds the ID (see the captions checked at 908), so ids() lists the persons in the
    // order shown.
    QList<int> ids()
    {
        QList<int> out;
        for (int r = 0; r < model()->rowCount(); ++r)
            out << model()->index(r, 1).data().toInt();
        return out;
    }
    // The current person as the data set has it, not as the grid row; tests compare both to see
    // that they agree.
    int biezacy() { return lista->sqlOsoby->value(u"ID"_s).toInt(); }
    QLineEdit* szukaj() { return lista->findChild<QLineEdit*>(u"edSzukaj"_s); }
    // Column 3 is Nazwisko.
    QStringList nazwiska()
    {
        QStringList out;
        for (int r = 0; r < model()->rowCount(); ++r)
            out << model()->index(r, 3).data().toString();
        return out;
    }
    // Types `tekst` key by key, Polish letters too.
    static void wpisz(QWidget* w, const QString& tekst)
    {
        // Each character goes as the event's text with Key_unknown, so no key code is needed for
        // it.
        for (const QChar c : tekst)
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // Double-clicks the grid's row `wiersz` as it is shown.
    void dwuklik(int wiersz)
    {
        // An empty rectangle means the row is not laid out; the single click makes the row current
        // before the double click.
        const QRect komorka = grid()->visualRect(model()->index(wiersz, 3));
        QVERIFY(!komorka.isEmpty());
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, komorka.center());
        QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, komorka.center());
    }
    // The sort column is shown by a bold caption; this returns the captions that are bold.
    QStringList pogrubione()
    {
        QStringList out;
        for (int c = 0; c < model()->columnCount(); ++c)
            if (model()->headerData(c, Qt::Horizontal, Qt::FontRole).value<QFont>().bold())
                out << model()->headerData(c, Qt::Horizontal).toString();
        return out;
    }
    void kliknijNaglowek(const QString& tytul)
    {
        QHeaderView* h = grid()->horizontalHeader();
        for (int c = 0; c < model()->columnCount(); ++c) {
            if (model()->headerData(c, Qt::Horizontal).toString() == tytul) {
                // Five pixels into the section, so the click lands on it rather than on the border
                // with the previous one.
                QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                                  QPoint(h->sectionViewportPosition(c) + 5, h->height() / 2));
                return;
            }
        }
        QFAIL("no such caption");
    }
    int wierszyWTabeli()
    {
        // Counts the database table, hidden inactive persons included, unlike model()->rowCount().
        QSqlQuery q(env->baza().connection());
        q.exec(u"select count(*) from Osoby"_s);
        q.next();
        return q.value(0).toInt();
    }

    // Shows the list modally; `akcja` drives it and the list is closed afterwards.
    void pokaz(const std::function<void()>& akcja)
    {
        // exec blocks until the dialog closes, so the action is registered first and runs once the
        // list is visible; reject then ends exec and pokaz returns.
        gdyWidoczne([this] { return lista; },
                    [this, akcja] {
                        akcja();
                        lista->reject();
                    });
        lista->exec();
    }

private Q_SLOTS:
    // Before any test, the RUD3 unit is pointed at the simulated library and at a socket named
    // after the process ID, so two runs at once do not share it.
    void initTestCase()
    {
#ifdef KALM_RUD3_SIM_LIBRARY
        qputenv("KALM_RUD3_LIBRARY", KALM_RUD3_SIM_LIBRARY);
        qputenv("KALM_RUD3_SIM_SOCKET",
                QDir::temp()
                    .filePath(u"kalm-test-osoby-%1.sock"_s.arg(QCoreApplication::applicationPid()))
                    .toLocal8Bit());
#endif
    }

    // Every test starts from a new database and new windows, so no sort, search or note carries
    // over.
    void init()
    {
        env = std::make_unique<Srodowisko>();
        env->utworzBaze();
        nowak = env->dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, u"tajne"_s, true, true, u"A1"_s});
        adamska = env->dodajOsobe({u"Zofia"_s, u"Adamska"_s, {}, {}, false, true, u"Z9"_s});
        dawny = env->dodajOsobe({u"Piotr"_s, u"Dawny"_s, {}, {}, false, false, u"P7"_s});
        kowal = env->dodajOsobe({u"Celina"_s, u"Kowal"_s, {}, {}, false, true});
        uslugi = std::make_unique<Uslugi>();
        uslugi->stan.Polaczenie()->open(env->parametryBazy());
        uslugi->stan.WczytajOsoby();
        // Logged in as Nowak, the one operator.
        uslugi->stan.Zaloguj(nowak);
        okna = std::make_unique<OknaOsob>(*uslugi);
        lista = &okna->lista;
    }

    void cleanup()
    {
        // Whatever a window did, no transaction may stay open after the test.
        env->ui().verifyDone();
        QVERIFY(!uslugi->stan.Polaczenie()->inTransaction());
        // okna was built on *uslugi and uslugi holds a connection to env's database, so they are
        // released in that order.
        okna.reset();
        uslugi.reset();
        env.reset();
    }

    void firstShowingThenSortKeepsThePerson()
    {
        // A usual address and telephone number show whole.
        env->baza().execute({u"update Osoby set EMail = 'katarzyna.wisniewska@example.com', "
                             u"Telefon = '+48 22 123 45 67' where ID = %1"_s.arg(adamska)});
        pokaz([this] {
            QCOMPARE(lista->windowTitle(), u"Osoby"_s);
            // The first showing: active persons only, in ID order, so dawny is missing.
            QCOMPARE(ids(), (QList<int>{nowak, adamska, kowal}));
            QStringList naglowki;
            QList<int> szerokosci;
            for (int c = 0; c < model()->columnCount(); ++c) {
                naglowki << model()->headerData(c, Qt::Horizontal).toString();
                szerokosci << grid()->columnWidth(c);
            }
            QCOMPARE(naglowki, (QStringList{QString(), u"ID"_s, u"Imię"_s, u"Nazwisko"_s, u"Nr karty"_s,
                                            u"E-mail"_s, u"Telefon"_s, u"Operator"_s, u"Aktywny"_s}));
            // As designed, or wider for a larger font.
            const QList<int> projekt{20, 40, 100, 150, 100, 120, 100, 55, 55};
            for (int c = 0; c < int(projekt.size()); ++c)
                QVERIFY2(szerokosci.at(c) >= projekt.at(c), qPrintable(naglowki.at(c)));
            // Columns 5 and 6 are E-mail and Telefon; an empty cutText means row 1's usual address
            // and number are not shortened.
            for (const int c : {5, 6})
                QCOMPARE(kalm::grid::cutText(grid(), model()->index(1, c)), QString());
            // Every column in sight.
            QVERIFY(grid()->horizontalHeader()->length() <= grid()->viewport()->width());
            // The ID column is the first sort, shown by its bold caption.
            QCOMPARE(pogrubione(), QStringList{u"ID"_s});
            QCOMPARE(model()->index(0, 7).data().toString(), u"Operator"_s);
            // The operator column has text for operators only, and Aktywny reads Tak.
            QCOMPARE(model()->index(1, 7).data().toString(), QString());
            QCOMPARE(model()->index(1, 8).data().toString(), u"Tak"_s);
            // Row 1 of the first column is banded light grey.
            QCOMPARE(model()->index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0xF5, 0xF5, 0xF5));
            QVERIFY(lista->aEdytuj->isEnabled());

            // Kowal, row 2 in ID order, becomes row 1 once sorted by surname: Adamska, Kowal,
            // Nowak; the current person and the grid row must follow.
            grid()->setCurrentIndex(model()->index(2, 3));
            QCOMPARE(biezacy(), kowal);
            kliknijNaglowek(u"Nazwisko"_s);
            QCOMPARE(ids(), (QList<int>{adamska, kowal, nowak}));
            QCOMPARE(biezacy(), kowal);
            QCOMPARE(grid()->currentIndex().row(), 1);
            QCOMPARE(pogrubione(), QStringList{u"Nazwisko"_s});
            // The empty first column sorts nothing.
            kliknijNaglowek(QString());
            QCOMPARE(lista->KolumnaSortowania(), u"Nazwisko"_s);
        });
        // The sort column survives closing.
        pokaz([this] {
            // Shown again, the same window is still sorted by Nazwisko.
            QCOMPARE(ids(), (QList<int>{adamska, kowal, nowak}));
            QCOMPARE(pogrubione(), QStringList{u"Nazwisko"_s});
        });
    }

    // Sorted by a name column, the list is in Polish order: ó after o, ł after l, whatever
    // the database's own order of letters.
    void sortByNameInPolishOrder()
    {
        // Code-point order would put Grabowska before Górski and Wróbel before Wójcik (ó is above
        // r), and Łęcka after every ASCII name; the expected list has them in Polish order.
        for (const QString& nazwisko :
             {u"Grabowska"_s, u"Wróbel"_s, u"Łęcka"_s, u"Górski"_s, u"Wójcik"_s, u"Lis"_s, u"Maj"_s})
            env->dodajOsobe({u"Ola"_s, nazwisko});
        pokaz([this] {
            kliknijNaglowek(u"Nazwisko"_s);
            QCOMPARE(nazwiska(), (QStringList{u"Adamska"_s, u"Górski"_s, u"Grabowska"_s, u"Kowal"_s, u"Lis"_s,
                                              u"Łęcka"_s, u"Maj"_s, u"Nowak"_s, u"Wójcik"_s, u"Wróbel"_s}));
        });
    }

    void inactivePersonsGreyThenHidden()
    {
        pokaz([this] {
            // The action toggles: the first trigger shows the inactive persons, the second hides
            // them again.
            QVERIFY(kalm::test::triggerAction(lista, u"aPokazNieaktywne"_s));
            QCOMPARE(ids(), (QList<int>{nowak, adamska, dawny, kowal}));
            for (int r = 0; r < 4; ++r) {
                // In ID order Dawny is third, row 2.
                const bool nieaktywny = r == 2;
                QCOMPARE(model()->index(r, 8).data().toString(), nieaktywny ? u"Nie"_s : u"Tak"_s);
                for (int c = 0; c < model()->columnCount(); ++c)
                    QCOMPARE(model()->index(r, c).data(Qt::ForegroundRole).value<QColor>(),
                             nieaktywny ? QColor(0x80, 0x80, 0x80) : QColor(Qt::black));
            }
            QVERIFY(kalm::test::triggerAction(lista, u"aPokazNieaktywne"_s));
            QCOMPARE(ids(), (QList<int>{nowak, adamska, kowal}));
        });
    }

    void emptyListDisablesEdytuj()
    {
        // Every person inactive, so the default list is empty.
        env->baza().execute({u"update Osoby set Aktywny = 0"_s});
        pokaz([this] {
            QCOMPARE(model()->rowCount(), 0);
            QVERIFY(!lista->aEdytuj->isEnabled());
            // Enter and a double click do nothing (an edit window would fail the test).
            lista->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(lista));
            QTest::keyClick(grid(), Qt::Key_Return);
            QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, QPoint(30, 10));
            QVERIFY(!okna->edycja.isVisible());
        });
    }

    void sortColumnOnlyFromTheTable()
    {
        // Only an existing column's exact name is accepted: an appended statement and a wrong case
        // are refused, and the sort stays at ID.
        QVERIFY_THROWS_EXCEPTION(kalm::Error, lista->UstawSortowanie(u"ID; delete from Osoby"_s));
        QVERIFY_THROWS_EXCEPTION(kalm::Error, lista->UstawSortowanie(u"id"_s));
        QCOMPARE(lista->KolumnaSortowania(), u"ID"_s);
        lista->UstawSortowanie(u"Telefon"_s);
        QCOMPARE(lista->KolumnaSortowania(), u"Telefon"_s);
    }

    void cardSelectsListedPerson()
    {
#ifndef KALM_RUD3_SIM_LIBRARY
        QSKIP("the simulated card reader is built on Unix only");
#else
        // The simulated reader is driven over the socket set in initTestCase.
        SimReader czytnik(QString::fromLocal8Bit(KALM_RUD3_SIM_LIBRARY),
                          qEnvironmentVariable("KALM_RUD3_SIM_SOCKET"));
        QVERIFY2(czytnik.isValid(), qPrintable(czytnik.errorString()));
        uslugi->czytnik.Zastosuj({true});
        // As an HR list keeps it; the reader gives the number without the zeros.
        env->baza().execute({u"update Osoby set NrRFID = '0004511223' where ID = %1"_s.arg(kowal)});
        pokaz([&] {
            QCOMPARE(biezacy(), nowak);
            // The stored card has leading zeros that this number lacks; it must still select
            // Kowal.
            QVERIFY(czytnik.send("card 4511223"));
            // The answer comes through the reader's polling, hence the wait; takeSounds empties
            // the list so each card is checked on its own.
            QTRY_COMPARE(env->ui().sounds.size(), 1);
            QCOMPARE(env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Success});
            QCOMPARE(biezacy(), kowal);
            QVERIFY(czytnik.send("card Z9"));
            QTRY_COMPARE(env->ui().sounds.size(), 1);
            QCOMPARE(env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Success});
            QCOMPARE(biezacy(), adamska);
            // Adamska is row 1 in ID order.
            QCOMPARE(grid()->currentIndex().row(), 1);
            // A card nobody listed holds, a card in another letter case, and the card of a
            // hidden inactive person only beep.
            for (const char* karta : {"card 123", "card z9", "card P7"}) {
                QVERIFY(czytnik.send(karta));
                QTRY_COMPARE(env->ui().sounds.size(), 1);
                QCOMPARE(env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Failure});
                QCOMPARE(biezacy(), adamska);
            }
        });
        // Closing took the handler back.
        QTRY_VERIFY(!uslugi->czytnik.tmrOdpytaj.isActive());
        // Closing the list stopped the polling timer and closed the reader.
        QVERIFY(!uslugi->czytnik.Otwarty());
#endif
    }

    // "Import" takes the reader from the list while the import window is open; once it closes
    // the list is read again and the reader looks for presented cards in it once more.
    void importReadsTheListAgainAndRestartsTheReader()
    {
#ifndef KALM_RUD3_SIM_LIBRARY
        QSKIP("the simulated card reader is built on Unix only");
#else
        SimReader czytnik(QString::fromLocal8Bit(KALM_RUD3_SIM_LIBRARY),
                          qEnvironmentVariable("KALM_RUD3_SIM_SOCKET"));
        QVERIFY2(czytnik.isValid(), qPrintable(czytnik.errorString()));
        uslugi->czytnik.Zastosuj({true});
        // The file holds first name, surname, card and e-mail in that order; the loop below gives
        // column c the field pola[c].
        const QString plik = env->folder() + u"/osoby.csv"_s;
        {
            QFile f(plik);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Iwona;Importowana;0004511223;iwona@example.com\r\n");
        }
        TForm_OsobyImport* import = &okna->import;
        uslugi->stan.Ustawienia().UstawPolaImportu({{u"Imie"_s, u"-"_s},
                                                    {u"Nazwisko"_s, u"-"_s},
                                                    {u"EMail"_s, u"-"_s},
                                                    {u"Telefon"_s, u"-"_s},
                                                    {u"NrRFID"_s, u"-"_s}});
        bool czytnikOddany = false;
        int iwona = 0;
        pokaz([&] {
            QCOMPARE(ids(), (QList<int>{nowak, adamska, kowal}));
            QVERIFY(uslugi->czytnik.Otwarty());
            gdyWidoczne([import] { return import; },
                        [&] {
                            // Read while the import window is open: the list gave up the reader
                            // for it.
                            czytnikOddany = !uslugi->czytnik.Otwarty();
                            env->ui().answerFile(plik);
                            QVERIFY(kalm::test::triggerAction(import, u"aOtworz"_s));
                            const QStringList pola{u"Imie"_s, u"Nazwisko"_s, u"NrRFID"_s, u"EMail"_s};
                            for (int c = 0; c < pola.size(); ++c) {
                                import->sgImport_OnButtonClick(c);
                                import->sgImport_GridDropDown_OnSelect(pola.at(c));
                            }
                            // The preview of the changes answered "Zapisz".
                            env->ui().answerDialog([](QDialog&) { return int(QDialog::Accepted); });
                            QVERIFY(kalm::test::triggerAction(import, u"aZapisz"_s));
                            // Saving closed the import window, so aImport returns with Accepted.
                            QVERIFY(!import->isVisible());
                        });
            QVERIFY(kalm::test::triggerAction(lista, u"aImport"_s));
            QCOMPARE(import->result(), int(QDialog::Accepted));
            QSqlQuery q(env->baza().connection());
            // Found by e-mail, the one value in the file that no other person has.
            QVERIFY(q.exec(u"select ID, NrRFID from Osoby where EMail = 'iwona@example.com'"_s) && q.next());
            iwona = q.value(0).toInt();
            // Stored as the file held it.
            QCOMPARE(q.value(1).toString(), u"0004511223"_s);
            // The list read again shows the imported person.
            QCOMPARE(ids(), (QList<int>{nowak, adamska, kowal, iwona}));
            // The reader runs again, for the list: the imported card selects its owner.
            QVERIFY(uslugi->czytnik.Otwarty());
            QVERIFY(czytnik.send("card 4511223"));
            QTRY_COMPARE(env->ui().sounds.size(), 1);
            QCOMPARE(env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Success});
            QCOMPARE(biezacy(), iwona);
            // Iwona has the highest ID, so she is last in ID order, row 3.
            QCOMPARE(grid()->currentIndex().row(), 3);
        });
        // Both values were set inside the nested windows and are checked once pokaz has returned.
        QVERIFY(czytnikOddany);
        QVERIFY(iwona != 0);
#endif
    }

    // Reading the list again after the import fails: the error is shown, and the list still
    // has the reader, with "Edytuj" off while nothing is listed.
    void importFollowedByAFailedReadKeepsTheReader()
    {
#ifndef KALM_RUD3_SIM_LIBRARY
        QSKIP("the simulated card reader is built on Unix only");
#else
        uslugi->czytnik.Zastosuj({true});
        TForm_OsobyImport* import = &okna->import;
        pokaz([&] {
            QVERIFY(lista->aEdytuj->isEnabled());
            // The table is renamed while the import window is open and the window is then
            // cancelled, so the list's reading afterwards is the one that fails.
            gdyWidoczne([import] { return import; },
                        [&] {
                            // Another desk's mistake, as far as this desk can tell.
                            env->baza().execute({u"alter table Osoby rename to OsobyStare"_s});
                            import->reject();
                        });
            QVERIFY(kalm::test::triggerAction(lista, u"aImport"_s));
            const QStringList msgs = env->ui().takeMessages();
            QCOMPARE(msgs.size(), 1);
            // The message carries the database's own error text.
            QVERIFY2(msgs[0].contains(u"no such table"_s), qPrintable(msgs[0]));
            QVERIFY(uslugi->czytnik.Otwarty());
            QVERIFY(!lista->aEdytuj->isEnabled());
            // Renamed back inside the action, so the database is as init left it.
            env->baza().execute({u"alter table OsobyStare rename to Osoby"_s});
        });
#endif
    }

    // Restoring the program from the task bar is no new showing: the list is not read again
    // (a person added meanwhile at another desk stays out), the person selected stays, and
    // the reader keeps answering.
    void restoredListKeepsThePerson()
    {
#ifndef KALM_RUD3_SIM_LIBRARY
        QSKIP("the simulated card reader is built on Unix only");
#else
        SimReader czytnik(QString::fromLocal8Bit(KALM_RUD3_SIM_LIBRARY),
                          qEnvironmentVariable("KALM_RUD3_SIM_SOCKET"));
        QVERIFY2(czytnik.isValid(), qPrintable(czytnik.errorString()));
        uslugi->czytnik.Zastosuj({true});
        pokaz([&] {
            grid()->setCurrentIndex(model()->index(2, 3));
            QCOMPARE(biezacy(), kowal);
            // Added straight into the database while the list is shown.
            env->dodajOsobe({u"Marek"_s, u"Później"_s});
            przywroc(lista);
            QCOMPARE(ids(), (QList<int>{nowak, adamska, kowal}));
            QCOMPARE(biezacy(), kowal);
            // Kowal is still row 2 and the new person is absent: the list was not read again.
            QCOMPARE(grid()->currentIndex().row(), 2);
            QVERIFY(czytnik.send("card Z9"));
            QTRY_COMPARE(env->ui().sounds.size(), 1);
            QCOMPARE(env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Success});
            QCOMPARE(biezacy(), adamska);
        });
#endif
    }

    void addAndEditThroughTheEditWindow()
    {
        pokaz([this] {
            TForm_OsobyEdycja* edycja = &okna->edycja;
            gdyWidoczne([edycja] { return edycja; },
                        [this, edycja] {
                            // Nothing is held while the window waits for the typing.
                            QVERIFY(!uslugi->stan.Polaczenie()->inTransaction());
                            QTest::keyClicks(edycja->findChild<QLineEdit*>(u"edtNazwisko"_s), u"Lis"_s);
                            edycja->findChild<QPushButton*>(u"btnOK"_s)->click();
                        });
            QVERIFY(kalm::test::triggerAction(lista, u"aDodaj"_s));
            // Five rows in the table, four shown: Dawny stays hidden.
            QCOMPARE(wierszyWTabeli(), 5);
            QCOMPARE(model()->rowCount(), 4);
            // The new person becomes current, so biezacy gives Lis's ID.
            QCOMPARE(lista->sqlOsoby->value(u"Nazwisko"_s).toString(), u"Lis"_s);
            const int lis = biezacy();

            // Enter edits the current person.
            gdyWidoczne([edycja] { return edycja; },
                        [edycja] {
                            auto* imie = edycja->findChild<QLineEdit*>(u"edtImie"_s);
                            QTest::keyClicks(imie, u"Ewa"_s);
                            // Enter in the field saves, as OK does.
                            QTest::keyClick(imie, Qt::Key_Return);
                        });
            // Shortcuts reach the active window only.
            lista->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(lista));
            // Enter on the grid opens the edit of the current person, Lis, whose window the
            // handler above waits for.
            QTest::keyClick(grid(), Qt::Key_Return);
            QSqlQuery q(env->baza().connection());
            q.exec(u"select Imie, Nazwisko, Operator, Aktywny from Osoby where ID = %1"_s.arg(lis));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), u"Ewa"_s);
            QCOMPARE(q.value(1).toString(), u"Lis"_s);
            // Operator 0 and Aktywny 1 are what a new person gets when only names are typed.
            QCOMPARE(q.value(2).toInt(), 0);
            QCOMPARE(q.value(3).toInt(), 1);
        });
    }

    // After an import the list says under it what was done, and asks the main window to keep it.
    void importSaysWhatItDid()
    {
        // With Adamska's e-mail the second import row matches her, giving 1 new and 1 changed.
        env->baza().execute({u"update Osoby set EMail = 'z@example.com' where ID = %1"_s.arg(adamska)});
        auto* notatka = lista->findChild<kalm::ui::Notatka*>(u"Notatka"_s);
        QVERIFY(notatka);
        pokaz([&] {
            QCOMPARE(notatka->text(), QString());
            TForm_OsobyImport* import = &okna->import;
            gdyWidoczne([import] { return import; },
                        [this, import] {
                            import->WczytajWiersze({{u"Anna"_s, u"Nowa"_s, u"a@example.com"_s},
                                                    { u"Zofia"_s,
                                                      u"Adamska-Lis"_s,
                                                      u"z@example.com"_s }});
                            const QStringList pola{u"Imie"_s, u"Nazwisko"_s, u"EMail"_s};
                            for (int c = 0; c < pola.size(); ++c) {
                                import->sgImport_OnButtonClick(c);
                                import->sgImport_GridDropDown_OnSelect(pola.at(c));
                            }
                            // The preview of the changes answered "Zapisz".
                            env->ui().answerDialog([](QDialog&) { return int(QDialog::Accepted); });
                            QVERIFY(kalm::test::triggerAction(import, u"aZapisz"_s));
                        });
            QVERIFY(kalm::test::triggerAction(lista, u"aImport"_s));
            QCOMPARE(notatka->text(), u"Zaimportowano: 1 nowa, 1 zmieniona"_s);
            // The note's accessible name repeats its text.
            QCOMPARE(notatka->accessibleName(), notatka->text());
            QVERIFY(notatka->isVisible());
            QCOMPARE(wierszyWTabeli(), 5);
        });
        // The note also reached the services, for the main window to keep.
        QCOMPARE(uslugi->notatki, QStringList{u"Zaimportowano: 1 nowa, 1 zmieniona"_s});
        // Shown again, the list starts without it.
        pokaz([&] { QCOMPARE(notatka->text(), QString()); });
    }

    void dodajOsobeCancelledLeavesNoRow()
    {
        TForm_OsobyEdycja* edycja = &okna->edycja;
        gdyWidoczne([edycja] { return edycja; },
                    [edycja] {
                        // The card passed to DodajOsobe is filled in already.
                        QCOMPARE(edycja->findChild<QLineEdit*>(u"edtNrRFID"_s)->text(), u"C0FFEE"_s);
                        QTest::keyClicks(edycja->findChild<QLineEdit*>(u"edtNazwisko"_s), u"Anulowany"_s);
                        QTest::keyClick(edycja, Qt::Key_Escape);
                    });
        // Esc cancels the edit: DodajOsobe returns 0 and adds no row.
        QCOMPARE(lista->DodajOsobe(u"C0FFEE"_s), 0);
        QCOMPARE(wierszyWTabeli(), 4);
        // Called without showing the list, DodajOsobe leaves its data set closed.
        QVERIFY(!lista->sqlOsoby->isActive());

        // Saved, it gives the new person's ID with the card; no card is no card at all.
        gdyWidoczne([edycja] { return edycja; },
                    [edycja] {
                        QTest::keyClicks(edycja->findChild<QLineEdit*>(u"edtNazwisko"_s), u"Nowy"_s);
                        edycja->findChild<QPushButton*>(u"btnOK"_s)->click();
                    });
        const int id = lista->DodajOsobe(QString());
        // kowal was the last person added in init, so a new ID lies above it.
        QVERIFY(id > kowal);
        QSqlQuery q(env->baza().connection());
        q.exec(u"select Nazwisko, NrRFID, Aktywny from Osoby where ID = %1"_s.arg(id));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), u"Nowy"_s);
        // No card is stored as NULL, not as an empty text.
        QVERIFY(q.value(1).isNull());
        QCOMPARE(q.value(2).toInt(), 1);
    }

    void everyControlByKeyboardWithAName_data()
    {
        QTest::addColumn<QString>("okno");
        QTest::newRow("persons list") << "Osoby";
        QTest::newRow("person edit") << "Osoby - Edycja";
        QTest::newRow("persons import") << "Osoby - Import z pliku CSV";
    }

    // Each control is in the tab order (or has its own key) and tells assistive technology its
    // name: labels are the buddies of their edits, buttons carry their text.
    void everyControlByKeyboardWithAName()
    {
        QFETCH(QString, okno);
        const auto sprawdz = [](QWidget* w) {
            int sprawdzone = 0;
            // brakiDostepnosci returns one text per lack and counts the controls checked; at least
            // three, so an empty window cannot pass.
            const QStringList braki = brakiDostepnosci(w, {}, &sprawdzone);
            QVERIFY2(braki.isEmpty(), qPrintable(braki.join(u"; "_s)));
            QVERIFY(sprawdzone >= 3);
        };
        if (okno == u"Osoby"_s) {
            pokaz([&] { sprawdz(lista); });
        } else if (okno == u"Osoby - Edycja"_s) {
            TForm_OsobyEdycja* edycja = &okna->edycja;
            gdyWidoczne([edycja] { return edycja; },
                        [&] {
                            sprawdz(edycja);
                            edycja->reject();
                        });
            // The edit window was rejected, so DodajOsobe gives 0.
            QCOMPARE(lista->DodajOsobe(QString()), 0);
        } else {
            TForm_OsobyImport* import = &okna->import;
            gdyWidoczne([import] { return import; },
                        [&] {
                            sprawdz(import);
                            import->reject();
                        });
            import->exec();
        }
    }

    void dodajOsobeErrorEndsTheTransaction()
    {
        // The list cannot be read: the message, 0, and no transaction left open.
        env->baza().execute({u"alter table Osoby rename to OsobyStare"_s});
        // With the table renamed the list cannot be read; DodajOsobe gives 0 with one message, and
        // cleanup checks the transaction.
        QCOMPARE(lista->DodajOsobe(u"1"_s), 0);
        const QStringList msgs = env->ui().takeMessages();
        QCOMPARE(msgs.size(), 1);
        // The message starts with its code, then the database's text.
        QVERIFY2(msgs[0].startsWith(u"Błąd (DNU162):no such table"_s), qPrintable(msgs[0]));
    }

    void searchNarrowsTheList_data()
    {
        QTest::addColumn<QString>("tekst");
        QTest::addColumn<QStringList>("widoczne");
        // In ID order: the three active persons from init and the two added by
        // searchNarrowsTheList.
        const QStringList wszyscy{u"Nowak"_s, u"Adamska"_s, u"Kowal"_s, u"Łódzka"_s, u"Wójcik"_s};
        QTest::newRow("nothing typed") << QString() << wszyscy;
        QTest::newRow("only spaces") << u"   "_s << wszyscy;
        QTest::newRow("surname") << u"nowak"_s << QStringList{u"Nowak"_s};
        QTest::newRow("surname in capitals") << u"KOWAL"_s << QStringList{u"Kowal"_s};
        QTest::newRow("Polish small letters") << u"łó"_s << QStringList{u"Łódzka"_s};
        QTest::newRow("Polish capitals") << u"WÓJ"_s << QStringList{u"Wójcik"_s};
        // Found by the name alone (the addresses are written without Polish letters).
        QTest::newRow("without Polish letters") << u"bozena"_s << QStringList{u"Łódzka"_s};
        // A capital Ł typed with a plain O still finds Łódzka.
        QTest::newRow("some of them") << u"ŁODZKA"_s << QStringList{u"Łódzka"_s};
        // All words must match one person: bozena and wojc belong to two.
        QTest::newRow("two persons' words") << u"bozena wojc"_s << QStringList();
        // adam matches Nowak's first name and Adamska's surname.
        QTest::newRow("first name and surname") << u"adam"_s << QStringList{u"Nowak"_s, u"Adamska"_s};
        QTest::newRow("first name") << u"Bożena"_s << QStringList{u"Łódzka"_s};
        // E-mail matching ignores case on both sides; Wójcik's address is stored in mixed case.
        QTest::newRow("e-mail") << u"@FIRMA.pl"_s << QStringList{u"Łódzka"_s, u"Wójcik"_s};
        QTest::newRow("two words") << u"  adam   nowak "_s << QStringList{u"Nowak"_s};
        QTest::newRow("words in any order") << u"wójcik jan"_s << QStringList{u"Wójcik"_s};
        QTest::newRow("card stored with zeros, typed without") << u"4511223"_s << QStringList{u"Łódzka"_s};
        QTest::newRow("card typed with its zeros") << u"0004511223"_s << QStringList{u"Łódzka"_s};
        QTest::newRow("card stored without zeros, typed with") << u"0004511224"_s << QStringList{u"Wójcik"_s};
        // Leading zeros typed are dropped like stored ones, and 451 starts both cards, 0004511223
        // and 4511224.
        QTest::newRow("start of cards with zeros") << u"00451"_s << QStringList{u"Łódzka"_s, u"Wójcik"_s};
        // 1223 does not start any card once the zeros are dropped, so nothing matches.
        QTest::newRow("zeros typed start the card") << u"0001223"_s << QStringList();
        // A part at a card's end matches too: Łódzka's card ends in 1223.
        QTest::newRow("end of a card") << u"1223"_s << QStringList{u"Łódzka"_s};
        // Card search ignores case, unlike a presented card.
        QTest::newRow("card in small letters") << u"z9"_s << QStringList{u"Adamska"_s};
        QTest::newRow("inactive person stays hidden") << u"dawny"_s << QStringList();
        QTest::newRow("nobody") << u"xyz"_s << QStringList();
    }

    // The box narrows the list as one types, over the rows already read.
    void searchNarrowsTheList()
    {
        QFETCH(QString, tekst);
        QFETCH(QStringList, widoczne);
        env->dodajOsobe(
            {u"Bożena"_s, u"Łódzka"_s, {}, {}, false, true, u"0004511223"_s, u"b.lodzka@firma.pl"_s});
        env->dodajOsobe({u"Jan"_s, u"Wójcik"_s, {}, {}, false, true, u"4511224"_s, u"jan.wojcik@Firma.PL"_s});
        pokaz([&] {
            // Counts re-openings of the data set: searching filters the rows already read, so
            // there must be none.
            QSignalSpy odczyty(lista->sqlOsoby, &kalm::db::DataSet::opened);
            wpisz(szukaj(), tekst);
            QCOMPARE(nazwiska(), widoczne);
            QCOMPARE(odczyty.size(), 0);
            // The current person is one of those shown, and only then can it be edited.
            QCOMPARE(lista->aEdytuj->isEnabled(), !widoczne.isEmpty());
            if (!widoczne.isEmpty()) {
                // The first row shown becomes current.
                QCOMPARE(grid()->currentIndex().row(), 0);
                QCOMPARE(lista->sqlOsoby->value(u"Nazwisko"_s).toString(), widoczne.first());
            }
        });
        // The next opening shows everybody.
        pokaz([&] {
            QCOMPARE(szukaj()->text(), QString());
            // All five active persons are shown.
            QCOMPARE(model()->rowCount(), 5);
        });
    }

    // Ctrl+F reaches the box, Esc there empties it and the whole list comes back with the
    // same person current; a second Esc closes the window as before.
    void searchByKeyboardAndEsc()
    {
        pokaz([this] {
            auto* etykieta = lista->findChild<QLabel*>(u"lblSzukaj"_s);
            QVERIFY(etykieta);
            QCOMPARE(etykieta->text().remove(u'&'), u"Szukaj:"_s);
            QCOMPARE(etykieta->buddy(), szukaj());
            lista->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(lista));
            grid()->setFocus();
            // Ctrl+F is pressed in the grid, away from the box.
            QTest::keyClick(grid(), Qt::Key_F, Qt::ControlModifier);
            QTRY_VERIFY(szukaj()->hasFocus());
            QTest::keyClicks(szukaj(), u"kow"_s);
            QCOMPARE(ids(), QList<int>{kowal});
            QCOMPARE(biezacy(), kowal);

            // The first Esc only empties the box; the window stays open.
            QTest::keyClick(szukaj(), Qt::Key_Escape);
            QCOMPARE(szukaj()->text(), QString());
            QVERIFY(lista->isVisible());
            QCOMPARE(ids(), (QList<int>{nowak, adamska, kowal}));
            QCOMPARE(biezacy(), kowal);
            QCOMPARE(grid()->currentIndex().row(), 2);
            // Kowal's row is selected, not only current.
            QVERIFY(grid()->selectionModel()->isRowSelected(2, QModelIndex()));

            QTest::keyClick(szukaj(), Qt::Key_Escape);
            QTRY_VERIFY(!lista->isVisible());
        });
        // The second Esc closed the list as a rejection.
        QCOMPARE(lista->result(), int(QDialog::Rejected));
    }

    // A search, a sort by a caption and the inactive persons' choice each keep the others.
    void searchKeepsSortAndInactive()
    {
        pokaz([this] {
            grid()->setCurrentIndex(model()->index(2, 3));
            QCOMPARE(biezacy(), kowal);
            QTest::keyClicks(szukaj(), u"n"_s); // Nowak, Celina Kowal, Dawny
            QCOMPARE(ids(), (QList<int>{nowak, kowal}));
            QCOMPARE(biezacy(), kowal);
            QCOMPARE(grid()->currentIndex().row(), 1);

            kliknijNaglowek(u"Nazwisko"_s);
            QCOMPARE(szukaj()->text(), u"n"_s);
            // Sorted by surname, Kowal comes before Nowak.
            QCOMPARE(ids(), (QList<int>{kowal, nowak}));
            QCOMPARE(pogrubione(), QStringList{u"Nazwisko"_s});
            QCOMPARE(biezacy(), kowal);

            QVERIFY(kalm::test::triggerAction(lista, u"aPokazNieaktywne"_s));
            QCOMPARE(szukaj()->text(), u"n"_s);
            // Dawny now shows too, first by surname.
            QCOMPARE(ids(), (QList<int>{dawny, kowal, nowak}));
            QCOMPARE(pogrubione(), QStringList{u"Nazwisko"_s});
            // Rows are banded by their place on screen, not in the whole list.
            QCOMPARE(model()->index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(0xF5, 0xF5, 0xF5));
            QVERIFY(model()->index(2, 0).data(Qt::BackgroundRole).value<QColor>() !=
                    QColor(0xF5, 0xF5, 0xF5));
            // Dawny, inactive, is greyed at row 0.
            QCOMPARE(model()->index(0, 8).data(Qt::ForegroundRole).value<QColor>(), QColor(0x80, 0x80, 0x80));

            // The box now holds "no".
            QTest::keyClick(szukaj(), Qt::Key_O); // "no": only Nowak, who becomes current
            QCOMPARE(ids(), QList<int>{nowak});
            QCOMPARE(biezacy(), nowak);
            QVERIFY(lista->aEdytuj->isEnabled());

            szukaj()->clear();
            // With the search empty, all four are shown, still by surname with inactive included;
            // Nowak stays current, at row 3.
            QCOMPARE(ids(), (QList<int>{adamska, dawny, kowal, nowak}));
            QCOMPARE(biezacy(), nowak);
            QCOMPARE(grid()->currentIndex().row(), 3);
            QCOMPARE(lista->KolumnaSortowania(), u"Nazwisko"_s);
        });
    }

    // Under a search, a double click and Enter edit the person of the row shown, not the
    // person at that position in the whole list.
    void editUnderSearchEditsTheShownPerson()
    {
        pokaz([this] {
            TForm_OsobyEdycja* edycja = &okna->edycja;
            QTest::keyClicks(szukaj(), u"n"_s);
            QCOMPARE(ids(), (QList<int>{nowak, kowal})); // in the whole list, row 1 is Adamska
            QString nazwisko;
            gdyWidoczne([edycja] { return edycja; },
                        [&, edycja] {
                            nazwisko = edycja->findChild<QLineEdit*>(u"edtNazwisko"_s)->text();
                            auto* imie = edycja->findChild<QLineEdit*>(u"edtImie"_s);
                            imie->clear();
                            QTest::keyClicks(imie, u"Nina"_s);
                            edycja->findChild<QPushButton*>(u"btnOK"_s)->click();
                        });
            // Row 1 on screen is Kowal.
            dwuklik(1);
            QTRY_VERIFY(!edycja->isVisible());
            QCOMPARE(nazwisko, u"Kowal"_s);
            QSqlQuery q(env->baza().connection());
            q.exec(u"select ID from Osoby where Imie = 'Nina'"_s);
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), kowal);
            // Exactly one Nina: the edit reached one person.
            QVERIFY(!q.next());
            // The search text and the current person survive the edit.
            QCOMPARE(szukaj()->text(), u"n"_s);
            QCOMPARE(biezacy(), kowal);
            // The search reads the person as edited.
            szukaj()->clear();
            QTest::keyClicks(szukaj(), u"nina"_s);
            QCOMPARE(ids(), QList<int>{kowal});
            QTest::keyClicks(szukaj(), u" celina"_s);
            // No one is both Nina and Celina: the search reads the new first name, not the old
            // one.
            QCOMPARE(ids(), QList<int>());

            // Enter under another search.
            szukaj()->clear();
            QTest::keyClicks(szukaj(), u"zofia"_s);
            QCOMPARE(ids(), QList<int>{adamska});
            gdyWidoczne([edycja] { return edycja; },
                        [&, edycja] {
                            nazwisko = edycja->findChild<QLineEdit*>(u"edtNazwisko"_s)->text();
                            edycja->reject();
                        });
            lista->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(lista));
            // Enter edits Adamska, the one row shown.
            QTest::keyClick(grid(), Qt::Key_Return);
            QTRY_VERIFY(!edycja->isVisible());
            QCOMPARE(nazwisko, u"Adamska"_s);
        });
    }

    // A card presented shows its person even when the search hid them.
    void cardOfAHiddenPersonClearsTheSearch()
    {
#ifndef KALM_RUD3_SIM_LIBRARY
        QSKIP("the simulated card reader is built on Unix only");
#else
        SimReader czytnik(QString::fromLocal8Bit(KALM_RUD3_SIM_LIBRARY),
                          qEnvironmentVariable("KALM_RUD3_SIM_SOCKET"));
        QVERIFY2(czytnik.isValid(), qPrintable(czytnik.errorString()));
        uslugi->czytnik.Zastosuj({true});
        pokaz([&] {
            QTest::keyClicks(szukaj(), u"kowal"_s);
            // The search leaves only Kowal, who is current.
            QCOMPARE(biezacy(), kowal);
            // A card nobody holds leaves the search as it is.
            QVERIFY(czytnik.send("card 123"));
            QTRY_COMPARE(env->ui().sounds.size(), 1);
            QCOMPARE(env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Failure});
            QCOMPARE(szukaj()->text(), u"kowal"_s);
            QCOMPARE(biezacy(), kowal);

            QVERIFY(czytnik.send("card Z9"));
            QTRY_COMPARE(env->ui().sounds.size(), 1);
            QCOMPARE(env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Success});
            // The search was emptied to show Adamska, row 1 in the whole list.
            QCOMPARE(szukaj()->text(), QString());
            QCOMPARE(biezacy(), adamska);
            QCOMPARE(grid()->currentIndex().row(), 1);
            QVERIFY(lista->aEdytuj->isEnabled());
        });
#endif
    }
};

QTEST_MAIN(TestOsoby)
#include "test_osoby.moc"
