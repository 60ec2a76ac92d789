#pragma once

#include "platform/report/ReportRenderer.h"

#include <QProgressDialog>

namespace kalm::report {

// "Status raportu": the page being produced and a button that cancels the run. It keeps the
// rest of the program waiting (application-modal) and lets events through between pages, so
// the button works while a long report is produced.
class StatusWindow : public QProgressDialog
{
    Q_OBJECT

public:
    // `pageText` is the status line, with "%p" for the page number.
    StatusWindow(const QString& title, const QString& pageText, QWidget* parent = nullptr);

    // For ReportRenderer::render: shows the page and says whether to go on.
    Progress progress();

private:
    QString pageText_;
};

} // namespace kalm::report
