#pragma once

#include "devices/Dzierzawa.h"

#include <QDialog>
#include <QList>
#include <QVariant>
#include <memory>
#include <optional>

class Stanowisko;
class TDevRUD3;

class QLineEdit;

namespace kalm::db {
class DataSet;
} // namespace kalm::db

namespace Ui {
class TForm_OsobyEdycja;
}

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
    // Held while the window is shown: a card fills the card number.
    std::optional<DzierzawaCzytnika> Czytnik;
};
