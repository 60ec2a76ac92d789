/*
 * Takes a report to the output the operator picks. execute shows the setup dialog built from the
 * shared settings, then hands the report to printToPrinter, preview or saveToFile, and turns a
 * false result from any of them into Cancelled. Printing and file writing each open a status
 * window and pass its progress callback to print or writePdf. The preview's print action calls
 * printToPrinter again, with the preview dialog as the parent. writtenFile is cleared at the start
 * of every file write and set only when the PDF was written.
 */
#include "platform/report/ReportSystem.h"

#include "platform/report/PreviewDialog.h"
#include "platform/report/PrintSetupDialog.h"
#include "platform/report/ReportRenderer.h"
#include "platform/report/StatusWindow.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Uklad.h"

#include <QPrintDialog>
#include <QPrinter>

namespace kalm::report {

Outcome ReportSystem::execute(QWidget* parent, const Report& report, const RowSource& rows)
{
    PrintSetupDialog setup(settings, parent);
    if (ui::ui().execDialog(setup) != QDialog::Accepted)
        return Outcome::Cancelled;
    switch (setup.destination()) {
    case Destination::Printer:
        // A run cancelled in the system print dialog or from the status window both come back as
        // Cancelled.
        return printToPrinter(parent, report, rows) ? Outcome::Printed : Outcome::Cancelled;
    case Destination::Preview:
        return preview(parent, report, rows) ? Outcome::Previewed : Outcome::Cancelled;
    case Destination::File:
        return saveToFile(parent, report, rows) ? Outcome::Saved : Outcome::Cancelled;
    }
    // Reached only when destination() returns a value that none of the cases names.
    return Outcome::Cancelled;
}

bool ReportSystem::printToPrinter(QWidget* parent, const Report& report, const RowSource& rows)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(settings.jobTitle);
    printer.setPageLayout(report.page.pageLayout());
    QPrintDialog dialog(&printer, parent);
    if (ui::ui().execDialog(dialog) != QDialog::Accepted)
        return false;
    StatusWindow status(settings.statusTitle, settings.printerStatusText, parent);
    return print(report, rows, printer, status.progress());
}

bool ReportSystem::preview(QWidget* parent, const Report& report, const RowSource& rows)
{
    PreviewDialog dialog(report, rows, settings, parent);
    if (!dialog.generate())
        return false;
    // The lambda holds the dialog, the report and the rows by reference, and each of them lives
    // until this function returns. Its print result is dropped, so preview returns true whether or
    // not the operator printed from it.
    dialog.onPrint = [&] { printToPrinter(&dialog, report, rows); };
    ui::ui().execDialog(dialog);
    return true;
}

bool ReportSystem::saveToFile(QWidget* parent, const Report& report, const RowSource& rows)
{
    QString suffix = settings.pdfFilePattern;
    // With the pattern "*.pdf" the suffix becomes "pdf" and the filter "Adobe Acrobat (PDF)
    // (*.pdf)". With no file name and the job title "Faktury", the save dialog offers
    // "Faktury.pdf". With both empty, it offers no name.
    suffix.remove(QStringLiteral("*."));
    const QString filter = QStringLiteral("%1 (%2)").arg(settings.pdfFormatName, settings.pdfFilePattern);
    const QString name = settings.fileName.isEmpty() ? settings.jobTitle : settings.fileName;
    const QString initial = name.isEmpty() ? QString() : name + QLatin1Char('.') + suffix;
    const QString path =
        ui::saveFileNameInLastFolder(parent, QStringLiteral("Zapisz jako"), filter, suffix, initial);
    if (path.isEmpty())
        return false;
    return writeFile(parent, report, rows, path);
}

bool ReportSystem::writeFile(QWidget* parent, const Report& report, const RowSource& rows,
                             const QString& path)
{
    // Cleared first, so a cancelled or throwing write leaves writtenFile empty rather than naming
    // a file from an earlier run.
    writtenFile.clear();
    StatusWindow status(settings.statusTitle, settings.fileStatusText, parent);
    const bool written = writePdf(report, rows, path, settings.jobTitle, status.progress());
    if (written)
        writtenFile = path;
    return written;
}

} // namespace kalm::report
