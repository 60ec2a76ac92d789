#include "platform/rud3/Rud3Library.h"

#include "SimReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <memory>

using namespace kalm::rud3;

namespace {

struct Reply {
    int32_t status;
    QByteArray bytes;
};

Reply Read(const Functions& f, uint32_t& device)
{
    std::array<uint8_t, ReplyLength> buffer{};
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
    void defaultFileName_data();
    void defaultFileName();

private:
    QTemporaryDir folder;
    std::unique_ptr<SimReader> sim;
};

void TestRud3Library::initTestCase()
{
    QVERIFY(folder.isValid());
    sim = SimReader::install(QStringLiteral(KALM_RUD3_SIM_LIBRARY),
                             folder.filePath(QStringLiteral("sim.sock")));
    QVERIFY2(sim->isValid(), qPrintable(sim->errorString()));
}

void TestRud3Library::init()
{
    QVERIFY(sim->send("reset"));
}

void TestRud3Library::exchangeWithSimulator()
{
    Library library;
    const Functions& f = library.functions();
    QVERIFY2(library.isLoaded(), qPrintable(library.errorString()));

    uint32_t count = 0;
    QCOMPARE(f.getDeviceCount(&count, 0), Ok);
    QCOMPARE(count, 1u);
    std::array<char, DescriptionSize> description{};
    QCOMPARE(f.getSerialNumber(0, 0, description.data()), Ok);
    uint32_t device = 0;
    QCOMPARE(f.open(&device, description.data()), Ok);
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
    QCOMPARE(reply.bytes.mid(CardOffset, CardLength), QByteArray("0000000000001234"));

    QCOMPARE(f.close(&device), Ok);
    QVERIFY(f.close(&device) != Ok);
}

void TestRud3Library::wrongCommand_data()
{
    QTest::addColumn<QByteArray>("command");
    const QByteArray right(reinterpret_cast<const char*>(ReadCommand), sizeof ReadCommand);
    QByteArray changed = right;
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
    const auto close = qScopeGuard([&] { f.close(&device); });

    QVERIFY(sim->send("card 1234"));
    QVERIFY(f.write(&device, reinterpret_cast<const uint8_t*>(command.constData()), uint32_t(command.size()),
                    0, 0) != Ok);
    // The reader answers only the read command: no card after a wrong one.
    const Reply reply = Read(f, device);
    QVERIFY(reply.status != Ok || reply.bytes.size() != int(ReplyLength));
}

void TestRud3Library::unusableLibrary_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("no such file") << "%dir/libnothing.so";
    QTest::newRow("not a library") << "%dir/not-a-library.so";
    QTest::newRow("library without the reader's functions") << "libm.so.6";
}

void TestRud3Library::unusableLibrary()
{
    QFETCH(QString, file);
    QFile text(folder.filePath(QStringLiteral("not-a-library.so")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a library\n");
    text.close();
    Library library(file.replace(QLatin1String("%dir"), folder.path()));
    const Functions& f = library.functions();
    QVERIFY(!library.isLoaded());
    QVERIFY(!library.errorString().isEmpty());

    uint32_t count = 7;
    std::array<char, DescriptionSize> description{};
    uint32_t device = 0;
    std::array<uint8_t, ReplyLength> buffer{};
    uint32_t received = 0;
    QCOMPARE(f.getDeviceCount(&count, 0), DeviceNotFound);
    QCOMPARE(f.getSerialNumber(0, 0, description.data()), DeviceNotFound);
    QCOMPARE(f.open(&device, description.data()), DeviceNotFound);
    QCOMPARE(f.write(&device, ReadCommand, sizeof ReadCommand, 0, 0), DeviceNotFound);
    QCOMPARE(f.read(&device, buffer.data(), ReplyLength, &received, 0), DeviceNotFound);
    QCOMPARE(f.close(&device), DeviceNotFound);
}

void TestRud3Library::defaultFileName_data()
{
    QTest::addColumn<QByteArray>("variable"); // null: unset
    QTest::addColumn<QString>("expected");    // %app: the program's folder
    QTest::newRow("named by KALM_RUD3_LIBRARY")
        << QByteArray("/opt/reader/libreader.so") << "/opt/reader/libreader.so";
    QTest::newRow("unset: the maker's library beside the program") << QByteArray() << "%app/libROGERRUD3.so";
    QTest::newRow("empty: as unset") << QByteArray("") << "%app/libROGERRUD3.so";
}

void TestRud3Library::defaultFileName()
{
    QFETCH(QByteArray, variable);
    QFETCH(QString, expected);
    const auto restore = qScopeGuard([] { qputenv("KALM_RUD3_LIBRARY", KALM_RUD3_SIM_LIBRARY); });
    if (variable.isNull())
        qunsetenv("KALM_RUD3_LIBRARY");
    else
        qputenv("KALM_RUD3_LIBRARY", variable);
    QCOMPARE(
        QDir::cleanPath(Library::defaultFileName()),
        QDir::cleanPath(expected.replace(QLatin1String("%app"), QCoreApplication::applicationDirPath())));
}

QTEST_GUILESS_MAIN(TestRud3Library)
#include "test_rud3library.moc"
