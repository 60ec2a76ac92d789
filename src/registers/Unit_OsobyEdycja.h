#pragma once

#include "devices/Dzierzawa.h"

#include "stores/MagazynUpowaznien.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QVariant>
#include <memory>
#include <optional>

class QComboBox;
class QLineEdit;
namespace Ui {
class TForm_OsobyEdycja;
}

namespace kalm {

class Stanowisko;
class TDevRUD3;

namespace db {
class DataSet;
} // namespace db

// Edits the current row of the persons list's data set, which the caller has put into
// appending or editing inside a transaction; saves and commits it, or undoes it. Whatever the
// way out, the transaction is over when the window has closed.
class TForm_OsobyEdycja : public QDialog
{
    Q_OBJECT
public:
    TForm_OsobyEdycja(Stanowisko& stan, TDevRUD3& czytnik, QWidget* parent = nullptr);
    ~TForm_OsobyEdycja() override;

    // Shows the current row of `wiersz` (the persons list) for editing; the dialog's result.
    // Nothing is held in the database while the window is open: OK writes the row in one short
    // transaction of its own, and a write refused for any reason keeps the window open with
    // what was typed.
    int Edytuj(kalm::db::DataSet& wiersz);

    // Whether the entries may be saved; shows the reason and moves the focus when not.
    bool SprawdzDane();
    // Why the card number typed or read may not be stored (an operator's card changed by
    // anybody but the administrator, a card another person holds); empty when it may.
    QString OdmowaKarty() const;
    void btnOKClick();
    void cbOperatorClick();
    // A card presented while the window is open.
    void OdczytKarty(const QString& nrKarty);

    // "Upoważnieni do odbioru": whom this person lets collect their parcels. Read by
    // PrzygotujUpowaznienia before the caller's transaction begins (a read inside it would hold
    // an SQLite file's lock for as long as the window is open); changes are kept here and
    // written by OK with the person, in the same transaction, so "Anuluj" leaves them unwritten.
    // A database without the table hides the group.
    void PrzygotujUpowaznienia(qint64 osoba);
    // Adds the person chosen in cbUpowazniony, until the date given (inclusive) or until
    // withdrawn, from the moment OK stores it.
    void btnUpowaznijClick();
    // Withdraws the selected authorisation (its row stays, with its end) or drops one added here.
    void btnWycofajClick();
    QComboBox* cbUpowazniony;

    // True after the last showing when the list's rows in memory may differ from the table
    // (a row was written but its transaction could not be committed).
    bool ListaNieaktualna() const { return FListaNieaktualna; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    kalm::db::DataSet& Wiersz() const;
    // Puts the row's values into the bound controls.
    void WczytajPola();

    struct Powiazanie {
        QLineEdit* edit;
        QString pole;
    };

    Stanowisko& S;
    TDevRUD3& DevRUD3;
    std::unique_ptr<Ui::TForm_OsobyEdycja> ui;
    kalm::db::DataSet* FWiersz = nullptr; // while the window is shown by Edytuj()
    QList<Powiazanie> powiazania;
    // The row's password digest as the window found it (NULL: none stored).
    QVariant FHasloZapisane;
    // The row's card number as the window found it.
    QString FKartaZapisana;
    bool FListaNieaktualna = false;
    // Authorisations: whether the database keeps them, those stored, those added and those
    // withdrawn here (until OK writes them).
    void PokazUpowaznienia();
    void ZapiszUpowaznienia(qint64 osoba);
    bool FUpowaznienia = false;
    bool FUpowaznieniaPrzygotowane = false;
    QList<kalm::Upowaznienie> FUpowaznieniaZapisane;
    struct NoweUpowaznienie {
        qint64 upowazniony = 0;
        QDateTime do_;
    };
    QList<NoweUpowaznienie> FUpowaznieniaNowe;
    QList<qint64> FUpowaznieniaWycofane;
    // Held while the window is shown: a card fills the card number.
    std::optional<DzierzawaCzytnika> Czytnik;
};

} // namespace kalm
