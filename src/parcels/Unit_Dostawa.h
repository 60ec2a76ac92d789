#pragma once

#include "devices/Dzierzawa.h"
#include "parcels/Dostawa.h"
#include "parcels/ModelDostawy.h"

#include <QDialog>
#include <QStringList>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QTableView;
namespace Ui {
class TForm_Dostawa;
}

namespace kalm {

class Stanowisko;
class OknoGlowne;
class Prosby;
class TDevScanerCOMM;
class UslugaPowiadomien;

namespace ui {
class Notatka;
}

// Registers a delivery: parcel codes scanned or typed one per row, each with its addressee
// and description, saved together as parcels waiting at the reception. While shown, the
// window owns the scanner.
class TForm_Dostawa : public QDialog
{
    Q_OBJECT
public:
    // A code whose check digit is wrong: kept, but marked so.
    static const QString TekstZlejCyfry;

    TForm_Dostawa(Stanowisko& stan, OknoGlowne& glowne, Prosby& prosby, TDevScanerCOMM& skaner,
                  kalm::UslugaPowiadomien& powiadomienia, QWidget* parent = nullptr);
    ~TForm_Dostawa() override;

    // Item 0 empty, item 1 "Nowy użytkownik", then the active persons.
    void WypelnijAdresatow();
    const QStringList& Adresaci() const { return FAdresaci; }
    void UstawAkcje();

    // The delivery's rows as the grid shows them; every change of a row goes through it.
    kalm::ModelDostawy& Paczki() const { return *Model; }

    // The scanner's handler.
    void KodOdczytany(const QString& kod);
    void DodajKod(const QString& kod);
    // Whether the code is refused (and says why): too long, already in the grid or waiting at
    // the reception.
    bool SprawdzKod(const QString& kod);
    void UsunWiersz(int wiersz);

    void aDodajExecute();
    void aUsunExecute();
    void aZapiszExecute();
    void aZamknijExecute();

    // The addressee cell of `wiersz` was chosen from its list: its identifier follows the name.
    void sgPaczki_OnComboCloseUp(int wiersz);
    // "Nowy użytkownik" in `wiersz`: the person edit window adds a person who becomes the
    // row's addressee (none when it is cancelled).
    void DodajAdresata(int wiersz);
    // The ellipsis of a description cell: the cell opens again in the multi-line editor.
    void sgPaczki_OnEllipsClick();
    void sgPaczki_OnEditingDone();

    // Whether the next edit of a description cell uses the multi-line editor.
    bool EdytorWielowierszowy() const { return FMemo; }
    void UstawEdytorWielowierszowy(bool memo) { FMemo = memo; }

    // Whether an in-place editor is open on the current cell.
    bool Edycja() const;
    // Whether the cell has an in-place editor: code, addressee and description of a parcel's row.
    bool Edytowalna(int wiersz, int kolumna) const;
    // Tab (forward) or Shift+Tab: the next or previous editable cell becomes current, ready to
    // type; from the last or the first one the focus leaves the grid.
    void Tabulacja(bool naprzod);
    // A cell's text as shown, and a text typed into it (its editor's way in).
    QString Komorka(int wiersz, int kolumna) const;
    void UstawKomorke(int wiersz, int kolumna, const QString& tekst);

    QTableView* sgPaczki;
    QCheckBox* cbPowtarzajAdresata;
    QAction* aDodaj;
    QAction* aUsun;
    QAction* aZapisz;
    QAction* aZamknij;
    // What has just happened to a code: a refusal or a wrong check digit, for the desk that
    // hears no sound.
    kalm::ui::Notatka* Notatka;

public:
    void reject() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* obiekt, QEvent* zdarzenie) override;

private:
    // The row's number, 0 in the blank row.
    int Lp(int wiersz) const;
    int BiezacyWiersz() const;
    void UstawBiezaca(int wiersz, int kolumna);
    // A code came into `wiersz`: a wrong check digit is said in the note, a right one takes an
    // earlier refusal away; a long code shows whole.
    void KodWpisany(int wiersz);
    // A refused code: the code and why in the note, and the failure sound.
    void Odmow(const QString& kod, const QString& powod);
    // A Yes/No question titled with the caption, No the default; true for Yes.
    bool Zapytaj(const QString& pytanie);
    // Before a save with rows without an addressee (nobody is notified of them and no card
    // finds them at the handout): asks, naming them; on No the first of them becomes current.
    bool ZapisacBezAdresata();
    void WyczyscSiatke();
    // Commits and closes an in-place editor that is open.
    void ZakonczEdycje();
    // F4 or Alt+Down on an addressee or description cell: its drop-down at once.
    void RozwinKomorke();

    Stanowisko& S;
    OknoGlowne& Glowne;
    Prosby& Program;
    TDevScanerCOMM& DevScanerCOMM;
    kalm::UslugaPowiadomien& Powiadomienia;
    std::unique_ptr<Ui::TForm_Dostawa> ui;
    kalm::Dostawa Dane;
    kalm::ModelDostawy* Model;
    QStringList FAdresaci;
    bool FMemo = false;
    // The code column's width as drawn; it grows for a longer code while the window is shown.
    int FSzerokoscKodu = 0;
    // Held while the window is shown: the codes scanned come here.
    std::optional<DzierzawaSkanera> Skaner;
};

} // namespace kalm
