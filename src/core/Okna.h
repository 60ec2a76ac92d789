#pragma once

#include <QString>
#include <functional>

class OknoGlowne;
class Stanowisko;
class TForm_BazaDanych;
class TForm_Osoby;
class TForm_OsobyEdycja;
class TForm_Dostawa;
class TForm_Wydanie;
class TForm_AutoryzacjaRFID;
class TForm_Paczki;
class TForm_ZmianaHasla;
class TForm_Logowanie;
class TForm_EdycjaPaczki;
class TDevRUD3;
class TForm_NieznanaKartaRFID;
class TForm_Opcje;
class TDevScanerCOMM;
class TForm_OsobyImport;
class TForm_Powiadomienia;
class TForm_OProgramie;

// Every window and device module of the program, created once at start-up in this order,
// and the workstation's shared state. Each window gets this record and reaches the others
// through it; a window not built yet stays null.
struct Okna {
    Stanowisko* Stan = nullptr;
    // The main window, through what other windows may ask of it.
    OknoGlowne* Form1 = nullptr;
    TForm_BazaDanych* Form_BazaDanych = nullptr;
    TForm_Osoby* Form_Osoby = nullptr;
    TForm_OsobyEdycja* Form_OsobyEdycja = nullptr;
    TForm_Dostawa* Form_Dostawa = nullptr;
    TForm_Wydanie* Form_Wydanie = nullptr;
    TForm_AutoryzacjaRFID* Form_AutoryzacjaRFID = nullptr;
    TForm_Paczki* Form_Paczki = nullptr;
    TForm_ZmianaHasla* Form_ZmianaHasla = nullptr;
    TForm_Logowanie* Form_Logowanie = nullptr;
    TForm_EdycjaPaczki* Form_EdycjaPaczki = nullptr;
    TDevRUD3* DevRUD3 = nullptr;
    TForm_NieznanaKartaRFID* Form_NieznanaKartaRFID = nullptr;
    TForm_Opcje* Form_Opcje = nullptr;
    TDevScanerCOMM* DevScanerCOMM = nullptr;
    TForm_OsobyImport* Form_OsobyImport = nullptr;
    TForm_Powiadomienia* Form_Powiadomienia = nullptr;
    TForm_OProgramie* Form_OProgramie = nullptr;
    // The persons list's DodajOsobe, for windows below it that give a card to a new person:
    // the new person's ID, or 0.
    std::function<int(const QString&)> DodajOsobe;
};
