#pragma once

#include "core/Okna.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TForm_BazaDanych;
}

// The database settings window: edits the main window's connection values.
class TForm_BazaDanych : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_BazaDanych(Okna& okna, QWidget* parent = nullptr);
    ~TForm_BazaDanych() override;

    void btnOkClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // SQLite needs only the file name: the other fields are of no use then.
    void UstawPola();

    Okna& okna;
    std::unique_ptr<Ui::TForm_BazaDanych> ui;
};
