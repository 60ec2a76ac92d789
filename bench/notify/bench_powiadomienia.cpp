// How long the desk stops answering while a notification goes to a mail server that never says
// a word (it takes the connection and stays silent until the reply time-out ends the run).
//
// A 5 ms timer on the UI thread records every pause of the event loop; the longest pause and
// the 99th percentile are printed for:
//
//   idle                 nothing running: what the machine itself adds (other processes)
//   first run            the progress window shown for the first time (fonts, style), the run
//                        started by the same timer that measures, so the start itself counts
//   later runs           the window shown again, each run to its time-out
//
// The program's windows are built first (offscreen), with no database: sending needs none.
// The goal: no pause of the event loop above 50 ms in any run (the idle figure is the machine's
// and is only printed). Exits non-zero when a run misses it, or when a run to the silent server
// does not end in failure. The short form (one later run, a shorter idle look) is for the test
// suite: a missed goal there is printed, not failed, as a loaded machine pauses anything.
//
//   bench_powiadomienia [--runs N | --short]   (later runs, default 2; each lasts the reply time-out)

#include "KonsolaUi.h"
#include "MilczacySerwer.h"
#include "Otoczenie.h"

#include "app/Program.h"
#include "notify/Unit_Powiadomienia.h"
#include "notify/UslugaPowiadomien.h"
#include "platform/error/Error.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace kalm;

namespace {

constexpr qint64 Cel = 50; // ms: the longest pause a run may cause

struct Przerwy {
    qint64 najdluzsza = 0;
    qint64 p99 = 0;
    qint64 trwanie = 0;
};

// Runs the event loop with the probe until `koniec` says so; `start` runs from the probe's
// first tick, inside the measured time.
Przerwy mierz(const std::function<void()>& start, const std::function<bool()>& koniec)
{
    std::vector<qint64> przerwy;
    QElapsedTimer zegar;
    qint64 ostatni = 0;
    bool wystartowano = false;
    QEventLoop petla;
    QTimer probka;
    probka.setInterval(5);
    probka.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probka, &QTimer::timeout, [&] {
        const qint64 teraz = zegar.elapsed();
        przerwy.push_back(teraz - ostatni);
        ostatni = teraz;
        if (!wystartowano) {
            wystartowano = true;
            start();
        }
        if (koniec())
            petla.quit();
    });
    zegar.start();
    probka.start();
    petla.exec();
    probka.stop();
    Przerwy w;
    w.trwanie = zegar.elapsed();
    if (!przerwy.empty()) {
        std::sort(przerwy.begin(), przerwy.end());
        w.najdluzsza = przerwy.back();
        w.p99 = przerwy[static_cast<size_t>(static_cast<double>(przerwy.size() - 1) * 0.99)];
    }
    return w;
}

void wypisz(const char* co, const Przerwy& w)
{
    std::printf("%-34s longest pause %4lld ms   99th percentile %3lld ms   (%5.1f s)\n", co, w.najdluzsza,
                w.p99, static_cast<double>(w.trwanie) / 1000.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const kalm::bench::Otoczenie otoczenie;
    QApplication app(argc, argv);
    try {
        const QStringList args = app.arguments();
        int runs = 2;
        const bool krotko = args.size() >= 2 && args.at(1) == u"--short"_s;
        if (krotko)
            runs = 1;
        else if (args.size() >= 3 && args.at(1) == u"--runs"_s)
            runs = std::max(1, args.at(2).toInt());
        kalm::ui::install(std::make_unique<kalm::bench::KonsolaUi>());

        Program program;
        kalm::UslugaPowiadomien& pw = *program.okna.Powiadomienia;
        MilczacySerwer serwer;
        if (serwer.port() == 0) {
            std::fprintf(stderr, "no port for the silent server\n");
            return 1;
        }
        kalm::UstawieniaPowiadomien ustawienia = pw.Ustawienia();
        ustawienia.PrzezSMTP = true;
        ustawienia.SMTP = {
            u"recepcja@firma.test"_s, u"127.0.0.1"_s, serwer.port(), false, 1, u"jan"_s, u"hasło"_s};
        ustawienia.EMail = {u"Paczka czeka"_s, u"Dzień dobry,\nw recepcji czeka paczka."_s};
        pw.Ustaw(ustawienia);

        int skonczone = 0;
        int wyslane = 0;
        QObject::connect(&pw, &kalm::UslugaPowiadomien::WysylkaZakonczona, [&](bool ok) {
            ++skonczone;
            wyslane += ok ? 1 : 0;
        });

        QElapsedTimer bezczynnosc;
        bezczynnosc.start();
        const qint64 idle = krotko ? 1000 : 3000;
        wypisz("idle", mierz([] {}, [&] { return bezczynnosc.elapsed() >= idle; }));

        qint64 najdluzsza = 0;
        for (int i = 0; i <= runs; ++i) {
            const int przed = skonczone;
            const Przerwy w =
                mierz([&] { pw.PowiadomAdresatow(u"anna@firma.test"_s); }, [&] { return skonczone > przed; });
            wypisz(i == 0 ? "first run (window shown first)" : "later run", w);
            najdluzsza = std::max(najdluzsza, w.najdluzsza);
            // The failure leaves the window open; the operator closes it.
            program.okna.Form_Powiadomienia->close();
            while (serwer.polaczono()) {
            }
        }
        const bool celOsiagniety = najdluzsza <= Cel;
        std::printf("no pause above %lld ms in the runs: %s (longest %lld ms)%s\n", Cel,
                    celOsiagniety ? "yes" : "NO", najdluzsza,
                    celOsiagniety || !krotko ? "" : "; short form, not failed");
        if (wyslane > 0) {
            std::printf("a run to the silent server ended as sent: WRONG\n");
            return 1;
        }
        return celOsiagniety || krotko ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(kalm::errorText(e)));
        return 1;
    }
}
