/*
 * Tests TDevRUD3, the card reader module, against a simulated reader library that the test drives
 * through a socket with text commands such as card, reply, fail, failing, readers and reset. A
 * typical test turns card handling on with Zastosuj, starts the reader with Uruchom and a card
 * handler, has the simulation produce cards or failures, and stops it with Zatrzymaj. Polling runs
 * on the module's tmrOdpytaj timer, so a QSignalSpy on its timeout lets a test wait for a given
 * number of polls. sim->calls counts calls into the library, so a test can prove that a step made
 * none. Messages the module shows go to a ScriptedUiGuard, and each test ends with verifyDone on
 * it.
 */
#include "devices/Unit_DevRUD3.h"

#include "ScriptedUi.h"
#include "SimReader.h"
#include "core/BledyUrzadzen.h"
#include "core/Konfiguracja.h"
#include "platform/error/Error.h"
#include "platform/ini/IniFile.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace kalm;

using kalm::test::ScriptedUiGuard;

namespace {

// The text shown when no reader is found; missingLibrary also expects it as the first line of the
// message for a library that fails to load.
const QString NieZnaleziono =
    QStringLiteral("Błąd (RUD3.IU.110)\nRUD3_DEVICE_NOT_FOUND :: Error - device not found - USB HID");

// A raw reply: the reader's framing, the 16 card characters from byte 9, cut to `length` bytes.
QByteArray Odpowiedz(const QByteArray& karta, int length)
{
    // Seven framing bytes plus "0" come before the card, then 16 card bytes and two closing bytes,
    // 26 in all. So a length of 26 keeps the frame whole and anything less cuts it. The literal is
    // split after \x02 so the following 0 is not read as part of the hex escape.
    const QByteArray bajty = QByteArray("\x01S00A1\x02"
                                        "0") +
                             karta + QByteArray("\x03\n");
    // Sent to the simulation as the word reply followed by the kept bytes in hex, separated by
    // blanks.
    return "reply " + bajty.left(length).toHex(' ');
}

} // namespace

class TestDevRUD3 : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cardReplies_data();
    void cardReplies();
    void statusMessages_data();
    void statusMessages();
    void switchedOff();
    void stopWhenIdle();
    void startWhileStarted();
    void handlerRestartsReader();
    void handlerThrows();
    void failingReaderShownOnce();
    void missingLibrary_data();
    void missingLibrary();
    void cardFromTool();
    void settings_data();
    void settings();

private:
    // One folder for the whole run; it holds the simulation's socket and the files some tests
    // write.
    QTemporaryDir folder;
    // Installed once in initTestCase and shared by every test; init resets it before each one.
    std::unique_ptr<SimReader> sim;
};

void TestDevRUD3::initTestCase()
{
    // The program shows the devices' errors as plain messages; so do these tests.
    kalm::urzadzenia::UstawUjscieBledow([](const QString& tekst) { kalm::ui::message(tekst); });
    QVERIFY(folder.isValid());
    // Before the library is first loaded: it binds its socket then.
    sim = SimReader::install(QStringLiteral(KALM_RUD3_SIM_LIBRARY),
                             folder.filePath(QStringLiteral("sim.sock")));
    QVERIFY2(sim->isValid(), qPrintable(sim->errorString()));
}

void TestDevRUD3::init()
{
    // Clears whatever the previous test scripted, so each test starts the simulation from the same
    // state.
    QVERIFY(sim->send("reset"));
}

// Each row's commands go to the simulation before a final card 77 (see cardReplies); cards lists
// what the handler must receive from them, in order.
void TestDevRUD3::cardReplies_data()
{
    QTest::addColumn<QByteArrayList>("commands");
    QTest::addColumn<QStringList>("cards");

    // Leading zeros of the 16 characters are removed; a card of nothing but zeros leaves nothing
    // and is not delivered at all.
    QTest::newRow("leading zeros removed")
        << QByteArrayList{"card 0000000012345678"} << QStringList{u"12345678"_s};
    QTest::newRow("all zeros deliver nothing") << QByteArrayList{"card 0000000000000000"} << QStringList{};
    QTest::newRow("letters as they came")
        << QByteArrayList{"card 00000000A10B0C0D"} << QStringList{u"A10B0C0D"_s};
    // The simulated reader pads the short number to 16 characters, and stripping the zeros brings
    // back 42.
    QTest::newRow("short number padded by the reader") << QByteArrayList{"card 42"} << QStringList{u"42"_s};
    // A zero byte inside the 16 card bytes ends the number there, so 00001234 followed by zeros
    // gives 1234. The explicit length 16 keeps the zero bytes in the QByteArray.
    QTest::newRow("zero byte ends the number")
        << QByteArrayList{Odpowiedz(QByteArray("00001234\0\0\0\0\0\0\0\0", 16), 26)}
        << QStringList{u"1234"_s};
    // A reply one byte short of the full 26, or cut to 10, is dropped whole rather than read in
    // part.
    QTest::newRow("reply of 25 bytes ignored")
        << QByteArrayList{Odpowiedz("0000000012345678", 25)} << QStringList{};
    QTest::newRow("reply of 10 bytes ignored")
        << QByteArrayList{Odpowiedz("0000000012345678", 10)} << QStringList{};
    QTest::newRow("cards in order") << QByteArrayList{"card 1", "card 2"} << QStringList{u"1"_s, u"2"_s};
}

void TestDevRUD3::cardReplies()
{
    QFETCH(QByteArrayList, commands);
    QFETCH(QStringList, cards);
    ScriptedUiGuard ui;
    TDevRUD3 czytnik;
    // Card handling is off by default (see switchedOff and settings), so every test that wants
    // cards turns it on first.
    czytnik.Zastosuj({true});
    QStringList odebrane;
    czytnik.Uruchom([&](const QString& karta) { odebrane << karta; });
    // Uruchom opens the connection before it returns; Otwarty is already true here.
    QVERIFY(czytnik.Otwarty());

    for (const QByteArray& command : std::as_const(commands))
        QVERIFY(sim->send(command));
    // A last card shows that every reply before it has been read.
    QVERIFY(sim->send("card 77"));
    // QTRY_VERIFY runs the event loop while it waits, so the module's timer reads the replies in
    // the meantime.
    QTRY_VERIFY(odebrane.contains(QStringLiteral("77")));
    // Comparing the whole list also proves that the ignored replies produced no extra card.
    QCOMPARE(odebrane, cards + QStringList{u"77"_s});
    czytnik.Zatrzymaj();
    ui->verifyDone();
}

// Each fail command makes the named library call fail with the given status. messages lists what
// the module shows: a line with the step code in brackets, then the status name and its text, or
// an empty second line for a status without one.
void TestDevRUD3::statusMessages_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("count, error") << QByteArray("fail count 1")
                                  << QStringList{u"Błąd (RUD3.IU.110)\nRUD3_ERROR :: Error"_s};
    QTest::newRow("count, not found") << QByteArray("fail count 2") << QStringList{NieZnaleziono};
    // A failing serial-number query is reported, and the open is still tried and reported as well,
    // giving two messages.
    QTest::newRow("serial number; the open goes on and fails")
        << QByteArray("fail serial 5")
        << QStringList{
               u"Błąd (RUD3.O.64)\nRUD3_INVALID_BUFFER_SIZE :: Error - invali dbuffer size"_s,
               u"Błąd (RUD3.O.67)\nRUD3_DEVICE_CANNOT_OPEN :: Error - cannot open connection with the reader"_s};
    QTest::newRow("open, cannot open")
        << QByteArray("fail open 4")
        << QStringList{
               u"Błąd (RUD3.O.67)\nRUD3_DEVICE_CANNOT_OPEN :: Error - cannot open connection with the reader"_s};
    // Statuses without a name, here 3, 99 and -1, show only the step line followed by an empty
    // line.
    QTest::newRow("open, status 3 has no text")
        << QByteArray("fail open 3") << QStringList{u"Błąd (RUD3.O.67)\n"_s};
    QTest::newRow("open, unknown status")
        << QByteArray("fail open 99") << QStringList{u"Błąd (RUD3.O.67)\n"_s};
    QTest::newRow("open, negative status")
        << QByteArray("fail open -1") << QStringList{u"Błąd (RUD3.O.67)\n"_s};
    QTest::newRow("open, EPSO") << QByteArray("fail open 6")
                                << QStringList{u"Błąd (RUD3.O.67)\nRUD3_EPSO_ERROR :: "_s};
    QTest::newRow("open, USB HID")
        << QByteArray("fail open 7")
        << QStringList{u"Błąd (RUD3.O.67)\nRUD3_USB_HID_ERROR :: USB HID protocol returned error"_s};
    QTest::newRow("read, timeout") << QByteArray("fail read 8")
                                   << QStringList{u"Błąd (RUD3.NK.93)\nRUD3_TIMEOUT :: Error - timeout "_s
                                                  u"elapsed - functions rud3Write or rud3Read"_s};
    QTest::newRow("read, card not found")
        << QByteArray("fail read 9") << QStringList{u"Błąd (RUD3.NK.93)\nRUD3_CARD_NOT_FOUND :: "_s};
    QTest::newRow("read, read error")
        << QByteArray("fail read 12")
        << QStringList{u"Błąd (RUD3.NK.93)\nRUD3_READ_ERROR :: Read function rud3Read returned error"_s};
    QTest::newRow("close, cannot close")
        << QByteArray("fail close 10")
        << QStringList{u"Błąd (RUD3.Z.74)\nRUD3_DEVICE_CANNOT_CLOSE :: Error "_s
                       u"- cannot close connection with the reader"_s};
    QTest::newRow("close, write error text")
        << QByteArray("fail close 11")
        << QStringList{u"Błąd (RUD3.Z.74)\nRUD3_WRITE_ERROR :: Write function rud3Write returned error"_s};
    // A failing write shows nothing, and neither does having no reader attached.
    QTest::newRow("write, not reported") << QByteArray("fail write 11") << QStringList{};
    QTest::newRow("no reader attached, nothing shown") << QByteArray("readers 0") << QStringList{};
}

void TestDevRUD3::statusMessages()
{
    QFETCH(QByteArray, command);
    QFETCH(QStringList, messages);
    ScriptedUiGuard ui;
    TDevRUD3 czytnik;
    czytnik.Zastosuj({true});
    // The failure is scripted before Uruchom, so the very first open or read meets it.
    QVERIFY(sim->send(command));
    // Created before Uruchom so it counts every tick from the start.
    QSignalSpy ticks(&czytnik.tmrOdpytaj, &QTimer::timeout);

    czytnik.Uruchom([](const QString&) {});
    // Polling goes on whatever failed.
    QTRY_VERIFY(ticks.count() >= 3);
    czytnik.Zatrzymaj();
    // The list must match exactly after at least three polls, so a message repeated on later polls
    // would fail the comparison.
    QCOMPARE(ui->takeMessages(), messages);
    ui->verifyDone();
}

// Without Zastosuj({true}) card handling stays off: Uruchom starts no timer, opens nothing and
// makes no library call, and the handler fails the test if the waiting card ever reaches it.
void TestDevRUD3::switchedOff()
{
    ScriptedUiGuard ui;
    TDevRUD3 czytnik;
    QVERIFY(sim->send("card 55"));
    const quint64 przed = sim->calls();
    czytnik.Uruchom([](const QString&) { QFAIL("a card with card handling off"); });
    QVERIFY(!czytnik.tmrOdpytaj.isActive());
    QVERIFY(!czytnik.Otwarty());
    QCOMPARE(sim->calls(), przed);
    ui->verifyDone();
}

// Zatrzymaj on a reader that was never started, and a second Zatrzymaj after a stop, make no
// library calls and leave the timer stopped and the connection closed.
void TestDevRUD3::stopWhenIdle()
{
    ScriptedUiGuard ui;
    TDevRUD3 czytnik;
    const quint64 przed = sim->calls();
    czytnik.Zatrzymaj();
    QCOMPARE(sim->calls(), przed);

    czytnik.Zastosuj({true});
    czytnik.Uruchom([](const QString&) {});
    czytnik.Zatrzymaj();
    const quint64 zatrzymany = sim->calls();
    czytnik.Zatrzymaj();
    QCOMPARE(sim->calls(), zatrzymany);
    QVERIFY(!czytnik.tmrOdpytaj.isActive());
    QVERIFY(!czytnik.Otwarty());
    ui->verifyDone();
}

// A second Uruchom keeps the open connection without any library call and replaces the handler, so
// later cards reach only the new one.
void TestDevRUD3::startWhileStarted()
{
    ScriptedUiGuard ui;
    TDevRUD3 czytnik;
    czytnik.Zastosuj({true});
    QStringList pierwszy, drugi;
    czytnik.Uruchom([&](const QString& karta) { pierwszy << karta; });
    QVERIFY(czytnik.Otwarty());
    const quint64 przed = sim->calls();
    czytnik.Uruchom([&](const QString& karta) { drugi << karta; });
    QCOMPARE(sim->calls(), przed); // the open connection is kept
    QVERIFY(sim->send("card 31"));
    QTRY_COMPARE(drugi, QStringList{u"31"_s});
    QVERIFY(pierwszy.isEmpty());
    czytnik.Zatrzymaj();
    ui->verifyDone();
}

void TestDevRUD3::handlerRestartsReader()
{
    ScriptedUiGuard ui;
    TDevRUD3 czytnik;
    czytnik.Zastosuj({true});
    QStringList odebrane;
    // As the windows do: stop, handle the card, start again.
    TOdczytEvent handler = [&](const QString& karta) {
        czytnik.Zatrzymaj();
        odebrane << karta;
        czytnik.Uruchom(handler);
    };
    czytnik.Uruchom(handler);
    QVERIFY(sim->send("card 1"));
    QTRY_COMPARE(odebrane, QStringList{u"1"_s});
    QVERIFY(sim->send("card 2"));
    QTRY_COMPARE(odebrane, (QStringList{u"1"_s, u"2"_s}));
    // The connection is still open after two restarts made from inside the handler.
    QVERIFY(czytnik.Otwarty());
    czytnik.Zatrzymaj();
    ui->verifyDone();
}

// A kalm::Error thrown by the handler is shown as a plain message with its text, and the reader
// keeps polling.
void TestDevRUD3::handlerThrows()
{
    ScriptedUiGuard ui;
    TDevRUD3 czytnik;
    czytnik.Zastosuj({true});
    QStringList odebrane;
    czytnik.Uruchom([&](const QString& karta) {
        odebrane << karta;
        if (karta == QLatin1String("13"))
            throw kalm::Error(QStringLiteral("Karta nie pasuje."));
    });
    QVERIFY(sim->send("card 13"));
    QTRY_COMPARE(odebrane, QStringList{u"13"_s});
    QCOMPARE(ui->takeMessages(), QStringList{u"Karta nie pasuje."_s});
    // Shown once, and the reader goes on.
    QVERIFY(sim->send("card 14"));
    QTRY_COMPARE(odebrane, (QStringList{u"13"_s, u"14"_s}));
    czytnik.Zatrzymaj();
    ui->verifyDone();
}

// A read that keeps failing is shown once, not on every poll; the message comes back only after a
// successful read or a fresh Uruchom.
void TestDevRUD3::failingReaderShownOnce()
{
    ScriptedUiGuard ui;
    const QStringList blad{u"Błąd (RUD3.NK.93)\nRUD3_READ_ERROR :: Read function rud3Read returned error"_s};
    TDevRUD3 czytnik;
    czytnik.Zastosuj({true});
    QStringList odebrane;
    const TOdczytEvent handler = [&](const QString& karta) { odebrane << karta; };
    QSignalSpy ticks(&czytnik.tmrOdpytaj, &QTimer::timeout);
    // Clears the spy and waits for four new ticks, enough for a repeated message to appear if it
    // were shown on every poll.
    const auto poCzterech = [&] {
        ticks.clear();
        QTRY_VERIFY(ticks.count() >= 4);
    };
    // Unlike fail, failing keeps the read failing on every poll until failing read 0 is sent.
    QVERIFY(sim->send("failing read 12"));

    czytnik.Uruchom(handler);
    poCzterech();
    QCOMPARE(ui->takeMessages(), blad);

    // A read that succeeds: failing again is news.
    QVERIFY(sim->send("failing read 0"));
    QVERIFY(sim->send("card 5"));
    QTRY_COMPARE(odebrane, QStringList{u"5"_s});
    QVERIFY(sim->send("failing read 12"));
    poCzterech();
    QCOMPARE(ui->takeMessages(), blad);

    // So is a new start of the reader.
    czytnik.Zatrzymaj();
    czytnik.Uruchom(handler);
    poCzterech();
    QCOMPARE(ui->takeMessages(), blad);
    czytnik.Zatrzymaj();
    ui->verifyDone();
}

void TestDevRUD3::missingLibrary_data()
{
    QTest::addColumn<QString>("library"); // empty: not named, so the maker's library beside the program
    QTest::addColumn<QString>("reason");  // a pattern for the line after the status text
    // %dir is replaced with the temporary folder in missingLibrary before the library path is set.
    QTest::newRow("named file does not exist") << "%dir/libnothing.so"
                                               << "libnothing\\.so: nie ma takiego pliku";
    // The loader's wording for a file that is not a library varies, so either of two texts is
    // accepted.
    QTest::newRow("named file is not a library") << "%dir/not-a-library.so"
                                                 << "not-a-library\\.so.*(file too short|invalid ELF header)";
    // With no library named, the message lists every place searched, in order: beside the program,
    // a lib/kalm folder, then the system library path.
    QTest::newRow("maker's library nowhere: the places tried")
        << ""
        << "^Nie znaleziono biblioteki czytnika libROGERRUD3\\.so; szukano: .*/libROGERRUD3\\.so, "
           ".*/lib/kalm/libROGERRUD3\\.so, systemowa ścieżka bibliotek";
}

void TestDevRUD3::missingLibrary()
{
    QFETCH(QString, library);
    QFETCH(QString, reason);
    ScriptedUiGuard ui;
    QFile tekst(folder.filePath(QStringLiteral("not-a-library.so")));
    QVERIFY(tekst.open(QIODevice::WriteOnly));
    tekst.write("not a library\n");
    tekst.close();
    library.replace(QLatin1String("%dir"), folder.path());
    // KALM_RUD3_LIBRARY names the library to load; the guard restores the simulation's path
    // however the test ends, because the tests after this one depend on it.
    const auto przywroc = qScopeGuard([] { qputenv("KALM_RUD3_LIBRARY", KALM_RUD3_SIM_LIBRARY); });
    if (library.isEmpty())
        qunsetenv("KALM_RUD3_LIBRARY");
    else
        qputenv("KALM_RUD3_LIBRARY", QFile::encodeName(library));

    TDevRUD3 czytnik;
    czytnik.Zastosuj({true});
    QSignalSpy ticks(&czytnik.tmrOdpytaj, &QTimer::timeout);
    czytnik.Uruchom([](const QString&) {});
    // The reason the library did not load comes with the message.
    const QStringList komunikaty = ui->takeMessages();
    QCOMPARE(komunikaty.size(), 1);
    // The message is NieZnaleziono, a newline, then the reason that the row's pattern must match.
    QVERIFY2(komunikaty[0].startsWith(NieZnaleziono + QLatin1Char('\n')), qPrintable(komunikaty[0]));
    // mid skips the status text and its newline, so a ^ in the pattern anchors at the start of the
    // reason.
    QVERIFY2(QRegularExpression(reason).match(komunikaty[0].mid(NieZnaleziono.size() + 1)).hasMatch(),
             qPrintable(komunikaty[0]));
    // Polling without a library shows nothing more.
    QTRY_VERIFY(ticks.count() >= 2);
    czytnik.Zatrzymaj();
    ui->verifyDone();
}

// A tool from the source tree, given 0042, gets a card to the running module; its leading zeros
// are removed as for any other card.
void TestDevRUD3::cardFromTool()
{
    ScriptedUiGuard ui;
    TDevRUD3 czytnik;
    czytnik.Zastosuj({true});
    QStringList odebrane;
    czytnik.Uruchom([&](const QString& karta) { odebrane << karta; });

    QProcess karta;
    karta.start(QStringLiteral(KALM_SOURCE_DIR "/tools/kalm-karta"), {QStringLiteral("0042")});
    QVERIFY(karta.waitForFinished(10000));
    QVERIFY2(karta.exitStatus() == QProcess::NormalExit && karta.exitCode() == 0,
             karta.readAllStandardError());
    QTRY_COMPARE(odebrane, QStringList{u"42"_s});
    czytnik.Zatrzymaj();
    ui->verifyDone();
}

// Card handling comes from the configuration: off when the file has no value, and otherwise the
// value UstawCzytnik and Zapisz store under CzytnikRFID/ObslugaRUD3, read back by a fresh
// Konfiguracja.
void TestDevRUD3::settings_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("on") << true;
    QTest::newRow("off") << false;
}

void TestDevRUD3::settings()
{
    QFETCH(bool, on);
    // One file per row, named after the data tag, so the value saved by the on row cannot reach
    // the off row.
    const QString plik =
        folder.filePath(QStringLiteral("kalm-%1.ini").arg(QString::fromUtf8(QTest::currentDataTag())));
    kalm::Konfiguracja k(plik);
    TDevRUD3 czytnik;
    // Turned on first, so the check below proves that Zastosuj really applied the file's default
    // of off.
    czytnik.Zastosuj({true});
    czytnik.Zastosuj(k.Wczytaj().Czytnik());
    QCOMPARE(czytnik.ObslugaRUD3(), false); // the default

    k.UstawCzytnik({on});
    k.Zapisz();
    const kalm::IniFile ini(plik);
    // Passing !on as the fallback makes a missing key fail the comparison.
    QCOMPARE(ini.readBool(QStringLiteral("CzytnikRFID"), QStringLiteral("ObslugaRUD3"), !on), on);
    TDevRUD3 drugi;
    // Starts from the opposite value, so only the loaded setting can make it equal on.
    drugi.Zastosuj({!on});
    drugi.Zastosuj(kalm::Konfiguracja(plik).Wczytaj().Czytnik());
    QCOMPARE(drugi.ObslugaRUD3(), on);
}

// Runs with a QCoreApplication only; these tests need no GUI.
QTEST_GUILESS_MAIN(TestDevRUD3)
#include "test_devrud3.moc"
