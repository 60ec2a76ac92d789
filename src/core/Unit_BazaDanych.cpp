/*
 * Dialog that edits the desk's database connection values. The type list offers SQL Server,
 * PostgreSQL and SQLite, and each item carries its Kind as data. Each show that is not spontaneous
 * copies the values from the shared Stanowisko into the fields. OK writes them back and accepts,
 * while Cancel rejects and leaves them untouched. UstawPola runs on every type change and enables
 * host, user and password only for types other than SQLite.
 */
#include "core/Unit_BazaDanych.h"
#include "ui_Unit_BazaDanych.h"

#include "core/Stanowisko.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Pola.h"
#include "platform/ui/Zapis.h"

#include <QShowEvent>

using kalm::db::Kind;

TForm_BazaDanych::TForm_BazaDanych(Okna& okna, QWidget* parent)
    : QDialog(parent), okna(okna), ui(std::make_unique<Ui::TForm_BazaDanych>())
{
    ui->setupUi(this);
    kalm::ui::maskPassword(ui->LabeledEdit4);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The item data is the Kind as an int, so findData and currentData map items to types whatever
    // their order in the list.
    for (Kind k : {Kind::SQLServer, Kind::PostgreSQL, Kind::SQLite})
        ui->cbTyp->addItem(kalm::db::kindName(k), static_cast<int>(k));
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    connect(ui->cbTyp, &QComboBox::currentIndexChanged, this,
            kalm::ui::guarded(this, &TForm_BazaDanych::UstawPola));
    connect(ui->btnOk, &QPushButton::clicked, this, kalm::ui::guarded(this, &TForm_BazaDanych::btnOkClick));
    kalm::ui::zapisKlawiszem(ui->btnOk);
    connect(ui->btnAnuluj, &QPushButton::clicked, this, &QDialog::reject);
}

TForm_BazaDanych::~TForm_BazaDanych() = default;

void TForm_BazaDanych::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Restored from the task bar, the window keeps what was typed.
    if (event->spontaneous())
        return;
    const Stanowisko& f = *okna.Stan;
    // findData gives -1 for a type not in the list, and setCurrentIndex(-1) then leaves no item
    // chosen.
    ui->cbTyp->setCurrentIndex(ui->cbTyp->findData(static_cast<int>(f.BazaTyp)));
    ui->LabeledEdit1->setText(f.BazaHost);
    ui->LabeledEdit2->setText(f.BazaNazwa);
    ui->LabeledEdit3->setText(f.BazaUzytkownik);
    ui->LabeledEdit4->setText(f.BazaHaslo);
    // Called here as well because setCurrentIndex emits no change signal when the index is already
    // the same, and the fields' enabled state would then stay as it was.
    UstawPola();
    ui->LabeledEdit1->setFocus();
}

void TForm_BazaDanych::UstawPola()
{
    const bool sqlite = ui->cbTyp->currentData().toInt() == static_cast<int>(Kind::SQLite);
    ui->LabeledEdit1->setEnabled(!sqlite);
    ui->LabeledEdit3->setEnabled(!sqlite);
    ui->LabeledEdit4->setEnabled(!sqlite);
    if (sqlite && !ui->LabeledEdit2->hasFocus())
        ui->LabeledEdit2->setFocus();
}

void TForm_BazaDanych::btnOkClick()
{
    Stanowisko& f = *okna.Stan;
    f.BazaTyp = static_cast<Kind>(ui->cbTyp->currentData().toInt());
    f.BazaHost = ui->LabeledEdit1->text();
    f.BazaNazwa = ui->LabeledEdit2->text();
    f.BazaUzytkownik = ui->LabeledEdit3->text();
    f.BazaHaslo = ui->LabeledEdit4->text();
    accept();
}
