#pragma once

#include "devices/Dzierzawa.h"

#include <QDialog>
#include <memory>
#include <optional>

namespace Ui {
class TForm_Logowanie;
}

namespace kalm {

class Stanowisko;
class TDevRUD3;

namespace db {
class DataSet;
}

// Operator login by login name and password, or by the operator's RFID card.
class TForm_Logowanie : public QDialog
{
    Q_OBJECT
public:
    TForm_Logowanie(Stanowisko& stan, TDevRUD3& czytnik, QWidget* parent = nullptr);
    ~TForm_Logowanie() override;

    void WczytajLoginy();
    // Makes the operator whose `kolumna` equals `tekst` current (a card number compared
    // without leading zeros, an operator who may sign in found before one who may not);
    // whether one was found.
    bool ZnajdzOperatora(const QString& kolumna, const QString& tekst);
    void OdczytKarty(const QString& nrKarty);
    void btnOKClick();

    void done(int result) override;

    kalm::db::DataSet* sqlOsoba;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    // Why the operator found may not sign in (marked inactive); empty when they may.
    QString OdmowaNieaktywnego() const;

    Stanowisko& S;
    TDevRUD3& DevRUD3;
    std::unique_ptr<Ui::TForm_Logowanie> ui;
    // Held while the window is shown: an operator's card logs them in.
    std::optional<DzierzawaCzytnika> Czytnik;
};

} // namespace kalm
