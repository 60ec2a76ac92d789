#pragma once

#include "platform/report/PrintSettings.h"
#include "platform/report/ReportTemplate.h"
#include "platform/report/RowSource.h"

#include <QDialog>
#include <functional>
#include <memory>

class QLabel;
class QPrinter;
class QPrintPreviewWidget;

namespace kalm::report {

// "Podgląd raportu": the report's pages on screen, opened maximised at 100 % zoom, with page
// and zoom buttons and a button that prints.
class PreviewDialog : public QDialog
{
    Q_OBJECT

public:
    // The report and rows must outlive the dialog.
    PreviewDialog(const Report& report, const RowSource& rows, const PrintSettings& settings,
                  QWidget* parent = nullptr);
    ~PreviewDialog() override;

    // Produces the pages, with the status window; false when the operator cancelled it. Done
    // before the dialog is shown: the status window lets events through, and a dialog that
    // is still being shown must not see them.
    bool generate();

    QPrintPreviewWidget* view() const { return view_; }
    // Called by the print button.
    std::function<void()> onPrint;

private:
    void paintPages(QPrinter* printer);
    void showPage();

    const Report& report_;
    const RowSource& rows_;
    PrintSettings settings_;
    std::unique_ptr<QPrinter> printer_;
    QPrintPreviewWidget* view_;
    QLabel* pageLabel_;
    bool painting_ = false;
    bool cancelled_ = false;
};

} // namespace kalm::report
