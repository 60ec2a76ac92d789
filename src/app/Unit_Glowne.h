#pragma once

#include "app/OknaProgramu.h"
#include "core/OknoGlowne.h"
#include "devices/Dzierzawa.h"

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QTimer;
namespace Ui {
class TForm_Glowne;
}

namespace kalm {

class Stanowisko;
class TDevRUD3;
class TDevScanerCOMM;

namespace db {
class DataSet;
class DataSetModel;
} // namespace db

namespace ui {
class Notatka;
}

// The main window: the parcels waiting at the reception and the actions that open every
// other window. The state every window shares lives in Stanowisko.
class TForm_Glowne : public QMainWindow, public OknoGlowne
{
    Q_OBJECT
public:
    TForm_Glowne(Stanowisko& stan, TDevRUD3& czytnik, TDevScanerCOMM& skaner, QWidget* parent = nullptr);
    ~TForm_Glowne() override;
    // The windows this one opens, built after it because they belong to it.
    void UstawOkna(const OknaProgramu& o);

    // Settings file: read whole at start (the card reader and the notifications told), and
    // written whole, every section as the settings hold it now.
    void WczytajUstawienia();
    void ZapiszUstawienia();
    QString PlikUstawien() const;

    void PolaczBaze();
    // Once a connection is made: a database without authorisations is said in the status bar.
    void PowiedzOUpowaznieniach();
    void Zaloguj();
    // The shipped manual, when the settings folder could not take its copy at start: F1 opens
    // it there instead.
    QString InstrukcjaZainstalowana;
    // Asked once at the first start, before the connection: true when it set new connection
    // values, which are then written to the settings file. Unset, the start connects at once.
    std::function<bool()> PrzedPierwszymPolaczeniem;
    void UstawAkcje() override;
    void PokazStatus() override;
    void PokazNotatke(const QString& tekst) override;
    // One quiet try to open a lost connection again (the timer's tick while it is lost).
    void SprobujPolaczyc();
    void OtworzSkaner();
    void OdczytKodu(const QString& kod);
    void ZnajdzPaczke(const QString& kod);

    // The reception list's rows (Stanowisko::Recepcja), as the grid shows them.
    kalm::db::DataSet* sqlPaczki;
    // Above the status bar: what was just done, or the code a search did not find.
    kalm::ui::Notatka* Notatka;

    // Actions and their handlers.
    QAction* aDostawa;
    QAction* aWydanie;
    QAction* aPotwierdzenie;
    QAction* aEdycjaPaczki;
    QAction* aSzukajPaczki;
    QAction* aZamknij;
    QAction* aOsoby;
    QAction* aPaczki;
    QAction* aStatystyki;
    QAction* aOpcje;
    QAction* aBazaDanych;
    QAction* aLogowanie;
    QAction* aZmianaHasla;
    QAction* aInstrukcja;
    QAction* aOProgramie;

    void aDostawaExecute();
    void aEdycjaPaczkiExecute();
    void aSzukajPaczkiExecute();
    void aOsobyExecute();
    void aZamknijExecute();
    void aOpcjeExecute();
    void aBazaDanychExecute();
    void aLogowanieExecute();
    void aWydanieExecute();
    // The receipt of the last handout saved (the handout window has closed), through the print
    // setup; offered until the next handout.
    void aPotwierdzenieExecute();
    void aPaczkiExecute();
    void aStatystykiExecute();
    void aZmianaHaslaExecute();
    void aInstrukcjaExecute();
    void aOProgramieExecute();

    // Status bar panels 0..5.
    QList<QLabel*> Panele;
    QTimer* timerPierwszyStart;
    QTimer* timerPolaczenia; // tries a lost connection again

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void PierwszyStart();
    void PolaczenieUtracone();
    void PolaczenieOdzyskane();
    // The operator signed in may no longer work (Stanowisko::OperatorOdwolany): says why and
    // goes back to the login, once no other window is in front.
    void WylogujOdwolanego();
    void UstawIkony();
    void UtworzPasekStanu();
    void grdPaczkiDblClick(const QModelIndex& index);
    // Pauses this window's hold on the scanner, runs `okno` (which shows a window), then
    // refreshes the actions and gives the port back to this window, also when `okno` throws.
    void PokazOkno(const std::function<void()>& okno);
    // Counts a window this one opened while it is in front: the scanner is not this window's
    // meanwhile.
    struct WPrzodzie {
        explicit WPrzodzie(TForm_Glowne& g) : g(g) { ++g.oknaWPrzodzie; }
        ~WPrzodzie() { --g.oknaWPrzodzie; }
        WPrzodzie(const WPrzodzie&) = delete;
        WPrzodzie& operator=(const WPrzodzie&) = delete;
        TForm_Glowne& g;
    };

    Stanowisko& S;
    TDevRUD3& DevRUD3;
    TDevScanerCOMM& DevScanerCOMM;
    OknaProgramu okna;
    std::unique_ptr<Ui::TForm_Glowne> ui;
    kalm::db::DataSetModel* modelPaczki;
    bool pierwszePokazanie = true;
    // The grid's scroll position across a read of the list.
    int przewiniecie = 0;
    int oknaWPrzodzie = 0;
    // Held while this window takes the scanner's codes.
    std::optional<DzierzawaSkanera> Skaner;
};

} // namespace kalm
