#pragma once

#include "core/KatalogOsob.h"
#include "core/Okna.h"
#include "devices/Unit_DevScanerCOMM.h"
#include "platform/db/Database.h"

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

class QLabel;
class QTimer;

namespace kalm::db {
class DataSet;
class DataSetModel;
} // namespace kalm::db

namespace Ui {
class TForm1;
}

// The main window: the parcels waiting at the reception, the state every window shares
// (connection, logged-in operator, scanner parameters, persons directory) and the actions
// that open every other window.
class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    explicit TForm1(Okna& okna, QWidget* parent = nullptr);
    ~TForm1() override;

    // Settings file: the whole file, this window's sections and every other owner's.
    void WczytajUstawienia();
    void ZapiszUstawienia();
    QString PlikUstawien() const;

    void PolaczBaze();
    void Zaloguj();
    void UstawAkcje();
    void PokazStatus();
    void OtworzSkaner();
    void OdczytKodu(const QString& kod);
    void ZnajdzPaczke(const QString& kod);

    // Persons directory.
    void WczytajOsoby();
    void ListaAktywnych(QStringList& lista) const;
    void ListaWszystkich(QStringList& lista) const;
    QString NazwaOsoby(const QString& id) const;
    QString IdOsoby(const QString& nazwa) const;
    QString EMailOsoby(const QString& id) const;
    int IdKarty(const QString& nrKarty) const;
    QString NazwaKarty(const QString& nrKarty) const;
    QString KartaOsoby(const QString& id) const;

    // Shared state.
    kalm::db::Database* ADOConnection1;
    kalm::db::DataSet* sqlPaczki;
    kalm::db::DataSet* sqlOsoby;
    int IdOperatora = 0;
    kalm::db::Kind BazaTyp = kalm::db::Kind::SQLServer;
    QString BazaHost;
    QString BazaNazwa;
    QString BazaUzytkownik;
    QString BazaHaslo;
    TCommParam ParamSkanera;
    bool WydanieDodaj = true;
    QString FolderProgramu;
    QString FolderUstawien;

    // Actions and their handlers.
    QAction* aDostawa;
    QAction* aWydanie;
    QAction* aEdycjaPaczki;
    QAction* aSzukajPaczki;
    QAction* aZamknij;
    QAction* aOsoby;
    QAction* aPaczki;
    QAction* aOpcje;
    QAction* aBazaDanych;
    QAction* aLogowanie;
    QAction* aZmianaHasla;
    QAction* aInstrukcja;
    QAction* aOProgramie;

    void aSzukajPaczkiExecute();
    void aZamknijExecute();
    void aBazaDanychExecute();
    void aLogowanieExecute();
    void aZmianaHaslaExecute();
    void aInstrukcjaExecute();
    void aOProgramieExecute();

    // Status bar panels 0..5.
    QList<QLabel*> Panele;
    QTimer* timerPierwszyStart;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void PierwszyStart();
    void UstawIkony();
    void UtworzPasekStanu();
    void AdvDBGrid1DblClick(const QModelIndex& index);
    // Closes the scanner port, runs `okno` (which shows a window), then refreshes the
    // actions and gives the port back to this window.
    void PokazOkno(const std::function<void()>& okno);

    Okna& okna;
    std::unique_ptr<Ui::TForm1> ui;
    kalm::db::DataSetModel* modelPaczki;
    KatalogOsob Katalog;
    bool pierwszePokazanie = true;
};
