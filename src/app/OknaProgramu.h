#pragma once

namespace kalm {

class TForm_BazaDanych;
class TForm_Osoby;
class TForm_Dostawa;
class TForm_Wydanie;
class TForm_Paczki;
class TForm_ZmianaHasla;
class TForm_Logowanie;
class TForm_EdycjaPaczki;
class TForm_Opcje;
class TForm_OsobyImport;
class TForm_Powiadomienia;
class TForm_OProgramie;
class TForm_Statystyki;
class UslugaPowiadomien;

// The windows the main window opens or hands settings to. The program builds them after the
// main window, whose they are, and gives it this list; a window not built stays null and its
// action stays off.
struct OknaProgramu {
    TForm_BazaDanych* Form_BazaDanych = nullptr;
    TForm_Osoby* Form_Osoby = nullptr;
    TForm_Dostawa* Form_Dostawa = nullptr;
    TForm_Wydanie* Form_Wydanie = nullptr;
    TForm_Paczki* Form_Paczki = nullptr;
    TForm_ZmianaHasla* Form_ZmianaHasla = nullptr;
    TForm_Logowanie* Form_Logowanie = nullptr;
    TForm_EdycjaPaczki* Form_EdycjaPaczki = nullptr;
    TForm_Opcje* Form_Opcje = nullptr;
    TForm_OsobyImport* Form_OsobyImport = nullptr;
    TForm_Powiadomienia* Form_Powiadomienia = nullptr;
    // The e-mail notifications, which the main window gives their settings.
    kalm::UslugaPowiadomien* Powiadomienia = nullptr;
    TForm_OProgramie* Form_OProgramie = nullptr;
    TForm_Statystyki* Form_Statystyki = nullptr;
};

} // namespace kalm
