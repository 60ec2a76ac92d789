#include "platform/report/ReportRenderer.h"

#include "platform/error/Error.h"
#include "platform/file/File.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTextLayout>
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

// A memo's text laid out in lines of `width` device pixels: broken between words, and inside
// a word only when the word alone is wider than the line.
struct Wrapped {
    QTextLayout layout;
    double height = 0;

    Wrapped(const QString& text, const QFont& font, const QPaintDevice* device, double width,
            Qt::Alignment alignment)
        : layout(QString(text).replace(QLatin1Char('\n'), QChar::LineSeparator), font, device)
    {
        QTextOption option(alignment);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
    }
};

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

ReportRenderer::ReportRenderer(const Report& report, const RowSource& rows)
    : design_(report), report_(report), rows_(rows)
{}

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

ReportRenderer::Box ReportRenderer::wrapBox(const Component& c) const
{
    if (c.kind == ComponentKind::Memo)
        return {c.top, c.height};
    // Wrapped data or text starts where its one line would stand, centred in the component.
    const double line = metrics_->font(c).height() / metrics_->y;
    const double pad = std::max(0.0, (c.height - line) / 2);
    return {c.top + pad, c.height - 2 * pad};
}

bool ReportRenderer::wraps(const Component& c, const QString& text) const
{
    if (c.kind == ComponentKind::Memo)
        return true;
    return c.wrap && (text.contains(QLatin1Char('\n')) ||
                      metrics_->font(c).horizontalAdvance(text) > c.width * metrics_->x);
}

double ReportRenderer::bandHeight(const Band& band, int row) const
{
    double height = band.height;
    for (const Component& c : band.components) {
        if ((c.kind != ComponentKind::Memo && !c.wrap) || !c.visible)
            continue;
        const QString text = componentText(c, row, 0);
        if (text.isEmpty() || !wraps(c, text))
            continue;
        const QFontMetricsF& fm = metrics_->font(c);
        const double width = c.width * metrics_->x;
        double textHeight;
        if (!text.contains(QLatin1Char('\n')) && fm.horizontalAdvance(text) <= width)
            textHeight = fm.height();
        else
            textHeight = Wrapped(text, c.font, metrics_->device, width, c.alignment).height;
        const Box box = wrapBox(c);
        const double memo = std::max(box.height, textHeight / metrics_->y);
        // The space the design leaves under the memo stays under the grown memo.
        const double below = std::max(0.0, band.height - (box.top + box.height));
        height = std::max(height, box.top + memo + below);
    }
    return height;
}

void ReportRenderer::widenWholeColumns()
{
    for (Region& region : report_.page.regions)
        if (region.band(BandKind::Detail))
            widenWholeColumns(region);
}

void ReportRenderer::widenWholeColumns(Region& r)
{
    Region* region = &r;
    std::vector<Band*> columnBands;
    const Band* detail = nullptr;
    const Band* header = nullptr;
    for (Band& b : region->bands) {
        if (b.kind == BandKind::Detail)
            detail = &b;
        else if (b.kind == BandKind::ColumnHeader)
            header = &b;
        else
            continue;
        columnBands.push_back(&b);
    }

    // Each whole column: where it stands and how wide its texts need it.
    struct Column {
        double left;
        double right;
        double target;
    };
    std::vector<Column> columns;
    const int count = rows_.rowCount();
    for (const Component& c : detail->components) {
        if (!c.whole || !c.visible || c.width <= 0 || c.kind != ComponentKind::Data)
            continue;
        const QFontMetricsF& fm = metrics_->font(c);
        double widest = 0;
        for (int row = 0; row < count; ++row)
            widest = std::max(widest, fm.horizontalAdvance(componentText(c, row, 0)));
        // The caption standing over the column (mostly over it, as it may be a little narrower).
        if (header) {
            for (const Component& h : header->components) {
                const double overlap =
                    std::min(h.left + h.width, c.left + c.width) - std::max(h.left, c.left);
                if (h.visible && h.kind == ComponentKind::Text && overlap > 0.5 * std::min(h.width, c.width))
                    widest = std::max(widest, metrics_->font(h).horizontalAdvance(componentText(h, -1, 0)) *
                                                  c.width / h.width);
            }
        }
        // A little more than measured: the painter rounds to device pixels.
        const double needed = widest / metrics_->x + 0.2;
        columns.push_back({c.left, c.left + c.width, std::max(c.width, needed)});
    }
    if (columns.empty())
        return;
    std::sort(columns.begin(), columns.end(),
              [](const Column& a, const Column& b) { return a.left < b.left; });
    // Columns that overlap are one: it grows as much as the most needing of them.
    std::vector<Column> merged;
    for (const Column& c : columns) {
        if (!merged.empty() && c.left < merged.back().right - 1e-6) {
            Column& m = merged.back();
            const double factor = std::max(m.target / (m.right - m.left), c.target / (c.right - c.left));
            m.right = std::max(m.right, c.right);
            m.target = (m.right - m.left) * factor;
        } else {
            merged.push_back(c);
        }
    }

    double width = region->width;
    for (const Band* b : columnBands)
        for (const Component& c : b->components)
            width = std::max(width, c.left + c.width);
    double whole = 0;
    double grow = 0;
    for (const Column& c : merged) {
        whole += c.right - c.left;
        grow += c.target - (c.right - c.left);
    }
    const double rest = width - whole;
    if (grow < 1e-6 || rest <= 0)
        return;
    // The other columns keep at least a third of their width; whole columns that need more than
    // that leaves share what there is.
    const double spare = rest * 2 / 3;
    if (grow > spare) {
        for (Column& c : merged)
            c.target = (c.right - c.left) + (c.target - (c.right - c.left)) * spare / grow;
        grow = spare;
    }
    const double k = (rest - grow) / rest;
    const auto place = [&](double x) {
        double from = 0;
        double to = 0;
        for (const Column& c : merged) {
            if (x <= c.left)
                return to + (x - from) * k;
            to += (c.left - from) * k;
            if (x <= c.right)
                return to + (x - c.left) * c.target / (c.right - c.left);
            to += c.target;
            from = c.right;
        }
        return to + (x - from) * k;
    };
    for (Band* b : columnBands) {
        for (Component& c : b->components) {
            const double left = place(c.left);
            c.width = std::max(0.0, place(c.left + c.width) - left);
            c.left = left;
        }
    }
}

void ReportRenderer::paginate(const QPaintDevice& device)
{
    report_ = design_;
    metrics_ = std::make_unique<Metrics>(device);
    widenWholeColumns();
    for (const Region& region : report_.page.regions) {
        for (const Band& band : region.bands) {
            for (const Component& c : band.components)
                metrics_->font(c);
        }
    }

    pages_.clear();
    rowHeights_.clear();
    flowing_ = nullptr;
    // Every region with a detail band prints the page's rows: the copies of a form printed
    // twice on one sheet. A page takes the rows that fit in each of them.
    std::vector<const Region*> detailRegions;
    for (const Region& region : report_.page.regions) {
        if (region.band(BandKind::Detail))
            detailRegions.push_back(&region);
    }
    const int count = rows_.rowCount();
    if (detailRegions.empty() || count == 0) {
        pages_.push_back({0, 0});
        return;
    }
    flowing_ = detailRegions.front();

    double available = 0;
    for (const Region* region : detailRegions) {
        double fixed = 0;
        for (BandKind kind : {BandKind::PageHeader, BandKind::ColumnHeader, BandKind::PageFooter}) {
            if (const Band* b = region->band(kind))
                fixed += bandHeight(*b, -1);
        }
        const double room = region->height - fixed;
        available = region == flowing_ ? room : std::min(available, room);
    }

    rowHeights_.reserve(static_cast<std::size_t>(count));
    PageRows page;
    double used = 0;
    for (int row = 0; row < count; ++row) {
        double tallest = 0;
        for (const Region* region : detailRegions)
            tallest = std::max(tallest, bandHeight(*region->band(BandKind::Detail), row));
        const double h = std::min(tallest, std::max(available, 0.0));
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
        if (wraps(c, text)) {
            // The memo takes the band's grown height, less the space the design leaves under it.
            const Box box = wrapBox(c);
            const double below = std::max(0.0, band.height - (box.top + box.height));
            const double memoHeight = std::max(box.height, height - box.top - below);
            const QRectF r = metrics_->rect(left, top + box.top, c.width, memoHeight);
            const QRectF bandRect = metrics_->rect(region.left, top, region.width, height);
            const bool cut = r.bottom() > bandRect.bottom() + 0.5;
            if (cut) {
                painter.save();
                painter.setClipRect(r.intersected(bandRect));
            }
            const Wrapped wrapped(text, c.font, metrics_->device, r.width(), c.alignment);
            wrapped.layout.draw(&painter, r.topLeft());
            if (cut)
                painter.restore();
            continue;
        }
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
        case ComponentKind::Memo:
            break; // laid out over lines above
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
            if (flowing_ && region.band(BandKind::Detail)) {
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
