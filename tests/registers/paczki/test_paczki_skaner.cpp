#include "OdczytPortu.h"
#include "OknoPaczek.h"
#include "PseudoTerminal.h"

#include "devices/Unit_DevScanerCOMM.h"
#include "platform/db/DataSet.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;

// The register and the real scanner module over a pseudo-terminal: a code fills the code field
// and runs the filter half a second later, and never while a print or an export runs.
class TestPaczkiSkaner : public QObject
{
    Q_OBJECT

    std::unique_ptr<OknoPaczek> o;
    std::unique_ptr<PseudoTerminal> linia;
    TForm_Paczki* f = nullptr;
    QTemporaryDir dir;

    QLineEdit* kod() { return f->findChild<QLineEdit*>(u"edKodPaczki"_s); }
    bool zKodem() { return f->sqlPaczki->sql().contains(u"  PKod LIKE :PKod"_s); }

private Q_SLOTS:
    void init()
    {
        linia = std::make_unique<PseudoTerminal>();
        QVERIFY(linia->isValid());
        o = std::make_unique<OknoPaczek>(3);
        {
            TCommParam skaner = o->uslugi->stan.Ustawienia().Skaner();
            skaner.PortName = linia->path();
            o->uslugi->stan.Ustawienia().UstawSkaner(skaner);
        }
        f = o->f;
        const QDateTime teraz = OknoPaczek::teraz();
        for (const char* k : {"K-1", "K-2", "K-3"})
            o->dodaj({QString::fromLatin1(k), 2, teraz});
        QVERIFY(o->pokaz());
        QCOMPARE(f->sqlPaczki->recordCount(), 3);
    }

    void cleanup()
    {
        o->env->ui().verifyDone();
        o.reset();
        linia.reset();
    }

    void scannedCodeRunsTheFilterHalfASecondLater()
    {
        QElapsedTimer zegar;
        connect(kod(), &QLineEdit::textChanged, this, [&] { zegar.start(); });
        qint64 poUplywie = -1;
        connect(f->sqlPaczki, &kalm::db::DataSet::opened, this, [&] { poUplywie = zegar.elapsed(); });
        QVERIFY(linia->write("K-2\r\n"));
        QTRY_COMPARE(kod()->text(), u"K-2"_s);
        QVERIFY(!zKodem());
        QTRY_VERIFY(zKodem());
        QVERIFY2(poUplywie >= 450, qPrintable(QString::number(poUplywie)));
        QCOMPARE(f->sqlPaczki->recordCount(), 1);
        QVERIFY(f->findChild<QWidget*>(u"cbxKodPaczkiDopasuj"_s)->isEnabled());
    }

    // A code scanned while the export's message is up waits for the export to end.
    void codeScannedDuringAnExport()
    {
        const QString folder = dir.filePath(u"brak"_s);
        o->env->ui().answerFile(folder + u"/wykaz.csv"_s);
        bool sprawdzone = false;
        o->env->ui().onMessage = [&](const QString&) {
            const OdczytPortu odczyt(o->uslugi->skaner);
            QVERIFY(linia->write("K-3\r\n"));
            // The program has read the code; the window keeps it until the export ends.
            QTRY_VERIFY(odczyt.odczytany());
            QCOMPARE(kod()->text(), QString());
            QVERIFY(!zKodem());
            sprawdzone = true;
        };
        QVERIFY(triggerAction(f, u"aExportDoCSV"_s));
        QVERIFY(sprawdzone);
        QCOMPARE(o->env->ui().takeMessages().size(), 1);
        QCOMPARE(kod()->text(), u"K-3"_s);
        QTRY_VERIFY(zKodem());
        QCOMPARE(f->sqlPaczki->recordCount(), 1);
    }

    // A typed code whose half second ends while the print setup is open runs after it.
    void filterTimerDuringAPrint()
    {
        QTest::keyClicks(kod(), u"K-1"_s);
        QSignalSpy uplynelo(f->findChild<QTimer*>(u"timerFiltruj"_s), &QTimer::timeout);
        o->env->ui().answerDialog([&](QDialog&) {
            // The half second ends under the dialog: the filter waits for it to close.
            [&] {
                QTRY_COMPARE(uplynelo.size(), 1);
                QVERIFY(!zKodem());
            }();
            return int(QDialog::Rejected);
        });
        QVERIFY(triggerAction(f, u"aDrukuj"_s));
        QVERIFY(!zKodem());
        QTRY_VERIFY(zKodem());
        QCOMPARE(f->sqlPaczki->recordCount(), 1);
    }
};

QTEST_MAIN(TestPaczkiSkaner)
#include "test_paczki_skaner.moc"
