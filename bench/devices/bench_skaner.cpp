// Scanner latency: from the last byte of a code written to a pseudo-terminal to the handler call,
// over many codes written at random moments against the 100 ms poll; then a burst of codes
// written back to back, none of which may be lost or split.
//
//   bench_skaner [CODES]    (default 1000; about 0.1 s per code)
//
// Exits non-zero when the median exceeds one poll plus 20 ms or the burst loses a code.

#include "devices/Unit_DevScanerCOMM.h"

#include "PseudoTerminal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr double Granica = 100.0 + 20.0; // ms: one poll interval and a margin
constexpr int Seria = 50;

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
    const int kodow = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;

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
    std::printf("  median %.1f ms, p95 %.1f ms, max %.1f ms, wrong codes %d\n", mediana,
                Percentyl(opoznienia, 0.95), *std::max_element(opoznienia.begin(), opoznienia.end()), bledy);
    std::printf("  median within %.0f ms: %s\n", Granica, mediana <= Granica ? "yes" : "NO");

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

    return mediana <= Granica && seriaCala && bledy == 0 ? 0 : 1;
}
