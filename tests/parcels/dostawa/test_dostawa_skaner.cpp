#include "OdczytPortu.h"
#include "PseudoTerminal.h"
#include "Recepcja.h"

#include "devices/Unit_DevScanerCOMM.h"
#include "parcels/Unit_Dostawa.h"
#include "platform/ui/Notatka.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;

// The delivery window with the real scanner module over a pseudo-terminal: it owns the port
// while shown, says its refusals in a note, and keeps what is scanned while a box is up.
class TestDostawaSkaner : public QObject
{
    Q_OBJECT

    std::unique_ptr<PseudoTerminal> linia;
    std::unique_ptr<Recepcja> r;
    TForm_Dostawa* f = nullptr;

    TDevScanerCOMM* skaner() { return &r->u->skaner; }

    QModelIndex komorka(int w, int k) { return f->sgPaczki->model()->index(w, k); }

    // The rows as the grid holds them: code, addressee, description, addressee's ID.
    QStringList wiersze()
    {
        QStringList wynik;
        for (int w = 0; w < f->sgPaczki->model()->rowCount(); ++w)
            wynik << QStringList{f->Komorka(w, kalm::ModelDostawy::KolKod),
                                 f->Komorka(w, kalm::ModelDostawy::KolAdresat),
                                 f->Komorka(w, kalm::ModelDostawy::KolOpis), aid(f, w)}
                         .join(u'|');
        return wynik;
    }

    QStringList kody()
    {
        QStringList wynik;
        for (int w = 0; w < f->sgPaczki->model()->rowCount(); ++w)
            wynik << f->Komorka(w, kalm::ModelDostawy::KolKod);
        return wynik;
    }

private Q_SLOTS:
    void init()
    {
        linia = std::make_unique<PseudoTerminal>();
        QVERIFY(linia->isValid());
        r = std::make_unique<Recepcja>();
        {
            TCommParam skaner = r->stan().Ustawienia().Skaner();
            skaner.PortName = linia->path();
            r->stan().Ustawienia().UstawSkaner(skaner);
        }
        f = r->dostawa.get();
        r->paczka(u"CZEKA"_s, Recepcja::Anna);
        r->glowne().OdswiezListe();
    }

    void cleanup()
    {
        if (f->isVisible()) {
            f->Paczki().Wyczysc();
            f->reject();
        }
        r->env->ui().verifyDone();
        r.reset();
        linia.reset();
    }

    void refusedWithANote_data()
    {
        QTest::addColumn<QByteArray>("kod");
        QTest::addColumn<QString>("powod");
        QTest::newRow("in the grid") << QByteArray("s-1") << u"Taki kod jest już na liście."_s;
        QTest::newRow("waiting at the reception")
            << QByteArray("CZEKA") << u"Taki kod paczki znajduje się na liście paczek na recepcji."_s;
        QTest::newRow("longer than the column")
            << QByteArray(33, '5') << u"Kod paczki może mieć najwyżej 32 znaki."_s;
    }

    // A refused code is said in the window's note, with the code, and sounded; the port never
    // closes, so the parcels scanned right after it (in the same read, and later) are added.
    void refusedWithANote()
    {
        QFETCH(QByteArray, kod);
        QFETCH(QString, powod);
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f));
        QVERIFY(skaner()->Otwarty());
        QVERIFY(linia->write("S-1\r\n"));
        QTRY_COMPARE(kody(), QStringList{u"S-1"_s});
        QCOMPARE(r->env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Success});

        QVERIFY(linia->write(kod + "\r\nS-2\r\n"));
        QTRY_COMPARE(kody(), (QStringList{u"S-1"_s, u"S-2"_s}));
        QCOMPARE(r->env->ui().takeSounds(),
                 (QList<ScriptedUi::Sound>{ScriptedUi::Sound::Success, ScriptedUi::Sound::Failure,
                                           ScriptedUi::Sound::Success}));
        // S-2 came after, and took the refusal's place in the note: said, not lost.
        QVERIFY(skaner()->Otwarty());
        QVERIFY(linia->write(kod + "\r\n"));
        QTRY_VERIFY(f->Notatka->jestOdmowa());
        QCOMPARE(f->Notatka->text(), QString::fromLatin1(kod) + u": "_s + powod);
        QVERIFY(linia->write("S-3\r\n"));
        QTRY_COMPARE(kody(), (QStringList{u"S-1"_s, u"S-2"_s, u"S-3"_s}));
        QStringList wiersze;
        for (int w = 0; w < f->sgPaczki->model()->rowCount(); ++w)
            wiersze << f->Komorka(w, kalm::ModelDostawy::KolKod) + u'|' +
                           f->Komorka(w, kalm::ModelDostawy::KolLp);
        QCOMPARE(wiersze, (QStringList{u"S-1|1"_s, u"S-2|2"_s, u"S-3|3"_s}));
        r->env->ui().takeSounds();
    }

    void codeScannedDuringAQuestionWaits_data()
    {
        QTest::addColumn<bool>("zapisz");
        QTest::newRow("No: the window stays, the code joins its rows") << false;
        QTest::newRow("Yes: saved without it") << true;
    }

    // A code scanned while a question is up is neither lost nor put in the rows under the
    // question: it waits for the answer.
    void codeScannedDuringAQuestionWaits()
    {
        QFETCH(bool, zapisz);
        r->powiadomienia(false);
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f));
        QVERIFY(linia->write("Q-1\r\n"));
        QTRY_COMPARE(kody(), QStringList{u"Q-1"_s});
        QStringList kodyPrzyPytaniu;
        r->env->ui().onQuestion = [&](const QString&) {
            OdczytPortu odczyt(*skaner());
            QVERIFY(linia->write("Q-2\r\n"));
            QTRY_VERIFY(odczyt.odczytany());
            kodyPrzyPytaniu = kody();
        };
        r->env->ui().answerQuestion(zapisz ? kalm::ui::Button::Yes : kalm::ui::Button::No);
        QVERIFY(triggerAction(f, u"aZapisz"_s));
        r->env->ui().onQuestion = nullptr;
        QCOMPARE(r->env->ui().takeQuestions().size(), 1);
        QCOMPARE(kodyPrzyPytaniu, QStringList{u"Q-1"_s});
        if (zapisz) {
            QVERIFY(!f->isVisible());
            QCOMPARE(r->wiersze(u"select PKod from Paczki where PKod like 'Q-%'"_s), QStringList{u"Q-1"_s});
        } else {
            QTRY_COMPARE(kody(), (QStringList{u"Q-1"_s, u"Q-2"_s}));
        }
        r->env->ui().takeSounds();
    }

    void editEndedByACodeOrBySaving_data()
    {
        QTest::addColumn<QString>("edytor");
        QTest::addColumn<bool>("skan");
        QTest::addColumn<QStringList>("wGrze");
        QTest::addColumn<QStringList>("zapisane");
        QTest::newRow("addressee list, a code scanned")
            << u"adresat"_s << true << QStringList{u"S-1|Nowak Jan||3"_s, u"S-2|Nowak Jan||3"_s}
            << QStringList{u"S-1|3|"_s, u"S-2|3|"_s};
        QTest::newRow("addressee list, Zapisz")
            << u"adresat"_s << false << QStringList{} << QStringList{u"S-1|3|"_s};
        QTest::newRow("one-line description, a code scanned")
            << u"linia"_s << true << QStringList{u"S-1|Kowalska Anna|kruche|2"_s, u"S-2|Kowalska Anna||2"_s}
            << QStringList{u"S-1|2|kruche"_s, u"S-2|2|"_s};
        QTest::newRow("multi-line description, a code scanned")
            << u"memo"_s << true
            << QStringList{u"S-1|Kowalska Anna|szklo\r\nuwaga|2"_s, u"S-2|Kowalska Anna||2"_s}
            << QStringList{u"S-1|2|szklo\r\nuwaga"_s, u"S-2|2|"_s};
        QTest::newRow("multi-line description, Zapisz")
            << u"memo"_s << false << QStringList{} << QStringList{u"S-1|2|szklo\r\nuwaga"_s};
    }

    // A code scanned, or "Zapisz", while a cell's editor is open ends the edit first: the
    // addressee's name and identifier change together before the new row copies them, and a
    // description being typed stays in its own row.
    void editEndedByACodeOrBySaving()
    {
        QFETCH(QString, edytor);
        QFETCH(bool, skan);
        QFETCH(QStringList, wGrze);
        QFETCH(QStringList, zapisane);
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f));
        QVERIFY(f->cbPowtarzajAdresata->isChecked());
        QVERIFY(linia->write("S-1\r\n"));
        QTRY_COMPARE(kody(), QStringList{u"S-1"_s});

        // Anna first, chosen and ended with Enter.
        f->sgPaczki->setCurrentIndex(komorka(0, kalm::ModelDostawy::KolAdresat));
        f->sgPaczki->edit(komorka(0, kalm::ModelDostawy::KolAdresat));
        auto* lista =
            qobject_cast<QComboBox*>(f->sgPaczki->indexWidget(komorka(0, kalm::ModelDostawy::KolAdresat)));
        QVERIFY(lista);
        lista->setCurrentIndex(lista->findText(u"Kowalska Anna"_s));
        QTest::keyClick(lista, Qt::Key_Return);
        QTRY_VERIFY(!f->Edycja());
        QTRY_COMPARE(wiersze(), QStringList{u"S-1|Kowalska Anna||2"_s});

        // Then an editor left open.
        if (edytor == u"adresat"_s) {
            f->sgPaczki->edit(komorka(0, kalm::ModelDostawy::KolAdresat));
            lista = qobject_cast<QComboBox*>(
                f->sgPaczki->indexWidget(komorka(0, kalm::ModelDostawy::KolAdresat)));
            QVERIFY(lista);
            lista->setFocus();
            // Typed, as an operator picks a name in the closed list.
            QTest::keyClicks(lista, u"Nowa"_s);
            QCOMPARE(lista->currentText(), u"Nowak Jan"_s);
        } else {
            f->sgPaczki->setCurrentIndex(komorka(0, kalm::ModelDostawy::KolOpis));
            f->sgPaczki->edit(komorka(0, kalm::ModelDostawy::KolOpis));
            auto* jednowierszowy =
                qobject_cast<QLineEdit*>(f->sgPaczki->indexWidget(komorka(0, kalm::ModelDostawy::KolOpis)));
            QVERIFY(jednowierszowy);
            if (edytor == u"linia"_s) {
                QTest::keyClicks(jednowierszowy, u"kruche"_s);
            } else {
                jednowierszowy->findChild<QAction*>(u"aWielokropek"_s)->trigger();
                auto* memo = qobject_cast<QPlainTextEdit*>(
                    f->sgPaczki->indexWidget(komorka(0, kalm::ModelDostawy::KolOpis)));
                QVERIFY(memo);
                QTest::keyClicks(memo, u"szklo"_s);
                QTest::keyClick(memo, Qt::Key_Return);
                QTest::keyClicks(memo, u"uwaga"_s);
            }
        }
        QVERIFY(f->Edycja());

        if (skan) {
            QVERIFY(linia->write("S-2\r\n"));
            QTRY_COMPARE(kody(), (QStringList{u"S-1"_s, u"S-2"_s}));
            // At once, before anything queued has run.
            QCOMPARE(wiersze(), wGrze);
            QTRY_VERIFY(!f->Edycja());
            QCOMPARE(wiersze(), wGrze);
        }
        QVERIFY(triggerAction(f, u"aZapisz"_s));
        QVERIFY(!f->isVisible());
        QCOMPARE(r->wiersze(u"select PKod, AdresatID, Opis from Paczki where PKod like 'S-%' order by ID"_s),
                 zapisane);
        r->env->ui().takeSounds();
    }

    // Closing gives the port up: nothing scanned afterwards reaches the window.
    void portClosedWithTheWindow()
    {
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f));
        QVERIFY(skaner()->Otwarty());
        QVERIFY(linia->write("Z-1\r\n"));
        QTRY_COMPARE(kody(), QStringList{u"Z-1"_s});
        r->env->ui().answerQuestion(kalm::ui::Button::Yes);
        QVERIFY(triggerAction(f, u"aZamknij"_s));
        QCOMPARE(r->env->ui().takeQuestions().size(), 1);
        QVERIFY(!f->isVisible());
        QVERIFY(!skaner()->Otwarty());
        r->env->ui().takeSounds();
        QVERIFY(linia->write("Z-2\r\n"));
        // Nobody takes the code: it reaches the line and stays there, with no poll armed to read it.
        QTRY_COMPARE(linia->unread(), 5);
        QVERIFY(!skaner()->tmrOdpytaj.isActive());
        QVERIFY(r->env->ui().takeSounds().isEmpty());
        QCOMPARE(kody(), QStringList{u"Z-1"_s});
    }
};

QTEST_MAIN(TestDostawaSkaner)
#include "test_dostawa_skaner.moc"
