#pragma once

#include "devices/Dzierzawa.h"
#include "parcels/PotwierdzenieWydania.h"

#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QVariant>
#include <memory>
#include <optional>

class OknoGlowne;
class TDevRUD3;
class TDevScanerCOMM;
class TForm_AutoryzacjaRFID;
class TForm_NieznanaKartaRFID;

class QAction;
class QComboBox;
class QLabel;
class QTableWidget;

class Stanowisko;

namespace kalm {
struct ZmianyRecepcji;
}
namespace kalm::ui {
class Notatka;
}

namespace Ui {
class TForm_Wydanie;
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

    // Grid columns.
    enum Kolumna { kLp = 0, kDoWydania = 1, kKod = 2, kAdresat = 3, kOpis = 4, kPID = 5 };

    void WypelnijOdbiorcow();
    void cbAdresatChange();
    // Lists the waiting parcels of addressee `id` (everybody when empty) below the marked rows.
    void WczytajPaczki(const QString& id);
    void Numeruj();
    void Zaznacz(int wiersz);
    bool Zaznaczony(int wiersz) const;
    void Policz();
    void UstawAkcje();
    void KodOdczytany(const QString& kod);
    void KartaWydanie(const QString& nrKarty);
    // Below the card owner's own parcels: the waiting parcels of those who authorised the owner
    // `idOdbiorcy` to collect for them, each addressee named with "(upoważnienie)".
    void DopiszPaczkiUpowaznien(int idOdbiorcy);
    // Stores the handout of the marked parcels to recipient `idOdbiorcy`; whether it did.
    bool ZapiszWydanie(int idOdbiorcy);
    // "wydana 03-12-2026 Nowak Anna" for the code of a parcel already handed out (the latest
    // such parcel), empty when no parcel of that code has been handed out.
    static QString OpisWydanej(Stanowisko& stan, const QString& kod);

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

    int DoWydania = 0;
    QTableWidget* sgPaczki;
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
    // Lists the waiting parcels of addressee `id` (everybody when empty) below the marked
    // rows, from the reception list read again first when `odczytaj`.
    void WypiszPaczki(const QString& id, bool odczytaj);
    // The reception list changed: parcels handed out at another desk leave the window (a
    // marked one with a note naming it), new ones of the listed addressee join it.
    void ListaZmieniona(const kalm::ZmianyRecepcji& zmiany);
    // "wydana na innym stanowisku 03-12-2026 14:05 Nowak Anna" for a parcel of this code.
    QString OpisWydanejGdzieIndziej(const QString& kod);
    // Set while this window reads or saves the list itself.
    bool wlasnyOdczyt = false;
    // Why a scanned code marks nothing: it waits for an addressee not listed (then F7 offers
    // them), it was handed out (when and to whom), or it is not at the reception at all.
    QString PowodOdmowy(const QString& kod);
    // The addressees of the marked parcels (0 for none), each once, in grid order.
    QList<qint64> AdresaciZaznaczonych() const;
    QString Tekst(int wiersz, int kolumna) const;
    void UstawTekst(int wiersz, int kolumna, const QString& tekst);
    void WyczyscWiersz(int wiersz);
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
    // The delivery time of each listed parcel, by its ID: the receipt shows it.
    QHash<qint64, QDateTime> Dostawy;
    // The code column's width as drawn; it grows for a longer code while the window is shown.
    int FSzerokoscKodu = 0;
    // The last code scanned that waits for an addressee not listed, and that addressee's name
    // (empty: everybody), until the next scan or choice of addressee.
    struct Przelaczenie {
        QString kod;
        QString adresat;
    };
    std::optional<Przelaczenie> FPrzelaczenie;
    // The addressee each parcel was listed under, by its ID (null: none): the handout holds
    // only while the parcel is still addressed so.
    QHash<qint64, QVariant> Adresaci;
};
