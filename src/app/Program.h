#pragma once

#include "core/Okna.h"

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

class TForm1;

// Every window and device module of the program, created in their fixed order and
// destroyed in the reverse one. main() makes one; a test can make a fresh one.
class Program
{
public:
    Program();
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    Okna okna;
    TForm1* Form1 = nullptr;

private:
    // Outlives the windows, which are remembered as they close.
    std::unique_ptr<QObject> strazUkladu;
    // F1 anywhere opens the manual.
    std::unique_ptr<QObject> klawiszPomocy;
    std::vector<std::unique_ptr<QObject>> obiekty;
    // The devices' error sink before this program's, given back when it goes.
    std::function<void(const QString&)> poprzednieUjscie;
    std::function<void(const QString&)> poprzednieUjscieOdmow;
};
