// The desk's sounds through libcanberra and a real ALSA output, set up by a configuration file of
// the test's own (ALSA_CONFIG_PATH): ALSA's file plugin over its null device writes down every
// sample played, so the test hears what a loudspeaker would.

#include "platform/ui/Dzwieki.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using kalm::ui::Dzwieki;

namespace {

QByteArray czytaj(const QString& sciezka)
{
    QFile plik(sciezka);
    return plik.open(QIODevice::ReadOnly) ? plik.readAll() : QByteArray();
}

// The samples of one of our WAV files (16-bit PCM with the plain 44-byte header).
QByteArray probki(const char* nazwa)
{
    return czytaj(QStringLiteral(KALM_SOURCE_DIR "/src/platform/ui/sounds/") + QLatin1String(nazwa)).mid(44);
}

} // namespace

class TestDzwieki : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gra_data();
    void gra();
};

void TestDzwieki::gra_data()
{
    QTest::addColumn<bool>("wyjscie");   // false: the default output is a card that is not there
    QTest::addColumn<QString>("folder"); // the program's folder, under the test's own
    QTest::addColumn<QString>("pliki");  // where the WAV files lie, under the test's own; empty: nowhere
    QTest::newRow("installed: share/kalm beside bin/") << true << "usr/bin"
                                                       << "usr/share/kalm";
    QTest::newRow("build tree: beside the program") << true << "build"
                                                    << "build";
    QTest::newRow("no WAV file: the sound theme's event") << true << "usr/bin"
                                                          << "";
    QTest::newRow("no output: the beep") << false << "usr/bin"
                                         << "usr/share/kalm";
}

void TestDzwieki::gra()
{
    QFETCH(bool, wyjscie);
    QFETCH(QString, folder);
    QFETCH(QString, pliki);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QDir dir(tmp.path());
    QVERIFY(dir.mkpath(folder));
    if (!pliki.isEmpty()) {
        QVERIFY(dir.mkpath(pliki));
        for (const char* nazwa : {"sukces.wav", "blad.wav"})
            QVERIFY(
                QFile::copy(QStringLiteral(KALM_SOURCE_DIR "/src/platform/ui/sounds/") + QLatin1String(nazwa),
                            dir.filePath(pliki + QLatin1Char('/') + QLatin1String(nazwa))));
    }
    // Each sound opens the output anew and the file starts again.
    const QString nagranie = dir.filePath(QStringLiteral("wyjscie.raw"));
    QFile konfiguracja(dir.filePath(QStringLiteral("asound.conf")));
    QVERIFY(konfiguracja.open(QIODevice::WriteOnly));
    if (wyjscie)
        konfiguracja.write(QStringLiteral("pcm.!default {\n  type file\n  slave.pcm { type null }\n"
                                          "  file \"%1\"\n  format raw\n}\n")
                               .arg(nagranie)
                               .toUtf8());
    else
        konfiguracja.write("pcm.!default {\n  type hw\n  card 9\n}\n");
    konfiguracja.close();
    const QByteArray dotad = qgetenv("ALSA_CONFIG_PATH");
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(konfiguracja.fileName()));
    const auto przywroc = qScopeGuard([dotad] { qputenv("ALSA_CONFIG_PATH", dotad); });

    const QString program = dir.filePath(folder);
    QCOMPARE(Dzwieki::PlikDzwieku(program, Dzwieki::Dzwiek::Blad),
             pliki.isEmpty() ? QString() : dir.filePath(pliki + QStringLiteral("/blad.wav")));
    int sygnaly = 0;
    Dzwieki dzwieki(program, [&sygnaly] { ++sygnaly; });
    if (!wyjscie) {
        // The beep for each.
        QVERIFY(!dzwieki.Graj(Dzwieki::Dzwiek::Sukces));
        QVERIFY(!dzwieki.Graj(Dzwieki::Dzwiek::Blad));
        QCOMPARE(sygnaly, 2);
        QCOMPARE(dzwieki.Zagrane(), 0);
        return;
    }
    int zagrane = 0;
    for (const auto& [dzwiek, nazwa] :
         {std::pair{Dzwieki::Dzwiek::Sukces, "sukces.wav"}, std::pair{Dzwieki::Dzwiek::Blad, "blad.wav"}}) {
        QVERIFY(dzwieki.Graj(dzwiek));
        ++zagrane;
        QTRY_COMPARE(dzwieki.Zagrane(), zagrane);
        // Our own sound sample for sample where it is installed; else the theme's, another one.
        if (!pliki.isEmpty())
            QTRY_COMPARE(czytaj(nagranie), probki(nazwa));
        else
            QTRY_VERIFY(czytaj(nagranie).size() > probki(nazwa).size());
    }
    QCOMPARE(sygnaly, 0);
}

QTEST_GUILESS_MAIN(TestDzwieki)
#include "test_dzwieki.moc"
