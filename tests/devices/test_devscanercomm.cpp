/*
 * Tests TDevScanerCOMM, the serial-port code scanner module, mostly over a pseudo-terminal. The
 * test writes bytes to the line; the module reads them on its tmrOdpytaj polls and hands each
 * whole code to the handler given to Otworz. Tests that feed bytes in steps connect their own slot
 * to that timer, so a chunk goes out right after each poll. Errors, refusals and sounds land in a
 * ScriptedUiGuard. lineLost uses a line that can be stopped and started again to check loss and
 * the silent reopening driven by TimerWznowienia. With --hold-port the same binary runs as a
 * helper that keeps a port busy, and portOrder checks SortujPorty on its own.
 */
#include "devices/Unit_DevScanerCOMM.h"

#include "PseudoTerminal.h"
#include "ScriptedUi.h"
#include "SocatLine.h"
#include "core/BledyUrzadzen.h"
#include "platform/error/Error.h"

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <termios.h>
#include <thread>

using namespace Qt::StringLiterals;
using namespace kalm;

using kalm::test::ScriptedUiGuard;

namespace {

// The one message every failed open in openFails must show, whatever the cause.
const QString BladPortu = QStringLiteral("Błąd portu COMM:\nNiewłaściwa identyfikacja urządzenia");

// Line settings with only the port name set; every other field keeps TCommParam's default.
TCommParam Parametry(const QString& port)
{
    TCommParam p;
    p.PortName = port;
    return p;
}

// The test binary run as "--hold-port PATH": another program holding the port until its
// standard input closes.
int TrzymajPort(const char* sciezka)
{
    QSerialPort port(QString::fromLocal8Bit(sciezka));
    // Returning before "ready" leaves the parent's wait without its line, which fails openFails.
    if (!port.open(QIODevice::ReadWrite))
        return 1;
    // Flushed at once because stdout to a pipe is fully buffered, and the parent waits for this
    // line before it lets the module try the port.
    std::puts("ready");
    std::fflush(stdout);
    // Reads until the parent closes its write channel, keeping the port open all the while.
    while (std::getchar() != EOF) {
    }
    return 0;
}

// Counts the socket activations of one object's descendants (the port's notifiers): each one
// makes the port read.
class Aktywacje : public QObject
{
public:
    explicit Aktywacje(QObject* wlasciciel) : wlasciciel(wlasciciel)
    {
        // A filter on the application object sees every object's events, so it also catches
        // notifiers the port creates later.
        QCoreApplication::instance()->installEventFilter(this);
    }
    int liczba = 0;

protected:
    bool eventFilter(QObject* obiekt, QEvent* zdarzenie) override
    {
        // Walks from the event's target up the parent chain; a hit anywhere below wlasciciel
        // counts once, and the break stops the walk there.
        if (zdarzenie->type() == QEvent::SockAct)
            for (QObject* o = obiekt; o; o = o->parent())
                if (o == wlasciciel) {
                    ++liczba;
                    break;
                }
        // Never consumes the event, so the port still reads as usual.
        return false;
    }

private:
    // Compared by address only and never dereferenced.
    QObject* wlasciciel;
};

} // namespace

class TestDevScanerCOMM : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void delivery_data();
    void delivery();
    void garbledByteRefusesItsCode_data();
    void garbledByteRefusesItsCode();
    void longBurstThenCode();
    void handlerClosesPort_data();
    void handlerClosesPort();
    void handlerThrows();
    void lineSettings_data();
    void lineSettings();
    void lineLost_data();
    void lineLost();
    void openFails_data();
    void openFails();
    void emptyNameLeavesModule();
    void openWhileOpen();
    void closeWhenClosed();
    void codeFromTool();
    void portOrder_data();
    void portOrder();
};

void TestDevScanerCOMM::initTestCase()
{
    // The program shows the devices' errors as plain messages; so do these tests.
    kalm::urzadzenia::UstawUjscieBledow([](const QString& tekst) { kalm::ui::message(tekst); });
}

// A CR, an LF or CR LF ends a code. A run with no terminator is delivered trimmed after a poll
// that brings nothing new. Blanks and control bytes are dropped, and a zero byte cuts the code's
// text.
void TestDevScanerCOMM::delivery_data()
{
    QTest::addColumn<QByteArrayList>("chunks"); // chunk n arrives for poll n + 1
    QTest::addColumn<QStringList>("codes");

    QTest::newRow("CR LF removed") << QByteArrayList{"1234\r\n"} << QStringList{u"1234"_s};
    QTest::newRow("two codes in one poll")
        << QByteArrayList{"111\r\n222\r\n"} << QStringList{u"111"_s, u"222"_s};
    QTest::newRow("code split across polls")
        << QByteArrayList{"1234", "5678\r\n"} << QStringList{u"12345678"_s};
    QTest::newRow("CR LF split across polls")
        << QByteArrayList{"1234\r", "\n5678\r\n"} << QStringList{u"1234"_s, u"5678"_s};
    QTest::newRow("CR or LF alone ends a code")
        << QByteArrayList{"A1\rB2\nC3\r\n"} << QStringList{u"A1"_s, u"B2"_s, u"C3"_s};
    // With a single chunk the first poll reads it and the second poll is quiet, so the trimmed
    // text goes out then.
    QTest::newRow("no terminator: delivered trimmed after a quiet poll")
        << QByteArrayList{" \tABC-1 "} << QStringList{u"ABC-1"_s};
    QTest::newRow("no terminator, split across polls")
        << QByteArrayList{"AB", "CD"} << QStringList{u"ABCD"_s};
    // Runs of blanks or control bytes alone give no code, with or without a terminator.
    QTest::newRow("blanks only") << QByteArrayList{" \t\r\n \r\n", "\x01 "} << QStringList{};
    // The explicit length keeps the zero byte; everything after it up to CR LF is lost, not made
    // into a code of its own.
    QTest::newRow("zero byte ends the code's text") << QByteArrayList{QByteArray("12\0"
                                                                                 "34\r\n",
                                                                                 7)}
                                                    << QStringList{u"12"_s};
    QTest::newRow("control bytes inside a code are dropped") << QByteArrayList{"PKG\x1b"
                                                                               "00\x01"
                                                                               "01\x7f\r\n"}
                                                             << QStringList{u"PKG0001"_s};
    // Byte 0xB3 comes out as ł, so bytes are read in an 8-bit ANSI code page, not as UTF-8.
    QTest::newRow("ANSI code page") << QByteArrayList{"Z\xB3oty\r\n"} << QStringList{u"Złoty"_s};
    // 1,024 characters is the longest run still kept as a code; one more makes it noise, dropped
    // up to its terminator, and the next code still comes.
    QTest::newRow("1,024 characters without a terminator: still a code")
        << QByteArrayList{QByteArray(1024, '7')} << QStringList{QString(1024, u'7')};
    QTest::newRow("a longer run is noise, up to its terminator")
        << QByteArrayList{QByteArray(1025, 'X') + "\r\nOK1\r\n"} << QStringList{u"OK1"_s};
    // Noise spread over several polls is also dropped once a quiet poll ends it; the empty chunk
    // gives that quiet poll, and OK2 after it comes clean.
    QTest::newRow("noise across polls, ended by a quiet poll")
        << QByteArrayList{QByteArray(1000, 'X'), QByteArray(1000, 'X'), "", "OK2\r\n"}
        << QStringList{u"OK2"_s};
}

void TestDevScanerCOMM::delivery()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QStringList, codes);
    ScriptedUiGuard ui;
    PseudoTerminal linia;
    QVERIFY(linia.isValid());
    TDevScanerCOMM skaner;
    QStringList odebrane;
    int polls = 0;
    // Connected after the module's own poll, so each chunk goes out just after a poll.
    connect(&skaner.tmrOdpytaj, &QTimer::timeout, &skaner, [&] {
        ++polls;
        // Chunk 0 is written before the first poll, below; poll n writes chunk n, and the polls
        // after the last chunk bring nothing new.
        if (polls < chunks.size())
            linia.write(chunks[polls]);
    });

    skaner.Otworz(Parametry(linia.path()), [&](const QString& kod) { odebrane << kod; });
    QVERIFY(skaner.Otwarty());
    // Written only after Otworz, so the port is already open to receive it.
    QVERIFY(linia.write(chunks[0]));
    // Every chunk read, then a quiet poll, then one more to show nothing else comes.
    QTRY_VERIFY(polls >= chunks.size() + 2);
    QCOMPARE(odebrane, codes);
    ui->verifyDone();
}

void TestDevScanerCOMM::garbledByteRefusesItsCode_data()
{
    QTest::addColumn<QByteArrayList>("chunks"); // chunk n arrives for poll n + 1
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<int>("refusals");

    // As the line hands them over with parity checked and marked: a garbled byte as
    // \377 \0 byte, a break as \377 \0 \0, a true \377 doubled.
    QTest::newRow("garbled byte inside a code")
        << QByteArrayList{QByteArray("12\xff\0X45\r\n", 8), "12345\r\n"} << QStringList{u"12345"_s} << 1;
    // A mark split between reads still refuses its code, so the module must keep a partial mark
    // from one poll to the next.
    QTest::newRow("mark split across polls")
        << QByteArrayList{"12\xff", QByteArray(1, '\0'), "X45\r\n", "12345\r\n"} << QStringList{u"12345"_s}
        << 1;
    QTest::newRow("break inside a code") << QByteArrayList{QByteArray("12\xff\0\0"
                                                                      "45\r\n",
                                                                      9),
                                                           "12345\r\n"}
                                         << QStringList{u"12345"_s} << 1;
    // \377 \377 stands for one real 0xFF byte, which reads as the character in the expected code,
    // and nothing is refused.
    QTest::newRow("a true \\377 is a byte of the code") << QByteArrayList{"A\xff\xff"
                                                                          "B\r\n"}
                                                        << QStringList{u"A\u02d9B"_s} << 0;
}

// A code with a byte garbled on the line is refused whole, the refusal heard and shown, and
// the next code comes whole; a code missing a byte could be another parcel's.
void TestDevScanerCOMM::garbledByteRefusesItsCode()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QStringList, codes);
    QFETCH(int, refusals);
    ScriptedUiGuard ui;
    // Hands the module's messages and refusals to kalm::ui; both the refusal text and its failure
    // sound are checked below.
    const kalm::urzadzenia::Ujscia ujscia(kalm::ui::message, kalm::ui::refusal);
    PseudoTerminal linia;
    QVERIFY(linia.isValid());
    TDevScanerCOMM skaner;
    TCommParam param = Parametry(linia.path());
    // Parity 2, even parity by lineSettings' 7E2 row, turns parity checking and marking on in the
    // module.
    param.Parity = 2;
    // A pseudo-terminal garbles nothing, and with marking on it would double the \377 written
    // here: it passes the bytes as they come, as the kernel hands them over from a real line.
    const auto bezZnakowania = [&] {
        termios t{};
        QCOMPARE(tcgetattr(linia.slave(), &t), 0);
        t.c_iflag &= ~tcflag_t(PARMRK);
        QCOMPARE(tcsetattr(linia.slave(), TCSANOW, &t), 0);
    };
    QStringList odebrane;
    int polls = 0;
    connect(&skaner.tmrOdpytaj, &QTimer::timeout, &skaner, [&] {
        ++polls;
        if (polls < chunks.size())
            linia.write(chunks[polls]);
    });
    skaner.Otworz(param, [&](const QString& kod) { odebrane << kod; });
    QVERIFY(skaner.Otwarty());
    // Must come after Otworz, which sets PARMRK on the line, as lineSettings shows.
    bezZnakowania();
    QVERIFY(linia.write(chunks[0]));
    QTRY_VERIFY(polls >= chunks.size() + 2);
    QCOMPARE(odebrane, codes);
    const QString odmowa = u"Kod ze skanera nadszedł z błędem transmisji i został odrzucony.\n"
                           u"Zeskanuj go ponownie."_s;
    // QStringList(n, s) repeats the refusal text n times; a count of zero gives an empty list.
    QCOMPARE(ui->takeMessages(), QStringList(refusals, odmowa));
    QCOMPARE(ui->takeSounds(),
             QList<kalm::test::ScriptedUi::Sound>(refusals, kalm::test::ScriptedUi::Sound::Failure));
    // A refusal does not close the port.
    QVERIFY(skaner.Otwarty());
    ui->verifyDone();
}

void TestDevScanerCOMM::longBurstThenCode()
{
    ScriptedUiGuard ui;
    PseudoTerminal linia;
    QVERIFY(linia.isValid());
    TDevScanerCOMM skaner;
    QStringList odebrane;
    int polls = 0;
    connect(&skaner.tmrOdpytaj, &QTimer::timeout, &skaner, [&] { ++polls; });
    skaner.Otworz(Parametry(linia.path()), [&](const QString& kod) { odebrane << kod; });

    // Far more than a pseudo-terminal buffers: written while the module reads.
    std::atomic<int> zapisany = -1;
    // The write blocks until the module has read enough to make room, so it runs on its own
    // thread; on the main thread it would stall the event loop that drives the reads.
    std::thread pisarz([&] { zapisany = linia.write(QByteArray(200 * 1024, 'X')) ? 1 : 0; });
    // QTRY keeps the event loop turning while the writer waits, with up to 30 s allowed for the
    // 200 KiB.
    QTRY_VERIFY_WITH_TIMEOUT(zapisany >= 0, 30000);
    pisarz.join();
    QCOMPARE(zapisany, 1);
    const int poZapisie = polls;
    // Two more polls let the module finish with the burst before the timing below begins.
    QTRY_VERIFY(polls >= poZapisie + 2);

    // The scanner's next code comes after the babble; it is handed over at once, whole.
    const int przed = polls;
    QVERIFY(linia.write("5901234123457\r\n"));
    QTRY_VERIFY(!odebrane.isEmpty());
    // The code must come within two polls, so leftover noise can neither delay it nor swallow it.
    QVERIFY2(polls <= przed + 2, qPrintable(QStringLiteral("%1 polls").arg(polls - przed)));
    QCOMPARE(odebrane, QStringList{u"5901234123457"_s});
    ui->verifyDone();
}

void TestDevScanerCOMM::handlerClosesPort_data()
{
    QTest::addColumn<bool>("reopen");
    QTest::newRow("handler closes") << false;
    QTest::newRow("handler closes and reopens") << true;
}

void TestDevScanerCOMM::handlerClosesPort()
{
    QFETCH(bool, reopen);
    ScriptedUiGuard ui;
    PseudoTerminal linia;
    QVERIFY(linia.isValid());
    TDevScanerCOMM skaner;
    const TCommParam param = Parametry(linia.path());
    QStringList odebrane;
    // Refers to itself for the reopen, so it is a named TOdczytEvent captured by reference.
    TOdczytEvent handler = [&](const QString& kod) {
        odebrane << kod;
        if (kod == QLatin1String("111")) {
            skaner.Zamknij();
            if (reopen)
                skaner.Otworz(param, handler);
        }
    };
    skaner.Otworz(param, handler);

    // Both codes come in one poll; the second belongs to the session the handler ended.
    QVERIFY(linia.write("111\r\n222\r\n"));
    QTRY_VERIFY(!odebrane.isEmpty());
    // Closing from inside the handler also stops the timer, and the 222 already read is never
    // delivered, even when the handler reopens at once.
    QCOMPARE(skaner.Otwarty(), reopen);
    QCOMPARE(skaner.tmrOdpytaj.isActive(), reopen);
    if (reopen) {
        QVERIFY(linia.write("333\r\n"));
        QTRY_COMPARE(odebrane, (QStringList{u"111"_s, u"333"_s}));
    } else {
        QCOMPARE(odebrane, QStringList{u"111"_s});
    }
    ui->verifyDone();
}

void TestDevScanerCOMM::handlerThrows()
{
    ScriptedUiGuard ui;
    PseudoTerminal linia;
    QVERIFY(linia.isValid());
    TDevScanerCOMM skaner;
    QStringList odebrane;
    skaner.Otworz(Parametry(linia.path()), [&](const QString& kod) {
        odebrane << kod;
        if (kod == QLatin1String("ZLY"))
            throw kalm::Error(QStringLiteral("Kod nie pasuje."));
    });

    // The error is shown once; the codes after it, in the same read and later, still come.
    QVERIFY(linia.write("ZLY\r\nA1\r\n"));
    QTRY_COMPARE(odebrane, (QStringList{u"ZLY"_s, u"A1"_s}));
    QCOMPARE(ui->takeMessages(), QStringList{u"Kod nie pasuje."_s});
    QVERIFY(skaner.Otwarty());
    QVERIFY(linia.write("A2\r\n"));
    QTRY_COMPARE(odebrane, (QStringList{u"ZLY"_s, u"A1"_s, u"A2"_s}));
    ui->verifyDone();
}

// Parity values 0 to 4 are none, odd, even, mark and space, as the row names show; StopBits 2
// gives two stop bits and 0 gives one.
void TestDevScanerCOMM::lineSettings_data()
{
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("byteSize");
    QTest::addColumn<int>("stopBits");
    // PARODD, CMSPAR and CSTOPB as expected; a pseudo-terminal always reads back PARENB off
    // and CS8, so those two cannot be seen here.
    QTest::addColumn<int>("cflag");

    QTest::newRow("8N1") << 0 << 8 << 0 << 0;
    QTest::newRow("7O1") << 1 << 7 << 0 << int(PARODD);
    QTest::newRow("7E2") << 2 << 7 << 2 << int(CSTOPB);
    QTest::newRow("8M1") << 3 << 8 << 0 << int(CMSPAR | PARODD);
    QTest::newRow("8S1") << 4 << 8 << 0 << int(CMSPAR);
}

void TestDevScanerCOMM::lineSettings()
{
    QFETCH(int, parity);
    QFETCH(int, byteSize);
    QFETCH(int, stopBits);
    QFETCH(int, cflag);
    ScriptedUiGuard ui;
    PseudoTerminal linia;
    QVERIFY(linia.isValid());
    TDevScanerCOMM skaner;
    TCommParam param = Parametry(linia.path());
    param.Parity = parity;
    param.ByteSize = byteSize;
    param.StopBits = stopBits;
    skaner.Otworz(param, [](const QString&) {});
    QVERIFY(skaner.Otwarty());

    termios t{};
    QCOMPARE(tcgetattr(linia.slave(), &t), 0);
    // Only the three bits a pseudo-terminal reports faithfully are compared.
    QCOMPARE(int(t.c_cflag & (PARODD | CMSPAR | CSTOPB)), cflag);
    // No flow control of either kind.
    QCOMPARE(int(t.c_cflag & CRTSCTS), 0);
    QCOMPARE(int(t.c_iflag & (IXON | IXOFF)), 0);
    if (parity != 0) {
        // Parity checked, a byte that fails it marked rather than passed on or dropped.
        QVERIFY(t.c_iflag & INPCK);
        QVERIFY(t.c_iflag & PARMRK);
        // IGNPAR would drop bad bytes silently and ISTRIP would cut the eighth bit, which would
        // break both the marks and 8-bit code-page text.
        QCOMPARE(int(t.c_iflag & (IGNPAR | ISTRIP)), 0);
    }
    ui->verifyDone();
}

void TestDevScanerCOMM::lineLost_data()
{
    QTest::addColumn<bool>("comesBack"); // else the owner closes the port while the line is away
    QTest::newRow("the line comes back") << true;
    QTest::newRow("the owner closes the port") << false;
}

void TestDevScanerCOMM::lineLost()
{
    QFETCH(bool, comesBack);
    ScriptedUiGuard ui;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SocatLine linia(folder.path());
    QVERIFY(linia.start());
    TDevScanerCOMM skaner;
    skaner.TimerWznowienia.setInterval(300); // a shorter wait than the desk's, for the test
    QStringList odebrane;
    skaner.Otworz(Parametry(linia.port()), [&](const QString& kod) { odebrane << kod; });
    QVERIFY(skaner.Otwarty());
    QVERIFY(linia.write("A1\r\n"));
    QTRY_COMPARE(odebrane, QStringList{u"A1"_s});

    // Made after the first code has arrived, so its count covers only the time the line is away.
    Aktywacje odczyty(&skaner);
    QSignalSpy polls(&skaner.tmrOdpytaj, &QTimer::timeout);
    QSignalSpy proby(&skaner.TimerWznowienia, &QTimer::timeout);
    // Losing the line shows one message; the module then closes the port, reports Utracony and
    // starts TimerWznowienia.
    linia.stop();
    QTRY_VERIFY(!ui->messages.isEmpty());
    const QStringList komunikaty = ui->takeMessages();
    QCOMPARE(komunikaty.size(), 1);
    // The prefix is 17 characters, so a size above 18 means at least two characters of reason
    // follow it.
    QVERIFY2(komunikaty[0].startsWith(u"Błąd portu COMM:\n"_s) && komunikaty[0].size() > 18,
             qPrintable(komunikaty[0]));
    QVERIFY(!skaner.Otwarty());
    QVERIFY(skaner.Utracony());
    QVERIFY(!skaner.tmrOdpytaj.isActive());
    const qsizetype pollsPrzy = polls.count();

    // Silent attempts to reopen while the line is away; the port reads nothing meanwhile.
    QTRY_VERIFY(proby.count() >= 3);
    QVERIFY(ui->messages.isEmpty());
    QCOMPARE(polls.count(), pollsPrzy);
    // A few activations around the moment of loss are allowed; a port still reading the dead line
    // would give far more.
    QVERIFY2(odczyty.liczba <= 5,
             qPrintable(QStringLiteral("%1 socket activations, %2 polls, %3 reopen attempts")
                            .arg(odczyty.liczba)
                            .arg(polls.count())
                            .arg(proby.count())));

    if (comesBack) {
        QVERIFY(linia.start());
        // TimerWznowienia reopens the port by itself once the line is back, and Utracony clears.
        QTRY_VERIFY(skaner.Otwarty());
        QVERIFY(!skaner.Utracony());
        QVERIFY(linia.write("B2\r\n"));
        QTRY_COMPARE(odebrane, (QStringList{u"A1"_s, u"B2"_s}));
    } else {
        // Zamknij while the line is lost ends the reopen attempts as well as the port.
        skaner.Zamknij();
        QVERIFY(!skaner.Utracony());
        QVERIFY(!skaner.TimerWznowienia.isActive());
        const qsizetype przed = proby.count();
        QVERIFY(linia.start());
        // Three reopen intervals pass without a single attempt.
        QTest::qWait(3 * 300);
        QCOMPARE(proby.count(), przed);
        QVERIFY(!skaner.Otwarty());
        // Nobody holds the line.
        QSerialPort inny(linia.port());
        QVERIFY(inny.open(QIODevice::ReadWrite));
    }
    ui->verifyDone();
}

void TestDevScanerCOMM::openFails_data()
{
    QTest::addColumn<QString>("port");   // %pty: a working line, %file: a plain file
    QTest::addColumn<QString>("holder"); // who holds the line first

    // Every row, whatever the cause, must end in the same BladPortu message.
    QTest::newRow("device that does not exist") << "/dev/kalm-no-such-port"
                                                << "";
    QTest::newRow("bare name of no device") << "ttyKALM99"
                                            << "";
    QTest::newRow("not a serial device") << "%file"
                                         << "";
    QTest::newRow("taken by another port in this program") << "%pty"
                                                           << "port";
    // The other program is this test binary started with --hold-port (see main and TrzymajPort).
    QTest::newRow("taken by another program") << "%pty"
                                              << "program";
}

void TestDevScanerCOMM::openFails()
{
    QFETCH(QString, port);
    QFETCH(QString, holder);
    ScriptedUiGuard ui;
    PseudoTerminal linia;
    QVERIFY(linia.isValid());
    QTemporaryDir folder;
    const QString plik = folder.filePath(QStringLiteral("plik"));
    QVERIFY(QFile(plik).open(QIODevice::WriteOnly));
    // Both placeholders are replaced; in rows without them the replace calls change nothing.
    port.replace(QLatin1String("%pty"), linia.path()).replace(QLatin1String("%file"), plik);

    // Constructed for every row but opened only when holder is port.
    QSerialPort trzyma(port);
    QProcess inny;
    if (holder == QLatin1String("port"))
        QVERIFY(trzyma.open(QIODevice::ReadWrite));
    if (holder == QLatin1String("program")) {
        inny.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-port"), port});
        QVERIFY(inny.waitForReadyRead(10000));
        // The helper prints ready only once it has the port open, so the module's open meets a
        // line that is already held.
        QCOMPARE(inny.readLine().trimmed(), QByteArray("ready"));
    }

    TDevScanerCOMM skaner;
    bool wywolany = false;
    skaner.Otworz(Parametry(port), [&](const QString&) { wywolany = true; });
    QCOMPARE(ui->takeMessages(), QStringList{BladPortu});
    QVERIFY(!skaner.Otwarty());
    QVERIFY(!skaner.tmrOdpytaj.isActive());
    // Zamknij after a failed open is allowed and must not call the handler.
    skaner.Zamknij();
    QVERIFY(!wywolany);

    if (holder == QLatin1String("program")) {
        // Closing its stdin ends the helper's read loop and frees the port.
        inny.closeWriteChannel();
        QVERIFY(inny.waitForFinished(10000));
    }
    ui->verifyDone();
}

// An empty port name is ignored: on a closed module nothing opens, and on an open one the port and
// its handler stay as they were.
void TestDevScanerCOMM::emptyNameLeavesModule()
{
    ScriptedUiGuard ui;
    PseudoTerminal linia;
    QVERIFY(linia.isValid());
    TDevScanerCOMM skaner;
    QStringList pierwszy, drugi;

    skaner.Otworz(Parametry(QString()), [&](const QString& kod) { drugi << kod; });
    QVERIFY(!skaner.Otwarty());
    QVERIFY(!skaner.tmrOdpytaj.isActive());

    skaner.Otworz(Parametry(linia.path()), [&](const QString& kod) { pierwszy << kod; });
    skaner.Otworz(Parametry(QString()), [&](const QString& kod) { drugi << kod; });
    QVERIFY(skaner.Otwarty());
    QVERIFY(skaner.tmrOdpytaj.isActive());
    QVERIFY(linia.write("42\r\n"));
    QTRY_COMPARE(pierwszy, QStringList{u"42"_s});
    QVERIFY(drugi.isEmpty());
    ui->verifyDone();
}

// A second Otworz on an open module replaces the handler; codes then reach only the new one.
void TestDevScanerCOMM::openWhileOpen()
{
    ScriptedUiGuard ui;
    PseudoTerminal linia;
    QVERIFY(linia.isValid());
    TDevScanerCOMM skaner;
    QStringList pierwszy, drugi;
    skaner.Otworz(Parametry(linia.path()), [&](const QString& kod) { pierwszy << kod; });
    skaner.Otworz(Parametry(linia.path()), [&](const QString& kod) { drugi << kod; });
    QVERIFY(skaner.Otwarty());
    QVERIFY(linia.write("7\r\n"));
    QTRY_COMPARE(drugi, QStringList{u"7"_s});
    QVERIFY(pierwszy.isEmpty());
    ui->verifyDone();
}

// Zamknij is allowed on a module that was never opened and twice after an open; afterwards another
// port can open the line, so nothing still holds it.
void TestDevScanerCOMM::closeWhenClosed()
{
    ScriptedUiGuard ui;
    PseudoTerminal linia;
    QVERIFY(linia.isValid());
    TDevScanerCOMM skaner;
    skaner.Zamknij();
    QVERIFY(!skaner.Otwarty());

    skaner.Otworz(Parametry(linia.path()), [](const QString&) {});
    skaner.Zamknij();
    skaner.Zamknij();
    QVERIFY(!skaner.Otwarty());
    QVERIFY(!skaner.tmrOdpytaj.isActive());
    // Closed for good: the line is free for another program.
    QSerialPort inny(linia.path());
    QVERIFY(inny.open(QIODevice::ReadWrite));
    ui->verifyDone();
}

// Two tools from the source tree set up a demo line in a temporary folder and send a code through
// it; the module reads it as it would from a scanner.
void TestDevScanerCOMM::codeFromTool()
{
    ScriptedUiGuard ui;
    QTemporaryDir demo;
    QVERIFY(demo.isValid());
    const QString narzedzia = QStringLiteral(KALM_SOURCE_DIR "/tools/");
    const auto uruchom = [](const QString& program, const QStringList& argumenty) {
        QProcess p;
        p.start(program, argumenty);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    QVERIFY(uruchom(narzedzia + QStringLiteral("demo-devices"), {QStringLiteral("start"), demo.path()}));
    // Stops the demo however the test ends.
    const auto zatrzymaj = qScopeGuard([&] {
        uruchom(narzedzia + QStringLiteral("demo-devices"), {QStringLiteral("stop"), demo.path()});
    });

    TDevScanerCOMM skaner;
    QStringList odebrane;
    skaner.Otworz(Parametry(demo.filePath(QStringLiteral("skaner-kalm"))),
                  [&](const QString& kod) { odebrane << kod; });
    QVERIFY(skaner.Otwarty());
    // The scan tool finds the demo line through KALM_DEMO_DIR, which is unset right after so no
    // later test sees it.
    qputenv("KALM_DEMO_DIR", QFile::encodeName(demo.path()));
    QVERIFY(uruchom(narzedzia + QStringLiteral("kalm-skan"), {QStringLiteral("Złoty-12")}));
    qunsetenv("KALM_DEMO_DIR");
    QTRY_COMPARE(odebrane, QStringList{u"Złoty-12"_s});
    skaner.Zamknij();
    ui->verifyDone();
}

// SortujPorty orders by the name's stem, then by its trailing number as a value. Names without a
// number come last, sorted by name, and equal values keep their original order.
void TestDevScanerCOMM::portOrder_data()
{
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QStringList>("sorted");

    QTest::newRow("COM numbers") << QStringList{u"COM1"_s, u"COM10"_s, u"COM2"_s, u"COM3"_s}
                                 << QStringList{u"COM1"_s, u"COM2"_s, u"COM3"_s, u"COM10"_s};
    QTest::newRow("Linux names by stem, then number")
        << QStringList{u"ttyUSB0"_s, u"ttyS10"_s, u"ttyS1"_s, u"ttyACM0"_s, u"ttyS2"_s, u"ttyS0"_s}
        << QStringList{u"ttyACM0"_s, u"ttyS0"_s, u"ttyS1"_s, u"ttyS2"_s, u"ttyS10"_s, u"ttyUSB0"_s};
    QTest::newRow("names without a number last, by name")
        << QStringList{u"scanner"_s, u"COM2"_s, u"Bluetooth"_s, u"COM1"_s}
        << QStringList{u"COM1"_s, u"COM2"_s, u"Bluetooth"_s, u"scanner"_s};
    QTest::newRow("equal numbers keep their order")
        << QStringList{u"COM03"_s, u"COM3"_s, u"COM1"_s} << QStringList{u"COM1"_s, u"COM03"_s, u"COM3"_s};
    // The order must hold beyond the 64-bit range, where converting the number to an integer would
    // overflow.
    QTest::newRow("numbers longer than 64 bits") << QStringList{u"COM99999999999999999999999"_s, u"COM2"_s}
                                                 << QStringList{u"COM2"_s, u"COM99999999999999999999999"_s};
    QTest::newRow("empty") << QStringList{} << QStringList{};
}

void TestDevScanerCOMM::portOrder()
{
    QFETCH(QStringList, ports);
    QFETCH(QStringList, sorted);
    SortujPorty(ports);
    QCOMPARE(ports, sorted);
}

// The same binary serves as the port-holding helper: given exactly --hold-port PATH it holds the
// port and never runs the tests.
int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--hold-port") == 0) {
        QCoreApplication app(argc, argv);
        return TrzymajPort(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestDevScanerCOMM test;
    // Lets QtTest find files relative to this source, as QTEST_MAIN would.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_devscanercomm.moc"
