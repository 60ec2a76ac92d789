#pragma once

#include <QString>

namespace kalm::report {

// Where a report goes; the operator chooses it in the print setup dialog.
enum class Destination { Printer, Preview, File };

// The texts and choices of a print run: the windows' titles, the status lines ("%p" stands for
// the page number) and the file format offered.
struct PrintSettings {
    QString jobTitle;
    // The name the save dialog offers for the file, without its suffix; the job's title when empty.
    QString fileName;
    QString setupTitle = QStringLiteral("Opcje wydruku");
    QString statusTitle = QStringLiteral("Status raportu");
    QString previewTitle = QStringLiteral("Podgląd raportu");
    QString fileStatusText = QStringLiteral("Generowanie strony %p");
    QString printerStatusText = QStringLiteral("Printing page %p");
    QString pdfFormatName = QStringLiteral("Adobe Acrobat (PDF)");
    QString pdfFilePattern = QStringLiteral("*.pdf");
    Destination destination = Destination::Preview; // chosen when the setup dialog opens
};

} // namespace kalm::report
