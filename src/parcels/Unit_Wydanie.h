#pragma once

#include "devices/Dzierzawa.h"
#include "parcels/ListaWydania.h"
#include "parcels/PotwierdzenieWydania.h"

#include <QDialog>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QTableView;
namespace Ui {
class TForm_Wydanie;
}

namespace kalm {

class OknoGlowne;
class TDevRUD3;
class TDevScanerCOMM;
class TForm_AutoryzacjaRFID;
class TForm_NieznanaKartaRFID;

class Stanowisko;

class ModelWydania;
struct ZmianyRecepcji;
namespace ui {
class Notatka;
}

// Handout of waiting parcels: the operator lists the parcels of one addressee (or everybody),
// marks those being handed over (by scanning or by hand) and saves them, confirmed by the
// recipient's card, with the operator, the recipient and the time.
class TForm_Wydanie : public QDialog
{
    Q_OBJECT
public:
    TForm_Wydanie(Stanowisko& stan, OknoGlowne& glowne, TDevRUD3& czytnik, TDevScanerCOMM& skaner,
                  TForm_AutoryzacjaRFID& autoryzacja, TForm_NieznanaKartaRFID& nieznanaKarta,
                  QWidget* parent = nullptr);
    ~TForm_Wydanie() override;

    void WypelnijOdbiorcow();
    void cbAdresatChange();
    // Lists the waiting parcels of addressee `id` (everybody when empty) below the marked rows.
    void WczytajPaczki(const QString& id);
    void Zaznacz(int wiersz);
    bool Zaznaczony(int wiersz) const;
    // The parcels marked, in the status bar too.
    int DoWydania() const { return Lista.DoWydania(); }
    void Policz();
    void UstawAkcje();
    void KodOdczytany(const QString& kod);
    void KartaWydanie(const QString& nrKarty);
    // Below the card owner's own parcels: the waiting parcels of those who authorised the owner
    // `idOdbiorcy` to collect for them, each addressee named with "(upoważnienie)".
    void DopiszPaczkiUpowaznien(int idOdbiorcy);
    // Stores the handout of the marked parcels to recipient `idOdbiorcy`; whether it did.
    bool ZapiszWydanie(int idOdbiorcy);
    // What the window lists and marks.
    const kalm::ListaWydania& Paczki() const { return Lista; }

    void aDodajExecute();
    void aUsunExecute();
    void aZapiszExecute();
    void aZamknijExecute();
    // "Drukuj potwierdzenie": the receipt of the last handout saved here, through the print setup.
    void aPotwierdzenieExecute();
    // F7 after a scanned parcel that waits for somebody not listed: lists that addressee's
    // parcels (everybody's when it has no active addressee) and marks the parcel.
    void aPokazAdresataExecute();
    // After a save, when the settings say so: the receipt without asking. A failure is said;
    // the handout stays saved. The file written, if any.
    QString PotwierdzenieAutomatyczne();

    // Whether the window may close: asks when marks would be lost.
    bool FormCloseQuery();

    void reject() override;
    void done(int result) override;

    QTableView* sgPaczki;
    QComboBox* cbAdresat;
    QAction* aDodaj;
    QAction* aUsun;
    QAction* aZapisz;
    QAction* aZamknij;
    QAction* aPotwierdzenie;
    QAction* aPokazAdresata;
    // The last handout saved in this window, for its receipt; none before the first.
    std::optional<kalm::PotwierdzenieWydania> OstatnieWydanie;
    // The last refused code or card, in the status bar.
    kalm::ui::Notatka* Notatka;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The reception list changed: parcels handed out at another desk leave the window (a
    // marked one with a note naming it), new ones of the listed addressee join it.
    void ListaZmieniona(const kalm::ZmianyRecepcji& zmiany);
    // The addressee chosen, none for everybody.
    std::optional<qint64> Adresat() const;
    // The list changes through `zmiana`; the current parcel stays current (or, gone, the row
    // where it was), in its column.
    void Zmien(const std::function<void()>& zmiana);
    int BiezacyWiersz() const;
    void UstawBiezacy(int wiersz, int kolumna);
    // The devices rest while the authorisation and the save run, and serve this window again after.
    void WstrzymajUrzadzenia();
    void WznowUrzadzenia();

    Stanowisko& S;
    OknoGlowne& Glowne;
    TDevRUD3& DevRUD3;
    TDevScanerCOMM& DevScanerCOMM;
    TForm_AutoryzacjaRFID& AutoryzacjaRFID;
    TForm_NieznanaKartaRFID& NieznanaKartaRFID;
    std::unique_ptr<Ui::TForm_Wydanie> ui;
    QList<QLabel*> Panele;
    // Held while the window is shown: the cards and the codes come here.
    std::optional<DzierzawaCzytnika> Czytnik;
    std::optional<DzierzawaSkanera> Skaner;
    kalm::ListaWydania Lista;
    kalm::ModelWydania* Model;
    // The code column's width as drawn; it grows for a longer code while the window is shown.
    int FSzerokoscKodu = 0;
};

} // namespace kalm
