// The parcel register at the scale of a busy desk after years: 50,000 persons and 1,000,000
// parcels in an SQLite file (built on the first run, reused afterwards). Each stage runs in a
// process of its own, so that its peak memory is its own; every stage opens the program's
// windows, connects and loads the persons first (the "ready" memory).
//
//   open      the unfiltered register opened and its first screen painted (offscreen)
//   month     a month's delivery filter, run and painted
//   code      a code filter (anywhere in the code) over every parcel
//   csv       the export of 100,000 rows through the window, beside sqlite3 -csv of the same query
//   pdf       the PDF file of 10,000 rows through the report engine, pages per second
//
// A stage that fails (its process exits non-zero or crashes, the floor's sqlite3 fails, the PDF
// file has no pages) fails the run, with a message.
//
//   bench_paczki [FILE | --short]   (default: kalm-paczki.sqlite beside the program; --short: every
//                                    stage over 2,000 persons and 20,000 parcels in a scratch file)

#include "BazaBenchmarku.h"
#include "KonsolaUi.h"
#include "Otoczenie.h"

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
#include <cstdio>
#include <sys/resource.h>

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
        s.Polaczenie->open({kalm::db::Kind::SQLite, QString(), dbFile, QString(), QString(), QString()});
        s.WczytajOsoby();
        std::printf("%-44s %8.3f s  (windows built, persons loaded)  %6.0f MiB\n", "ready",
                    t->nsecsElapsed() / 1e9, peakMiB());
        t->restart();
        s.IdOperatora = 1;
        s.FolderProgramu = QStringLiteral(KALM_SOURCE_DIR "/templates/");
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

int runStage(const QString& stage, const QString& dbFile)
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
        // About 100,000 parcels: 154 days from the month above.
        const QDate to = month.addDays(153);
        t.restart();
        r.deliveries(month, to);
        const double query = t.nsecsElapsed() / 1e9;
        const int rows = r.f->sqlPaczki->recordCount();
        benchUi->plik = QFileInfo(dbFile).absolutePath() + QStringLiteral("/bench-paczki.csv");
        t.restart();
        r.f->aExportDoCSVExecute();
        const double exportTime = t.nsecsElapsed() / 1e9;
        line("filter for the export", query, rows);
        line("CSV export through the window", exportTime, rows);
        const qint64 bytes = QFileInfo(benchUi->plik).size();
        const QString sql = QStringLiteral("SELECT * FROM Paczki WHERE DTDostawy >= '%1 00:00:00.000' AND "
                                           "DTDostawy < '%2 00:00:00.000' ORDER BY ID;")
                                .arg(month.toString(Qt::ISODate), to.addDays(1).toString(Qt::ISODate));
        QProcess sqlite;
        sqlite.setStandardOutputFile(benchUi->plik + QStringLiteral(".sqlite3"));
        t.restart();
        sqlite.start(QStringLiteral("sqlite3"),
                     {QStringLiteral("-csv"), QStringLiteral("-header"), dbFile, sql});
        sqlite.waitForFinished(-1);
        const double floor = t.nsecsElapsed() / 1e9;
        if (sqlite.error() == QProcess::FailedToStart || sqlite.exitStatus() != QProcess::NormalExit ||
            sqlite.exitCode() != 0) {
            std::printf("sqlite3 -csv failed: %s\n", qPrintable(sqlite.errorString()));
            return 1;
        }
        if (bytes <= 0) {
            std::printf("the export wrote nothing\n");
            return 1;
        }
        std::printf("%-44s %8.3f s  (query and file, %lld bytes; ours %lld bytes)\n",
                    "sqlite3 -csv of the same query", floor,
                    QFileInfo(benchUi->plik + QStringLiteral(".sqlite3")).size(), bytes);
        std::printf("%-44s %8.2f x  (export alone), %.2f x (filter and export)\n", "ratio to sqlite3 -csv",
                    exportTime / floor, (query + exportTime) / floor);
        QFile::remove(benchUi->plik);
        QFile::remove(benchUi->plik + QStringLiteral(".sqlite3"));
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
            return runStage(args.at(1).mid(8), args.at(2));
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
            p.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--stage=") + QLatin1String(stage), file});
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
