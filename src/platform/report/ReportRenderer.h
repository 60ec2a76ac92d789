#pragma once

#include "platform/report/ReportTemplate.h"
#include "platform/report/RowSource.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;
class QPrinter;

namespace kalm::report {

// Told before each page is drawn: its number (from 1) and the page count; false cancels the run.
using Progress = std::function<bool(int page, int pageCount)>;

// Lays a report's rows out on pages and draws them.
//
// Every page repeats the page header and the column captions of each region and ends with the
// page footer at the bottom of the region. The rows flow through the detail bands, as many per
// page as fit; every region with a detail band prints the same rows of the page (the copies of
// a form printed twice on a sheet), so a page takes what fits in each. A row never splits over
// two pages (one taller than a whole page is cut). Memo components grow their band to hold their wrapped
// text. A column whose data is to be printed whole is widened to its longest text, and the other columns of
// its region give up the room in proportion to their widths.
class ReportRenderer
{
public:
    // The rows of one page: the first row's number (from 0) and how many.
    struct PageRows {
        int first = 0;
        int count = 0;
    };

    // Both must outlive the renderer.
    ReportRenderer(const Report& report, const RowSource& rows);
    ~ReportRenderer();
    ReportRenderer(const ReportRenderer&) = delete;
    ReportRenderer& operator=(const ReportRenderer&) = delete;

    // Breaks the rows into pages as they come out on `device`, whose resolution decides the
    // measures of the text. There is always at least one page, also with no rows.
    void paginate(const QPaintDevice& device);
    const std::vector<PageRows>& pages() const { return pages_; }
    int pageCount() const { return static_cast<int>(pages_.size()); }

    // Paginates for `device` and draws every page on it; the device's page layout is set already
    // (by the caller, usually from Page::pageLayout()). Throws kalm::Error when the device cannot
    // be painted on; false when `progress` cancelled the run (the pages so far are drawn).
    bool render(QPagedPaintDevice& device, const Progress& progress = {});

private:
    struct Metrics;

    // Where a wrapping component's lines start and the height of its first.
    struct Box {
        double top;
        double height;
    };
    Box wrapBox(const Component& c) const;
    // Whether the component's text is laid out over lines (a memo, or wrapping text or data
    // too wide for one line).
    bool wraps(const Component& c, const QString& text) const;
    void widenWholeColumns();
    void widenWholeColumns(Region& region);
    double bandHeight(const Band& band, int row) const;
    QString componentText(const Component& c, int row, int page) const;
    void drawBand(QPainter& painter, const Region& region, const Band& band, double top, double height,
                  int row, int page) const;

    const Report& design_;
    Report report_; // the design as laid out for the device and the rows
    const RowSource& rows_;
    std::unique_ptr<Metrics> metrics_;
    const Region* flowing_ = nullptr;
    std::vector<PageRows> pages_;
    std::vector<double> rowHeights_;
};

// Writes the report as a PDF file (text stays text). The file appears only when the run
// completes: false when `progress` cancelled it (no file is left, an older file of that name is
// kept); throws kalm::Error when the file cannot be written.
bool writePdf(const Report& report, const RowSource& rows, const QString& path, const QString& title,
              const Progress& progress = {});

// Prints the report on a printer whose page layout and options are set; the job is aborted
// and false returned when `progress` cancels it.
bool print(const Report& report, const RowSource& rows, QPrinter& printer, const Progress& progress = {});

} // namespace kalm::report
