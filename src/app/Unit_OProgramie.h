#pragma once

#include <QDialog>
#include <QIcon>
#include <memory>

class QLabel;
namespace Ui {
class TForm_OProgramie;
}

namespace kalm {

// The program's own icon: a parcel, drawn so that no image file has to travel with it.
QIcon IkonaAplikacji();

// A value of the program's version information: `ProductName`, `Comments` or
// `ProductVersion`. Only the program itself carries such information here, so any other
// file (and any other key) gives an empty text.
QString WartoscWersji(const QString& klucz, const QString& plik = QString());

// The about window.
class TForm_OProgramie : public QDialog
{
    Q_OBJECT
public:
    explicit TForm_OProgramie(QWidget* parent = nullptr);
    ~TForm_OProgramie() override;

    // The maker's contact block (our own placeholders).
    static const QString Producent;
    static const QString OpisProducenta;
    static const QString StronaProducenta;
    static const QString EMailProducenta;

    QLabel* lblNazwa() const;
    QLabel* lblStrona() const;
    QLabel* lblEMail() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    static void UstawKolorLinku(QLabel* label, bool podswietlony);

    std::unique_ptr<Ui::TForm_OProgramie> ui;
};

} // namespace kalm
