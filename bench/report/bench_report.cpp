// Renders the parcel register of 10,000 rows as a PDF file with the shipped template and
// prints the time, the pages per second and the peak memory of the process.
//
//   bench_report [ROWS] [OUTPUT.pdf]

#include "platform/report/ReportRenderer.h"
#include "platform/report/ReportTemplate.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

namespace {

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
        rows.append({QString::number(i), QString::number(i),
                     QStringLiteral("PL%1").arg(i * 7919, 10, 10, QLatin1Char('0')),
                     QStringLiteral("05-03-2024  14:07"), QStringLiteral("Nowak Anna"),
                     handedOut ? QStringLiteral("06-03-2024  09:30") : QString(),
                     handedOut ? QStringLiteral("Wiśniewski Piotr") : QString(),
                     QStringLiteral("Żółkiewski Łukasz"),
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

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = args.size() > 1 ? args[1].toInt() : 10000;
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
    return 0;
}
