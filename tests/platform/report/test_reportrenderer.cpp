/*
 * Checks that ReportRenderer splits rows over pages and that writePdf prints what the report
 * describes. Small reports parsed from inline JSON test the page breaks directly: paginate() runs
 * the renderer against an in-memory PDF writer and keeps each page's first row and row count. The
 * other tests write real PDF files into a temporary directory and read them back with the poppler
 * helpers, comparing text, counts and word positions in millimetres. The shipped template's
 * Report1 and Report2 cover the register's layout, wrapping, spacing, cancellation and write
 * errors.
 */
#include "ReportFixtures.h"
#include "platform/error/Error.h"
#include "platform/report/ReportRenderer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using kalm::report::Report;
using kalm::report::ReportFile;
using kalm::report::ReportRenderer;
using kalm::report::TableRows;
using Pages = QList<QPair<int, int>>; // first row, row count

namespace {

// A page whose region leaves 80 mm for rows of 8 mm: ten rows a page.
Report smallReport()
{
    // The header, column header and footer take 10 + 5 + 5 = 20 mm of the 100 mm region. The memo
    // sits inside the 8 mm detail band at top 1 with height 6, so the band can grow when a memo
    // needs more lines.
    const QByteArray json = R"({"format": "kalm-report", "version": 1, "reports": [{"name": "Maly",
      "font": {"family": "DejaVu Sans", "size": 9},
      "page": {"size": "A5", "margins": {"left": 10, "top": 10, "right": 10, "bottom": 10},
        "regions": [{"name": "Region1", "width": 120, "height": 100, "bands": [
          {"kind": "pageHeader", "height": 10, "components": [
            {"name": "Naglowek", "type": "text", "width": 60, "height": 10, "text": "Naglowek raportu"}]},
          {"kind": "columnHeader", "height": 5, "lineBelow": true, "components": [
            {"name": "Text1", "type": "text", "width": 40, "height": 5, "text": "Kolumna kodu"}]},
          {"kind": "detail", "height": 8, "components": [
            {"name": "DTKod", "type": "data", "width": 40, "height": 8, "field": "Kod"},
            {"name": "DMOpis", "type": "memo", "left": 50, "top": 1, "width": 60, "height": 6, "field": "Opis"}]},
          {"kind": "pageFooter", "height": 5, "components": [
            {"name": "Stopka", "type": "text", "width": 120, "height": 5, "text": "Strona {page} z {pages}",
             "align": "right"}]}]}]}}]})";
    // Parses the whole file and then picks the report by its name; the file name passed alongside
    // is only a label for the parse.
    return ReportFile::parse(json, u"maly.rav"_s).report(u"Maly"_s);
}

// The small report's region twice on the page, the second one 80 mm high: 60 mm, seven rows,
// for its copy of the rows.
Report twoCopies()
{
    // Fills the placeholders in one region template: %N is the region name and the text shown in
    // its header, %T and %H are its top and height in millimetres, and %S is appended to every
    // component name so the second region's components differ from the first's.
    const auto region = [](const char* name, int top, int height, const char* suffix) {
        return QByteArray(R"({"name": "%N", "top": %T, "width": 120, "height": %H, "bands": [
          {"kind": "pageHeader", "height": 10, "components": [
            {"name": "Naglowek%S", "type": "text", "width": 60, "height": 10, "text": "Egzemplarz %N"}]},
          {"kind": "columnHeader", "height": 5, "components": [
            {"name": "Text1%S", "type": "text", "width": 40, "height": 5, "text": "Kolumna kodu"}]},
          {"kind": "detail", "height": 8, "components": [
            {"name": "DTKod%S", "type": "data", "width": 40, "height": 8, "field": "Kod"}]},
          {"kind": "pageFooter", "height": 5, "components": [
            {"name": "Stopka%S", "type": "text", "width": 120, "height": 5, "text": "Strona {page} z {pages}"}]}]})")
            .replace("%N", name)
            .replace("%T", QByteArray::number(top))
            .replace("%H", QByteArray::number(height))
            .replace("%S", suffix);
    };
    // The first region spans 0–100 mm and the second 105–185 mm, inside the 190 mm left on an A5
    // page after its 10 mm margins. With 20 mm of bands, the second region has 60 mm for 8 mm
    // rows, which is seven rows.
    const QByteArray json = R"({"format": "kalm-report", "version": 1, "reports": [{"name": "Kopie",
      "font": {"family": "DejaVu Sans", "size": 9},
      "page": {"size": "A5", "margins": {"left": 10, "top": 10, "right": 10, "bottom": 10},
        "regions": [)" + region("pierwszy", 0, 100, "") +
                            ", " + region("drugi", 105, 80, "2") + "]}}]}";
    return ReportFile::parse(json, u"kopie.rav"_s).report(u"Kopie"_s);
}

TableRows codes(const QStringList& descriptions)
{
    // Codes are numbered from 1 and padded to three digits, so descriptions[0] gets KOD001 and
    // descriptions[11] gets KOD012. The tests search the PDF text for these codes.
    TableRows rows({u"Kod"_s, u"Opis"_s});
    for (int i = 0; i < descriptions.size(); ++i)
        rows.append({u"KOD%1"_s.arg(i + 1, 3, 10, QLatin1Char('0')), descriptions[i]});
    return rows;
}

QStringList lines(int count)
{
    QStringList l;
    for (int i = 1; i <= count; ++i)
        l.append(u"linia %1"_s.arg(i));
    return l;
}

Pages paginate(const Report& report, const TableRows& rows)
{
    // Renders into a buffer instead of a file, because only the page split is compared here. The
    // page layout comes from the report, so the page size matches what writePdf would use.
    QBuffer sink;
    QPdfWriter device(&sink);
    device.setResolution(600);
    device.setPageLayout(report.page.pageLayout());
    ReportRenderer renderer(report, rows);
    renderer.paginate(device);
    Pages pages;
    for (const auto& p : renderer.pages())
        pages.append({p.first, p.count});
    return pages;
}

Report shippedReport1()
{
    // Sets the date and count parameters that the register header prints, so every test using this
    // report sees the same header.
    Report r = kalm::report::loadReport(kalm::test::shippedTemplate(), u"Report1"_s);
    r.setParameter(u"Data"_s, u"05-03-2024"_s);
    r.setParameter(u"Ilosc"_s, u"300"_s);
    return r;
}

} // namespace

class TestReportRenderer : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private Q_SLOTS:
    void rowsFlowOverPages_data()
    {
        QTest::addColumn<QStringList>("descriptions");
        QTest::addColumn<Pages>("expected");
        // Even an empty table produces one page, which starts at row 0 and holds no rows, so the
        // headers and footer still print.
        QTest::newRow("no rows: one page of headers") << QStringList() << Pages{{0, 0}};
        QTest::newRow("one row") << QStringList(1, u"a"_s) << Pages{{0, 1}};
        QTest::newRow("a page full") << QStringList(10, u"a"_s) << Pages{{0, 10}};
        QTest::newRow("one over") << QStringList(11, u"a"_s) << Pages{{0, 10}, {10, 1}};
        // Ten rows fit a page, so 25 rows split as 10 + 10 + 5, starting at rows 0, 10 and 20.
        QTest::newRow("25 rows") << QStringList(25, u"a"_s) << Pages{{0, 10}, {10, 10}, {20, 5}};
        // Five memo lines make row 4 about 20 mm high: seven short rows and it fill the page.
        QStringList tall(12, u"a"_s);
        // The memo lines are joined with CRLF, so the renderer has to treat \r\n as one line break
        // for the height to come out at five lines.
        tall[3] = lines(5).join(u"\r\n"_s);
        QTest::newRow("a tall memo takes room") << tall << Pages{{0, 8}, {8, 4}};
        // A memo longer than a page is cut to one page and never stalls the flow.
        QStringList huge(3, u"a"_s);
        huge[1] = lines(100).join(u"\n"_s);
        // Each of the three rows gets a page of its own: the 100-line memo fills its page alone,
        // and the rows on either side of it still move on.
        QTest::newRow("a row taller than a page") << huge << Pages{{0, 1}, {1, 1}, {2, 1}};
    }

    void rowsFlowOverPages()
    {
        QFETCH(QStringList, descriptions);
        QFETCH(Pages, expected);
        QCOMPARE(paginate(smallReport(), codes(descriptions)), expected);
    }

    void everyRegionWithRowsPrintsTheSameRows_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<Pages>("expected");
        QTest::newRow("no rows") << 0 << Pages{{0, 0}};
        QTest::newRow("three") << 3 << Pages{{0, 3}};
        QTest::newRow("the shorter copy full") << 7 << Pages{{0, 7}};
        // Ten would fit the first copy; the second decides.
        QTest::newRow("ten") << 10 << Pages{{0, 7}, {7, 3}};
    }

    void everyRegionWithRowsPrintsTheSameRows()
    {
        QFETCH(int, count);
        QFETCH(Pages, expected);
        // The same rows are checked twice: first through paginate, then in the written PDF, whose
        // page count must equal the number of pages paginate produced.
        const TableRows rows = codes(QStringList(count, u"a"_s));
        QCOMPARE(paginate(twoCopies(), rows), expected);

        const QString pdf = dir.filePath(u"kopie.pdf"_s);
        QVERIFY(kalm::report::writePdf(twoCopies(), rows, pdf, u"Kopie"_s));
        QCOMPARE(kalm::test::pdfPageCount(pdf), int(expected.size()));
        for (int page = 1; page <= expected.size(); ++page) {
            const QString text = kalm::test::pdfPageText(pdf, page);
            // Each page prints both regions, so each region's header appears once and the page
            // footer appears twice, once at the foot of each region.
            QCOMPARE(text.count(u"Egzemplarz pierwszy"_s), 1);
            QCOMPARE(text.count(u"Egzemplarz drugi"_s), 1);
            QCOMPARE(text.count(u"Strona %1 z %2"_s.arg(page).arg(expected.size())), 2);
            for (int row = 0; row < count; ++row) {
                // A row belongs on a page when its index falls within that page's first row and
                // row count. With count 10, row 7 (KOD008) is expected twice on page 2, once per
                // region, and never on page 1.
                const bool here = row >= expected[page - 1].first &&
                                  row < expected[page - 1].first + expected[page - 1].second;
                QCOMPARE(text.count(u"KOD%1"_s.arg(row + 1, 3, 10, QLatin1Char('0'))), here ? 2 : 0);
            }
        }
    }

    void everyPageRepeatsHeadersAndNumbersItsFooter()
    {
        const QString pdf = dir.filePath(u"maly.pdf"_s);
        QVERIFY(kalm::report::writePdf(smallReport(), codes(QStringList(25, u"a"_s)), pdf, u"Maly"_s));
        QCOMPARE(kalm::test::pdfPageCount(pdf), 3);
        for (int page = 1; page <= 3; ++page) {
            const QString text = kalm::test::pdfPageText(pdf, page);
            QVERIFY2(text.contains(u"Naglowek raportu"_s), qPrintable(text));
            QVERIFY(text.contains(u"Kolumna kodu"_s));
            QVERIFY(text.contains(u"Strona %1 z 3"_s.arg(page)));
            // Pages hold ten rows each, so page 2 must start at KOD011 and end at KOD020, with
            // KOD010 and KOD021 absent. On page 3, qMin stops the last code at KOD025.
            const int first = (page - 1) * 10 + 1;
            QVERIFY(text.contains(u"KOD%1"_s.arg(first, 3, 10, QLatin1Char('0'))));
            QVERIFY(!text.contains(u"KOD%1"_s.arg(first - 1, 3, 10, QLatin1Char('0'))));
            QVERIFY(text.contains(u"KOD%1"_s.arg(qMin(first + 9, 25), 3, 10, QLatin1Char('0'))));
            QVERIFY(!text.contains(u"KOD%1"_s.arg(first + 10, 3, 10, QLatin1Char('0'))));
        }
    }

    void registerOf300RowsAsPdf()
    {
        Report r = shippedReport1();
        // The filter text has CRLF line breaks and padded captions. The regex below checks that
        // its first line ends right after "12", with no trailing spaces kept.
        r.setParameter(u"Filtr"_s, u"Kod paczki        : 12\r\n                    Dopasuj początek\r\n"_s);
        const QString pdf = dir.filePath(u"wykaz.pdf"_s);
        QVERIFY(kalm::report::writePdf(r, kalm::test::registerRows(300), pdf, u"Wykaz paczek"_s));

        // 34 or 35 rows of 4.6 mm fit under the header on a landscape A4 page.
        QCOMPARE(kalm::test::pdfPageCount(pdf), 9);
        const QString first = kalm::test::pdfPageText(pdf, 1);
        for (const QString& expected : {u"Wykaz paczek"_s, u"Data wydruku:"_s, u"05-03-2024"_s,
                                        u"Ilość paczek:"_s, u"Dopasuj początek"_s, u"L.p."_s, u"Kod paczki"_s,
                                        u"Operator dostawy"_s, u"Opis"_s, u"Strona 1 z 9"_s}) {
            QVERIFY2(first.contains(expected), qPrintable(expected + u"\n"_s + first));
        }
        QVERIFY(first.contains(QRegularExpression(u"Kod paczki\\s+: 12\\n"_s)));
        QVERIFY(first.contains(QRegularExpression(u"Ilość paczek:\\s+300"_s)));
        // The columns in their order, Polish letters kept.
        QVERIFY2(
            first.contains(QRegularExpression(u"\\b3\\s+1003\\s+PACZKA-0003\\s+05-03-2024\\s+Nowak Anna\\s+"
                                              u"06-03-2024\\s+Nowak Anna\\s+Żółkiewski Łukasz\\s+"
                                              u"Żółkiewski Łukasz\\s+Opis 3\\n"_s)),
            qPrintable(first));
        QVERIFY(first.contains(u"PACZKA-0034"_s));
        // PACZKA-0035 is left unchecked, so both 34 and 35 rows on the first page pass.
        QVERIFY(!first.contains(u"PACZKA-0036"_s));
        const QString last = kalm::test::pdfPageText(pdf, 9);
        QVERIFY(last.contains(u"PACZKA-0300"_s));
        QVERIFY(last.contains(u"Kod paczki"_s));
        QVERIFY(last.contains(u"Strona 9 z 9"_s));
    }

    // What the register does to lay out its columns reaches the paper.
    void changedComponentsArePrintedAsChanged()
    {
        Report r = shippedReport1();
        kalm::report::Component* code = r.findComponent(u"DTPKod"_s);
        // Moves the code field to 100 mm from the region's left edge and narrows it. The box check
        // at the end expects the code to start 10 mm further right than that left value, within
        // half a millimetre.
        code->left = 100;
        code->width = 30;
        r.findComponent(u"Text1"_s)->text = u"Lp."_s;
        r.findComponent(u"Text3"_s)->visible = false;
        // With the description memo removed, no "Opis n" text may reach the page, while the other
        // captions, such as "Data dostawy", stay.
        QVERIFY(r.removeComponent(u"DMOpis"_s));
        const QString pdf = dir.filePath(u"zmieniony.pdf"_s);
        QVERIFY(kalm::report::writePdf(r, kalm::test::registerRows(3), pdf, u"Wykaz paczek"_s));

        const QString text = kalm::test::pdfPageText(pdf, 1);
        QVERIFY(text.contains(u"Lp."_s));
        QVERIFY(!text.contains(u"Kod paczki"_s));
        QVERIFY(!text.contains(u"Opis 1"_s));
        QVERIFY(text.contains(u"Data dostawy"_s));
        const QRectF box = kalm::test::pdfWordBox(pdf, 1, u"PACZKA-0001"_s);
        QVERIFY(!box.isEmpty());
        QVERIFY2(qAbs(box.left() - (10 + 100)) < 0.5, qPrintable(QString::number(box.left())));
    }

    void longDescriptionWrapsInItsColumn()
    {
        Report r = shippedReport1();
        QStringList words;
        for (int i = 1; i <= 30; ++i)
            words.append(u"słowo%1"_s.arg(i));
        TableRows wrapped({u"PKod"_s, u"Opis"_s});
        // One description of 30 words, "słowo1" to "słowo30", separated by spaces, followed by a
        // short row so the test can check where the next row starts.
        wrapped.append({u"PACZKA-0001"_s, words.join(u' ')});
        wrapped.append({u"PACZKA-0002"_s, u"krótki"_s});
        const QString pdf = dir.filePath(u"zawijanie.pdf"_s);
        QVERIFY(kalm::report::writePdf(r, wrapped, pdf, u"Wykaz paczek"_s));

        const kalm::report::Component* memo = r.findComponent(u"DMOpis"_s);
        const double right = 10 + memo->left + memo->width;
        double bottom = 0;
        for (const QString& w : words) {
            const QRectF box = kalm::test::pdfWordBox(pdf, 1, w);
            QVERIFY2(!box.isEmpty(), qPrintable(w));
            // Each word must lie between the memo's left and right edges, with half a millimetre
            // of tolerance. The same offset of 10 mm is added to both edges.
            QVERIFY2(box.left() >= 10 + memo->left - 0.5 && box.right() <= right + 0.5, qPrintable(w));
            bottom = qMax(bottom, box.bottom());
        }
        // More than 5 mm between the first word's baseline and the lowest word means the text
        // wrapped over several lines. The next row must start below that lowest word, so the tall
        // memo pushes it down.
        QVERIFY(bottom - kalm::test::pdfWordBox(pdf, 1, u"słowo1"_s).bottom() > 5); // several lines
        QVERIFY(kalm::test::pdfWordBox(pdf, 1, u"PACZKA-0002"_s).top() > bottom);
    }

    void longCodesPrintWhole_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<bool>("wordsWhole"); // room for every word of a name on a line
        // Only the landscape report leaves room for every word of a name on one line. In portrait
        // the name's words may break, so the name count is not checked there.
        QTest::newRow("landscape") << u"Report1"_s << true;
        QTest::newRow("portrait") << u"Report2"_s << false;
    }

    // A long code is never cut: its column takes the room from the others, whose names and
    // descriptions wrap over lines instead of being cut.
    void longCodesPrintWhole()
    {
        QFETCH(QString, report);
        QFETCH(bool, wordsWhole);
        Report r = kalm::report::loadReport(kalm::test::shippedTemplate(), report);
        // Twenty- and twenty-nine-character codes, longer than the code column normally holds.
        const QStringList codes{u"00004722270012345678"_s, u"00004722270012345671"_s,
                                u"00004722270012345672"_s, u"JJD00003012345678901234567890"_s};
        const QString name = u"Konstantynopolitańczykiewiczówna-Wielkopolska Bożydara"_s;
        TableRows rows({u"_Lp"_s, u"ID"_s, u"PKod"_s, u"DTDostawy"_s, u"_OperDostawy"_s, u"DTWydania"_s,
                        u"_OperWydania"_s, u"_Adresat"_s, u"_Odbiorca"_s, u"Opis"_s});
        for (int i = 0; i < codes.size(); ++i)
            rows.append({QString::number(i + 1), QString::number(100001 + i), codes[i],
                         u"13-12-2026  14:05"_s, name, u"14-12-2026  09:30"_s, name, name, name,
                         u"Duża, kruche, nie rzucać"_s});
        const QString pdf = dir.filePath(u"dlugie-%1.pdf"_s.arg(report));
        QVERIFY(kalm::report::writePdf(r, rows, pdf, u"Wykaz paczek"_s));

        const QString text = kalm::test::pdfPageText(pdf, 1);
        // Nothing is cut, not even a caption over a narrowed column: it wraps.
        QVERIFY2(!text.contains(u'…'), qPrintable(text));
        for (const QString& code : codes) {
            QVERIFY2(text.contains(code), qPrintable(code + u"\n"_s + text));
            // The code's column ends before the date's begins.
            const QRectF box = kalm::test::pdfWordBox(pdf, 1, code);
            const QString id = QString::number(100001 + codes.indexOf(code));
            // Each row's ID has to end left of its code, and below the first code has to end left
            // of the first delivery date, so the widened code column overlaps neither neighbour.
            QVERIFY(kalm::test::pdfWordBox(pdf, 1, id).right() < box.left());
        }
        QVERIFY(kalm::test::pdfWordBox(pdf, 1, codes[0]).right() <
                kalm::test::pdfWordBox(pdf, 1, u"13-12-2026"_s).left());
        for (const QString& whole : {u"14:05"_s, u"09:30"_s, u"100004"_s, u"Kod paczki"_s})
            QVERIFY2(text.contains(whole), qPrintable(whole + u"\n"_s + text));
        // Every name is printed in full, over several lines; a word wider than its column is
        // broken over lines.
        if (wordsWhole)
            QCOMPARE(text.count(u"Bożydara"_s), 4 * int(codes.size()));
        QCOMPARE(text.count(u"rzucać"_s), int(codes.size()));
    }

    // Data prints as the grid shows it: the two spaces before a time and inside a code stay two;
    // a line break in a one-line field is a space on the same line.
    void dataKeepsItsSpaces()
    {
        TableRows rows({u"PKod"_s, u"DTDostawy"_s});
        rows.append({u"AB  CD"_s, u"05-03-2024  14:07"_s});
        rows.append({u"EF GH"_s, u"06-03-2024 14:08"_s});
        rows.append({u"LINIA1\r\nLINIA2"_s, QString()});
        // Columns wide enough for every text whole.
        Report r = shippedReport1();
        // Widens the code and delivery-date fields so each value fits on one line and the gaps
        // measured below are not caused by wrapping.
        r.findComponent(u"DTPKod"_s)->width = 24;
        r.findComponent(u"DTDTDostawy"_s)->width = 40;
        const QString pdf = dir.filePath(u"odstepy.pdf"_s);
        QVERIFY(kalm::report::writePdf(r, rows, pdf, u"Wykaz paczek"_s));

        const auto gap = [&](const QString& left, const QString& right) {
            const QRectF a = kalm::test::pdfWordBox(pdf, 1, left);
            const QRectF b = kalm::test::pdfWordBox(pdf, 1, right);
            // Returns -1 when either word is missing, or when the two tops differ by more than 0.2
            // mm, which means the words sit on different lines.
            if (a.isEmpty() || b.isEmpty() || qAbs(a.top() - b.top()) > 0.2)
                return -1.0;
            return b.left() - a.right();
        };
        const double one = gap(u"06-03-2024"_s, u"14:08"_s);
        QVERIFY2(one > 0, qPrintable(kalm::test::pdfPageText(pdf, 1)));
        const double two = gap(u"05-03-2024"_s, u"14:07"_s);
        // Two spaces must measure between 1.7 and 2.3 times the one-space gap, so a doubled space
        // is neither collapsed nor widened.
        QVERIFY2(two > 1.7 * one && two < 2.3 * one, qPrintable(u"%1 %2"_s.arg(one).arg(two)));
        const double oneInCode = gap(u"EF"_s, u"GH"_s);
        const double twoInCode = gap(u"AB"_s, u"CD"_s);
        QVERIFY2(oneInCode > 0 && twoInCode > 1.7 * oneInCode && twoInCode < 2.3 * oneInCode,
                 qPrintable(u"%1 %2"_s.arg(oneInCode).arg(twoInCode)));
        const double broken = gap(u"LINIA1"_s, u"LINIA2"_s);
        // The CRLF inside a one-line code must print as roughly one space: a positive gap below
        // 1.3 times the single space in "EF GH", with both words on the same line.
        QVERIFY2(broken > 0 && broken < 1.3 * oneInCode, qPrintable(QString::number(broken)));
    }

    void cancelledRunLeavesNoFile()
    {
        const QString pdf = dir.filePath(u"anulowany.pdf"_s);
        QList<QPair<int, int>> seen;
        // The callback receives the page number and the total page count, and the run continues
        // while it returns true. Here it returns false on page 3, so exactly three calls are
        // expected, each reporting 9 pages.
        auto stopAtThird = [&](int page, int count) {
            seen.append({page, count});
            return page < 3;
        };
        QVERIFY(!kalm::report::writePdf(shippedReport1(), kalm::test::registerRows(300), pdf, u"Wykaz"_s,
                                        stopAtThird));
        QCOMPARE(seen, (QList<QPair<int, int>>{{1, 9}, {2, 9}, {3, 9}}));
        QVERIFY(!QFile::exists(pdf));
        // No file starting with the target's name may be left behind, such as a partly written
        // one.
        QCOMPARE(QDir(dir.path()).entryList({u"anulowany*"_s}), QStringList());

        // An older file of that name stays as it was.
        QFile old(pdf);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("stary");
        old.close();
        // A second cancelled run over the existing file must leave its five bytes untouched.
        QVERIFY(!kalm::report::writePdf(shippedReport1(), kalm::test::registerRows(300), pdf, u"Wykaz"_s,
                                        stopAtThird));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("stary"));
    }

    void unwritableFileIsAnError()
    {
        const QString pdf = dir.filePath(u"nie/ma/folderu.pdf"_s);
        try {
            // The directory "nie/ma" does not exist, so the write has to fail. Reaching QFAIL
            // means writePdf returned instead of throwing.
            kalm::report::writePdf(shippedReport1(), kalm::test::registerRows(1), pdf, u"Wykaz"_s);
            QFAIL("no error");
        } catch (const kalm::Error& e) {
            QVERIFY2(
                e.text().startsWith(u"Nie można zapisać pliku %1: "_s.arg(QDir::toNativeSeparators(pdf))),
                qPrintable(e.text()));
        }
    }
};

QTEST_MAIN(TestReportRenderer)
#include "test_reportrenderer.moc"
