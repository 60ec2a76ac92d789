#include "OknoPaczek.h"
#include "PseudoTerminal.h"

#include "app/OknaProgramu.h"
#include "app/Unit_Glowne.h"
#include "devices/Unit_DevScanerCOMM.h"
#include "platform/db/DataSet.h"

#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm::test;

// The register opened from the main window, the two built on one workstation as the program
// builds them, with the real scanner module over a pseudo-terminal.
class TestGlownePaczki : public QObject
{
    Q_OBJECT

    std::unique_ptr<OknoPaczek> o;
    std::unique_ptr<TForm_Glowne> glowne;
    std::unique_ptr<PseudoTerminal> linia;
    TForm_Paczki* f = nullptr;

    QLineEdit* kod() { return f->findChild<QLineEdit*>(u"edKodPaczki"_s); }

private Q_SLOTS:
    void init()
    {
        linia = std::make_unique<PseudoTerminal>();
        QVERIFY(linia->isValid());
        o = std::make_unique<OknoPaczek>(3);
        o->uslugi->stan.ParamSkanera.PortName = linia->path();
        f = o->f;
        glowne = std::make_unique<TForm_Glowne>(o->uslugi->stan, o->uslugi->czytnik, o->uslugi->skaner);
        OknaProgramu okna;
        okna.Form_Paczki = f;
        glowne->UstawOkna(okna);
        // Built, the main window has nobody logged in; the administrator is.
        o->uslugi->stan.IdOperatora = 1;
        const QDateTime teraz = OknoPaczek::teraz();
        for (const char* k : {"K-1", "K-2", "K-3"})
            o->dodaj({QString::fromLatin1(k), 2, teraz});
        QVERIFY(o->pokaz());
        QCOMPARE(f->sqlPaczki->recordCount(), 3);
    }

    void cleanup()
    {
        o->env->ui().verifyDone();
        if (f->isVisible())
            f->reject();
        glowne.reset();
        o.reset();
        linia.reset();
    }

    // The main window's "Paczki" hands the port to the register and takes it back afterwards.
    void openedFromTheMainWindow()
    {
        f->reject();
        QVERIFY(!o->uslugi->skaner.Otwarty());
        glowne->UstawAkcje();
        bool widziany = false;
        gdyWidoczne([this] { return f; },
                    [&] {
                        QVERIFY(linia->write("K-3\r\n"));
                        QTRY_COMPARE(kod()->text(), u"K-3"_s);
                        widziany = true;
                        f->reject();
                    });
        QVERIFY(triggerAction(glowne.get(), u"aPaczki"_s));
        QVERIFY(widziany);
        QVERIFY(!f->sqlPaczki->isActive());
        QVERIFY(o->uslugi->skaner.Otwarty()); // the main window's again
    }
};

QTEST_MAIN(TestGlownePaczki)
#include "test_glowne_paczki.moc"
