// The parcel register at the scale of a busy desk after years: 50,000 persons and 1,000,000
// parcels in an SQLite file (built on the first run, reused afterwards). Each stage runs in a
// process of its own, so that its peak memory is its own; every stage opens the program's
// windows, connects and loads the persons first (the "ready" memory).
//
//   open      the unfiltered register opened and its first screen painted (offscreen)
//   month     a month's delivery filter, run and painted
//   code      a code filter (anywhere in the code) over every parcel
//   csv       the filter and export of 100,000 rows through the window, beside a plain C writer
//             of the same file over the SQLite C API (podloga_csv.c); the files must be the same
//   pdf       the PDF file of 10,000 rows through the report engine, pages per second
//
// A stage that fails (its process exits non-zero or crashes, the export's file differs from the
// floor's by a byte, the export misses its goal in the full form, the PDF file has no pages)
// fails the run, with a message.
//
//   bench_paczki [FILE | --short]   (default: kalm-paczki.sqlite beside the program; --short: every
//                                    stage over 2,000 persons and 20,000 parcels in a scratch file)

#include "BazaBenchmarku.h"
#include "KonsolaUi.h"
#include "Otoczenie.h"
#include "Werdykt.h"
#include "podloga_csv.h"

#include "app/Program.h"
#include "core/Stanowisko.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Script.h"
#include "platform/error/Error.h"
#include "platform/ui/DropDown.h"
#include "platform/ui/Ui.h"
#include "registers/Unit_Paczki.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

using namespace kalm;

namespace {

constexpr int personCount = 50000;
constexpr int parcelCount = 1000000;

double peakMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

using kalm::bench::KonsolaUi;

struct Register {
    Program program;
    TForm_Paczki* f;
    QTableView* grid;

    Register(const QString& dbFile, QElapsedTimer* t)
    {
        Stanowisko& s = *program.Stan;
        s.Polaczenie()->open({kalm::db::Kind::SQLite, QString(), dbFile, QString(), QString(), QString()});
        s.WczytajOsoby();
        std::printf("%-44s %8.3f s  (windows built, persons loaded)  %6.0f MiB\n", "ready",
                    t->nsecsElapsed() / 1e9, peakMiB());
        t->restart();
        s.Zaloguj(1);
        s.UstawFolderProgramu(QStringLiteral(KALM_SOURCE_DIR "/templates/"));
        f = program.okna.Form_Paczki;
        grid = f->findChild<QTableView*>(QStringLiteral("grdPaczki"));
        f->resize(1280, 800);
        f->show(); // the current month: no parcels of this file
        QApplication::processEvents();
        std::printf("%-44s %8.3f s  %6.0f MiB\n", "register shown (this month: empty)",
                    t->nsecsElapsed() / 1e9, peakMiB());
    }

    void paint() { grid->grab(); }

    // The delivery filter over [from, to], or off; run through the panel's "OK".
    void deliveries(const QDate& from, const QDate& to, bool on = true)
    {
        f->cddDataDostawy->dropDown();
        f->cbxFiltrWgDatyDostawy->setChecked(on);
        f->dtpDostawaOd->setDate(from);
        f->dtpDostawaDo->setDate(to);
        f->cddDataDostawy->okButton()->click();
    }
};

void line(const char* what, double seconds, int rows)
{
    std::printf("%-44s %8.3f s  %8d rows  peak %6.0f MiB\n", what, seconds, rows, peakMiB());
}

double seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n % 2 ? v.at(n / 2) : (v.at(n / 2 - 1) + v.at(n / 2)) / 2;
}

// Where two files first differ, or -1 when they hold the same bytes.
qint64 firstDifference(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray x = fa.readAll(), y = fb.readAll();
    const qsizetype n = std::min(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i)
        if (x.at(i) != y.at(i))
            return i;
    return x.size() == y.size() ? -1 : n;
}

// The filter and the export through the window beside the C floor writing the same file, taking
// turns; after each pair the two files must be the same bytes. The last pair runs with the
// dates' times shown (untimed), so that both date formats are checked.
int csvStage(Register& r, KonsolaUi* benchUi, const QString& dbFile, const QDate& month, bool krotko)
{
    // About 100,000 parcels: 154 days from the month above.
    const QDate to = month.addDays(153);
    const QString folder = QFileInfo(dbFile).absolutePath();
    const QString ours = folder + QStringLiteral("/bench-paczki.csv");
    const QString floorFile = folder + QStringLiteral("/bench-paczki-floor.csv");
    benchUi->plik = ours;
    PodlogaCSV* floor = podloga_otworz(QFile::encodeName(dbFile).constData());
    if (!floor)
        return 1;
    const QByteArray from = month.toString(Qt::ISODate).toLatin1() + " 00:00:00.000";
    const QByteArray until = to.addDays(1).toString(Qt::ISODate).toLatin1() + " 00:00:00.000";
    const int runs = krotko ? 3 : 7;
    QList<double> wall, cpu, floorWall, floorCpu, filter, filterCpu;
    int rows = 0;
    qint64 bytes = 0;
    int n = runs;
    for (int i = 0; i <= n; ++i) {
        const bool czas = i == n;
        if (czas) {
            r.f->cbxPokazDatyCzas->setChecked(true);
            r.f->UstawKolumny();
        }
        QFile::remove(ours);
        QFile::remove(floorFile);
        double w0 = seconds(CLOCK_MONOTONIC), c0 = seconds(CLOCK_THREAD_CPUTIME_ID);
        bytes = podloga_zapisz(floor, from.constData(), until.constData(), czas ? 1 : 0,
                               QFile::encodeName(floorFile).constData());
        const double fw = seconds(CLOCK_MONOTONIC) - w0, fc = seconds(CLOCK_THREAD_CPUTIME_ID) - c0;
        if (bytes <= 0) {
            podloga_zamknij(floor);
            return 1;
        }
        w0 = seconds(CLOCK_MONOTONIC);
        c0 = seconds(CLOCK_THREAD_CPUTIME_ID);
        r.deliveries(month, to);
        const double f = seconds(CLOCK_MONOTONIC) - w0, fcpu = seconds(CLOCK_THREAD_CPUTIME_ID) - c0;
        r.f->aExportDoCSVExecute();
        const double pw = seconds(CLOCK_MONOTONIC) - w0, pc = seconds(CLOCK_THREAD_CPUTIME_ID) - c0;
        rows = r.f->sqlPaczki->recordCount();
        const qint64 rozni = firstDifference(ours, floorFile);
        if (rozni >= 0) {
            std::printf("the export (%s) differs from the C floor's file (%s) at byte %lld%s\n",
                        qPrintable(ours), qPrintable(floorFile), rozni, czas ? ", dates with times" : "");
            podloga_zamknij(floor);
            return 1;
        }
        if (!czas) {
            wall << pw;
            cpu << pc;
            floorWall << fw;
            floorCpu << fc;
            filter << f;
            filterCpu << fcpu;
            // A floor that varies by more than 10 % gets more runs, up to twice as many.
            if (i == n - 1 && kalm::bench::jeszczeRaz(floorWall, runs, krotko))
                ++n;
        }
    }
    podloga_zamknij(floor);
    QFile::remove(ours);
    QFile::remove(floorFile);
    const auto minOf = [](const QList<double>& v) { return *std::min_element(v.begin(), v.end()); };
    std::printf("%-44s %8d rows, %lld bytes, byte for byte the C floor's file (both date formats)\n",
                "CSV export", rows, bytes);
    std::printf("%-44s min %6.3f s  median %6.3f s  (the filter alone: median %.3f s, CPU %.3f s)\n",
                "filter + export through the window", minOf(wall), median(wall), median(filter),
                median(filterCpu));
    std::printf("%-44s min %6.3f s  median %6.3f s\n", "C floor: same file, fdatasync", minOf(floorWall),
                median(floorWall));
    std::printf("%-44s min %6.3f s  median %6.3f s  against  min %6.3f s  median %6.3f s\n",
                "thread CPU: program / floor", minOf(cpu), median(cpu), minOf(floorCpu), median(floorCpu));
    QList<double> exportCpu;
    for (qsizetype i = 0; i < cpu.size(); ++i)
        exportCpu << cpu.at(i) - filterCpu.at(i);
    std::printf("%-44s median %6.3f s  (%.2f x the floor's whole CPU time)\n", "thread CPU: the export alone",
                median(exportCpu), median(exportCpu) / median(floorCpu));
    const double ratio = median(wall) / median(floorWall);
    // The machine's noise as the floor's own spread: its median over its best run.
    const double noise = median(floorWall) / minOf(floorWall);
    constexpr double goal = 1.2;
    std::printf(
        "%-44s %8.2f x median (min %.2f x; CPU %.2f x), goal %.1f x, floor's noise %.2f x  peak %.0f MiB\n",
        "ratio to the C floor", ratio, minOf(wall) / minOf(floorWall), median(cpu) / median(floorCpu), goal,
        noise, peakMiB());
    if (ratio <= goal)
        std::printf("the goal is met\n");
    else if (ratio <= goal * noise)
        std::printf("the goal is missed, by less than the noise measured\n");
    else {
        std::printf("the export misses its goal of %.1f x the C floor by more than the noise (%s)\n", goal,
                    krotko ? "short form: not failed" : "failed");
        if (!krotko)
            return 1;
    }
    r.f->reject();
    return 0;
}

int runStage(const QString& stage, const QString& dbFile, bool krotko)
{
    auto* benchUi = new KonsolaUi;
    // The save dialogs choose benchUi->plik, the print setup a file.
    benchUi->okno = [](QDialog& dialog) {
        if (auto* plik = dialog.findChild<QRadioButton*>(QStringLiteral("rbPlik")))
            plik->setChecked(true);
        return int(QDialog::Accepted);
    };
    kalm::ui::install(std::unique_ptr<kalm::ui::Ui>(benchUi));
    QElapsedTimer t;
    t.start();
    Register r(dbFile, &t);
    const QDate month(2023, 5, 1);
    if (stage == QStringLiteral("open")) {
        t.restart();
        r.deliveries(QDate(), QDate(), false);
        r.paint();
        line("unfiltered register opened and painted", t.nsecsElapsed() / 1e9, r.f->sqlPaczki->recordCount());
    } else if (stage == QStringLiteral("month")) {
        t.restart();
        r.deliveries(month, month.addMonths(1).addDays(-1));
        r.paint();
        line("a month's filter run and painted", t.nsecsElapsed() / 1e9, r.f->sqlPaczki->recordCount());
        // KALM_ZRZUT=FILE.png keeps a picture of the window (and of an open person list beside it).
        if (const QString zrzut = qEnvironmentVariable("KALM_ZRZUT"); !zrzut.isEmpty()) {
            r.f->grab().save(zrzut);
            r.f->cddAdresat->dropDown();
            r.f->cddAdresat->popup()->grab().save(
                QString(zrzut).replace(QStringLiteral(".png"), QStringLiteral("-lista.png")));
            r.f->cddAdresat->closeUp();
        }
    } else if (stage == QStringLiteral("code")) {
        auto* kod = r.f->findChild<QLineEdit*>(QStringLiteral("edKodPaczki"));
        t.restart();
        kod->setText(QStringLiteral("4567"));
        r.deliveries(QDate(), QDate(), false); // runs with the code, over every date
        r.paint();
        line("code filter (anywhere) run and painted", t.nsecsElapsed() / 1e9, r.f->sqlPaczki->recordCount());
    } else if (stage == QStringLiteral("csv")) {
        return csvStage(r, benchUi, dbFile, month, krotko);
    } else if (stage == QStringLiteral("pdf")) {
        // About 10,000 parcels: 15 days.
        r.deliveries(month, month.addDays(14));
        const int rows = r.f->sqlPaczki->recordCount();
        benchUi->plik = QFileInfo(dbFile).absolutePath() + QStringLiteral("/bench-paczki.pdf");
        t.restart();
        r.f->Drukuj(QStringLiteral("Report1"));
        const double s = t.nsecsElapsed() / 1e9;
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {benchUi->plik});
        info.waitForFinished(-1);
        const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                           .match(QString::fromLatin1(info.readAllStandardOutput()));
        const int pages = m.hasMatch() ? m.captured(1).toInt() : -1;
        line("PDF of the list (landscape)", s, rows);
        std::printf("%-44s %8d pages, %.0f pages/s, %lld bytes\n", "", pages, pages / s,
                    QFileInfo(benchUi->plik).size());
        QFile::remove(benchUi->plik);
        if (pages <= 0) {
            std::printf("the PDF file has no pages pdfinfo can read\n");
            return 1;
        }
    }
    r.f->reject();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    kalm::db::pinSystemTimeZone();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const kalm::bench::Otoczenie otoczenie;
    QApplication app(argc, argv);
    try {
        const QStringList args = app.arguments();
        if (args.size() >= 3 && args.at(1).startsWith(QStringLiteral("--stage=")))
            return runStage(args.at(1).mid(8), args.at(2),
                            args.size() > 3 && args.at(3) == QStringLiteral("--short"));
        const bool krotko = args.size() > 1 && args.at(1) == QStringLiteral("--short");
        QTemporaryDir brudnopis;
        const QString file = krotko            ? brudnopis.filePath(QStringLiteral("kalm-paczki.sqlite"))
                             : args.size() > 1 ? args.at(1)
                                               : QCoreApplication::applicationDirPath() +
                                                     QStringLiteral("/kalm-paczki.sqlite");
        // About 650 deliveries a day, every addressee in the directory; the short form's
        // parcels span the same dates, about 20 a day.
        if (krotko)
            kalm::bench::zbudujBaze(file, {2000, 20000, 300, 4400000, 100000, 12, 10, false});
        else if (!QFileInfo::exists(file))
            kalm::bench::zbudujBaze(file, {personCount, parcelCount, 300, 120000, 24000, 12, 10, false});
        QStringList nieudane;
        for (const char* stage : {"open", "month", "code", "csv", "pdf"}) {
            std::printf("-- %s\n", stage);
            std::fflush(stdout);
            QProcess p;
            p.setProcessChannelMode(QProcess::ForwardedChannels);
            QStringList stageArgs{QStringLiteral("--stage=") + QLatin1String(stage), file};
            if (krotko)
                stageArgs << QStringLiteral("--short");
            p.start(QCoreApplication::applicationFilePath(), stageArgs);
            p.waitForFinished(-1);
            if (p.error() == QProcess::FailedToStart || p.exitStatus() != QProcess::NormalExit ||
                p.exitCode() != 0) {
                std::printf("stage %s FAILED: %s\n", stage,
                            p.exitStatus() == QProcess::NormalExit && p.error() != QProcess::FailedToStart
                                ? qPrintable(QStringLiteral("exit code %1").arg(p.exitCode()))
                                : qPrintable(p.errorString()));
                nieudane << QLatin1String(stage);
            }
        }
        if (!nieudane.isEmpty()) {
            std::printf("failed stages: %s\n", qPrintable(nieudane.join(QStringLiteral(", "))));
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(kalm::errorText(e)));
        return 1;
    }
    return 0;
}
