#include "OknoPaczek.h"
#include "PseudoTerminal.h"

#include "app/OknaProgramu.h"
#include "app/Unit_Glowne.h"
#include "core/ListaRecepcji.h"
#include "devices/Unit_DevScanerCOMM.h"
#include "platform/db/DataSet.h"
#include "platform/ui/Notatka.h"
#include "registers/Unit_Paczki.h"

#include <QLineEdit>
#include <QTableView>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm::test;
using namespace kalm;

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
        {
            TCommParam skaner = o->uslugi->stan.Ustawienia().Skaner();
            skaner.PortName = linia->path();
            o->uslugi->stan.Ustawienia().UstawSkaner(skaner);
        }
        f = o->f;
        glowne = std::make_unique<TForm_Glowne>(o->uslugi->stan, o->uslugi->czytnik, o->uslugi->skaner);
        OknaProgramu okna;
        okna.Form_Paczki = f;
        glowne->UstawOkna(okna);
        // Built, the main window has nobody logged in; the administrator is.
        o->uslugi->stan.Zaloguj(1);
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

    // Another desk's delivery while the register is shown: its rows stay as they were read (a
    // query the operator runs) and it says that newer data exists, until it is filtered again.
    // The reception list behind shows the parcel by itself, its current parcel kept in the
    // main window's grid.
    void anotherDesksDeliveryWhileShown()
    {
        kalm::ListaRecepcji& lista = *o->uslugi->stan.Recepcja();
        for (int i = 0; i < 60; ++i)
            o->dodaj({u"S-%1"_s.arg(i), 2, OknoPaczek::teraz()});
        lista.Otworz();
        auto* siatka = glowne->findChild<QTableView*>(u"grdPaczki"_s);
        QVERIFY(lista.Dane().locate(u"PKod"_s, u"S-40"_s));
        QCOMPARE(siatka->currentIndex().row(), lista.Dane().currentRow());
        QVERIFY(f->isVisible());
        o->dodaj({u"K-4"_s, 2, OknoPaczek::teraz()});
        QTRY_COMPARE_WITH_TIMEOUT(f->Notatka->text(), TForm_Paczki::TekstNowszychDanych(), 30000);
        QCOMPARE(f->sqlPaczki->recordCount(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(lista.Dane().recordCount(), 64, 30000);
        QCOMPARE(lista.Dane().value(u"PKod"_s).toString(), u"S-40"_s);
        QCOMPARE(siatka->currentIndex().row(), lista.Dane().currentRow());
        f->Filtruj();
        QCOMPARE(f->sqlPaczki->recordCount(), 64);
        QVERIFY(f->Notatka->text().isEmpty());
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
