// Scanner latency: from the last byte of a code written to a pseudo-terminal to the handler call,
// over many codes written at random moments against the 100 ms poll; then a burst of codes
// written back to back, none of which may be lost or split; then 200 KB of babble without a line
// end followed by a code, which must come at the next poll or so; then (with socat) the line
// pulled away and brought back: the CPU time and port reads while it is gone, the time until
// the port is open again and a code comes.
//
//   bench_skaner [CODES | --short]    (default 1000; about 0.1 s per code; --short: 50)
//
// The latency goals follow from the 100 ms poll: a code written at a random moment waits on
// average half a poll, at worst one. So the median stays within half a poll plus 10 ms, the 95th
// percentile within one poll plus 10 ms, and the slowest code within one and a half polls (a
// code left for a second poll is a fault; the half poll is the room a shared machine's scheduler
// needs). Exits non-zero when a latency goal is missed, a code comes wrong, the burst loses a
// code, the babble delays the code past three polls or is delivered, or the lost line is read
// in a loop. The short form is for the test suite: a missed latency goal is printed, not
// failed, as a loaded machine delays anything; wrong or lost codes fail.

#include "devices/Unit_DevScanerCOMM.h"

#include "KonsolaUi.h"
#include "PseudoTerminal.h"
#include "SocatLine.h"
#include "core/BledyUrzadzen.h"
#include "platform/ui/Ui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace kalm;

namespace {

constexpr double Odpytanie = 100.0; // ms: the scanner's poll
constexpr double CelMediany = Odpytanie / 2 + 10.0;
constexpr double CelP95 = Odpytanie + 10.0;
constexpr double CelMaksimum = Odpytanie * 1.5;
constexpr int Seria = 50;

using kalm::bench::KonsolaUi;

// Socket activations of one object's descendants (the port's notifiers): each is a read.
class Aktywacje : public QObject
{
public:
    explicit Aktywacje(QObject* wlasciciel) : wlasciciel(wlasciciel)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    long liczba = 0;

protected:
    bool eventFilter(QObject* obiekt, QEvent* zdarzenie) override
    {
        if (zdarzenie->type() == QEvent::SockAct)
            for (QObject* o = obiekt; o; o = o->parent())
                if (o == wlasciciel) {
                    ++liczba;
                    break;
                }
        return false;
    }

private:
    QObject* wlasciciel;
};

// Runs the event loop until `warunek` holds or `ms` have passed.
bool Czekaj(const std::function<bool()>& warunek, int ms)
{
    QElapsedTimer zegar;
    zegar.start();
    QEventLoop petla;
    QTimer takt;
    takt.setInterval(5);
    QObject::connect(&takt, &QTimer::timeout, &petla, [&] {
        if (warunek() || zegar.elapsed() > ms)
            petla.quit();
    });
    takt.start();
    if (!warunek())
        petla.exec();
    return warunek();
}

// Runs the event loop for `ms` without waking up in between.
void Przeczekaj(int ms)
{
    QEventLoop petla;
    QTimer::singleShot(ms, &petla, &QEventLoop::quit);
    petla.exec();
}

double CzasProcesora()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

// 200 KB without a line end, then, two polls later, a code: polls until it comes.
bool Szum(TDevScanerCOMM& skaner, PseudoTerminal& linia, QStringList& odebrane)
{
    odebrane.clear();
    int polls = 0;
    const QMetaObject::Connection licz =
        QObject::connect(&skaner.tmrOdpytaj, &QTimer::timeout, [&] { ++polls; });
    constexpr int Rozmiar = 200 * 1024;
    QElapsedTimer zegar;
    zegar.start();
    std::atomic<bool> zapisany = false;
    std::thread pisarz([&] {
        linia.write(QByteArray(Rozmiar, 'X'));
        zapisany = true;
    });
    // The writer blocks until the module has read most of it.
    Czekaj([&] { return zapisany.load(); }, 30000);
    pisarz.join();
    const double zapis = double(zegar.nsecsElapsed()) / 1e6;
    const int poZapisie = polls;
    Czekaj([&] { return polls >= poZapisie + 2; }, 5000);
    const int przed = polls;
    linia.write("5901234123457\r\n");
    const bool przyszedl = Czekaj([&] { return !odebrane.isEmpty(); }, 5000);
    const int opoznienie = polls - przed;
    QObject::disconnect(licz);
    std::printf("babble of %d bytes without a line end: written in %.0f ms; the next code after %d poll(s), "
                "%lld text(s) delivered\n",
                Rozmiar, zapis, opoznienie, qlonglong(odebrane.size()));
    const bool dobrze =
        przyszedl && opoznienie <= 3 && odebrane == QStringList{QStringLiteral("5901234123457")};
    std::printf("  code whole and prompt, babble dropped: %s\n", dobrze ? "yes" : "NO");
    return dobrze;
}

// The line pulled away for a few seconds and brought back on the same path.
bool Odlaczenie(KonsolaUi& ui)
{
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty()) {
        std::printf("line pulled away: skipped (no socat)\n");
        return true;
    }
    QTemporaryDir folder;
    SocatLine linia(folder.path());
    if (!linia.start()) {
        std::printf("line pulled away: socat did not start\n");
        return false;
    }
    TDevScanerCOMM skaner;
    QStringList odebrane;
    TCommParam param;
    param.PortName = linia.port();
    skaner.Otworz(param, [&](const QString& kod) { odebrane << kod; });
    linia.write("A1\r\n");
    Czekaj([&] { return !odebrane.isEmpty(); }, 2000);

    Aktywacje odczyty(&skaner);
    int polls = 0;
    int proby = 0;
    QObject::connect(&skaner.tmrOdpytaj, &QTimer::timeout, [&] { ++polls; });
    QObject::connect(&skaner.TimerWznowienia, &QTimer::timeout, [&] { ++proby; });
    const qsizetype komunikaty = ui.komunikaty.size();
    std::printf("line pulled away:\n");
    linia.stop();
    Czekaj([&] { return ui.komunikaty.size() > komunikaty; }, 2000);
    const long doZamkniecia = odczyty.liczba;
    const double cpu0 = CzasProcesora();
    QElapsedTimer zegar;
    zegar.start();
    Przeczekaj(5000);
    const double cpu = CzasProcesora() - cpu0;
    const double sciana = double(zegar.elapsed());
    std::printf("  port reads until closed %ld; over %.0f ms gone: CPU %.1f ms (%.2f %%), %ld port reads, %d "
                "polls, %d reopen attempts, %lld message(s)\n",
                doZamkniecia, sciana, cpu, 100.0 * cpu / sciana, odczyty.liczba - doZamkniecia, polls, proby,
                qlonglong(ui.komunikaty.size() - komunikaty));
    zegar.restart();
    linia.start();
    const bool otwarty = Czekaj([&] { return skaner.Otwarty(); }, 10000);
    const double ponowne = double(zegar.elapsed());
    linia.write("B2\r\n");
    const bool kod = Czekaj([&] { return odebrane.size() == 2; }, 2000);
    std::printf("  line back: port open again after %.0f ms, next code %s\n", ponowne,
                kod ? "delivered" : "LOST");
    skaner.Zamknij();
    return otwarty && kod && doZamkniecia <= 5 && odczyty.liczba <= 5 &&
           ui.komunikaty.size() == komunikaty + 1;
}

double Percentyl(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto konsola = std::make_unique<KonsolaUi>();
    KonsolaUi& ui = *konsola;
    kalm::ui::install(std::move(konsola));
    // The device's errors reach the operator as the program's sink sends them: as a message.
    kalm::urzadzenia::UstawUjscieBledow([](const QString& tekst) { kalm::ui::message(tekst); });
    const bool krotko = argc > 1 && qstrcmp(argv[1], "--short") == 0;
    const int kodow = krotko ? 50 : argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;

    PseudoTerminal linia;
    if (!linia.isValid()) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 2;
    }
    TDevScanerCOMM skaner;
    QElapsedTimer zegar;
    zegar.start();
    qint64 wyslany = 0;
    QString oczekiwany;
    std::vector<double> opoznienia;
    QStringList seria;
    bool wSerii = false;
    int bledy = 0;

    TCommParam param;
    param.PortName = linia.path();
    skaner.Otworz(param, [&](const QString& kod) {
        if (wSerii) {
            seria << kod;
            if (seria.size() == Seria)
                app.quit();
            return;
        }
        if (kod != oczekiwany)
            ++bledy;
        opoznienia.push_back(double(zegar.nsecsElapsed() - wyslany) / 1e6);
        // The next code at a random moment of the poll cycle.
        if (int(opoznienia.size()) < kodow)
            QTimer::singleShot(QRandomGenerator::global()->bounded(100), [&] {
                oczekiwany = QStringLiteral("5901234%1").arg(opoznienia.size(), 6, 10, QLatin1Char('0'));
                linia.write(oczekiwany.toLatin1() + "\r\n");
                wyslany = zegar.nsecsElapsed();
            });
        else
            app.quit();
    });
    if (!skaner.Otwarty())
        return 2;

    std::printf("latency, last byte written to handler call, %d codes:\n", kodow);
    oczekiwany = QStringLiteral("5901234000000");
    linia.write(oczekiwany.toLatin1() + "\r\n");
    wyslany = zegar.nsecsElapsed();
    app.exec();
    const double mediana = Percentyl(opoznienia, 0.5);
    const double p95 = Percentyl(opoznienia, 0.95);
    const double maksimum = *std::max_element(opoznienia.begin(), opoznienia.end());
    std::printf("  median %.1f ms, p95 %.1f ms, max %.1f ms, wrong codes %d\n", mediana, p95, maksimum,
                bledy);
    const bool szybko = mediana <= CelMediany && p95 <= CelP95 && maksimum <= CelMaksimum;
    std::printf("  median within %.0f ms: %s, p95 within %.0f ms: %s, max within %.0f ms: %s%s\n", CelMediany,
                mediana <= CelMediany ? "yes" : "NO", CelP95, p95 <= CelP95 ? "yes" : "NO", CelMaksimum,
                maksimum <= CelMaksimum ? "yes" : "NO", szybko || !krotko ? "" : " (short form, not failed)");

    wSerii = true;
    QByteArray bajty;
    QStringList wyslane;
    for (int i = 0; i < Seria; ++i) {
        wyslane << QStringLiteral("SERIA-%1").arg(i, 3, 10, QLatin1Char('0'));
        bajty += wyslane.last().toLatin1() + "\r\n";
    }
    // Byte by byte, back to back: codes straddle reads and share them.
    for (const char b : std::as_const(bajty))
        linia.write(QByteArray(1, b));
    QTimer::singleShot(5000, &app, &QCoreApplication::quit);
    app.exec();
    const bool seriaCala = seria == wyslane;
    std::printf("burst of %d codes written back to back: %lld delivered, %s\n", Seria,
                qlonglong(seria.size()), seriaCala ? "all whole and in order" : "LOST OR SPLIT");

    wSerii = false;
    QStringList szum;
    skaner.Zamknij();
    skaner.Otworz(param, [&](const QString& kod) { szum << kod; });
    const bool szumDobrze = Szum(skaner, linia, szum);
    skaner.Zamknij();

    const bool odlaczenieDobrze = Odlaczenie(ui);

    return (szybko || krotko) && seriaCala && bledy == 0 && szumDobrze && odlaczenieDobrze ? 0 : 1;
}
