#pragma once

#include "app/OknaProgramu.h"

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace kalm {

class Prosby;
namespace urzadzenia {
class Ujscia;
}
class Stanowisko;
class TDevRUD3;
class TDevScanerCOMM;
class TForm_Glowne;
class TForm_OsobyEdycja;
class TForm_AutoryzacjaRFID;
class TForm_NieznanaKartaRFID;

// Every window and device module of the program, created in their fixed order and
// destroyed in the reverse one. main() makes one; a test can make a fresh one.
class Program
{
public:
    Program();
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The workstation's shared state and devices, then the windows, in the order built.
    Stanowisko* Stan = nullptr;
    TDevRUD3* DevRUD3 = nullptr;
    TDevScanerCOMM* DevScanerCOMM = nullptr;
    TForm_Glowne* Form_Glowne = nullptr;
    OknaProgramu okna;
    TForm_OsobyEdycja* Form_OsobyEdycja = nullptr;
    TForm_AutoryzacjaRFID* Form_AutoryzacjaRFID = nullptr;
    TForm_NieznanaKartaRFID* Form_NieznanaKartaRFID = nullptr;

private:
    // What windows ask of each other, answered by this program's windows.
    std::unique_ptr<Prosby> prosby;
    // Outlives the windows, which are remembered as they close.
    std::unique_ptr<QObject> strazUkladu;
    // F1 anywhere opens the manual.
    std::unique_ptr<QObject> klawiszPomocy;
    std::vector<std::unique_ptr<QObject>> obiekty;
    // What goes wrong with the devices, and what a window refuses, shown on screen while this
    // program lives.
    std::unique_ptr<kalm::urzadzenia::Ujscia> ujscia;
};

} // namespace kalm
