#pragma once

#include "devices/Dzierzawa.h"

#include <QDialog>
#include <memory>
#include <optional>

class Stanowisko;
class TDevRUD3;

class QTimer;

namespace kalm::ui {
class Notatka;
}

namespace Ui {
class TForm_AutoryzacjaRFID;
}

// The recipient confirms a handout with his or her own card: OK is possible only while the
// last card read belongs to an active person, whose ID the caller then takes from IdOdbiorcy.
class TForm_AutoryzacjaRFID : public QDialog
{
    Q_OBJECT
public:
    TForm_AutoryzacjaRFID(Stanowisko& stan, TDevRUD3& czytnik, QWidget* parent = nullptr);
    ~TForm_AutoryzacjaRFID() override;

    void KartaOdczytana(const QString& nrKarty);
    void tmrSprawdzObsluge_OnTimer();

    void done(int result) override;

    // How many parcels the recipient confirms, set by the caller before showing; shown under
    // the name (the row is hidden for 0).
    int IloscPaczek = 0;
    int IdOdbiorcy = 0;
    // The card that confirmed, as read; empty while no card of an active person was read.
    QString NrKarty;
    // Checks once, shortly after showing, whether cards are handled at all.
    QTimer* tmrSprawdzObsluge;
    // The last refused card, until a card of an active person is read.
    kalm::ui::Notatka* Notatka;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Stanowisko& S;
    TDevRUD3& DevRUD3;
    std::unique_ptr<Ui::TForm_AutoryzacjaRFID> ui;
    // Held while the window is shown: the recipient's card comes here.
    std::optional<DzierzawaCzytnika> Czytnik;
};
