#pragma once

#include "core/BledyUrzadzen.h"
#include "core/OknoGlowne.h"
#include "core/Prosby.h"
#include "core/Stanowisko.h"
#include "devices/Unit_DevRUD3.h"
#include "devices/Unit_DevScanerCOMM.h"
#include "platform/db/DataSet.h"
#include "platform/ui/Ui.h"

#include <QStringList>
#include <functional>

namespace kalm::test {

// What a window is built with, for a test that builds that window (and the few it opens) instead
// of the whole program: the workstation's shared state, both devices, and the answers to what
// windows ask of the main window and of the persons list. Make it after the test's Srodowisko
// (the settings folder is read here) and destroy the windows before it.
//
// Made, it also does what the program does before it builds a window: dates in Polish, and what
// goes wrong with a device shown as any other message, a refused code or card heard and seen
// (the sinks before it come back when it goes).
//
// The reception list is the desk's own (Stanowisko::Recepcja), as in the program; its reads are
// counted, and a test may act right before each. Notes and requests are recorded.
class Uslugi : public OknoGlowne, public Prosby
{
public:
    Uslugi();
    ~Uslugi() override;

    Stanowisko stan;
    TDevRUD3 czytnik;
    TDevScanerCOMM skaner;

    // The reception list's rows; as the main window's, they stay closed after a read that failed
    // until the next read.
    db::DataSet& lista;
    // Notes shown "in the main window's status bar", in order.
    QStringList notatki;
    // Reads of the reception list, and what runs right before each (a test makes the database
    // fail it there).
    int odswiezenia = 0;
    std::function<void()> przedOdswiezeniem;
    // Answers "add a person"; unset, nobody is added (0).
    std::function<int(const QString& nrKarty)> dodajOsobe;

    void UstawAkcje() override {}
    void PokazStatus() override {}
    // The reception list, opened by the first call while the connection is open.
    db::DataSet& ListaPaczek();
    // Reads the reception list again now, as the main window's next need would.
    void OdswiezListe();
    void PokazNotatke(const QString& tekst) override { notatki << tekst; }
    int DodajOsobe(const QString& nrKarty) override { return dodajOsobe ? dodajOsobe(nrKarty) : 0; }

private:
    bool otwarta = false;
    // The devices' errors and refusals shown as the program shows them.
    urzadzenia::Ujscia ujscia{ui::message, ui::refusal};
};

} // namespace kalm::test
