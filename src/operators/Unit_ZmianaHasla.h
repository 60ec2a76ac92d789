/*
 * Declares the password-change dialog, which keeps a reference to the workstation it is built with
 * and owns its generated form; the workstation must outlive the dialog.
 */
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TForm_ZmianaHasla;
}

namespace kalm {

class Stanowisko;

namespace db {
class DataSet;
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

} // namespace kalm
