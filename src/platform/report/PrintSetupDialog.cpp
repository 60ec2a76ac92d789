/*
 * Builds the print setup dialog, in which three radio buttons in one group choose the printer, the
 * preview or a file, and a combo box beside the file button lists the single format named in the
 * settings. The constructor checks the settings' destination through setDestination, and
 * destination() reads the choice back once the dialog is accepted. The format box is enabled only
 * while the file button is checked. updateFormat keeps it so on each toggle of that button and
 * once more at the end of setDestination.
 */
#include "platform/report/PrintSetupDialog.h"

#include "platform/ui/Guard.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kalm::report {

PrintSetupDialog::PrintSetupDialog(const PrintSettings& settings, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(settings.setupTitle);
    // The three radio buttons share this group box as their parent, so Qt's auto-exclusivity keeps
    // at most one of them checked.
    auto* group = new QGroupBox(QStringLiteral("Miejsce wydruku"), this);
    printer_ = new QRadioButton(QStringLiteral("Drukarka"), group);
    printer_->setObjectName(QStringLiteral("rbDrukarka"));
    preview_ = new QRadioButton(QStringLiteral("Podgląd"), group);
    preview_->setObjectName(QStringLiteral("rbPodglad"));
    file_ = new QRadioButton(QStringLiteral("Plik"), group);
    file_->setObjectName(QStringLiteral("rbPlik"));
    format_ = new QComboBox(group);
    format_->setObjectName(QStringLiteral("cbFormat"));
    format_->addItem(settings.pdfFormatName);

    auto* grid = new QGridLayout(group);
    grid->addWidget(printer_, 0, 0);
    grid->addWidget(preview_, 1, 0);
    grid->addWidget(file_, 2, 0);
    grid->addWidget(format_, 2, 1);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Anuluj"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Only the file button's toggle is connected. It fires both when that button becomes checked
    // and when another button takes the check from it, so this one connection covers every change
    // of the format box's state.
    connect(file_, &QRadioButton::toggled, this, ui::guarded(this, &PrintSetupDialog::updateFormat));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
    // Comes after the toggled connection and the layout. For Preview the file button was never
    // checked, so it never toggles, and only the updateFormat call inside setDestination disables
    // the format box.
    setDestination(settings.destination);
}

Destination PrintSetupDialog::destination() const
{
    // Preview is returned whenever neither the printer nor the file button is checked.
    if (printer_->isChecked())
        return Destination::Printer;
    if (file_->isChecked())
        return Destination::File;
    return Destination::Preview;
}

void PrintSetupDialog::setDestination(Destination destination)
{
    switch (destination) {
    case Destination::Printer:
        printer_->setChecked(true);
        break;
    case Destination::Preview:
        preview_->setChecked(true);
        break;
    case Destination::File:
        file_->setChecked(true);
        break;
    }
    updateFormat();
}

void PrintSetupDialog::updateFormat()
{
    format_->setEnabled(file_->isChecked());
}

} // namespace kalm::report
