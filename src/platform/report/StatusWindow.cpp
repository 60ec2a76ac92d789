/*
 * Turns the renderer's per-page callback into a progress dialog that is relabelled and lets events
 * run, so Cancel is noticed between pages.
 */
#include "platform/report/StatusWindow.h"

#include <QCoreApplication>

namespace kalm::report {

StatusWindow::StatusWindow(const QString& title, const QString& pageText, QWidget* parent)
    : QProgressDialog(parent), pageText_(pageText)
{
    setWindowTitle(title);
    setCancelButtonText(QStringLiteral("Anuluj"));
    setWindowModality(Qt::ApplicationModal);
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(0);
}

Progress StatusWindow::progress()
{
    return [this](int page, int pageCount) {
        if (!isVisible())
            show();
        setMaximum(pageCount);
        // Replaces on a copy, so pageText_ keeps its "%p" for the next page.
        setLabelText(QString(pageText_).replace(QStringLiteral("%p"), QString::number(page)));
        // Pages count from 1, so page 3 of 10 shows 2 of 10 done.
        setValue(page - 1);
        QCoreApplication::processEvents();
        return !wasCanceled();
    };
}

} // namespace kalm::report
