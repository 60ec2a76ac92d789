#include "platform/report/ReportRenderer.h"

#include "platform/error/Error.h"
#include "platform/file/File.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <algorithm>
#include <map>

namespace kalm::report {

namespace {

constexpr double mmPerInch = 25.4;
// Line under a band, in millimetres.
constexpr double lineWidth = 0.2;

// Texts may come with Windows line ends; the painter wants "\n". A line break at the end
// (each line of the filter description ends with one) would print an empty line.
QString plainLines(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

// A data field is one line, printed as the grid shows it: its spaces kept (a date with its
// time has two before the time, a code may hold two), each line break one space.
QString oneLine(QString text)
{
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

} // namespace

// Measures on one device: millimetres to device pixels and each component's font metrics.
struct ReportRenderer::Metrics {
    const QPaintDevice* device;
    double x;
    double y;
    std::map<const Component*, QFontMetricsF> fonts;

    explicit Metrics(const QPaintDevice& d)
        : device(&d), x(d.logicalDpiX() / mmPerInch), y(d.logicalDpiY() / mmPerInch)
    {}

    const QFontMetricsF& font(const Component& c)
    {
        auto it = fonts.find(&c);
        if (it == fonts.end())
            it = fonts.emplace(&c, QFontMetricsF(c.font, device)).first;
        return it->second;
    }

    QRectF rect(double left, double top, double width, double height) const
    {
        return QRectF(left * x, top * y, width * x, height * y);
    }
};

ReportRenderer::ReportRenderer(const Report& report, const RowSource& rows) : report_(report), rows_(rows) {}

ReportRenderer::~ReportRenderer() = default;

QString ReportRenderer::componentText(const Component& c, int row, int page) const
{
    switch (c.kind) {
    case ComponentKind::Text: {
        if (!c.parameter.isEmpty())
            return plainLines(report_.parameter(c.parameter));
        QString text = c.text;
        if (text.contains(QLatin1Char('{'))) {
            text.replace(QStringLiteral("{pages}"), QString::number(pageCount()));
            text.replace(QStringLiteral("{page}"), QString::number(page + 1));
        }
        return plainLines(text);
    }
    case ComponentKind::Data:
        if (row < 0)
            return QString();
        return oneLine(rows_.text(row, c.field));
    case ComponentKind::Memo:
        if (!c.parameter.isEmpty())
            return plainLines(report_.parameter(c.parameter));
        if (row < 0)
            return QString();
        return plainLines(rows_.text(row, c.field));
    }
    return QString();
}

double ReportRenderer::bandHeight(const Band& band, int row) const
{
    double height = band.height;
    for (const Component& c : band.components) {
        if (c.kind != ComponentKind::Memo || !c.visible)
            continue;
        const QString text = componentText(c, row, 0);
        if (text.isEmpty())
            continue;
        const QFontMetricsF& fm = metrics_->font(c);
        const double width = c.width * metrics_->x;
        double textHeight;
        if (!text.contains(QLatin1Char('\n')) && fm.horizontalAdvance(text) <= width)
            textHeight = fm.height();
        else
            textHeight =
                fm.boundingRect(QRectF(0, 0, width, 1e9), Qt::TextWordWrap | c.alignment.toInt(), text)
                    .height();
        const double memo = std::max(c.height, textHeight / metrics_->y);
        // The space the design leaves under the memo stays under the grown memo.
        const double below = std::max(0.0, band.height - (c.top + c.height));
        height = std::max(height, c.top + memo + below);
    }
    return height;
}

void ReportRenderer::paginate(const QPaintDevice& device)
{
    metrics_ = std::make_unique<Metrics>(device);
    for (const Region& region : report_.page.regions) {
        for (const Band& band : region.bands) {
            for (const Component& c : band.components)
                metrics_->font(c);
        }
    }

    pages_.clear();
    rowHeights_.clear();
    flowing_ = nullptr;
    for (const Region& region : report_.page.regions) {
        if (region.band(BandKind::Detail)) {
            flowing_ = &region;
            break;
        }
    }
    const int count = rows_.rowCount();
    if (!flowing_ || count == 0) {
        pages_.push_back({0, 0});
        return;
    }

    double fixed = 0;
    for (BandKind kind : {BandKind::PageHeader, BandKind::ColumnHeader, BandKind::PageFooter}) {
        if (const Band* b = flowing_->band(kind))
            fixed += bandHeight(*b, -1);
    }
    const double available = flowing_->height - fixed;
    const Band& detail = *flowing_->band(BandKind::Detail);

    rowHeights_.reserve(static_cast<std::size_t>(count));
    PageRows page;
    double used = 0;
    for (int row = 0; row < count; ++row) {
        const double h = std::min(bandHeight(detail, row), std::max(available, 0.0));
        // A page takes at least one row, however little room there is.
        if (page.count > 0 && used + h > available + 1e-9) {
            pages_.push_back(page);
            page = {row, 0};
            used = 0;
        }
        rowHeights_.push_back(h);
        ++page.count;
        used += h;
    }
    pages_.push_back(page);
}

void ReportRenderer::drawBand(QPainter& painter, const Region& region, const Band& band, double top,
                              double height, int row, int page) const
{
    for (const Component& c : band.components) {
        if (!c.visible || c.width <= 0)
            continue;
        const QString text = componentText(c, row, page);
        if (text.isEmpty())
            continue;
        if (painter.font() != c.font)
            painter.setFont(c.font);
        const double left = region.left + c.left;
        switch (c.kind) {
        case ComponentKind::Text: {
            const QRectF r = metrics_->rect(left, top + c.top, c.width, c.height);
            if (text.contains(QLatin1Char('\n'))) {
                painter.drawText(r, c.alignment.toInt() | Qt::AlignTop, text);
            } else {
                // A caption wider than its column is cut, as the data under it is.
                const QString shown = metrics_->font(c).elidedText(text, Qt::ElideRight, r.width());
                painter.drawText(r, c.alignment.toInt() | Qt::AlignVCenter | Qt::TextSingleLine, shown);
            }
            break;
        }
        case ComponentKind::Data: {
            const QRectF r = metrics_->rect(left, top + c.top, c.width, c.height);
            const QString shown = metrics_->font(c).elidedText(text, Qt::ElideRight, r.width());
            painter.drawText(r, c.alignment.toInt() | Qt::AlignVCenter | Qt::TextSingleLine, shown);
            break;
        }
        case ComponentKind::Memo: {
            // The memo takes the band's grown height, less the space the design leaves under it.
            const double below = std::max(0.0, band.height - (c.top + c.height));
            const double memoHeight = std::max(c.height, height - c.top - below);
            const QRectF r = metrics_->rect(left, top + c.top, c.width, memoHeight);
            const QRectF bandRect = metrics_->rect(region.left, top, region.width, height);
            const bool cut = r.bottom() > bandRect.bottom() + 0.5;
            if (cut) {
                painter.save();
                painter.setClipRect(r.intersected(bandRect));
            }
            painter.drawText(r, c.alignment.toInt() | Qt::AlignTop | Qt::TextWordWrap, text);
            if (cut)
                painter.restore();
            break;
        }
        }
    }
    if (band.lineBelow) {
        const double y = (top + height) * metrics_->y;
        painter.drawLine(QPointF(region.left * metrics_->x, y),
                         QPointF((region.left + region.width) * metrics_->x, y));
    }
}

bool ReportRenderer::render(QPagedPaintDevice& device, const Progress& progress)
{
    paginate(device);
    QPainter painter;
    if (!painter.begin(&device))
        throw Error(QStringLiteral("Nie można rozpocząć wydruku raportu \"%1\"").arg(report_.name));
    QPen pen(Qt::black);
    pen.setWidthF(lineWidth * metrics_->y);
    painter.setPen(pen);

    const int count = pageCount();
    for (int page = 0; page < count; ++page) {
        if (progress && !progress(page + 1, count)) {
            painter.end();
            return false;
        }
        if (page > 0)
            device.newPage();
        for (const Region& region : report_.page.regions) {
            double top = region.top;
            for (BandKind kind : {BandKind::PageHeader, BandKind::ColumnHeader}) {
                if (const Band* b = region.band(kind)) {
                    const double h = bandHeight(*b, -1);
                    drawBand(painter, region, *b, top, h, -1, page);
                    top += h;
                }
            }
            if (&region == flowing_) {
                const Band& detail = *region.band(BandKind::Detail);
                const PageRows rows = pages_[static_cast<std::size_t>(page)];
                for (int row = rows.first; row < rows.first + rows.count; ++row) {
                    const double h = rowHeights_[static_cast<std::size_t>(row)];
                    drawBand(painter, region, detail, top, h, row, page);
                    top += h;
                }
            }
            if (const Band* footer = region.band(BandKind::PageFooter)) {
                const double h = bandHeight(*footer, -1);
                drawBand(painter, region, *footer, region.top + region.height - h, h, -1, page);
            }
        }
    }
    painter.end();
    return true;
}

bool writePdf(const Report& report, const RowSource& rows, const QString& path, const QString& title,
              const Progress& progress)
{
    // The PDF writer does not look at its device's errors: the writer's commit finds them and
    // keeps the old file.
    file::AtomicWriter file(path);
    bool done;
    {
        QPdfWriter writer(file.device());
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("KALM"));
        writer.setResolution(600);
        writer.setPageLayout(report.page.pageLayout());
        ReportRenderer renderer(report, rows);
        done = renderer.render(writer, progress);
    }
    if (!done)
        return false; // the writer removes its temporary file
    file.commit();
    return true;
}

bool print(const Report& report, const RowSource& rows, QPrinter& printer, const Progress& progress)
{
    // The job is aborted while the painter is still on it, so that nothing reaches the printer.
    Progress abortOnCancel;
    if (progress) {
        abortOnCancel = [&](int page, int pageCount) {
            if (progress(page, pageCount))
                return true;
            printer.abort();
            return false;
        };
    }
    ReportRenderer renderer(report, rows);
    return renderer.render(printer, abortOnCancel);
}

} // namespace kalm::report
