// Start-up with a large persons directory: the program started as a process (offscreen, with
// --verbose, its settings folder naming an SQLite file), timed by the wall clock from the start
// of the process to the line on its standard error that says the login window was shown.
// The same start on a file with 50,000 persons and on one with 6 persons (the same parcels),
// the two taking turns, several runs each after one unmeasured start of each (the program's
// and the libraries' pages read from disk); min and median of each and the ratio of the
// medians, whose goal is 1.1. Each run must come up to the login window with no other window
// (a message) shown before it, or the benchmark fails.
//
// The full form fails when the ratio misses its goal by more than the noise it measured (how
// far the median of the small directory's runs lies above their best). --short (the test
// suite's form: 10,000 persons, 3 runs) prints a missed goal and still passes.
//
//   bench_start [--short] [--runs N] [--persons N] [--program PATH]
//   (the files are built once beside this program and reused)

#include "BazaBenchmarku.h"

#include "core/Konfiguracja.h"
#include "platform/error/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr double goal = 1.1;
const QString loginLine = u"kalm: okno: Logowanie"_s;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double best(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

// One desk: its database file and a settings folder whose kalm.ini names it.
struct Desk {
    int persons = 0;
    QString file;
    QString settings;
    std::vector<double> ms;
};

void prepare(Desk& d, const QString& folder, const QString& scratch)
{
    d.file = folder + u"/kalm-start-%1.sqlite"_s.arg(d.persons);
    if (!QFileInfo::exists(d.file)) {
        kalm::bench::RozmiarBazy r;
        r.osob = d.persons;
        r.paczek = 1000;
        r.oczekujacych = 300;
        kalm::bench::zbudujBaze(d.file, r);
    }
    d.settings = scratch + u"/ustawienia-%1"_s.arg(d.persons);
    QDir().mkpath(d.settings);
    kalm::Konfiguracja k(d.settings + u"/kalm.ini"_s);
    k.UstawBaze({kalm::db::Kind::SQLite, QString(), d.file, QString(), QString()});
    k.Zapisz();
}

// Starts the program on the desk and returns the milliseconds until it reported the login
// window; throws with what it wrote when the login window does not come, or comes after
// another window.
double startToLogin(const QString& program, const Desk& d, const QString& home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, home);
    p.setProcessEnvironment(env);
    p.setReadChannel(QProcess::StandardError);
    QElapsedTimer t;
    t.start();
    p.start(program, {u"--verbose"_s, u"--settings"_s, d.settings});
    QByteArray err;
    QByteArray all; // for the message when it fails
    double ms = -1;
    QStringList windows;
    while (ms < 0 && t.elapsed() < 60000) {
        if (!p.waitForReadyRead(int(60000 - t.elapsed())))
            break;
        const QByteArray more = p.readAllStandardError();
        err += more;
        all += more;
        while (ms < 0 && err.contains('\n')) {
            const qsizetype end = err.indexOf('\n');
            const QString line = QString::fromUtf8(err.left(end));
            err.remove(0, end + 1);
            if (line == loginLine)
                ms = double(t.nsecsElapsed()) / 1e6;
            else if (line.startsWith(u"kalm: okno: "_s))
                windows << line;
        }
    }
    p.kill();
    p.waitForFinished();
    all += p.readAllStandardError();
    // Before the login only the main window shows; a message would mean a start that failed.
    const bool onlyMain = windows.size() == 1 && windows[0].startsWith(u"kalm: okno: KALM"_s);
    if (ms < 0 || !onlyMain)
        throw kalm::Error(u"%1 persons: %2 (%3)"_s.arg(d.persons).arg(
            ms < 0 ? u"no login window"_s : u"other windows before the login"_s,
            QString::fromUtf8(all).trimmed()));
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool krotko = false;
    int runs = 9;
    int persons = 50000;
    QString program = QStringLiteral(KALM_PROGRAM);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--short"_s) {
            krotko = true;
            runs = 3;
            persons = 10000;
        } else if (args[i] == u"--runs"_s && i + 1 < args.size()) {
            runs = std::max(1, args[++i].toInt());
        } else if (args[i] == u"--persons"_s && i + 1 < args.size()) {
            persons = std::max(7, args[++i].toInt());
        } else if (args[i] == u"--program"_s && i + 1 < args.size()) {
            program = args[++i];
        } else {
            std::fprintf(stderr, "usage: bench_start [--short] [--runs N] [--persons N] [--program PATH]\n");
            return 2;
        }
    }
    try {
        QTemporaryDir scratch;
        if (!scratch.isValid())
            throw kalm::Error(u"no scratch folder"_s);
        const QString home = scratch.filePath(u"home"_s);
        Desk small;
        small.persons = 6;
        Desk large;
        large.persons = persons;
        prepare(small, app.applicationDirPath(), scratch.path());
        prepare(large, app.applicationDirPath(), scratch.path());
        std::printf("start to the login window: %s, %d persons against 6, %d runs each\n",
                    qPrintable(program), persons, runs);
        // Unmeasured: the first start reads the program and its libraries from disk.
        startToLogin(program, small, home);
        startToLogin(program, large, home);
        for (int r = 0; r < runs; ++r) {
            // Turns in both orders, so that neither side always follows the other.
            Desk& first = r % 2 ? large : small;
            Desk& second = r % 2 ? small : large;
            first.ms.push_back(startToLogin(program, first, home));
            second.ms.push_back(startToLogin(program, second, home));
        }
        for (const Desk* d : {&small, &large})
            std::printf("  %6d persons: min %7.1f ms, median %7.1f ms\n", d->persons, best(d->ms),
                        median(d->ms));
        const double ratio = median(large.ms) / median(small.ms);
        const double noise = median(small.ms) / best(small.ms) - 1;
        std::printf("ratio of the medians %.3f (of the minima %.3f), goal %.2f; noise measured %.1f %%\n",
                    ratio, best(large.ms) / best(small.ms), goal, 100 * noise);
        std::printf("every run showed the main window, then the login window\n");
        if (ratio > goal) {
            std::printf("speed goal missed%s\n", ratio > goal + noise ? "" : " (within the noise)");
            if (!krotko && ratio > goal + noise)
                return 1;
        } else {
            std::printf("speed goal met\n");
        }
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", qPrintable(kalm::errorText(e)));
        return 1;
    }
    return 0;
}
