/*
 * Builds the inputs for report tests and reads rendered PDFs back. The row table and the template
 * path feed the renderer. The pdf helpers run poppler's pdfinfo and pdftotext through run(), which
 * turns a failed or hung tool into a recorded test failure and an empty result. pdfWordBox
 * converts pdftotext's point coordinates into millimetres, so tests can compare them with the
 * template's sizes.
 */
#include "ReportFixtures.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace kalm::test {

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    // waitForFinished takes milliseconds, so each tool gets a minute. A timeout or a non-zero exit
    // records a failure that carries the tool's stderr. qFail only records, so callers still
    // receive an empty string; pdfPageCount then finds no match and returns -1.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        QTest::qFail(qPrintable(program + QStringLiteral(" failed: ") +
                                QString::fromLocal8Bit(p.readAllStandardError())),
                     __FILE__, __LINE__);
        return QString();
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

QString shippedTemplate()
{
    return QStringLiteral(KALM_SOURCE_DIR "/templates/WykazPaczek.rav");
}

report::TableRows registerRows(int count)
{
    report::TableRows rows({QStringLiteral("_Lp"), QStringLiteral("ID"), QStringLiteral("PKod"),
                            QStringLiteral("DTDostawy"), QStringLiteral("_OperDostawy"),
                            QStringLiteral("DTWydania"), QStringLiteral("_OperWydania"),
                            QStringLiteral("_Adresat"), QStringLiteral("_Odbiorca"), QStringLiteral("Opis")});
    for (int i = 1; i <= count; ++i) {
        // Every third row (3, 6, 9, …) is handed out and fills the issue date and both hand-out
        // names; the other rows leave those three fields empty. Row 7, for example, gets ID 1007
        // and code PACZKA-0007.
        const bool handedOut = i % 3 == 0;
        rows.append(
            {QString::number(i), QString::number(1000 + i),
             QStringLiteral("PACZKA-%1").arg(i, 4, 10, QLatin1Char('0')), QStringLiteral("05-03-2024"),
             QStringLiteral("Nowak Anna"), handedOut ? QStringLiteral("06-03-2024") : QString(),
             handedOut ? QStringLiteral("Nowak Anna") : QString(), QStringLiteral("Żółkiewski Łukasz"),
             handedOut ? QStringLiteral("Żółkiewski Łukasz") : QString(), QStringLiteral("Opis %1").arg(i)});
    }
    return rows;
}

int pdfPageCount(const QString& path)
{
    const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)$"), QRegularExpression::MultilineOption);
    const auto m = pages.match(run(QStringLiteral("pdfinfo"), {path}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString pdfPageText(const QString& path, int page)
{
    return run(QStringLiteral("pdftotext"),
               {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                QString::number(page), path, QStringLiteral("-")});
}

QRectF pdfWordBox(const QString& path, int page, const QString& word)
{
    const QString html = run(QStringLiteral("pdftotext"),
                             {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                              QStringLiteral("-l"), QString::number(page), path, QStringLiteral("-")});
    const QRegularExpression box(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    // A point is 1/72 inch, so an xMin of 72 becomes 25.4 mm.
    constexpr double mmPerPoint = 25.4 / 72;
    for (auto it = box.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // Compares the whole text of a single word element, so the first occurrence on the page
        // wins and a phrase containing a space never matches.
        if (m.captured(5) == word) {
            return QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()) * mmPerPoint,
                          QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()) * mmPerPoint);
        }
    }
    return QRectF();
}

} // namespace kalm::test
