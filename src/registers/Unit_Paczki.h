#pragma once

#include "devices/Dzierzawa.h"
#include "registers/WydrukPaczek.h"
#include "stores/FiltrPaczek.h"

#include <QDialog>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
namespace Ui {
class TForm_Paczki;
}

namespace kalm {

class TDevScanerCOMM;

class Stanowisko;

namespace db {
class DataSet;
class DataSetModel;
} // namespace db
namespace report {
class Report;
}
namespace ui {
class Notatka;
class CheckList;
class DropDown;
} // namespace ui

// The parcel register: every parcel that matches the filter set across the top, in a grid
// whose columns the operator chooses; printed through the report template or exported as CSV.
class TForm_Paczki : public QDialog
{
    Q_OBJECT
public:
    TForm_Paczki(Stanowisko& stan, TDevScanerCOMM& skaner, QWidget* parent = nullptr);
    ~TForm_Paczki() override;

    // Filter.
    void aWyczyscExecute();
    void Filtruj();
    void UstawTekstDat(kalm::ui::DropDown* dd, QCheckBox* wgDaty, QDateEdit* od, QDateEdit* do_);
    void UstawTekstOsob(kalm::ui::DropDown* dd, kalm::ui::CheckList* lista);
    void WypelnijListeOsob(kalm::ui::CheckList* lista, bool tylkoAktywni);
    WarunkiFiltru Warunki() const;

    // Grid and column chooser.
    void WypelnijKolumny();
    void UstawKolumny();
    void cddKolumnyDD_OnFBtnClick();
    void OpiszKolumny();
    void grdPaczki_OnEndColumnSize();
    // The columns' order, widths and visibility as this workstation left them last time.
    void ZapiszKolumny();
    void PrzywrocKolumny();
    // Columns in the grid's order (as dragged), with their current widths and visibility.
    QList<KolumnaWydruku> KolumnySiatki() const;
    // The columns actually visible now.
    int IloscKolumn() const;

    // Printing and export.
    void Drukuj(const QString& raport);
    void DopasujKolumnyRaportu(kalm::report::Report& raport, const QString& nazwa);
    QString OpisFiltru() const;
    void aExportDoCSVExecute();
    void UstawDrukowanie();

    // What the scanner hands over while the register is in front.
    void OdczytKodu(const QString& kod);

    // A code searched for while other conditions hide some of its parcels (a date range, a
    // person, the carrier): how many they hide, with a button that shows them.
    QWidget* panelUkrytych;
    QLabel* lblUkryte;
    QPushButton* btnPokazUkryte;
    // Every condition but the code's off (the carrier's too), and the filter run.
    void PokazWszystkieZKodem();

    // Carrier: a column computed from the code by the program, and a filter over the rows read.
    // The field of the carrier's column.
    static const QString PolePrzewoznika;
    // Each read row's carrier, as its position in the carriers' table's names (-1: none),
    // worked out when first asked after the rows were read.
    const std::vector<qint16>& PrzewoznicyWierszy();
    // The carriers found in the rows read, each with its count ("(wszyscy)" first), into the
    // filter's list; the carrier chosen stays when it is still there.
    void WypelnijPrzewoznikow();
    // Shows only the chosen carrier's rows (every row for "(wszyscy)"), and their count.
    void FiltrujPrzewoznika();
    // The rows shown (all read, or the chosen carrier's).
    int IloscWidocznych() const;
    QComboBox* cbPrzewoznik;
    QLabel* lblIloscPrzewoznika;

    kalm::db::DataSet* sqlPaczki;
    kalm::db::DataSetModel* modelPaczki;
    QTimer* timerFiltruj;

    QAction* aWyczysc;
    QAction* aDrukuj;
    QAction* aDrukujPion;
    QAction* aExportDoCSV;
    QAction* aZamknij;

    // The filter panel's drop-downs and what they open.
    kalm::ui::DropDown* cddDataDostawy;
    kalm::ui::DropDown* cddOperDostawy;
    kalm::ui::DropDown* cddDataWydania;
    kalm::ui::DropDown* cddOperWydania;
    kalm::ui::DropDown* cddAdresat;
    kalm::ui::DropDown* cddOdbiorca;
    kalm::ui::DropDown* cddKolumny;
    QCheckBox* cbxFiltrWgDatyDostawy;
    QDateEdit* dtpDostawaOd;
    QDateEdit* dtpDostawaDo;
    QSpinBox* seDostawaRok;
    QSpinBox* seDostawaMiesiac;
    QCheckBox* cbxTylkoNiewydane;
    QCheckBox* cbxFiltrWgDatyWydania;
    QDateEdit* dtpWydanieOd;
    QDateEdit* dtpWydanieDo;
    QSpinBox* seWydanieRok;
    QSpinBox* seWydanieMiesiac;
    kalm::ui::CheckList* clbxOperDostawy;
    kalm::ui::CheckList* clbxOperWydania;
    kalm::ui::CheckList* clbxAdresat;
    kalm::ui::CheckList* clbxOdbiorca;
    kalm::ui::CheckList* clbxKolumny;
    QCheckBox* cbxPokazDatyCzas;
    QList<QLabel*> Panele; // status bar: "Ilość:", the row count, the note
    // What an export has just written (the last panel).
    kalm::ui::Notatka* Notatka;
    // The note shown when another desk changed parcels after the rows shown were read.
    static QString TekstNowszychDanych();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Set while that note stands.
    bool nowszeDane = false;
    // While a print, preview or export runs (its dialogs included) the filter does not run:
    // the report reads the rows being shown. A code scanned meanwhile waits for the end.
    class Zajetosc;
    friend class Zajetosc;
    int zajety = 0;
    std::optional<QString> kodOczekujacy;
    bool filtrOczekuje = false;
    void KoniecZajetosci();

    void FormShow();
    void FormClose();
    void timerFiltrujTimer();
    void edKodPaczkiChange();
    void UtworzPanele();
    QWidget* PanelDaty(bool wydanie);
    kalm::ui::CheckList* PanelOsob(kalm::ui::DropDown* dd, const QString& nazwa, bool* tylkoAktywni);
    void UstawKolumnySiatki();
    void UstawDostepnoscDat();
    void UstawMiesiac(QSpinBox* rok, QSpinBox* miesiac, QDateEdit* od, QDateEdit* do_);
    std::optional<QList<int>> IdZaznaczonych(const kalm::ui::DropDown* dd,
                                             const kalm::ui::CheckList* lista) const;

    Stanowisko& S;
    TDevScanerCOMM& DevScanerCOMM;
    std::unique_ptr<Ui::TForm_Paczki> ui;
    // Whether each person list shows active persons only.
    bool aktywniOperDostawy = true;
    bool aktywniOperWydania = true;
    bool aktywniAdresat = true;
    bool aktywniOdbiorca = true;
    // Whether the date columns show the time (the display format last applied).
    bool czasDat = false;
    // Person lists cleared and not filled again yet (they are, when they open).
    QSet<kalm::ui::CheckList*> listyDoWypelnienia;
    // A column's default width for the grid's fonts: `szerokosc` scaled, and room for the
    // header and for a whole code or date (with its time while times are shown).
    int SzerokoscDomyslna(int szerokosc, const QString& naglowek, const QString& pole) const;
    // Default widths of the grid's columns, by field.
    QList<int> szerokosciDomyslne;
    std::vector<qint16> przewoznicyWierszy;
    bool przewoznicyPoliczeni = false;
    bool listaPrzewoznikowAktualna = false;
    // The carrier's column beside the code's, wherever that is.
    void MiejscePrzewoznika();
    // Only "(wszyscy)" in the carrier filter's list, chosen.
    void WyczyscPrzewoznika();
    // The count of the rows shown, in the status bar and beside the carrier filter.
    void PokazIlosc();
    // The parcels of the code searched for, whatever the other conditions (counted when the
    // filter runs with a code and another condition); unset without a code.
    std::optional<int> wszystkichZKodem;
    // Whether a condition other than the code's is on.
    bool InneWarunki(const WarunkiFiltru& w) const;
    // A person drop-down's condition off: no text, its list emptied to be filled again.
    void WyczyscOsoby(kalm::ui::DropDown* dd, kalm::ui::CheckList* lista, bool& tylkoAktywni);
    // The columns a printout or export has: the grid's, but for the carrier (a file read by other
    // programs keeps its columns; the carrier is the code's, and the report has no place for it).
    QList<KolumnaWydruku> KolumnyWydruku() const;
    int poleKodu = -1; // of the rows read
    // Held while the window is shown: a code scanned fills the code filter.
    std::optional<DzierzawaSkanera> Skaner;
};

} // namespace kalm
