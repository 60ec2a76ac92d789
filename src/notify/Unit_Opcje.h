#pragma once

#include "notify/Unit_Powiadomienia.h"
#include "notify/UslugaPowiadomien.h"

#include <QColor>
#include <QDialog>
#include <functional>
#include <memory>
#include <utility>

class QCheckBox;
class QTreeWidgetItem;
namespace Ui {
class TForm_Opcje;
}

namespace kalm {

class Stanowisko;
class TDevRUD3;
class TDevScanerCOMM;

namespace smtp {
struct Certificate;
}

// The workstation's options: the scanner's port (with a live test), the card reader, the
// notifications and their SMTP server, and the handout's options (marking by hand, the
// receipt). OK hands the sections edited to the settings (Stanowisko::Ustawienia) and has them
// written to the file at once (ZapiszUstawienia), then tells the card reader; a write that
// fails keeps the window open with what was typed, and the settings as they were.
class TForm_Opcje : public QDialog
{
    Q_OBJECT
public:
    TForm_Opcje(Stanowisko& stan, TDevRUD3& czytnik, TDevScanerCOMM& skaner,
                kalm::UslugaPowiadomien& powiadomienia, QWidget* parent = nullptr);
    ~TForm_Opcje() override;

    // Positions of the pages, which are also the nodes' positions in tree order.
    enum Strona { tsSkanerCOMM = 0, tsCzytnikRFID, tsEMail, tsSMTP, tsInne, LiczbaStron };

    void WczytajKontrolki();
    // Hands every page's section to the settings; false (and nothing handed) when a value
    // cannot be kept, which has been said to the operator.
    bool ZastosujZmiany();
    // The subject and body of page tsEMail and the fields of page tsSMTP, as shown.
    void PobierzEMail(TEMail& email, TSMTP& smtp) const;

    void ZmianyNaTRUE();
    void UstawStanCOMM();
    void UstawWezly();
    // The colours a node is drawn with: text and background.
    std::pair<QColor, QColor> KoloryWezla(const QTreeWidgetItem* wezel, bool zaznaczony) const;
    QTreeWidgetItem* Wezel(Strona s) const;

    // The countdown label; the notifications write into it whether this window shows or not.
    void PokazLicznik(const QString& tekst);

    // Handlers.
    void btnOKClick();
    void btnAnulujClick();
    bool CzyZapisac();
    void tvKategorieChange(QTreeWidgetItem* wezel);
    void cbPort_OnChange();
    void btnPrzeladujCL_OnClick();
    void btnDomyslneCP_OnClick();
    void btnTestComm_OnClick();
    void cbPowiadomienia_OnClick(QCheckBox* nadawca);
    void seCoGodzChange();
    void cbSslTlsClick();
    // Shows, beside the switch, that the login goes in clear while SSL/TLS is off and a user is set.
    void PokazOstrzezenieTLS();
    void cbPokazHasloClick();
    void btnEMailOtworzClick();
    void btnEMailZapiszClick();
    void btnEMailTestClick();

    bool Zmiany = false;
    bool Pokazane = false;
    bool ZmianaLicznika = false;
    // Writes the settings file from what is in memory (the main window's own); unset, OK only
    // applies.
    std::function<void()> ZapiszUstawienia;

    void setVisible(bool widoczne) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int wynik) override;
    void reject() override;

private:
    void FormShow();
    void WypelnijPorty();
    void PokazUwageStopu();
    // Says so and shows the field when the SMTP password holds a character the settings and
    // profile files cannot keep.
    bool SprawdzHaslo();
    // Says so and shows the field when a text holds a character the settings file cannot keep.
    bool SprawdzZnaki();
    // Says so and shows the field when the SMTP port is not a number from 1 to 65535.
    bool SprawdzPort();
    // After a test refused by the server's certificate: shows whose it is and its fingerprint
    // (and the trusted one it replaced) and, when the operator agrees, trusts exactly that
    // certificate for this server on this workstation.
    void ZaufajCertyfikatowi(const TSMTP& smtp, const kalm::smtp::Certificate& certyfikat);

    Stanowisko& S;
    TDevRUD3& DevRUD3;
    TDevScanerCOMM& DevScanerCOMM;
    kalm::UslugaPowiadomien& Powiadomienia;
    std::unique_ptr<Ui::TForm_Opcje> ui;
    QTreeWidgetItem* wezly[LiczbaStron] = {};
};

} // namespace kalm
