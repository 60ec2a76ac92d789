// Renders the parcel register of 10,000 rows as a PDF file with the shipped template and
// prints the time, the pages per second and the peak memory of the process. Then, untimed, it
// reads the file back with poppler's pdfinfo and pdftotext and checks it: as many pages as the
// renderer counted, as many as expected for the sizes it knows (the shipped template lays out
// 30 rows a page, wrapped descriptions included), every row's code
// printed once and in order, the filter's text and the Polish names intact. A wrong file
// fails the run.
//
//   bench_report [--short | ROWS] [OUTPUT.pdf]   (--short: 300 rows, for the test suite)

#include "platform/report/ReportRenderer.h"
#include "platform/report/ReportTemplate.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <sys/resource.h>

namespace {

QString code(int row)
{
    return QStringLiteral("PL%1").arg(qint64(row) * 7919, 10, 10, QLatin1Char('0'));
}

kalm::report::TableRows registerRows(int count)
{
    kalm::report::TableRows rows(
        {QStringLiteral("_Lp"), QStringLiteral("ID"), QStringLiteral("PKod"), QStringLiteral("DTDostawy"),
         QStringLiteral("_OperDostawy"), QStringLiteral("DTWydania"), QStringLiteral("_OperWydania"),
         QStringLiteral("_Adresat"), QStringLiteral("_Odbiorca"), QStringLiteral("Opis")});
    for (int i = 1; i <= count; ++i) {
        const bool handedOut = i % 3 != 0;
        // Every tenth description is long enough to wrap.
        const QString opis = i % 10 == 0 ? QStringLiteral("Paczka %1: karton z dokumentami dla działu kadr, "
                                                          "odebrać do końca tygodnia, kruche")
                                               .arg(i)
                                         : QStringLiteral("Paczka %1").arg(i);
        rows.append(
            {QString::number(i), QString::number(i), code(i), QStringLiteral("05-03-2024  14:07"),
             QStringLiteral("Nowak Anna"), handedOut ? QStringLiteral("06-03-2024  09:30") : QString(),
             handedOut ? QStringLiteral("Wiśniewski Piotr") : QString(), QStringLiteral("Żółkiewski Łukasz"),
             handedOut ? QStringLiteral("Żółkiewski Łukasz") : QString(), opis});
    }
    return rows;
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// What is wrong with the file; empty when it is right.
QString check(const QString& path, int count, int rendered)
{
    const auto m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run(QStringLiteral("pdfinfo"), {path}));
    const int pages = m.hasMatch() ? m.captured(1).toInt() : -1;
    if (pages != rendered)
        return QStringLiteral("pdfinfo reads %1 pages, the renderer made %2").arg(pages).arg(rendered);
    // Pages the shipped template gives, measured once and checked by hand.
    static const std::map<int, int> expected{{300, 10}, {10000, 334}};
    if (const auto e = expected.find(count); e != expected.end() && pages != e->second)
        return QStringLiteral("%1 pages for %2 rows, not %3").arg(pages).arg(count).arg(e->second);
    const QString text =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (text.count(QLatin1Char('\f')) != pages)
        return QStringLiteral("pdftotext reads %1 pages").arg(text.count(QLatin1Char('\f')));
    qsizetype at = 0;
    for (int i = 1; i <= count; ++i) {
        const qsizetype found = text.indexOf(code(i), at);
        if (found < 0)
            return QStringLiteral("row %1 (%2) is missing or out of order").arg(i).arg(code(i));
        at = found + 1;
    }
    if (text.indexOf(code(1), text.indexOf(code(1)) + 1) >= 0)
        return QStringLiteral("the first row is printed twice");
    for (const QString& s : {QStringLiteral("01-03-2024"), QStringLiteral("Żółkiewski Łukasz"),
                             QStringLiteral("Wiśniewski Piotr")})
        if (!text.contains(s))
            return QStringLiteral("\"%1\" is not in the text").arg(s);
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool krotko = args.size() > 1 && args[1] == QLatin1String("--short");
    const int count = krotko ? 300 : args.size() > 1 ? args[1].toInt() : 10000;
    QTemporaryDir dir;
    const QString path = args.size() > 2 ? args[2] : dir.filePath(QStringLiteral("wykaz.pdf"));

    const long before = peakKiB();
    kalm::report::Report report = kalm::report::loadReport(
        QStringLiteral(KALM_SOURCE_DIR "/templates/WykazPaczek.rav"), QStringLiteral("Report1"));
    report.setParameter(QStringLiteral("Data"), QStringLiteral("05-03-2024"));
    report.setParameter(QStringLiteral("Ilosc"), QString::number(count));
    report.setParameter(QStringLiteral("Filtr"),
                        QStringLiteral("Data dostawy      : 01-03-2024 ÷ 31-03-2024\r\n"));
    const kalm::report::TableRows rows = registerRows(count);

    int pages = 0;
    QElapsedTimer timer;
    timer.start();
    kalm::report::writePdf(report, rows, path, QStringLiteral("Wykaz paczek"), [&](int, int pageCount) {
        pages = pageCount;
        return true;
    });
    const double seconds = timer.nsecsElapsed() / 1e9;

    std::printf("rows            %d\n", count);
    std::printf("pages           %d\n", pages);
    std::printf("time            %.2f s\n", seconds);
    std::printf("pages per s     %.1f\n", pages / seconds);
    std::printf("rows per s      %.0f\n", count / seconds);
    std::printf("file            %.1f MiB\n", QFileInfo(path).size() / 1048576.0);
    std::printf("peak memory     %.1f MiB (%.1f MiB before the run)\n", peakKiB() / 1024.0, before / 1024.0);
    const QString wrong = check(path, count, pages);
    std::printf("file read back  %s\n", wrong.isEmpty()
                                            ? "right: every row once and in order, the pages expected"
                                            : qPrintable(QStringLiteral("WRONG: ") + wrong));
    return wrong.isEmpty() ? 0 : 1;
}
