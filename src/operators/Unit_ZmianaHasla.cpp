/*
 * Lets the signed-in operator change their own password. Each showing that is not a restore loads
 * that operator's row into sqlOsoba and empties the three password fields. OK checks, in this
 * order, the current password against the stored value, that the new password was typed twice
 * alike, and BladNowegoHasla. Only then does it store what Md5HexHasla gives for the new password.
 * A failed write reloads the row and leaves the window open. A hide that is not a minimise closes
 * the row.
 */
#include "operators/Unit_ZmianaHasla.h"
#include "ui_Unit_ZmianaHasla.h"

#include "core/Md5.h"
#include "core/Stanowisko.h"
#include "platform/db/DataSet.h"
#include "platform/error/Error.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Pola.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Zapis.h"
#include "stores/MagazynOsob.h"

#include <QShowEvent>

namespace kalm {

TForm_ZmianaHasla::TForm_ZmianaHasla(Stanowisko& stan, QWidget* parent)
    : QDialog(parent), S(stan), ui(std::make_unique<Ui::TForm_ZmianaHasla>())
{
    ui->setupUi(this);
    kalm::ui::maskPassword(ui->edtHasloAktualne);
    kalm::ui::maskPassword(ui->edtHasloNowe);
    kalm::ui::maskPassword(ui->edtHasloPowtorz);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The window takes the size its layout asks for and cannot be resized by the user.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    sqlOsoba = new kalm::db::DataSet(S.Polaczenie(), this);

    connect(ui->btnOK, &QPushButton::clicked, this, kalm::ui::guarded(this, &TForm_ZmianaHasla::btnOKClick));
    kalm::ui::zapisKlawiszem(ui->btnOK);
    connect(ui->btnAnuluj, &QPushButton::clicked, this, &QDialog::reject);
}

TForm_ZmianaHasla::~TForm_ZmianaHasla() = default;

void TForm_ZmianaHasla::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Restored from the task bar, the window keeps the passwords typed.
    if (event->spontaneous())
        return;
    try {
        // Closed first, so a row from an earlier showing does not stay loaded if the query below
        // throws.
        sqlOsoba->close();
        ui->lblImie->clear();
        ui->lblNazwisko->clear();
        ui->edtHasloAktualne->clear();
        ui->edtHasloNowe->clear();
        ui->edtHasloPowtorz->clear();
        // The data set is set up for the signed-in operator's row before it is opened; the labels
        // are then read from that row.
        kalm::MagazynOsob(*S.Polaczenie()).UstawOsobe(*sqlOsoba, S.IdOperatora());
        sqlOsoba->open();
        ui->lblImie->setText(sqlOsoba->value(QStringLiteral("Imie")).toString());
        ui->lblNazwisko->setText(sqlOsoba->value(QStringLiteral("Nazwisko")).toString());
        ui->edtHasloAktualne->clear();
        ui->edtHasloNowe->clear();
        ui->edtHasloPowtorz->clear();
        ui->edtHasloAktualne->setFocus();
    } catch (const std::exception& e) {
        kalm::ui::message(QStringLiteral("Błąd otwarcia okna 'Zmiana hasła':\n") + kalm::errorText(e));
    }
}

void TForm_ZmianaHasla::hideEvent(QHideEvent* event)
{
    // The row is read again at the next showing; meanwhile nothing holds it. Minimised, the
    // window still needs it: a restore reads nothing again.
    if (!event->spontaneous())
        sqlOsoba->close();
    QDialog::hideEvent(event);
}

bool TForm_ZmianaHasla::SprawdzHasla()
{
    // With no row loaded, an empty stored value is compared, and no value is read from an empty
    // data set.
    const bool wczytany = sqlOsoba->isActive() && !sqlOsoba->isEmpty();
    const QString zapisany = wczytany ? sqlOsoba->value(QStringLiteral("Haslo")).toString() : QString();
    if (!ZgodneHaslo(ui->edtHasloAktualne->text(), zapisany)) {
        ui->edtHasloAktualne->setFocus();
        kalm::ui::message(QStringLiteral("Błędne aktualne hasło"));
        return false;
    }
    // Each failed check moves focus to the field that has to be retyped, so the operator corrects
    // the right entry.
    if (ui->edtHasloNowe->text() != ui->edtHasloPowtorz->text()) {
        ui->edtHasloNowe->setFocus();
        kalm::ui::message(QStringLiteral("Niezgodność podanego hasła."));
        return false;
    }
    if (const QString blad = BladNowegoHasla(ui->edtHasloNowe->text()); !blad.isEmpty()) {
        ui->edtHasloNowe->setFocus();
        kalm::ui::message(blad);
        return false;
    }
    return true;
}

void TForm_ZmianaHasla::btnOKClick()
{
    ui->btnOK->setFocus();
    // Without the operator's row there is no stored digest, so no current password matches.
    if (!SprawdzHasla())
        return;
    try {
        const int id = sqlOsoba->value(QStringLiteral("ID")).toInt();
        // A false result means no row was updated. It becomes an Error, so it is reported through
        // the same handler as a database error.
        if (!kalm::MagazynOsob(*S.Polaczenie()).ZmienHaslo(id, Md5HexHasla(ui->edtHasloNowe->text())))
            throw kalm::Error(QStringLiteral("W tabeli Osoby nie ma już wiersza o ID %1.").arg(id));
    } catch (const std::exception& e) {
        // Nothing half-stored: the window stays for another try, with the row as stored.
        try {
            // A failure to reopen is swallowed, so the message shown is still the one for the
            // original write error.
            sqlOsoba->close();
            sqlOsoba->open();
        } catch (const std::exception&) {
        }
        kalm::ui::message(kalm::errorText(e));
        return;
    }
    // The dialog is accepted only after the new password has been stored.
    accept();
}

} // namespace kalm
