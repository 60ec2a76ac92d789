#pragma once

#include "core/Konfiguracja.h"
#include "registers/CzytnikCSV.h"
#include "stores/MagazynOsob.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QModelIndex;
class QPoint;
namespace Ui {
class TForm_OsobyImport;
}

namespace kalm {

class Stanowisko;

class ModelImportu;
class NaglowekImportu;
class ListaPol;

// Imports persons from a CSV file: the file in a grid, the person field of each column
// chosen in its header cell, rows deleted at will, then every row checked and written in
// one transaction, updating the person with the same e-mail address or adding a new one.
// Remembers which column held which field for the next file.
class TForm_OsobyImport : public QDialog
{
    Q_OBJECT

public:
    TForm_OsobyImport(Stanowisko& stan, QWidget* parent = nullptr);
    ~TForm_OsobyImport() override;

    // The person fields a column can be imported into, in their fixed order.
    static const QStringList& PolaDocelowe();
    // How many characters the table holds in a field of PolaDocelowe().
    static int SzerokoscPola(const QString& pole);

    // The mapping remembered from the last import, as the settings hold it
    // (kalm::Konfiguracja::PolaImportu).
    const kalm::PolaImportu& PolaImportu() const;

    // Reads a CSV file into the grid and proposes the remembered mapping (what "Otwórz" does
    // once a file is chosen). A file that cannot be read, or is too large for a persons list,
    // throws; the grid stays empty. A large file is read with a progress window whose
    // "Anuluj" leaves the grid empty.
    void WczytajPlik(const QString& plik);
    // The same for rows already read.
    void WczytajWiersze(QList<QStringList> wiersze);
    void UstawAkcje();
    // The person field a column title names ("Imię", "adres e-mail", "Nr karty"...), whatever
    // its letter case and Polish letters; empty for any other text.
    static QString PoleZNazwyKolumny(const QString& tekst);
    // Whether a file's first row holds column titles rather than a person.
    static bool WygladaNaNaglowek(const QStringList& wiersz);
    // Whether the first row is the file's header: shown greyed, neither checked nor imported.
    bool PierwszyWierszToNaglowek() const;
    void UstawPierwszyWierszNaglowek(bool naglowek);
    bool SprawdzDane();
    // What the checked rows would change, worked out against the persons stored now; false,
    // with the reason shown, when the persons cannot be read.
    bool Zaplanuj();
    // Shows the plan and asks; whether the operator chose to write it.
    bool PotwierdzPlan();
    // Writes the plan (one made now when there is none) in one transaction.
    bool Importuj();
    // What "Zapisz" is about to write; none before it is worked out and after it is written.
    std::optional<kalm::PlanImportu> Plan;
    // What the last import did: persons added and persons already listed that it changed
    // (a person added by an earlier row of the same file counts once, as added).
    int Nowe = 0;
    int Zmienione = 0;
    // Operators whose card the file would have changed, kept as they were: only the
    // administrator changes an operator's card.
    int KartyOperatorow = 0;
    // "Zaimportowano: 12 nowych, 3 zmienionych", and how many operators kept their cards.
    QString Podsumowanie() const;
    // Hands the columns of this import to the settings, for the next one.
    void ZapamietajPola();

    // Grid access: data rows from 0, header texts per column.
    int LiczbaWierszy() const;
    int LiczbaKolumn() const;
    QString Komorka(int wiersz, int kolumna) const;
    QString Naglowek(int kolumna) const;

    void aOtworzExecute();
    void aUsunExecute();
    void aKopiujExecute();
    void aZapiszExecute();
    void popmenuImportPopup(const QPoint& pozycja);
    void sgImport_OnButtonClick(int kolumna);
    void sgImport_GridDropDown_OnSelect(const QString& tekst);

    bool Wczytano = false;

    QAction* aOtworz;
    QAction* aUsun;
    QAction* aKopiuj;
    QAction* aZapisz;
    QCheckBox* cbNaglowek;
    // Whether an empty cell clears the field of a person already listed (unticked: it keeps it).
    QCheckBox* cbPusteCzyszcza;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* obj, QEvent* event) override;

public:
    void reject() override;

private:
    // Empties the grid: 3 columns, one empty row, no header texts or buttons.
    void Wyczysc();
    void ZaznaczKomorke(int wiersz, int kolumna);
    void RozmiarKolumn();
    // Progress of a long import: rows written of all rows, the window repainted.
    void Postep(int zapisane, int wszystkie);
    // The data rows of the grid as the import reads them.
    kalm::WierszeImportu Wiersze() const;
    kalm::KartyImportu Karty() const;
    // Reads and splits a large file in a worker while a progress window shows; nothing when
    // the operator cancelled.
    std::optional<kalm::TabelaCSV> CzytajWTle(const QString& plik);

    Stanowisko& S;
    std::unique_ptr<Ui::TForm_OsobyImport> ui;
    ModelImportu* model;
    NaglowekImportu* naglowek;
    ListaPol* sgImport_GridDropDown;
    int biezacaKolumna = -1;
    bool importTrwa = false;
};

} // namespace kalm
