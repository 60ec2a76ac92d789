/*
 * Exercises Library, the loader of the card reader's shared library, against a simulator library
 * that SimReader installs once for the whole test class. A Library exposes a Functions table
 * whether or not loading worked. The tests call it in the order the program uses: count devices,
 * read a serial number as the description, open by that description, write the read command, read
 * the reply, close. Before every test the simulator is reset through SimReader::send, and "card
 * 1234" puts a card at the reader. Other cases cover rejected commands and unusable libraries,
 * where every function returns DeviceNotFound. They also cover the order in which candidate paths
 * are tried and the default path list derived from KALM_RUD3_LIBRARY.
 */
#include "platform/rud3/Rud3Library.h"

#include "SimReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <memory>

using namespace kalm::rud3;
using namespace Qt::StringLiterals;

namespace {

// A read's status plus the bytes the library said it delivered.
struct Reply {
    int32_t status;
    QByteArray bytes;
};

// Reads into a buffer of the full reply length and keeps only `received` bytes, so a short reply
// shows up as a shorter QByteArray.
Reply Read(const Functions& f, uint32_t& device)
{
    std::array<uint8_t, ReplyLength> buffer{};
    // Starts at 0, so a read that reports no bytes gives an empty result.
    uint32_t received = 0;
    const int32_t status = f.read(&device, buffer.data(), ReplyLength, &received, 0);
    return {status, QByteArray(reinterpret_cast<const char*>(buffer.data()), qsizetype(received))};
}

} // namespace

class TestRud3Library : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void exchangeWithSimulator();
    void wrongCommand_data();
    void wrongCommand();
    void unusableLibrary_data();
    void unusableLibrary();
    void firstPlaceThatHasIt_data();
    void firstPlaceThatHasIt();
    void defaultFileNames_data();
    void defaultFileNames();

private:
    // Holds the simulator's socket and the file that is not a library.
    QTemporaryDir folder;
    // Created in initTestCase and shared by every test; init resets it.
    std::unique_ptr<SimReader> sim;
};

void TestRud3Library::initTestCase()
{
    QVERIFY(folder.isValid());
    // The simulator library's path comes from a build-time macro; its socket lives in the
    // temporary folder.
    sim = SimReader::install(QStringLiteral(KALM_RUD3_SIM_LIBRARY),
                             folder.filePath(QStringLiteral("sim.sock")));
    QVERIFY2(sim->isValid(), qPrintable(sim->errorString()));
}

void TestRud3Library::init()
{
    // Clears any card left by the previous test, so each test starts with an empty reader.
    QVERIFY(sim->send("reset"));
}

void TestRud3Library::exchangeWithSimulator()
{
    Library library;
    const Functions& f = library.functions();
    // functions() is taken first; the check that loading worked comes after it.
    QVERIFY2(library.isLoaded(), qPrintable(library.errorString()));

    uint32_t count = 0;
    QCOMPARE(f.getDeviceCount(&count, 0), Ok);
    // The simulator presents exactly one device.
    QCOMPARE(count, 1u);
    std::array<char, DescriptionSize> description{};
    // Device 0's serial number fills the description buffer, and open uses it to select the
    // device.
    QCOMPARE(f.getSerialNumber(0, 0, description.data()), Ok);
    uint32_t device = 0;
    QCOMPARE(f.open(&device, description.data()), Ok);
    // A successful open yields a nonzero handle.
    QVERIFY(device != 0);

    // No card at the reader: success with a reply of another length.
    QCOMPARE(f.write(&device, ReadCommand, sizeof ReadCommand, 0, 0), Ok);
    Reply reply = Read(f, device);
    QCOMPARE(reply.status, Ok);
    QVERIFY(reply.bytes.size() != int(ReplyLength));

    QVERIFY(sim->send("card 1234"));
    QCOMPARE(f.write(&device, ReadCommand, sizeof ReadCommand, 0, 0), Ok);
    reply = Read(f, device);
    QCOMPARE(reply.status, Ok);
    QCOMPARE(reply.bytes.size(), int(ReplyLength));
    // The card number arrives at CardOffset left-padded with zeros to 16 digits: "1234" becomes
    // twelve zeros then "1234".
    QCOMPARE(reply.bytes.mid(CardOffset, CardLength), QByteArray("0000000000001234"));

    QCOMPARE(f.close(&device), Ok);
    // A second close of the same handle fails.
    QVERIFY(f.close(&device) != Ok);
}

void TestRud3Library::wrongCommand_data()
{
    QTest::addColumn<QByteArray>("command");
    // The row names show that ReadCommand is 10 bytes: 9 is one short, 11 is one over.
    const QByteArray right(reinterpret_cast<const char*>(ReadCommand), sizeof ReadCommand);
    QByteArray changed = right;
    // Same length, one byte replaced.
    changed[5] = '2';
    QTest::newRow("a byte changed") << changed;
    QTest::newRow("9 bytes") << right.left(9);
    QTest::newRow("11 bytes") << right + '\n';
}

void TestRud3Library::wrongCommand()
{
    QFETCH(QByteArray, command);
    Library library;
    const Functions& f = library.functions();
    std::array<char, DescriptionSize> description{};
    QCOMPARE(f.getSerialNumber(0, 0, description.data()), Ok);
    uint32_t device = 0;
    QCOMPARE(f.open(&device, description.data()), Ok);
    // Closes the device even when a later check returns early from the test.
    const auto close = qScopeGuard([&] { f.close(&device); });

    // A card is present, so a full-length reply here would mean the wrong command was answered.
    QVERIFY(sim->send("card 1234"));
    QVERIFY(f.write(&device, reinterpret_cast<const uint8_t*>(command.constData()), uint32_t(command.size()),
                    0, 0) != Ok);
    // The reader answers only the read command: no card after a wrong one.
    const Reply reply = Read(f, device);
    // Either the read fails or its reply is not full length; both show the wrong command went
    // unanswered.
    QVERIFY(reply.status != Ok || reply.bytes.size() != int(ReplyLength));
}

void TestRud3Library::unusableLibrary_data()
{
    QTest::addColumn<QString>("file");
    // %dir is replaced by the test folder in unusableLibrary.
    QTest::newRow("no such file") << "%dir/libnothing.so";
    QTest::newRow("not a library") << "%dir/not-a-library.so";
    // A real system library that lacks the reader's functions.
    QTest::newRow("library without the reader's functions") << "libm.so.6";
}

void TestRud3Library::unusableLibrary()
{
    QFETCH(QString, file);
    // Written again for every row; only the "not a library" row loads it.
    QFile text(folder.filePath(QStringLiteral("not-a-library.so")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a library\n");
    text.close();
    // replace() changes the fetched copy in place, and that copy is passed to Library.
    Library library(file.replace(QLatin1String("%dir"), folder.path()));
    const Functions& f = library.functions();
    QVERIFY(!library.isLoaded());
    QVERIFY(!library.errorString().isEmpty());

    uint32_t count = 7;
    std::array<char, DescriptionSize> description{};
    uint32_t device = 0;
    std::array<uint8_t, ReplyLength> buffer{};
    uint32_t received = 0;
    // Every entry of the table can still be called and reports DeviceNotFound, so a failed load
    // fails every call in the same way.
    QCOMPARE(f.getDeviceCount(&count, 0), DeviceNotFound);
    QCOMPARE(f.getSerialNumber(0, 0, description.data()), DeviceNotFound);
    QCOMPARE(f.open(&device, description.data()), DeviceNotFound);
    QCOMPARE(f.write(&device, ReadCommand, sizeof ReadCommand, 0, 0), DeviceNotFound);
    QCOMPARE(f.read(&device, buffer.data(), ReplyLength, &received, 0), DeviceNotFound);
    QCOMPARE(f.close(&device), DeviceNotFound);
}

void TestRud3Library::firstPlaceThatHasIt_data()
{
    // %dir: the test's folder, where bin/ holds a file that is no library and usr/lib/kalm/ the
    // simulated reader under the maker's name; so does a folder on the system's library path
    // (LD_LIBRARY_PATH, set by CTest).
    QTest::addColumn<QStringList>("places");
    QTest::addColumn<QString>("reason"); // a pattern for errorString(); empty: loaded
    // The first path does not exist; the second is the link to the simulator and is loaded. The
    // bare name is never reached.
    QTest::newRow("passed by where it is not, to the package's folder")
        << QStringList{u"%dir/usr/bin/libROGERRUD3.so"_s, u"%dir/usr/lib/kalm/libROGERRUD3.so"_s,
                       u"libROGERRUD3.so"_s}
        << QString();
    // Neither folder path exists, so the bare name is resolved through the library path.
    QTest::newRow("by its name through the system's library path")
        << QStringList{u"%dir/usr/bin/libROGERRUD3.so"_s, u"%dir/nic/libROGERRUD3.so"_s, u"libROGERRUD3.so"_s}
        << QString();
    // Search stops at the first existing file even though it cannot be loaded. The error names
    // that file with the dynamic loader's reason, not the simulator further on.
    QTest::newRow("the first that has it, though it is no library")
        << QStringList{u"%dir/bin/libROGERRUD3.so"_s, u"%dir/usr/lib/kalm/libROGERRUD3.so"_s}
        << u"%dir/bin/libROGERRUD3\\.so.*(file too short|invalid ELF header)"_s;
    // Not found anywhere. The message lists each place tried; the bare name appears as the system
    // library path with the name in parentheses.
    QTest::newRow("nowhere: the places tried")
        << QStringList{u"%dir/usr/bin/libNIC.so"_s, u"%dir/nic/libNIC.so"_s, u"libNIC.so"_s}
        << u"^Nie znaleziono biblioteki czytnika libNIC\\.so; szukano: %dir/usr/bin/libNIC\\.so, "
           "%dir/nic/libNIC\\.so, systemowa ścieżka bibliotek \\(.*libNIC\\.so.*\\)\\.$"_s;
}

void TestRud3Library::firstPlaceThatHasIt()
{
    QFETCH(QStringList, places);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath(u"bin"_s));
    QVERIFY(QDir(dir.path()).mkpath(u"usr/lib/kalm"_s));
    QFile text(dir.filePath(u"bin/libROGERRUD3.so"_s));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a library\n");
    text.close();
    // A link, as an administrator may make one: the loader takes it for the library it names.
    QVERIFY(
        QFile::link(QStringLiteral(KALM_RUD3_SIM_LIBRARY), dir.filePath(u"usr/lib/kalm/libROGERRUD3.so"_s)));
    // Each row gets a fresh temporary folder, substituted here.
    places.replaceInStrings(u"%dir"_s, dir.path());

    Library library(places);
    const Functions& f = library.functions();
    if (reason.isEmpty()) {
        QVERIFY2(library.isLoaded(), qPrintable(library.errorString()));
        uint32_t count = 0;
        QCOMPARE(f.getDeviceCount(&count, 0), Ok);
    } else {
        QVERIFY(!library.isLoaded());
        // The folder path is escaped because it is inserted into a regular expression; the rows
        // escape their own dots.
        reason.replace(u"%dir"_s, QRegularExpression::escape(dir.path()));
        QVERIFY2(QRegularExpression(reason).match(library.errorString()).hasMatch(),
                 qPrintable(library.errorString()));
    }
}

void TestRud3Library::defaultFileNames_data()
{
    QTest::addColumn<QByteArray>("variable");  // null: unset
    QTest::addColumn<QStringList>("expected"); // %app: the program's folder
    const QStringList makers{u"%app/libROGERRUD3.so"_s, u"%app/../lib/kalm/libROGERRUD3.so"_s,
                             u"libROGERRUD3.so"_s};
    // A set variable names the only place searched.
    QTest::newRow("named by KALM_RUD3_LIBRARY: only there")
        << QByteArray("/opt/reader/libreader.so") << QStringList{u"/opt/reader/libreader.so"_s};
    QTest::newRow("unset: beside the program, the package's folder, the system's path")
        << QByteArray() << makers;
    // An empty value behaves like an unset one.
    QTest::newRow("empty: as unset") << QByteArray("") << makers;
}

void TestRud3Library::defaultFileNames()
{
    QFETCH(QByteArray, variable);
    QFETCH(QStringList, expected);
    // After each row the variable again names the simulator, which the other tests load through
    // the default list.
    const auto restore = qScopeGuard([] { qputenv("KALM_RUD3_LIBRARY", KALM_RUD3_SIM_LIBRARY); });
    if (variable.isNull())
        qunsetenv("KALM_RUD3_LIBRARY");
    else
        qputenv("KALM_RUD3_LIBRARY", variable);
    // Both sides pass through cleanPath, so "%app/../lib/kalm" compares equal to its resolved
    // form.
    QStringList places = Library::defaultFileNames();
    for (QString& place : places)
        place = QDir::cleanPath(place);
    for (QString& place : expected)
        place = QDir::cleanPath(place.replace(u"%app"_s, QCoreApplication::applicationDirPath()));
    QCOMPARE(places, expected);
}

QTEST_GUILESS_MAIN(TestRud3Library)
#include "test_rud3library.moc"
