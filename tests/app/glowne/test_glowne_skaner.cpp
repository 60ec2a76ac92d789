#include "OdczytPortu.h"
#include "PseudoTerminal.h"
#include "Srodowisko.h"

#include "app/Program.h"
#include "app/Unit_BazaDanych.h"
#include "app/Unit_Glowne.h"
#include "core/Stanowisko.h"
#include "devices/Unit_DevScanerCOMM.h"
#include "notify/Unit_Opcje.h"
#include "notify/UslugaPowiadomien.h"
#include "operators/Unit_Logowanie.h"
#include "operators/Unit_ZmianaHasla.h"
#include "parcels/PotwierdzenieWydania.h"
#include "parcels/Unit_Dostawa.h"
#include "parcels/Unit_Wydanie.h"
#include "platform/db/DataSet.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/Notatka.h"
#include "registers/Unit_Osoby.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace kalm::test;
using namespace kalm;
using Sound = ScriptedUi::Sound;

// The main window and the real scanner module over a pseudo-terminal: codes select parcels
// while the main window owns the port, and only then.
class TestGlowneSkaner : public QObject
{
    Q_OBJECT

    std::unique_ptr<Srodowisko> env;
    std::unique_ptr<PseudoTerminal> linia;
    std::unique_ptr<Program> p;
    TForm_Glowne* f = nullptr;

    void zaloguj()
    {
        gdyWidoczne([this] { return p->okna.Form_Logowanie; },
                    [this] {
                        auto* okno = p->okna.Form_Logowanie;
                        QTest::keyClicks(okno->findChild<QComboBox*>(QStringLiteral("cbLogin")),
                                         QStringLiteral("admin"));
                        auto* haslo = okno->findChild<QLineEdit*>(QStringLiteral("edtHaslo"));
                        QTest::keyClicks(haslo, QStringLiteral("tajne"));
                        QTest::keyClick(haslo, Qt::Key_Return);
                    });
    }

    void anulujLogowanie()
    {
        gdyWidoczne([this] { return p->okna.Form_Logowanie; }, [this] { p->okna.Form_Logowanie->reject(); });
    }

    // Scans a code and, while the port is open, waits until the program has read it: its
    // handler has had the code by then. A closed port leaves it on the line, for the next
    // opening to drop.
    void skanuj(const QByteArray& kod)
    {
        const OdczytPortu odczyt(*p->DevScanerCOMM);
        QVERIFY(linia->write(kod + "\r\n"));
        if (p->DevScanerCOMM->Otwarty())
            QTRY_VERIFY(odczyt.odczytany());
    }

    // The codes of the main window's list, in its order.
    QStringList kodyNaLiscie()
    {
        QStringList kody;
        for (int w = 0; w < f->sqlPaczki->recordCount(); ++w)
            kody << f->sqlPaczki->value(w, u"PKod"_s).toString();
        return kody;
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<Srodowisko>();
        linia = std::make_unique<PseudoTerminal>();
        QVERIFY(linia->isValid());
        env->utworzBaze();
        const int admin = env->dodajOsobe({u"Adam"_s, u"Nowak"_s, u"admin"_s, QStringLiteral("tajne"), true});
        const QDateTime t = QDateTime::currentDateTime();
        for (const char* k : {"K-1", "K-2", "K-3"})
            env->dodajPaczke(QString::fromLatin1(k), admin, t);
        env->dodajPaczke(QStringLiteral("K-9"), admin, t, QString(), admin); // handed out
        env->ustawBazeWUstawieniach();
        {
            kalm::IniFile ini(env->plikUstawien());
            ini.writeString(QStringLiteral("ScanerCOMM"), QStringLiteral("PortName"), linia->path());
            ini.save();
        }
        p = std::make_unique<Program>();
        f = p->Form_Glowne;
    }

    void cleanup()
    {
        if (f)
            f->close();
        env->ui().verifyDone();
        p.reset();
        linia.reset();
        env.reset();
    }

    void scannedCodes()
    {
        zaloguj();
        f->show();
        QTRY_COMPARE_WITH_TIMEOUT(env->ui().busyDepth, 0, 20000);
        QCOMPARE(p->Stan->IdOperatora(), 1);

        skanuj("K-3");
        QTRY_COMPARE(f->sqlPaczki->currentRow(), 2);
        QCOMPARE(env->ui().takeSounds(), QList<Sound>{Sound::Success});
        skanuj("NIE-MA");
        skanuj("K-9");
        QTRY_COMPARE(env->ui().sounds.size(), 2);
        QCOMPARE(f->sqlPaczki->currentRow(), 2);
        QCOMPARE(env->ui().takeSounds(), (QList<Sound>{Sound::Failure, Sound::Failure}));
    }

    // The collective run at the first start fails (its table is gone once the operator is
    // in): the error is shown, and the start still ends as any other: the actions on, no
    // hourglass, the scanner with the main window.
    void firstStartEndsAfterAFailedCollectiveRun()
    {
        {
            kalm::IniFile ini(env->plikUstawien());
            ini.writeBool(u"PowiadomienieEMail"_s, u"PoStarcie"_s, true);
            ini.save();
        }
        gdyWidoczne([this] { return p->okna.Form_Logowanie; },
                    [this] {
                        auto* okno = p->okna.Form_Logowanie;
                        QTest::keyClicks(okno->findChild<QComboBox*>(QStringLiteral("cbLogin")),
                                         QStringLiteral("admin"));
                        auto* haslo = okno->findChild<QLineEdit*>(QStringLiteral("edtHaslo"));
                        QTest::keyClicks(haslo, QStringLiteral("tajne"));
                        QTest::keyClick(haslo, Qt::Key_Return);
                        env->baza().execute({u"alter table Osoby rename to OsobyDawne"_s});
                    });
        f->show();
        QTRY_COMPARE_WITH_TIMEOUT(env->ui().messages.size(), 1, 20000);
        QTRY_COMPARE(env->ui().busyDepth, 0);
        const QStringList komunikaty = env->ui().takeMessages();
        QVERIFY2(komunikaty[0].contains(u"Osoby"_s), qPrintable(komunikaty[0]));
        QCOMPARE(p->Stan->IdOperatora(), 1);
        QCOMPARE(f->Panele[2]->text(), u"Połączony"_s);
        QCOMPARE(f->Panele[4]->text(), u"Nowak Adam"_s);
        for (QAction* a : {f->aDostawa, f->aWydanie, f->aEdycjaPaczki, f->aSzukajPaczki, f->aOsoby,
                           f->aPaczki, f->aStatystyki, f->aOpcje, f->aLogowanie, f->aZmianaHasla})
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        QVERIFY(p->DevScanerCOMM->Otwarty());
        skanuj("K-3");
        QTRY_COMPARE(f->sqlPaczki->currentRow(), 2);
        QCOMPARE(env->ui().takeSounds(), QList<Sound>{Sound::Success});
    }

    // A code scanned while another window (without a scanner of its own) is in front waits
    // for the main window and finds its parcel once that window has closed.
    void codesWhileAnotherWindowIsShown()
    {
        zaloguj();
        f->show();
        QTRY_COMPARE_WITH_TIMEOUT(env->ui().busyDepth, 0, 20000);
        int wierszPrzyOknie = -1;
        gdyWidoczne([this] { return p->okna.Form_ZmianaHasla; },
                    [&] {
                        skanuj("K-3");
                        wierszPrzyOknie = f->sqlPaczki->currentRow();
                        p->okna.Form_ZmianaHasla->reject();
                    });
        QVERIFY(kalm::test::triggerAction(f, u"aZmianaHasla"_s));
        // Not behind the other window...
        QCOMPARE(wierszPrzyOknie, 0);
        // ...but after it.
        QTRY_COMPARE(f->sqlPaczki->currentRow(), 2);
        QCOMPARE(env->ui().takeSounds(), QList<Sound>{Sound::Success});
        skanuj("K-2");
        QTRY_COMPARE(f->sqlPaczki->currentRow(), 1);
        QCOMPARE(env->ui().takeSounds(), QList<Sound>{Sound::Success});
    }

    // A code scanned while the delivery asks whether to close without saving waits; the
    // delivery closes on Yes, so the main window, in front again, takes it as its own scan.
    void codeWaitingWhenTheDeliveryClosesReachesTheMainWindow()
    {
        zaloguj();
        f->show();
        QTRY_COMPARE_WITH_TIMEOUT(env->ui().busyDepth, 0, 20000);
        TForm_Dostawa* d = p->okna.Form_Dostawa;
        gdyWidoczne([d] { return d; },
                    [&] {
                        QVERIFY(linia->write("M-1\r\n"));
                        QTRY_COMPARE(d->Komorka(0, kalm::ModelDostawy::KolKod), u"M-1"_s);
                        env->ui().onQuestion = [&](const QString&) { skanuj("K-2"); };
                        env->ui().answerQuestion(kalm::ui::Button::Yes);
                        QVERIFY(triggerAction(d, u"aZamknij"_s));
                        env->ui().onQuestion = nullptr;
                    });
        QVERIFY(triggerAction(f, u"aDostawa"_s));
        QVERIFY(!d->isVisible());
        QCOMPARE(env->ui().takeQuestions().size(), 1);
        QTRY_COMPARE(f->sqlPaczki->value(u"PKod"_s).toString(), u"K-2"_s);
        QCOMPARE(env->ui().takeSounds(), (QList<Sound>{Sound::Success, Sound::Success}));
        QCOMPARE(kodyNaLiscie(), (QStringList{u"K-1"_s, u"K-2"_s, u"K-3"_s}));
    }

    // After a handout (its window closed) the main window prints its receipt, through the print
    // setup, offered under the recipient's name and the time, until the next handout.
    void receiptOfTheLastHandout()
    {
        zaloguj();
        f->show();
        QTRY_COMPARE_WITH_TIMEOUT(env->ui().busyDepth, 0, 20000);
        QCOMPARE(f->aPotwierdzenie->text(), u"Drukuj &potwierdzenie ostatniego wydania"_s);
        QCOMPARE(f->aPotwierdzenie->shortcut(), QKeySequence(u"Ctrl+P"_s));
        QVERIFY(!f->aPotwierdzenie->isEnabled());
        p->Stan->UstawFolderProgramu(QStringLiteral(KALM_SOURCE_DIR "/templates/"));
        // What a handout saved in its window leaves behind.
        p->okna.Form_Wydanie->OstatnieWydanie =
            kalm::PotwierdzenieWydania{u"Nowak Adam"_s,
                                       u"Nowak Adam"_s,
                                       QDateTime(QDate(2026, 3, 2), QTime(10, 15, 30)),
                                       u"******6354"_s,
                                       {{u"K-9"_s, QString(), QDateTime(QDate(2026, 3, 1), QTime(8, 0))}}};
        f->UstawAkcje();
        QVERIFY(f->aPotwierdzenie->isEnabled());

        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"potwierdzenie.pdf"_s);
        env->ui().answerDialog([](QDialog& d) {
            d.findChild<QRadioButton*>(u"rbPlik"_s)->setChecked(true);
            return int(QDialog::Accepted);
        });
        env->ui().answerFile(pdf);
        QVERIFY(triggerAction(f, u"aPotwierdzenie"_s));
        QCOMPARE(QFileInfo(env->ui().saveStarts.value(0)).fileName(),
                 u"Potwierdzenie 2026-03-02 10-15-30 Nowak Adam.pdf"_s);
        QVERIFY(QFileInfo(pdf).size() > 0);
        QCOMPARE(f->findChild<kalm::ui::Notatka*>(u"Notatka"_s)->text(),
                 u"Zapisano plik PDF: "_s + QDir::toNativeSeparators(pdf));
        // Still there for another copy, and the scanner is the main window's again.
        QVERIFY(f->aPotwierdzenie->isEnabled());
        skanuj("K-3");
        QTRY_COMPARE(f->sqlPaczki->currentRow(), 2);
        env->ui().takeSounds();
    }

    void nobodyLoggedIn()
    {
        anulujLogowanie();
        f->show();
        QTRY_COMPARE_WITH_TIMEOUT(env->ui().busyDepth, 0, 20000);
        skanuj("K-1");
        // After the database settings the port comes back even without a login: codes are ignored.
        gdyWidoczne([this] { return p->okna.Form_BazaDanych; },
                    [this] {
                        anulujLogowanie();
                        p->okna.Form_BazaDanych->reject();
                    });
        QVERIFY(kalm::test::triggerAction(f, u"aBazaDanych"_s));
        QCOMPARE(p->Stan->IdOperatora(), 0);
        skanuj("K-1");
        QVERIFY(env->ui().takeSounds().isEmpty());
        QVERIFY(!f->sqlPaczki->isActive());
    }

    // A window's follow-up fails (the settings file cannot be written after "Osoby", the list
    // cannot be read after "Wydanie"): the error is shown, and the scanner and the actions are
    // the main window's again all the same; a code scanned then reads the list that was left
    // closed and finds its parcel.
    void scannerBackAfterAFailedFollowUp_data()
    {
        QTest::addColumn<QString>("akcja");
        QTest::addColumn<QString>("komunikat");
        QTest::newRow("Osoby, kalm.ini cannot be written") << u"aOsoby"_s << u"Nie można zapisać pliku"_s;
        QTest::newRow("Wydanie, the list cannot be read")
            << u"aWydanie"_s << u"Nie można odczytać listy paczek na recepcji:\n"_s;
    }

    void scannerBackAfterAFailedFollowUp()
    {
        QFETCH(QString, akcja);
        QFETCH(QString, komunikat);
        zaloguj();
        f->show();
        QTRY_COMPARE_WITH_TIMEOUT(env->ui().busyDepth, 0, 20000);
        const bool osoby = akcja == u"aOsoby"_s;
        QDialog* okno = osoby ? static_cast<QDialog*>(p->okna.Form_Osoby) : p->okna.Form_Wydanie;
        gdyWidoczne([okno] { return okno; },
                    [&] {
                        if (osoby) {
                            // The settings file's place is taken by a folder: no write succeeds.
                            QFile::remove(env->plikUstawien());
                            QVERIFY(QDir().mkpath(env->plikUstawien()));
                        } else {
                            env->baza().execute({u"alter table Paczki rename to PaczkiGdzieIndziej"_s});
                        }
                        okno->reject();
                    });
        QVERIFY(triggerAction(f, akcja));
        const QStringList komunikaty = env->ui().takeMessages();
        QCOMPARE(komunikaty.size(), 1);
        QVERIFY2(komunikaty[0].contains(komunikat), qPrintable(komunikaty[0]));
        QVERIFY(p->DevScanerCOMM->Otwarty());
        QVERIFY(f->aDostawa->isEnabled());
        env->ui().takeSounds();
        if (osoby) {
            QVERIFY(QDir().rmdir(env->plikUstawien()));
        } else {
            // While the list still cannot be read, a code is refused, heard and seen.
            skanuj("K-2");
            QTRY_COMPARE(env->ui().sounds.size(), 1);
            QCOMPARE(env->ui().takeSounds(), QList<Sound>{Sound::Failure});
            QCOMPARE(f->findChild<kalm::ui::Notatka*>(u"Notatka"_s)->text(),
                     u"K-2: nie można odczytać listy paczek na recepcji"_s);
            env->baza().execute({u"alter table PaczkiGdzieIndziej rename to Paczki"_s});
        }
        skanuj("K-3");
        QTRY_COMPARE(env->ui().sounds.size(), 1);
        QCOMPARE(env->ui().takeSounds(), QList<Sound>{Sound::Success});
        QCOMPARE(f->sqlPaczki->value(u"PKod"_s).toString(), u"K-3"_s);
        QVERIFY(f->aWydanie->isEnabled());
    }

    // However the delivery ends, the list is read again: a cancelled one shows what other
    // desks did meanwhile.
    void cancelledDeliveryReadsTheListAgain()
    {
        zaloguj();
        f->show();
        QTRY_COMPARE_WITH_TIMEOUT(env->ui().busyDepth, 0, 20000);
        TForm_Dostawa* d = p->okna.Form_Dostawa;
        gdyWidoczne([d] { return d; },
                    [&] {
                        env->dodajPaczke(u"K-4"_s, 1, QDateTime::currentDateTime());
                        env->baza().execute(
                            {u"update Paczki set OdbiorcaID = 1, OperWydID = 1 where PKod = 'K-1'"_s});
                        d->reject();
                    });
        QVERIFY(triggerAction(f, u"aDostawa"_s));
        QVERIFY(!d->isVisible());
        QCOMPARE(kodyNaLiscie(), (QStringList{u"K-2"_s, u"K-3"_s, u"K-4"_s}));
        QVERIFY(p->DevScanerCOMM->Otwarty());
    }

    // While the options window is up the port waits for the main window (the port test takes it
    // for itself); however the window closes, the settings file is written and the port serves
    // the main window again.
    void optionsTakeThePortAndWriteTheSettings()
    {
        zaloguj();
        f->show();
        QTRY_COMPARE_WITH_TIMEOUT(env->ui().busyDepth, 0, 20000);
        gdyWidoczne([this] { return p->okna.Form_Opcje; },
                    [this] {
                        QFile::remove(env->plikUstawien());
                        p->okna.Form_Opcje->findChild<QPushButton*>(QStringLiteral("btnAnuluj"))->click();
                    });
        QVERIFY(kalm::test::triggerAction(f, u"aOpcje"_s));
        const kalm::IniFile ini(env->plikUstawien());
        QCOMPARE(ini.readString(u"ScanerCOMM"_s, u"PortName"_s, QString()), linia->path());
        QCOMPARE(ini.sectionKeys(u"SMTP"_s), (QStringList{u"Adress"_s, u"Host"_s, u"Port"_s, u"SslTls"_s,
                                                          u"SslMethod"_s, u"User"_s, u"Passwd"_s}));
        skanuj("K-3");
        QTRY_COMPARE(f->sqlPaczki->currentRow(), 2);
        QCOMPARE(env->ui().takeSounds(), QList<Sound>{Sound::Success});
    }

    // Through the main window: the delivery reads the port while it is shown; afterwards the
    // main window has it again, its list holds the saved parcels at once with the edit of a
    // parcel on, the hourglass is gone and its status bar says what was saved.
    void portHandedBackAfterTheDelivery()
    {
        zaloguj();
        f->show();
        QTRY_COMPARE_WITH_TIMEOUT(env->ui().busyDepth, 0, 20000);
        kalm::UstawieniaPowiadomien powiadomienia = p->okna.Powiadomienia->Ustawienia();
        powiadomienia.DoAdresata = false;
        p->okna.Powiadomienia->Ustaw(powiadomienia);
        TForm_Dostawa* d = p->okna.Form_Dostawa;
        const auto kodyDostawy = [d] {
            QStringList kody;
            for (int w = 0; w < d->sgPaczki->model()->rowCount(); ++w)
                kody << d->Komorka(w, kalm::ModelDostawy::KolKod);
            return kody;
        };
        gdyWidoczne([d] { return d; },
                    [&] {
                        QVERIFY(linia->write("M-1\r\nM-2\r\n"));
                        QTRY_COMPARE(kodyDostawy(), (QStringList{u"M-1"_s, u"M-2"_s}));
                        // Nobody here has an address: saved without addressees, as confirmed.
                        env->ui().answerQuestion(kalm::ui::Button::Yes);
                        QVERIFY(triggerAction(d, u"aZapisz"_s));
                    });
        QVERIFY(triggerAction(f, u"aDostawa"_s));
        QVERIFY(!d->isVisible());
        QVERIFY(p->DevScanerCOMM->Otwarty());
        QCOMPARE(kodyNaLiscie(), (QStringList{u"K-1"_s, u"K-2"_s, u"K-3"_s, u"M-1"_s, u"M-2"_s}));
        QVERIFY(f->aEdycjaPaczki->isEnabled());
        QCOMPARE(env->ui().busyDepth, 0);
        QCOMPARE(f->findChild<kalm::ui::Notatka*>(u"Notatka"_s)->text(), u"Zapisano 2 paczki"_s);
        env->ui().takeSounds();
        // The main window's own handler: a scanned code finds its parcel.
        skanuj("M-2");
        QTRY_COMPARE(env->ui().sounds.size(), 1);
        QCOMPARE(env->ui().takeSounds(), QList<Sound>{Sound::Success});
        QCOMPARE(f->sqlPaczki->value(u"PKod"_s).toString(), u"M-2"_s);
        QCOMPARE(kodyDostawy(), QStringList{QString()});
    }

    // Through the main window: whatever the handout ends with, the main window reads its list
    // again (parcels handed out meanwhile, here by another desk, leave it) and takes the scanner
    // back, its own handler finding parcels again.
    void listReadAgainAfterTheHandout()
    {
        zaloguj();
        f->show();
        QTRY_COMPARE_WITH_TIMEOUT(env->ui().busyDepth, 0, 20000);
        QCOMPARE(f->sqlPaczki->recordCount(), 3);
        TForm_Wydanie* w = p->okna.Form_Wydanie;
        gdyWidoczne([w] { return w; },
                    [&] {
                        env->baza().execute(
                            {u"update Paczki set OdbiorcaID = 1, OperWydID = 1 where PKod = 'K-1'"_s});
                        w->reject();
                    });
        QVERIFY(triggerAction(f, u"aWydanie"_s));
        QVERIFY(!w->isVisible());
        QCOMPARE(kodyNaLiscie(), (QStringList{u"K-2"_s, u"K-3"_s}));
        QVERIFY(p->DevScanerCOMM->Otwarty());
        env->ui().takeSounds();
        skanuj("K-3");
        QTRY_COMPARE(env->ui().sounds.size(), 1);
        QCOMPARE(env->ui().takeSounds(), QList<Sound>{Sound::Success});
        QCOMPARE(f->sqlPaczki->value(u"PKod"_s).toString(), u"K-3"_s);
    }
};

QTEST_MAIN(TestGlowneSkaner)
#include "test_glowne_skaner.moc"
