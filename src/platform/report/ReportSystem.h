#pragma once

#include "platform/report/PrintSettings.h"
#include "platform/report/ReportTemplate.h"
#include "platform/report/RowSource.h"

class QWidget;

namespace kalm::report {

// What a run came to.
enum class Outcome { Cancelled, Printed, Previewed, Saved };

// A print run of a report as the operator sees it: the setup dialog, then the printer (with the
// system's print dialog), the preview or a PDF file, with the status window while pages are
// produced. Every dialog goes through kalm::ui::ui(); errors (a file that cannot be written, a
// printer that fails) are thrown as kalm::Error for the caller's guard.
class ReportSystem
{
public:
    explicit ReportSystem(PrintSettings settings = {}) : settings(std::move(settings)) {}

    PrintSettings settings;
    // The PDF file the last run wrote; empty when it wrote none.
    QString writtenFile;

    // The setup dialog "Opcje wydruku", then the output chosen there.
    Outcome execute(QWidget* parent, const Report& report, const RowSource& rows);

    // The outputs alone.
    // The system's print dialog, then the pages to the printer; false when cancelled.
    bool printToPrinter(QWidget* parent, const Report& report, const RowSource& rows);
    // The preview window, until the operator closes it; false when cancelled before it opened.
    bool preview(QWidget* parent, const Report& report, const RowSource& rows);
    // A save dialog for the PDF file, then the file; false when cancelled.
    bool saveToFile(QWidget* parent, const Report& report, const RowSource& rows);
    // The PDF file `path`, with the status window; false when cancelled (no file left).
    bool writeFile(QWidget* parent, const Report& report, const RowSource& rows, const QString& path);
};

} // namespace kalm::report
