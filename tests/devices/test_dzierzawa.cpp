#include "devices/Dzierzawa.h"

#include "PseudoTerminal.h"
#include "ScriptedUi.h"
#include "SimReader.h"
#include "core/BledyUrzadzen.h"
#include "devices/Unit_DevRUD3.h"
#include "devices/Unit_DevScanerCOMM.h"
#include "platform/ui/Ui.h"

#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace kalm;

using kalm::test::ScriptedUi;
using kalm::test::ScriptedUiGuard;

namespace {

// One device under its leases, the same script for the scanner and the card reader.
struct Urzadzenie {
    std::function<void(QChar, TOdczytEvent)> wez;
    std::function<void(QChar)> oddaj;
    std::function<void(QChar)> wstrzymaj;
    std::function<void(QChar)> wznow;
    std::function<void(QChar, const QString&)> odmow;
    std::function<bool(const QByteArray&)> podaj; // a code scanned, a card presented
    std::function<bool()> wolne;                  // closed, nothing polled
    // The scanner only: codes waiting for a lease; the port opened and closed by a window
    // without a lease (the options' port test).
    std::function<qsizetype(QChar)> czekajace;
    std::function<void(QChar, TOdczytEvent)> otworzWprost;
    std::function<void()> zamknijWprost;
};

template <typename Dzierzawa> struct Dzierzawy {
    std::map<QChar, std::optional<Dzierzawa>> d;
    std::optional<Dzierzawa>& operator[](QChar nazwa) { return d[nazwa]; }
};

} // namespace

class TestDzierzawa : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void handover_data();
    void handover();
    void refusal_data();
    void refusal();
    void refusalWithoutLease();
    void handlerRunsAlone();
    void reopenReadsParameters();
    void deviceGoneFirst();

private:
    // The scanner on a pseudo-terminal, or the reader on the simulated library.
    void naUrzadzeniu(const QString& urzadzenie, const std::function<void(Urzadzenie&)>& f);

    QTemporaryDir folder;
    std::unique_ptr<SimReader> sim;
};

void TestDzierzawa::initTestCase()
{
    // The program's refusal sink: the failure sound, then the message.
    kalm::urzadzenia::UstawUjscieOdmow(kalm::ui::refusal);
    QVERIFY(folder.isValid());
    sim = SimReader::install(QStringLiteral(KALM_RUD3_SIM_LIBRARY), folder.filePath(u"sim.sock"_s));
    QVERIFY2(sim->isValid(), qPrintable(sim->errorString()));
}

void TestDzierzawa::init()
{
    QVERIFY(sim->send("reset"));
}

void TestDzierzawa::naUrzadzeniu(const QString& urzadzenie, const std::function<void(Urzadzenie&)>& f)
{
    Urzadzenie s;
    if (urzadzenie == u"skaner"_s) {
        PseudoTerminal linia;
        QVERIFY(linia.isValid());
        TCommParam param;
        param.PortName = linia.path();
        TDevScanerCOMM skaner;
        Dzierzawy<DzierzawaSkanera> d;
        s.wez = [&](QChar n, TOdczytEvent h) { d[n].emplace(skaner, param, std::move(h)); };
        s.oddaj = [&](QChar n) { d[n].reset(); };
        s.wstrzymaj = [&](QChar n) { d[n]->Wstrzymaj(); };
        s.wznow = [&](QChar n) { d[n]->Wznow(); };
        s.odmow = [&](QChar n, const QString& t) { Odmowa(d[n], t); };
        s.podaj = [&](const QByteArray& kod) { return linia.write(kod + "\r\n"); };
        s.wolne = [&] { return !skaner.Otwarty() && !skaner.tmrOdpytaj.isActive(); };
        s.czekajace = [&](QChar n) { return d[n]->Czekajace(); };
        s.otworzWprost = [&](QChar, TOdczytEvent h) { skaner.Otworz(param, std::move(h)); };
        s.zamknijWprost = [&] { skaner.Zamknij(); };
        f(s);
        // Leases end before their device.
        d.d.clear();
    } else {
        TDevRUD3 czytnik;
        czytnik.Zastosuj({true});
        Dzierzawy<DzierzawaCzytnika> d;
        s.wez = [&](QChar n, TOdczytEvent h) { d[n].emplace(czytnik, std::move(h)); };
        s.oddaj = [&](QChar n) { d[n].reset(); };
        s.wstrzymaj = [&](QChar n) { d[n]->Wstrzymaj(); };
        s.wznow = [&](QChar n) { d[n]->Wznow(); };
        s.odmow = [&](QChar n, const QString& t) { Odmowa(d[n], t); };
        s.podaj = [&](const QByteArray& karta) { return sim->send("card " + karta); };
        s.wolne = [&] { return !czytnik.Otwarty() && !czytnik.tmrOdpytaj.isActive(); };
        f(s);
        d.d.clear();
    }
}

void TestDzierzawa::handover_data()
{
    // Steps: "+A" A takes the device, "-A" A's lease ends, "pA" / "rA" pause / resume A,
    // ">A 7" code or card 7 reaches A (and nobody else), "free" the device is closed.
    // The scanner also: "~A 7" code 7 is read and waits for A (who gets nothing yet), "=A 7 8"
    // codes that waited reach A, "*X" a window without a lease opens the port for X, "/" it
    // closes the port.
    QTest::addColumn<QString>("urzadzenie");
    QTest::addColumn<QStringList>("kroki");

    const QList<std::pair<const char*, QStringList>> przebiegi{
        {"the previous holder gets the device back",
         {u"+A"_s, u">A 1"_s, u"+B"_s, u">B 2"_s, u"-B"_s, u">A 3"_s, u"-A"_s, u"free"_s}},
        {"three deep", {u"+A"_s, u"+B"_s, u"+C"_s, u">C 1"_s, u"-C"_s, u">B 2"_s, u"-B"_s, u">A 3"_s}},
        {"pausing an older lease leaves the newest",
         {u"+A"_s, u"+B"_s, u"pA"_s, u">B 1"_s, u"rA"_s, u">B 2"_s, u"-B"_s, u">A 3"_s}},
        {"an older lease ending first", {u"+A"_s, u"+B"_s, u"-A"_s, u">B 1"_s, u"-B"_s, u"free"_s}},
        {"a lease made again ends the old one first",
         {u"+A"_s, u"+B"_s, u"+B"_s, u">B 1"_s, u"-B"_s, u">A 2"_s}},
    };
    for (const char* urzadzenie : {"skaner", "czytnik"})
        for (const auto& [nazwa, kroki] : przebiegi)
            QTest::addRow("%s: %s", urzadzenie, nazwa) << QString::fromLatin1(urzadzenie) << kroki;

    // A paused reader rests; a card is simply presented again.
    QTest::newRow("czytnik: paused and resumed")
        << u"czytnik"_s << QStringList{u"+A"_s, u"pA"_s, u"free"_s, u"rA"_s, u">A 1"_s};
    QTest::newRow("czytnik: a paused holder gets nothing back")
        << u"czytnik"_s
        << QStringList{u"+A"_s, u"pA"_s, u"+B"_s, u">B 1"_s, u"-B"_s, u"free"_s, u"rA"_s, u">A 2"_s};

    // A scanned code is never lost while a window holds the scanner.
    QTest::newRow("skaner: codes wait while paused, in order, and come before later ones")
        << u"skaner"_s
        << QStringList{u"+A"_s, u">A 1"_s, u"pA"_s, u"~A 2"_s, u"~A 3"_s, u"rA"_s, u"=A 2 3"_s, u">A 4"_s};
    QTest::newRow("skaner: a paused holder gets the port back, and its codes wait")
        << u"skaner"_s
        << QStringList{u"+A"_s, u"pA"_s, u"+B"_s, u">B 1"_s, u"-B"_s, u"~A 2"_s, u"rA"_s, u"=A 2"_s};
    QTest::newRow("skaner: codes waiting when a lease ends go to the holder before it")
        << u"skaner"_s << QStringList{u"+A"_s, u"+B"_s, u"pB"_s, u"~B 1"_s, u"-B"_s, u"=A 1"_s, u">A 2"_s};
    QTest::newRow("skaner: ... after the codes that already wait for it")
        << u"skaner"_s << QStringList{u"+A"_s,   u"pA"_s, u"~A 1"_s, u"+B"_s, u"pB"_s,
                                      u"~B 2"_s, u"-B"_s, u"~A 3"_s, u"rA"_s, u"=A 1 2 3"_s};
    QTest::newRow("skaner: an older lease ending hands its codes down")
        << u"skaner"_s
        << QStringList{u"+A"_s, u"+B"_s, u"pB"_s, u"~B 1"_s, u"+C"_s, u"-B"_s, u">C 2"_s, u"-C"_s, u"=A 1"_s};
    QTest::newRow("skaner: with no holder left they are dropped")
        << u"skaner"_s << QStringList{u"+A"_s, u"pA"_s, u"~A 1"_s, u"-A"_s, u"free"_s};
    QTest::newRow("skaner: the port used without a lease meanwhile is opened again")
        << u"skaner"_s
        << QStringList{u"+A"_s, u"pA"_s, u"*X"_s, u">X 1"_s, u"/"_s, u"free"_s, u"rA"_s, u">A 2"_s};
}

void TestDzierzawa::handover()
{
    QFETCH(QString, urzadzenie);
    QFETCH(QStringList, kroki);
    ScriptedUiGuard ui;
    QMap<QChar, QStringList> odebrane;
    naUrzadzeniu(urzadzenie, [&](Urzadzenie& s) {
        for (const QString& krok : std::as_const(kroki)) {
            const QChar n = krok.size() > 1 ? krok.at(1) : QChar();
            const QStringList kody = krok.mid(3).split(u' ', Qt::SkipEmptyParts);
            const auto dla = [&odebrane, n](const QString& kod) { odebrane[n] << kod; };
            if (krok == u"free"_s) {
                QVERIFY2(s.wolne(), qPrintable(krok));
            } else if (krok.startsWith(u'+')) {
                s.wez(n, dla);
            } else if (krok.startsWith(u'*')) {
                s.otworzWprost(n, dla);
            } else if (krok == u"/"_s) {
                s.zamknijWprost();
            } else if (krok.startsWith(u'-')) {
                s.oddaj(n);
            } else if (krok.startsWith(u'p')) {
                s.wstrzymaj(n);
            } else if (krok.startsWith(u'r')) {
                s.wznow(n);
            } else if (krok.startsWith(u'~')) {
                const qsizetype czekalo = s.czekajace(n);
                const QMap<QChar, QStringList> przedtem = odebrane;
                QVERIFY(s.podaj(kody.value(0).toLatin1()));
                QTRY_COMPARE(s.czekajace(n), czekalo + 1);
                QCOMPARE(odebrane, przedtem);
            } else if (krok.startsWith(u'=')) {
                QMap<QChar, QStringList> oczekiwane = odebrane;
                oczekiwane[n] << kody;
                QTRY_COMPARE(odebrane, oczekiwane);
                QCOMPARE(s.czekajace(n), 0);
            } else {
                QVERIFY(krok.startsWith(u'>'));
                QMap<QChar, QStringList> oczekiwane = odebrane;
                oczekiwane[n] << kody;
                QVERIFY(s.podaj(kody.value(0).toLatin1()));
                QTRY_VERIFY2(odebrane.value(n).size() == oczekiwane.value(n).size(), qPrintable(krok));
                QCOMPARE(odebrane, oczekiwane);
            }
        }
    });
    ui->verifyDone();
}

void TestDzierzawa::refusal_data()
{
    QTest::addColumn<QString>("urzadzenie");
    QTest::newRow("skaner") << u"skaner"_s;
    QTest::newRow("czytnik") << u"czytnik"_s;
}

void TestDzierzawa::refusal()
{
    QFETCH(QString, urzadzenie);
    const bool skaner = urzadzenie == u"skaner"_s;
    ScriptedUiGuard ui;
    naUrzadzeniu(urzadzenie, [&](Urzadzenie& s) {
        QStringList odebrane;
        s.wez(u'A', [&](const QString& kod) { odebrane << kod; });
        // While the message is up the failure has sounded and nothing reaches the window behind
        // it: the reader rests, a code scanned waits.
        bool wolnePrzyKomunikacie = false;
        QStringList odebranePrzyKomunikacie;
        QList<ScriptedUi::Sound> dzwiekiPrzyKomunikacie;
        ui->onMessage = [&](const QString&) {
            wolnePrzyKomunikacie = s.wolne();
            dzwiekiPrzyKomunikacie = ui->sounds;
            if (skaner) {
                QVERIFY(s.podaj("4"));
                QTRY_COMPARE(s.czekajace(u'A'), 1);
                odebranePrzyKomunikacie = odebrane;
            }
        };
        s.odmow(u'A', u"Nie tym razem."_s);
        ui->onMessage = nullptr;
        QCOMPARE(wolnePrzyKomunikacie, !skaner);
        QVERIFY(odebranePrzyKomunikacie.isEmpty());
        QCOMPARE(dzwiekiPrzyKomunikacie, QList<ScriptedUi::Sound>{ScriptedUi::Sound::Failure});
        QCOMPARE(ui->takeMessages(), QStringList{u"Nie tym razem."_s});
        QCOMPARE(ui->takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Failure});
        // Then it serves the holder again, the code that waited first.
        QVERIFY(!s.wolne());
        QVERIFY(s.podaj("5"));
        QTRY_COMPARE(odebrane, skaner ? (QStringList{u"4"_s, u"5"_s}) : QStringList{u"5"_s});
    });
    ui->verifyDone();
}

void TestDzierzawa::refusalWithoutLease()
{
    ScriptedUiGuard ui;
    std::optional<DzierzawaSkanera> brak;
    Odmowa(brak, u"Bez urządzenia."_s);
    QCOMPARE(ui->takeMessages(), QStringList{u"Bez urządzenia."_s});
    QCOMPARE(ui->takeSounds(), QList<ScriptedUi::Sound>{ScriptedUi::Sound::Failure});
    ui->verifyDone();
}

void TestDzierzawa::handlerRunsAlone()
{
    // A handler that runs the event loop itself (a window's message shown without pausing)
    // gets no code inside itself: one scanned meanwhile comes after it has returned, in order.
    ScriptedUiGuard ui;
    PseudoTerminal linia;
    QVERIFY(linia.isValid());
    TCommParam param;
    param.PortName = linia.path();
    TDevScanerCOMM skaner;
    QStringList odebrane;
    int wGlebi = 0;
    int najglebiej = 0;
    std::optional<DzierzawaSkanera> a;
    a.emplace(skaner, param, [&](const QString& kod) {
        ++wGlebi;
        najglebiej = std::max(najglebiej, wGlebi);
        odebrane << kod;
        if (kod == u"1"_s) {
            QVERIFY(linia.write("3\r\n"));
            QTRY_COMPARE(a->Czekajace(), 2);
        }
        --wGlebi;
    });
    // Two codes that waited while paused come once resumed, outside the port's poll.
    a->Wstrzymaj();
    QVERIFY(linia.write("1\r\n2\r\n"));
    QTRY_COMPARE(a->Czekajace(), 2);
    a->Wznow();
    QTRY_COMPARE(odebrane, (QStringList{u"1"_s, u"2"_s, u"3"_s}));
    QCOMPARE(najglebiej, 1);
    QCOMPARE(a->Czekajace(), 0);
    a.reset();
    ui->verifyDone();
}

void TestDzierzawa::reopenReadsParameters()
{
    // Options changed while another window held the scanner count when it comes back.
    ScriptedUiGuard ui;
    PseudoTerminal stara, nowa;
    QVERIFY(stara.isValid() && nowa.isValid());
    TCommParam param;
    param.PortName = stara.path();
    TDevScanerCOMM skaner;
    QStringList odebrane;
    DzierzawaSkanera a(skaner, param, [&](const QString& kod) { odebrane << kod; });
    a.Wstrzymaj();
    param.PortName = nowa.path();
    a.Wznow();
    QVERIFY(nowa.write("NOWY\r\n"));
    QTRY_COMPARE(odebrane, QStringList{u"NOWY"_s});
    ui->verifyDone();
}

void TestDzierzawa::deviceGoneFirst()
{
    // At the program's end the devices may go before the windows that hold them.
    ScriptedUiGuard ui;
    PseudoTerminal linia;
    QVERIFY(linia.isValid());
    TCommParam param;
    param.PortName = linia.path();
    auto skaner = std::make_unique<TDevScanerCOMM>();
    auto czytnik = std::make_unique<TDevRUD3>();
    czytnik->Zastosuj({true});
    std::optional<DzierzawaSkanera> s;
    std::optional<DzierzawaCzytnika> c;
    s.emplace(*skaner, param, [](const QString&) {});
    c.emplace(*czytnik, [](const QString&) {});
    skaner.reset();
    czytnik.reset();
    s->Wstrzymaj();
    c->Wznow();
    s.reset();
    c.reset();
    ui->verifyDone();
}

QTEST_GUILESS_MAIN(TestDzierzawa)
#include "test_dzierzawa.moc"
