// kalm-instrukcja: turns the clerks' manual (Markdown chapters in docs/manual/) into
// Instrukcja.pdf: A4, a table of contents at the front with the page of every chapter and
// section, and "Strona N z M" at the foot of each page. Qt Gui only: Qt's Markdown reader lays
// the text out, its PDF writer draws it.
//
//   kalm-instrukcja OUTPUT.pdf CHAPTER.md...
//
// Images in the chapters are found relative to the first chapter's folder.

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QTextTable>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int dpi = 300;
constexpr double marginMm = 20.0;
// The space kept under the text for the page number, in device pixels.
constexpr double footerHeight = dpi * 0.4;
// Half a millimetre, in device pixels.
constexpr double sliver = dpi * 0.02;

[[noreturn]] void fail(const QString& text)
{
    std::fprintf(stderr, "kalm-instrukcja: %s\n", qPrintable(text));
    std::exit(1);
}

struct Heading {
    int level;
    QString text;
    int page; // 0-based page after the contents
};

void prepare(QTextDocument& doc, QPdfWriter& writer, const QSizeF& body)
{
    doc.documentLayout()->setPaintDevice(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    doc.setDefaultFont(font);
    doc.setPageSize(body);
    doc.setDocumentMargin(0);
}

// How many device pixels the layout gives an image for each unit of its format's width: the
// image handler scales by the writer's resolution over the screen's, which depends on the
// platform. Measured on a one-image document.
double imageScale(QPdfWriter& writer)
{
    QTextDocument probe;
    probe.documentLayout()->setPaintDevice(&writer);
    probe.setDocumentMargin(0);
    QImage one(1, 1, QImage::Format_RGB32);
    one.fill(Qt::white);
    probe.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("probe")), one);
    QTextImageFormat f;
    f.setName(QStringLiteral("probe"));
    f.setWidth(1000);
    f.setHeight(1);
    QTextCursor(&probe).insertImage(f);
    const double scale = probe.idealWidth() / 1000;
    return scale > 0 ? scale : 1;
}

// Screenshots are shown at a readable size that never runs past the margin.
void fitImages(QTextDocument& doc, double bodyWidth, double scale)
{
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.charFormat().isImageFormat())
                continue;
            QTextImageFormat img = f.charFormat().toImageFormat();
            const QImage picture =
                doc.resource(QTextDocument::ImageResource, QUrl(img.name())).value<QImage>();
            if (picture.isNull())
                fail(QStringLiteral("no image %1").arg(img.name()));
            // A screen pixel printed as 1/110 inch: sharp, and a window fits the width.
            const double width = std::min(picture.width() * dpi / 110.0, bodyWidth) / scale;
            img.setWidth(width);
            img.setHeight(width * picture.height() / picture.width());
            QTextCursor c(&doc);
            c.setPosition(f.position());
            c.setPosition(f.position() + f.length(), QTextCursor::KeepAnchor);
            c.setCharFormat(img);
        }
    }
}

// Markdown tables come out as narrow grids: they take the page's width, with thin rules.
void formatTables(QTextDocument& doc)
{
    QList<QTextTable*> tables;
    for (QTextFrame* f : doc.rootFrame()->childFrames()) {
        if (auto* t = qobject_cast<QTextTable*>(f))
            tables.append(t);
    }
    for (QTextTable* t : tables) {
        QTextTableFormat f = t->format();
        f.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        f.setBorder(1);
        f.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        f.setBorderBrush(QColor(160, 160, 160));
        f.setBorderCollapse(true);
        f.setCellPadding(dpi * 0.03);
        f.setCellSpacing(0);
        f.setTopMargin(dpi * 0.05);
        f.setBottomMargin(dpi * 0.08);
        t->setFormat(f);
    }
}

// The chapter's headings with the page (counted from the chapter's first) each stands on.
QList<Heading> headings(const QTextDocument& doc, double pageHeight, int firstPage)
{
    QList<Heading> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        const int level = b.blockFormat().headingLevel();
        if (level < 1 || level > 2)
            continue;
        // Where its first line stands: a heading that does not fit at the foot of a page starts
        // the next one, while its block (its top margin) still begins on the first.
        const QTextLayout* layout = b.layout();
        const double top = layout && layout->lineCount() > 0
                               ? layout->position().y() + layout->lineAt(0).y()
                               : doc.documentLayout()->blockBoundingRect(b).top();
        out.append({level, b.text().trimmed(), firstPage + int(std::floor((top + 1) / pageHeight))});
    }
    return out;
}

QString escaped(const QString& s)
{
    return s.toHtmlEscaped();
}

// The front pages: the title and the table of contents, the page numbers counted from the
// first page of the file.
QString contentsHtml(const QList<Heading>& list, int offset)
{
    QString html =
        QStringLiteral("<h1 style='font-size:26pt'>KALM</h1>"
                       "<p style='font-size:14pt'>Instrukcja obsługi dla recepcji i administratorów</p>"
                       "<h2 style='margin-top:24pt'>Spis treści</h2>"
                       "<table width='100%' cellspacing='0' cellpadding='1'>");
    for (const Heading& h : list) {
        const QString number = offset < 0 ? QStringLiteral("000") : QString::number(h.page + offset + 1);
        if (h.level == 1)
            html += QStringLiteral("<tr><td style='padding-top:4pt'><b>%1</b></td>"
                                   "<td align='right' style='padding-top:4pt'><b>%2</b></td></tr>")
                        .arg(escaped(h.text), number);
        else
            html += QStringLiteral(
                        "<tr><td>&#160;&#160;&#160;&#160;&#160;&#160;%1</td><td align='right'>%2</td></tr>")
                        .arg(escaped(h.text), number);
    }
    return html + QStringLiteral("</table>");
}

int pageCount(const QTextDocument& doc)
{
    return std::max(1, doc.pageCount());
}

void drawPages(QPainter& p, QPdfWriter& writer, QTextDocument& doc, const QSizeF& body, int& page, int total,
               bool& firstPage)
{
    const QFont footerFont(QStringLiteral("DejaVu Sans"), 9);
    for (int i = 0; i < pageCount(doc); ++i) {
        if (!firstPage && !writer.newPage())
            fail(QStringLiteral("cannot start a new page"));
        firstPage = false;
        ++page;
        p.save();
        p.translate(0, -i * body.height());
        // Clipped to the page (drawContents sets the clip itself), short of the sliver of a
        // picture that the layout, rounding, starts a hair above the next page.
        doc.drawContents(&p, QRectF(0, i * body.height(), body.width(), body.height() - sliver));
        p.restore();
        p.save();
        p.setFont(QFont(footerFont, &writer));
        p.setPen(Qt::darkGray);
        p.drawText(QRectF(0, body.height(), body.width(), footerHeight), Qt::AlignHCenter | Qt::AlignBottom,
                   QStringLiteral("Strona %1 z %2").arg(page).arg(total));
        p.restore();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        fail(QStringLiteral("usage: kalm-instrukcja OUTPUT.pdf CHAPTER.md..."));
    const QString output = args[0];

    QList<QByteArray> chapters;
    for (const QString& name : args.mid(1)) {
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly))
            fail(QStringLiteral("cannot read %1: %2").arg(name, f.errorString()));
        chapters.append(f.readAll());
    }

    QDir().mkpath(QFileInfo(output).absolutePath());
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write %1: %2").arg(output, file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setResolution(dpi);
        writer.setTitle(QStringLiteral("KALM — instrukcja obsługi"));
        writer.setCreator(QStringLiteral("KALM"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(marginMm, marginMm, marginMm, marginMm),
                                         QPageLayout::Millimeter));
        const QRect paint = writer.pageLayout().paintRectPixels(dpi);
        const QSizeF body(paint.width(), paint.height() - footerHeight);

        // Each chapter is a document of its own, so that it starts on a fresh page.
        const double scale = imageScale(writer);
        std::vector<std::unique_ptr<QTextDocument>> docs;
        QList<Heading> list;
        int bodyPages = 0;
        for (int i = 0; i < chapters.size(); ++i) {
            auto doc = std::make_unique<QTextDocument>();
            prepare(*doc, writer, body);
            doc->setBaseUrl(QUrl::fromLocalFile(QFileInfo(args[i + 1]).absolutePath() + QLatin1Char('/')));
            doc->setMarkdown(QString::fromUtf8(chapters[i]));
            fitImages(*doc, body.width(), scale);
            formatTables(*doc);
            list += headings(*doc, body.height(), bodyPages);
            bodyPages += pageCount(*doc);
            docs.push_back(std::move(doc));
        }

        // The contents' length does not depend on the numbers in it: lay it out once with
        // placeholders to learn how many pages come before the first chapter.
        QTextDocument contents;
        prepare(contents, writer, body);
        contents.setHtml(contentsHtml(list, -1));
        const int front = pageCount(contents);
        contents.setHtml(contentsHtml(list, front));
        if (pageCount(contents) != front)
            fail(QStringLiteral("the table of contents changed its length"));
        const int total = front + bodyPages;

        QPainter p;
        if (!p.begin(&writer))
            fail(QStringLiteral("cannot draw on %1").arg(output));
        int page = 0;
        bool firstPage = true;
        drawPages(p, writer, contents, body, page, total, firstPage);
        for (auto& doc : docs)
            drawPages(p, writer, *doc, body, page, total, firstPage);
        p.end();
    }
    if (!file.commit())
        fail(QStringLiteral("cannot write %1: %2").arg(output, file.errorString()));
    return 0;
}
