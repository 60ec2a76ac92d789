#include "registers/Unit_OsobyEdycja.h"
#include "ui_Unit_OsobyEdycja.h"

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

#include <QScopeGuard>
#include <QShowEvent>

using kalm::db::DataSet;

namespace {

const QString poleHaslo = QStringLiteral("Haslo");
const QString szareGdyWylaczone = QStringLiteral(" QLineEdit:disabled { background-color: #EEEEEE; }");
// The administrator: the one operator who may change the operator data of persons.
constexpr int IdAdministratora = 1;

} // namespace

TForm_OsobyEdycja::TForm_OsobyEdycja(Stanowisko& stan, TDevRUD3& czytnik, QWidget* parent)
    : QDialog(parent), S(stan), DevRUD3(czytnik), ui(std::make_unique<Ui::TForm_OsobyEdycja>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    kalm::ui::maskPassword(ui->AdvEdit1);
    kalm::ui::maskPassword(ui->AdvEdit2);
    for (QLineEdit* e : {ui->DBAdvEdit6, ui->AdvEdit1, ui->AdvEdit2})
        e->setStyleSheet(e->styleSheet() + szareGdyWylaczone);
    // Wider, not taller: the fields grow with the window.
    setMinimumWidth(sizeHint().width());
    setMaximumHeight(sizeHint().height());

    powiazania = {{ui->DBAdvEdit1, QStringLiteral("Imie")},    {ui->DBAdvEdit2, QStringLiteral("Nazwisko")},
                  {ui->DBAdvEdit3, QStringLiteral("NrRFID")},  {ui->DBAdvEdit4, QStringLiteral("EMail")},
                  {ui->DBAdvEdit5, QStringLiteral("Telefon")}, {ui->DBAdvEdit6, QStringLiteral("Login")}};
    // What the operator types goes straight into the row, so that only changed fields are written.
    for (const Powiazanie& p : powiazania) {
        const QString pole = p.pole;
        connect(p.edit, &QLineEdit::textEdited, this,
                kalm::ui::guarded([this, pole](const QString& tekst) { Wiersz().setValue(pole, tekst); }));
    }
    connect(ui->DBCheckBox1, &QCheckBox::clicked, this, kalm::ui::guarded([this](bool zaznaczony) {
                Wiersz().setValue(QStringLiteral("Operator"), zaznaczony);
            }));
    connect(ui->DBCheckBox1, &QCheckBox::toggled, this,
            kalm::ui::guarded(this, &TForm_OsobyEdycja::DBCheckBox1Click));
    connect(ui->DBCheckBox2, &QCheckBox::clicked, this, kalm::ui::guarded([this](bool zaznaczony) {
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
    ui->DBCheckBox1->setChecked(w.value(QStringLiteral("Operator")).toInt() != 0);
    ui->DBCheckBox2->setChecked(w.value(QStringLiteral("Aktywny")).toInt() != 0);
}

void TForm_OsobyEdycja::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Restored from the task bar, the window keeps what was typed, passwords included.
    if (event->spontaneous())
        return;
    FListaNieaktualna = false;
    kalm::ui::guard([this] {
        ui->AdvEdit1->clear();
        ui->AdvEdit2->clear();
        WczytajPola();
        FHasloZapisane = Wiersz().value(poleHaslo);
        DBCheckBox1Click();
        const bool administrator = S.IdOperatora == IdAdministratora;
        for (QWidget* w : std::initializer_list<QWidget*>{ui->DBCheckBox1, ui->DBAdvEdit6, ui->AdvEdit1,
                                                          ui->AdvEdit2, ui->DBCheckBox2})
            w->setEnabled(administrator);
        ui->DBAdvEdit1->setFocus();
        Czytnik.emplace(DevRUD3, [this](const QString& nr) { kalm::ui::guard([&] { OdczytKarty(nr); }); });
    });
}

void TForm_OsobyEdycja::DBCheckBox1Click()
{
    const bool operatorKalm = ui->DBCheckBox1->isChecked();
    ui->DBAdvEdit6->setEnabled(operatorKalm);
    ui->AdvGroupBox1->setEnabled(operatorKalm);
    ui->AdvEdit1->setEnabled(operatorKalm);
    ui->AdvEdit2->setEnabled(operatorKalm);
}

void TForm_OsobyEdycja::OdczytKarty(const QString& nrKarty)
{
    Wiersz().setValue(QStringLiteral("NrRFID"), nrKarty);
    ui->DBAdvEdit3->setText(nrKarty);
    kalm::ui::soundSuccess();
}

bool TForm_OsobyEdycja::SprawdzDane()
{
    const auto odmowa = [](QLineEdit* pole, const QString& tekst) {
        pole->setFocus();
        kalm::ui::message(tekst);
        return false;
    };
    if (ui->DBAdvEdit1->text().isEmpty() && ui->DBAdvEdit2->text().isEmpty())
        return odmowa(ui->DBAdvEdit1, QStringLiteral("Brak imienia i nazwiska."));
    const std::pair<QLineEdit*, QString> teksty[] = {{ui->DBAdvEdit1, QStringLiteral("Imię")},
                                                     {ui->DBAdvEdit2, QStringLiteral("Nazwisko")},
                                                     {ui->DBAdvEdit6, QStringLiteral("Login")}};
    for (const auto& [pole, nazwa] : teksty) {
        if (const QString blad = BladZnakuKierunku(pole->text(), nazwa); !blad.isEmpty())
            return odmowa(pole, blad);
    }
    if (const QString blad = BladAdresuEMail(ui->DBAdvEdit4->text()); !blad.isEmpty())
        return odmowa(ui->DBAdvEdit4, blad);
    const QString haslo = ui->AdvEdit1->text();
    // The passwords are compared only for an operator with a login.
    if (ui->DBCheckBox1->isChecked() && !ui->DBAdvEdit6->text().isEmpty()) {
        if (haslo.isEmpty() && FHasloZapisane.isNull())
            return odmowa(ui->AdvEdit1, QStringLiteral("Wpisano login operatora ale nie podano hasła."));
        if (haslo != ui->AdvEdit2->text())
            return odmowa(ui->AdvEdit1, QStringLiteral("Niezgodność podanego hasła."));
    }
    // A new password is stored whenever one is typed: it must have a digest of its own.
    if (!haslo.isEmpty()) {
        if (const QString blad = BladNowegoHasla(haslo); !blad.isEmpty())
            return odmowa(ui->AdvEdit1, blad);
    }
    return true;
}

int TForm_OsobyEdycja::Edytuj(DataSet& wiersz, kalm::db::Transaction& transakcja)
{
    FWiersz = &wiersz;
    Transakcja = &transakcja;
    const auto koniec = qScopeGuard([this] {
        Transakcja = nullptr;
        FWiersz = nullptr;
    });
    return exec();
}

void TForm_OsobyEdycja::btnOKClick()
{
    ui->btnOK->setFocus();
    if (!SprawdzDane())
        return;
    DataSet& w = Wiersz();
    try {
        if (!Transakcja || !Transakcja->isOpen())
            throw kalm::Error(QStringLiteral("Brak rozpoczętej transakcji."));
        if (!ui->AdvEdit1->text().isEmpty()) {
            w.setValue(poleHaslo, Md5HexHasla(ui->AdvEdit1->text()));
        } else if (w.value(poleHaslo) != FHasloZapisane) {
            // A digest set by an earlier, refused OK must not be written now: the stored
            // value again is no change.
            w.setValue(poleHaslo, FHasloZapisane);
        }
        w.post();
        Transakcja->commit();
    } catch (const std::exception& e) {
        const QString tekst = kalm::errorText(e);
        if (tekst.contains(QLatin1String("UK_OsobyImieNazwisko")) && w.state() != DataSet::State::Browse &&
            Transakcja && Transakcja->isOpen()) {
            // The row stays as typed and the transaction open: the name can be corrected.
            kalm::ui::message(QStringLiteral("Takie imię i nazwisko już występuje w bazie danych."));
            ui->DBAdvEdit1->setFocus();
            return;
        }
        // Written but not committed: the list holds a row the table does not.
        FListaNieaktualna = w.state() == DataSet::State::Browse;
        kalm::ui::guard([&] {
            if (w.state() != DataSet::State::Browse)
                w.cancel();
            if (Transakcja)
                Transakcja->rollback();
        });
        kalm::ui::message(QStringLiteral("Błąd (OKC71):\n") + tekst);
        reject();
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
        if (Transakcja)
            Transakcja->rollback();
    });
    QDialog::done(result);
}
