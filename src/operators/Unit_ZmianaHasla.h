#pragma once

#include <QDialog>
#include <memory>

class Stanowisko;

namespace kalm::db {
class DataSet;
}

namespace Ui {
class TForm_ZmianaHasla;
}

// The logged-in operator changes the password.
class TForm_ZmianaHasla : public QDialog
{
    Q_OBJECT
public:
    TForm_ZmianaHasla(Stanowisko& stan, QWidget* parent = nullptr);
    ~TForm_ZmianaHasla() override;

    bool SprawdzHasla();
    void btnOKClick();

    kalm::db::DataSet* sqlOsoba;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Stanowisko& S;
    std::unique_ptr<Ui::TForm_ZmianaHasla> ui;
};
