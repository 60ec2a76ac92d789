#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TForm_NieznanaKartaRFID;
}

namespace kalm {

class Stanowisko;
class Prosby;

// Gives a card that belongs to no active person to an existing active person (replacing
// that person's card) or to a new person entered through the person edit window.
class TForm_NieznanaKartaRFID : public QDialog
{
    Q_OBJECT
public:
    TForm_NieznanaKartaRFID(Stanowisko& stan, Prosby& prosby, QWidget* parent = nullptr);
    ~TForm_NieznanaKartaRFID() override;

    // Shows the window modally for the card; the caller looks the card up again afterwards.
    void PokazDlaKarty(const QString& nrKarty);

    void btnOKClick();
    void PrzypiszKarte();
    // Whether to go on giving the card to person `id`: asked when the person has a card already.
    bool PotwierdzZmianeKarty(const QString& id);
    void NowaOsobaZKarta();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    Stanowisko& S;
    Prosby& Program;
    std::unique_ptr<Ui::TForm_NieznanaKartaRFID> ui;
};

} // namespace kalm
