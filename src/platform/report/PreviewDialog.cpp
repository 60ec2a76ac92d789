/*
 * Shows a report's pages in a print preview widget, with a toolbar for paging, zoom, printing and
 * closing. The constructor gives the widget a high-resolution printer set to the report's page
 * layout. Each time the widget asks for pages, paintPages renders the rows into that printer
 * through ReportRenderer, under a status window. generate starts that render and reads
 * `cancelled_`, which paintPages sets. `painting_` keeps a second request from starting a render
 * while one is running.
 */
#include "platform/report/PreviewDialog.h"

#include "platform/report/ReportRenderer.h"
#include "platform/report/StatusWindow.h"
#include "platform/ui/Guard.h"

#include <QAction>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>
#include <QVBoxLayout>

namespace kalm::report {

PreviewDialog::PreviewDialog(const Report& report, const RowSource& rows, const PrintSettings& settings,
                             QWidget* parent)
    : QDialog(parent), report_(report), rows_(rows), settings_(settings),
      printer_(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setWindowTitle(settings.previewTitle);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    printer_->setDocName(settings.jobTitle);
    printer_->setPageLayout(report.page.pageLayout());

    view_ = new QPrintPreviewWidget(printer_.get(), this);
    view_->setObjectName(QStringLiteral("podglad"));
    view_->setSinglePageViewMode();
    view_->setZoomMode(QPrintPreviewWidget::CustomZoom);
    view_->setZoomFactor(1.0);
    // paintRequested comes on each updatePreview; paintPages fills the printer's pages, and
    // previewChanged then refreshes the page label.
    connect(view_, &QPrintPreviewWidget::paintRequested, this, ui::guarded(this, &PreviewDialog::paintPages));
    connect(view_, &QPrintPreviewWidget::previewChanged, this, ui::guarded(this, &PreviewDialog::showPage));

    auto* bar = new QToolBar(this);
    auto add = [&](const QString& text, const QKeySequence& key, auto slot) {
        QAction* a = bar->addAction(text);
        a->setShortcut(key);
        connect(a, &QAction::triggered, this, ui::guarded(slot));
        return a;
    };
    add(QStringLiteral("Pierwsza"), QKeySequence(Qt::Key_Home), [this] { view_->setCurrentPage(1); });
    add(QStringLiteral("Poprzednia"), QKeySequence(Qt::Key_PageUp),
        [this] { view_->setCurrentPage(view_->currentPage() - 1); });
    add(QStringLiteral("Następna"), QKeySequence(Qt::Key_PageDown),
        [this] { view_->setCurrentPage(view_->currentPage() + 1); });
    add(QStringLiteral("Ostatnia"), QKeySequence(Qt::Key_End),
        [this] { view_->setCurrentPage(view_->pageCount()); });
    // Filled by showPage as "Strona n z m" each time the preview changes.
    pageLabel_ = new QLabel(bar);
    pageLabel_->setObjectName(QStringLiteral("strona"));
    pageLabel_->setContentsMargins(8, 0, 8, 0);
    bar->addWidget(pageLabel_);
    bar->addSeparator();
    add(QStringLiteral("Pomniejsz"), QKeySequence(Qt::Key_Minus), [this] { view_->zoomOut(); });
    add(QStringLiteral("100 %"), QKeySequence(), [this] {
        view_->setZoomMode(QPrintPreviewWidget::CustomZoom);
        view_->setZoomFactor(1.0);
    });
    add(QStringLiteral("Powiększ"), QKeySequence(Qt::Key_Plus), [this] { view_->zoomIn(); });
    add(QStringLiteral("Cała strona"), QKeySequence(), [this] { view_->fitInView(); });
    add(QStringLiteral("Szerokość strony"), QKeySequence(), [this] { view_->fitToWidth(); });
    bar->addSeparator();
    add(QStringLiteral("Drukuj..."), QKeySequence::Print, [this] {
        // With no handler set, the print button does nothing.
        if (onPrint)
            onPrint();
    });
    add(QStringLiteral("Zamknij"), QKeySequence(), [this] { reject(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(view_, 1);
    resize(900, 700);
    // The resize gives the size the dialog returns to when the operator restores it from
    // maximised.
    setWindowState(windowState() | Qt::WindowMaximized);
}

PreviewDialog::~PreviewDialog() = default;

void PreviewDialog::paintPages(QPrinter* printer)
{
    // The status window lets events through; a second request meanwhile waits for this one.
    if (painting_)
        return;
    painting_ = true;
    // Clears `painting_` on every way out of the function, an exception included, so later
    // requests are not ignored for good.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{painting_};
    StatusWindow status(settings_.statusTitle, settings_.fileStatusText, this);
    ReportRenderer renderer(report_, rows_);
    // Kept in a member because the widget, not generate, calls this function; false from render
    // counts as cancelled.
    cancelled_ = !renderer.render(*printer, status.progress());
}

bool PreviewDialog::generate()
{
    // Cleared first so that an earlier cancelled render does not decide this result; updatePreview
    // emits paintRequested, which sets it again.
    cancelled_ = false;
    view_->updatePreview();
    return !cancelled_;
}

void PreviewDialog::showPage()
{
    pageLabel_->setText(QStringLiteral("Strona %1 z %2").arg(view_->currentPage()).arg(view_->pageCount()));
}

} // namespace kalm::report
