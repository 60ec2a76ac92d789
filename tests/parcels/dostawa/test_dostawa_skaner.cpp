#include "PseudoTerminal.h"
#include "Recepcja.h"

#include "devices/Unit_DevScanerCOMM.h"
#include "parcels/Unit_Dostawa.h"

#include <QTableWidget>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm::test;

// The delivery window with the real scanner module over a pseudo-terminal: it owns the port
// while shown, and its refusals close the port while their messages are up.
class TestDostawaSkaner : public QObject
{
    Q_OBJECT

    std::unique_ptr<PseudoTerminal> linia;
    std::unique_ptr<Recepcja> r;
    TForm_Dostawa* f = nullptr;

    TDevScanerCOMM* skaner() { return r->p->okna.DevScanerCOMM; }

    QStringList kody()
    {
        QStringList wynik;
        for (int w = 0; w < f->SG1->rowCount(); ++w)
            wynik << f->Komorka(w, TForm_Dostawa::KolKod);
        return wynik;
    }

private Q_SLOTS:
    void init()
    {
        linia = std::make_unique<PseudoTerminal>();
        QVERIFY(linia->isValid());
        r = std::make_unique<Recepcja>();
        r->p->okna.Stan->ParamSkanera.PortName = linia->path();
        f = r->p->okna.Form_Dostawa;
        r->paczka(u"CZEKA"_s, Recepcja::Anna);
        r->p->Form1->OdswiezListe();
        r->p->Form1->UstawAkcje();
    }

    void cleanup()
    {
        if (f->isVisible()) {
            f->SG1->clearContents();
            f->reject();
        }
        r->env->ui().verifyDone();
        r.reset();
        linia.reset();
    }

    void refusedWithThePortClosed_data()
    {
        QTest::addColumn<QByteArray>("kod");
        QTest::addColumn<QString>("komunikat");
        QTest::newRow("in the grid") << QByteArray("s-1") << u"Taki kod jest już na liście."_s;
        QTest::newRow("waiting at the reception")
            << QByteArray("CZEKA") << u"Taki kod paczki znajduje się na liście paczek na recepcji."_s;
        QTest::newRow("longer than the column")
            << QByteArray(33, '5') << u"Kod paczki może mieć najwyżej 32 znaki."_s;
    }

    // A scanned code is added with the success sound; a refused one closes the port while
    // its message is up, so a code scanned meanwhile is lost; then the port reads again.
    void refusedWithThePortClosed()
    {
        QFETCH(QByteArray, kod);
        QFETCH(QString, komunikat);
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f));
        QVERIFY(skaner()->Otwarty());
        QVERIFY(linia->write("S-1\r\n"));
        QTRY_COMPARE(kody(), QStringList{u"S-1"_s});
        QCOMPARE(r->env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Success});

        bool otwartyPrzyKomunikacie = true;
        r->env->ui().onMessage = [&](const QString&) {
            otwartyPrzyKomunikacie = skaner()->Otwarty();
            QVERIFY(linia->write("S-LOST\r\n"));
            QTest::qWait(300);
        };
        QVERIFY(linia->write(kod + "\r\n"));
        QTRY_COMPARE(r->env->ui().messages.size(), 1);
        QCOMPARE(r->env->ui().takeMessages(), QStringList{komunikat});
        QVERIFY(!otwartyPrzyKomunikacie);
        QCOMPARE(r->env->ui().takeSounds(),
                 (QList<ScriptedUi::Sound>{ScriptedUi::Sound::Success, ScriptedUi::Sound::Failure}));
        QVERIFY(skaner()->Otwarty());
        QVERIFY(linia->write("S-2\r\n"));
        QTRY_COMPARE(kody(), (QStringList{u"S-1"_s, u"S-2"_s}));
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
        QTest::qWait(300);
        QVERIFY(r->env->ui().takeSounds().isEmpty());
        QCOMPARE(kody(), QStringList{u"Z-1"_s});
    }

    // Through the main window: the delivery reads the port while it is shown; afterwards the
    // main window has it again and its list holds the saved parcels.
    void portHandedBackAfterTheDelivery()
    {
        gdyWidoczne([this] { return f; },
                    [&] {
                        QVERIFY(linia->write("M-1\r\nM-2\r\n"));
                        QTRY_COMPARE(kody(), (QStringList{u"M-1"_s, u"M-2"_s}));
                        QVERIFY(triggerAction(f, u"aZapisz"_s));
                    });
        QVERIFY(triggerAction(r->p->Form1, u"aDostawa"_s));
        QVERIFY(!f->isVisible());
        QVERIFY(skaner()->Otwarty());
        QCOMPARE(r->kodyNaLiscie(), (QStringList{u"CZEKA"_s, u"M-1"_s, u"M-2"_s}));
        r->env->ui().takeSounds();
        // The main window's own handler: a scanned code finds its parcel.
        QVERIFY(linia->write("M-2\r\n"));
        QTRY_COMPARE(r->env->ui().sounds.size(), 1);
        QCOMPARE(r->env->ui().takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Success});
        QCOMPARE(r->lista().value(u"PKod"_s).toString(), u"M-2"_s);
        QCOMPARE(kody(), QStringList{QString()});
    }
};

QTEST_MAIN(TestDostawaSkaner)
#include "test_dostawa_skaner.moc"
