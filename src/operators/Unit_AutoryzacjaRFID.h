#pragma once

#include "core/Okna.h"
#include "devices/Dzierzawa.h"

#include <QDialog>
#include <memory>
#include <optional>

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
    explicit TForm_AutoryzacjaRFID(Okna& okna, QWidget* parent = nullptr);
    ~TForm_AutoryzacjaRFID() override;

    void KartaOdczytana(const QString& nrKarty);
    void Timer1_OnTimer();

    void done(int result) override;

    int IdOdbiorcy = 0;
    // Checks once, shortly after showing, whether cards are handled at all.
    QTimer* Timer1;
    // The last refused card, until a card of an active person is read.
    kalm::ui::Notatka* Notatka;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Okna& okna;
    std::unique_ptr<Ui::TForm_AutoryzacjaRFID> ui;
    // Held while the window is shown: the recipient's card comes here.
    std::optional<DzierzawaCzytnika> Czytnik;
};
