#include "registers/Unit_OsobyEdycja.h"
#include "ui_Unit_OsobyEdycja.h"

#include "core/KartyOsob.h"
#include "core/KatalogOsob.h"
#include "core/Md5.h"
#include "core/Stanowisko.h"
#include "core/Wpisy.h"
#include "devices/Unit_DevRUD3.h"
#include "platform/db/DataSet.h"
#include "platform/db/Transaction.h"
#include "platform/error/Error.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Pola.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Zapis.h"
#include "registers/Unit_Osoby.h"
#include "stores/ZmianyDanych.h"

#include <QScopeGuard>
#include <QShowEvent>

using kalm::db::DataSet;

namespace {

const QString poleHaslo = QStringLiteral("Haslo");
const QString szareGdyWylaczone = QStringLiteral(" QLineEdit:disabled { background-color: #EEEEEE; }");
const QString poleNrRFID = QStringLiteral("NrRFID");

} // namespace

TForm_OsobyEdycja::TForm_OsobyEdycja(Stanowisko& stan, TDevRUD3& czytnik, QWidget* parent)
    : QDialog(parent), S(stan), DevRUD3(czytnik), ui(std::make_unique<Ui::TForm_OsobyEdycja>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    kalm::ui::maskPassword(ui->edtHaslo);
    kalm::ui::maskPassword(ui->edtHasloPowtorz);
    for (QLineEdit* e : {ui->edtNrRFID, ui->edtLogin, ui->edtHaslo, ui->edtHasloPowtorz})
        e->setStyleSheet(e->styleSheet() + szareGdyWylaczone);
    // Wider, not taller: the fields grow with the window.
    setMinimumWidth(sizeHint().width());
    setMaximumHeight(sizeHint().height());

    powiazania = {{ui->edtImie, QStringLiteral("Imie")},       {ui->edtNazwisko, QStringLiteral("Nazwisko")},
                  {ui->edtNrRFID, QStringLiteral("NrRFID")},   {ui->edtEMail, QStringLiteral("EMail")},
                  {ui->edtTelefon, QStringLiteral("Telefon")}, {ui->edtLogin, QStringLiteral("Login")}};
    // What the operator types goes straight into the row, so that only changed fields are written.
    for (const Powiazanie& p : powiazania) {
        const QString pole = p.pole;
        connect(p.edit, &QLineEdit::textEdited, this,
                kalm::ui::guarded([this, pole](const QString& tekst) { Wiersz().setValue(pole, tekst); }));
    }
    connect(ui->cbOperator, &QCheckBox::clicked, this, kalm::ui::guarded([this](bool zaznaczony) {
                Wiersz().setValue(QStringLiteral("Operator"), zaznaczony);
            }));
    connect(ui->cbOperator, &QCheckBox::toggled, this,
            kalm::ui::guarded(this, &TForm_OsobyEdycja::cbOperatorClick));
    connect(ui->cbAktywny, &QCheckBox::clicked, this, kalm::ui::guarded([this](bool zaznaczony) {
                Wiersz().setValue(QStringLiteral("Aktywny"), zaznaczony);
            }));
    connect(ui->btnOK, &QPushButton::clicked, this, kalm::ui::guarded(this, &TForm_OsobyEdycja::btnOKClick));
    kalm::ui::zapisKlawiszem(ui->btnOK);
    connect(ui->btnAnuluj, &QPushButton::clicked, this, &QDialog::reject);
}

TForm_OsobyEdycja::~TForm_OsobyEdycja() = default;

DataSet& TForm_OsobyEdycja::Wiersz() const
{
    return *FWiersz;
}

void TForm_OsobyEdycja::WczytajPola()
{
    const DataSet& w = Wiersz();
    for (const Powiazanie& p : powiazania)
        p.edit->setText(w.value(p.pole).toString());
    ui->cbOperator->setChecked(w.value(QStringLiteral("Operator")).toInt() != 0);
    ui->cbAktywny->setChecked(w.value(QStringLiteral("Aktywny")).toInt() != 0);
}

void TForm_OsobyEdycja::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Restored from the task bar, the window keeps what was typed, passwords included.
    if (event->spontaneous())
        return;
    FListaNieaktualna = false;
    kalm::ui::guard([this] {
        ui->edtHaslo->clear();
        ui->edtHasloPowtorz->clear();
        WczytajPola();
        FHasloZapisane = Wiersz().value(poleHaslo);
        FKartaZapisana = Wiersz().value(poleNrRFID).toString();
        cbOperatorClick();
        const bool administrator = S.IdOperatora == kalm::IdAdministratora;
        for (QWidget* w : std::initializer_list<QWidget*>{ui->cbOperator, ui->edtLogin, ui->edtHaslo,
                                                          ui->edtHasloPowtorz, ui->cbAktywny})
            w->setEnabled(administrator);
        // An operator's card signs them in without a password: only the administrator gives it.
        const bool kartaOperatora = !administrator && ui->cbOperator->isChecked();
        ui->edtNrRFID->setEnabled(!kartaOperatora);
        ui->edtNrRFID->setToolTip(kartaOperatora ? kalm::TekstKartyOperatora() : QString());
        // The administrator stays an operator: unticked, nobody could change operators any more.
        if (Wiersz().state() != DataSet::State::Insert &&
            Wiersz().value(QStringLiteral("ID")).toInt() == kalm::IdAdministratora)
            ui->cbOperator->setEnabled(false);
        ui->edtImie->setFocus();
        Czytnik.emplace(DevRUD3, [this](const QString& nr) { kalm::ui::guard([&] { OdczytKarty(nr); }); });
    });
}

void TForm_OsobyEdycja::cbOperatorClick()
{
    const bool operatorKalm = ui->cbOperator->isChecked();
    ui->edtLogin->setEnabled(operatorKalm);
    ui->grpHaslo->setEnabled(operatorKalm);
    ui->edtHaslo->setEnabled(operatorKalm);
    ui->edtHasloPowtorz->setEnabled(operatorKalm);
}

void TForm_OsobyEdycja::OdczytKarty(const QString& nrKarty)
{
    if (!ui->edtNrRFID->isEnabled()) {
        Odmowa(Czytnik, kalm::TekstKartyOperatora());
        return;
    }
    Wiersz().setValue(poleNrRFID, nrKarty);
    ui->edtNrRFID->setText(nrKarty);
    kalm::ui::soundSuccess();
}

bool TForm_OsobyEdycja::SprawdzDane()
{
    const auto odmowa = [](QLineEdit* pole, const QString& tekst) {
        pole->setFocus();
        kalm::ui::message(tekst);
        return false;
    };
    if (ui->edtImie->text().isEmpty() && ui->edtNazwisko->text().isEmpty())
        return odmowa(ui->edtImie, QStringLiteral("Brak imienia i nazwiska."));
    const std::pair<QLineEdit*, QString> teksty[] = {{ui->edtImie, QStringLiteral("Imię")},
                                                     {ui->edtNazwisko, QStringLiteral("Nazwisko")},
                                                     {ui->edtLogin, QStringLiteral("Login")}};
    for (const auto& [pole, nazwa] : teksty) {
        if (const QString blad = BladZnakuKierunku(pole->text(), nazwa); !blad.isEmpty())
            return odmowa(pole, blad);
    }
    if (const QString blad = BladAdresuEMail(ui->edtEMail->text()); !blad.isEmpty())
        return odmowa(ui->edtEMail, blad);
    const QString haslo = ui->edtHaslo->text();
    // The passwords are compared only for an operator with a login.
    if (ui->cbOperator->isChecked() && !ui->edtLogin->text().isEmpty()) {
        if (haslo.isEmpty() && FHasloZapisane.isNull())
            return odmowa(ui->edtHaslo, QStringLiteral("Wpisano login operatora ale nie podano hasła."));
        if (haslo != ui->edtHasloPowtorz->text())
            return odmowa(ui->edtHaslo, QStringLiteral("Niezgodność podanego hasła."));
    }
    // A new password is stored whenever one is typed: it must have a digest of its own.
    if (!haslo.isEmpty()) {
        if (const QString blad = BladNowegoHasla(haslo); !blad.isEmpty())
            return odmowa(ui->edtHaslo, blad);
    }
    return true;
}

QString TForm_OsobyEdycja::OdmowaKarty() const
{
    const DataSet& w = Wiersz();
    const QString nrKarty = w.value(poleNrRFID).toString();
    // A card kept as it was is never refused, so that cards already held twice stay.
    if (nrKarty == FKartaZapisana)
        return {};
    const int id = w.state() == DataSet::State::Insert ? 0 : w.value(QStringLiteral("ID")).toInt();
    return kalm::OdmowaKarty(*S.Polaczenie, id,
                             KatalogOsob::NazwaWyswietlana(ui->edtImie->text(), ui->edtNazwisko->text()),
                             nrKarty, FKartaZapisana, S.IdOperatora);
}

int TForm_OsobyEdycja::Edytuj(DataSet& wiersz)
{
    FWiersz = &wiersz;
    const auto koniec = qScopeGuard([this] { FWiersz = nullptr; });
    return exec();
}

void TForm_OsobyEdycja::btnOKClick()
{
    ui->btnOK->setFocus();
    if (!SprawdzDane())
        return;
    DataSet& w = Wiersz();
    // One short transaction, begun now and ended before anything is shown: while the window
    // waited for the typing nothing was held, and no other desk waits for a message here.
    QString odmowa;
    try {
        kalm::db::Transaction transakcja(*S.Polaczenie, kalm::db::Database::TransactionMode::Immediate);
        // Read inside the transaction the row is written in.
        odmowa = OdmowaKarty();
        if (odmowa.isEmpty()) {
            if (!ui->edtHaslo->text().isEmpty()) {
                w.setValue(poleHaslo, Md5HexHasla(ui->edtHaslo->text()));
            } else if (w.value(poleHaslo) != FHasloZapisane) {
                // A digest set by an earlier, refused OK must not be written now: the stored
                // value again is no change.
                w.setValue(poleHaslo, FHasloZapisane);
            }
            w.post();
            // Every window and desk holding names learns of it at the commit.
            kalm::OglosZmiane(*S.Polaczenie, kalm::Tabela::Osoby);
            transakcja.commit();
        }
    } catch (const std::exception& e) {
        const QString tekst = kalm::errorText(e);
        if (w.state() != DataSet::State::Browse) {
            // Nothing was stored and the row is still as typed: the window stays, to correct
            // what was refused or to press OK again once the database answers.
            if (tekst.contains(QLatin1String("UK_OsobyImieNazwisko"))) {
                kalm::ui::message(QStringLiteral("Takie imię i nazwisko już występuje w bazie danych."));
                ui->edtImie->setFocus();
            } else {
                kalm::ui::message(QStringLiteral("Błąd (OKC71):\n") + tekst +
                                  QStringLiteral("\n\nNic nie zapisano; wpisane dane zostały w oknie."));
            }
            return;
        }
        // Written but not committed: the list holds a row the table does not.
        FListaNieaktualna = true;
        kalm::ui::message(QStringLiteral("Błąd (OKC71):\n") + tekst);
        reject();
        return;
    }
    if (!odmowa.isEmpty()) {
        (ui->edtNrRFID->isEnabled() ? ui->edtNrRFID : ui->edtImie)->setFocus();
        kalm::ui::message(odmowa);
        return;
    }
    accept();
}

void TForm_OsobyEdycja::done(int result)
{
    kalm::ui::guard([this] {
        Czytnik.reset();
        DataSet& w = Wiersz();
        // An unsaved change is dropped, a new row that was not saved with it.
        if (w.state() != DataSet::State::Browse)
            w.cancel();
    });
    QDialog::done(result);
}
