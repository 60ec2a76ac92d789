#pragma once

#include <QDialog>
#include <QVariant>
#include <memory>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
namespace Ui {
class TForm_EdycjaPaczki;
}

namespace kalm {

class Stanowisko;
class UslugaPowiadomien;

// Changes the addressee and the description of a waiting parcel; tells a new addressee by
// e-mail when notifications are on.
class TForm_EdycjaPaczki : public QDialog
{
    Q_OBJECT
public:
    TForm_EdycjaPaczki(Stanowisko& stan, kalm::UslugaPowiadomien& powiadomienia, QWidget* parent = nullptr);
    ~TForm_EdycjaPaczki() override;

    // Shows the parcel with this ID for editing; the dialog's result.
    int Edytuj(const QVariant& idPaczki);

    void cbAdresatChange();
    void memOpisChange();
    // Stores the parcel; the window closes with OK afterwards whatever happened, except when
    // the description is too long to store (false): it stays open to be shortened.
    bool btnOKClick();

    // The active person the list's text names, 0 when none; and as it was on showing.
    int IdAdresata = 0;
    int IdAdresataPoprzedni = 0;

    QComboBox* cbAdresat;
    QPlainTextEdit* memOpis;
    QLabel* lblLicznik;
    QPushButton* btnOK;
    QPushButton* btnAnuluj;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Stanowisko& S;
    kalm::UslugaPowiadomien& Powiadomienia;
    std::unique_ptr<Ui::TForm_EdycjaPaczki> ui;
    QVariant FIdPaczki;
    // The parcel's description as stored when the window was shown.
    QVariant FOpis;
};

} // namespace kalm
