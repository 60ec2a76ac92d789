#pragma once

#include <QDialog>
#include <memory>

class QLabel;
class QLineEdit;
namespace Ui {
class TForm_BazaDanych;
}

namespace kalm {

class Stanowisko;

// The database settings window: edits the desk's connection values (handed to its settings on
// OK), and can create a new SQLite database.
class TForm_BazaDanych : public QDialog
{
    Q_OBJECT
public:
    TForm_BazaDanych(Stanowisko& stan, QWidget* parent = nullptr);
    ~TForm_BazaDanych() override;

    void btnOkClick();
    // Creates a new SQLite database in the file named, with the administrator asked for.
    void btnNowaBazaClick();

    // A desk's first start, with no settings yet: the window proposes SQLite in the user's data
    // folder and offers a new database there. True when it was closed with OK, the values then
    // being the workstation's.
    bool PierwszeUruchomienie();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // SQLite needs only the file name: the other fields are of no use then.
    void UstawPola();
    // Refuses, naming the field, a value the settings file cannot hold; false then.
    bool SprawdzZnaki(QLineEdit* pole, QLabel* etykieta);

    Stanowisko& S;
    bool pierwszyStart = false;
    std::unique_ptr<Ui::TForm_BazaDanych> ui;
};

} // namespace kalm
