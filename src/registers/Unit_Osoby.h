#pragma once

#include "devices/Dzierzawa.h"

#include <QDialog>
#include <QStringList>
#include <memory>
#include <optional>

class QAction;
class QLineEdit;
class QModelIndex;
class QSortFilterProxyModel;
class QToolButton;
namespace Ui {
class TForm_Osoby;
}

namespace kalm {

class Stanowisko;
class OknoGlowne;
class TDevRUD3;
class TForm_OsobyEdycja;
class TForm_OsobyImport;

namespace db {
class DataSet;
class DataSetModel;
} // namespace db

namespace ui {
class Notatka;
}

// The persons list: adds and edits persons through the person edit window, imports them from
// CSV files, shows or hides inactive persons, sorts by a clicked caption and finds the person
// whose card is presented. Its data set is the row the person edit window edits. A search box
// narrows the rows shown to the persons whose names, e-mail or card hold what is typed.
class TForm_Osoby : public QDialog
{
    Q_OBJECT
public:
    TForm_Osoby(Stanowisko& stan, OknoGlowne& glowne, TDevRUD3& czytnik, TForm_OsobyEdycja& edycja,
                TForm_OsobyImport& import, QWidget* parent = nullptr);
    ~TForm_Osoby() override;

    // The columns of table Osoby: the only names a sort may use.
    static const QStringList& KolumnyOsob();

    // Reads the list again with the sort column and the show-inactive choice.
    void OdswiezListe();
    // Inactive persons' rows in grey.
    void OznaczNieaktywne();
    // "Edytuj" is enabled while there is a current person among those shown.
    void UstawEdytuj();
    // Sorts by a column of table Osoby; anything else is refused with an error.
    void UstawSortowanie(const QString& kolumna);
    QString KolumnaSortowania() const { return FSortowanie; }

    // Creates a person (with the card number, possibly empty) through the person edit window
    // while this list is not shown; the new person's ID, or 0 when nothing was added.
    int DodajOsobe(const QString& nrKarty);

    // A card presented while the list is shown.
    void OdczytKarty(const QString& nrKarty);

    void aDodajExecute();
    void aEdytujExecute();
    void aImportExecute();
    void aPokazNieaktywneExecute();
    // Says whose parcels the current person may collect now, by the authorisations they hold.
    void aOdbieraZaExecute();
    void grdOsoby_OnDblClickCell(const QModelIndex& index);
    void grdOsoby_OnFixedCellClick(int kolumna);
    void edSzukaj_OnChange(const QString& tekst);

    kalm::db::DataSet* sqlOsoby;

    QAction* aDodaj;
    QAction* aEdytuj;
    QAction* aImport;
    QAction* aPokazNieaktywne;
    QAction* aOdbieraZa;
    QAction* aZamknij;
    QAction* aSzukaj;
    QLineEdit* edSzukaj;

protected:
    void showEvent(QShowEvent* event) override;

public:
    void done(int result) override;

private:
    // Shows the person edit window over the row the caller put into appending or editing; the
    // window stores it in a transaction of its own at OK. Whatever happens, the row is back
    // to browsing afterwards.
    int PokazEdycje();
    // Makes the current person one the search shows (the first shown one when the search hid
    // the current person) and shows that person's row.
    void PokazBiezacego();
    bool Pokazany(int wiersz) const;

    Stanowisko& S;
    OknoGlowne& Glowne;
    TDevRUD3& DevRUD3;
    TForm_OsobyEdycja& OsobyEdycja;
    TForm_OsobyImport& OsobyImport;
    std::unique_ptr<Ui::TForm_Osoby> ui;
    kalm::db::DataSetModel* modelOsob;
    QSortFilterProxyModel* filtrOsob;
    QToolButton* btnWidok;
    // Under the list: what the last import did.
    kalm::ui::Notatka* Notatka;
    QString FSortowanie = QStringLiteral("ID");
    // Held while the list is shown: a card selects its owner. It rests while the edit or the
    // import window is up.
    std::optional<DzierzawaCzytnika> Czytnik;
};

} // namespace kalm
