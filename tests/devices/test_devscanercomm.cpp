#include "devices/Unit_DevScanerCOMM.h"

#include "PseudoTerminal.h"
#include "ScriptedUi.h"

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

using namespace Qt::StringLiterals;

using kalm::test::ScriptedUiGuard;

namespace {

const QString BladPortu = QStringLiteral("Błąd portu COMM:\nNiewłaściwa identyfikacja urządzenia");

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
    if (!port.open(QIODevice::ReadWrite))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

} // namespace

class TestDevScanerCOMM : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void delivery_data();
    void delivery();
    void handlerClosesPort_data();
    void handlerClosesPort();
    void openFails_data();
    void openFails();
    void emptyNameLeavesModule();
    void openWhileOpen();
    void closeWhenClosed();
    void codeFromTool();
    void portOrder_data();
    void portOrder();
};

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
    QTest::newRow("no terminator: delivered trimmed after a quiet poll")
        << QByteArrayList{" \tABC-1 "} << QStringList{u"ABC-1"_s};
    QTest::newRow("no terminator, split across polls")
        << QByteArrayList{"AB", "CD"} << QStringList{u"ABCD"_s};
    QTest::newRow("blanks only") << QByteArrayList{" \t\r\n \r\n", "\x01 "} << QStringList{};
    QTest::newRow("zero byte ends the code's text") << QByteArrayList{QByteArray("12\0"
                                                                                 "34\r\n",
                                                                                 7)}
                                                    << QStringList{u"12"_s};
    QTest::newRow("ANSI code page") << QByteArrayList{"Z\xB3oty\r\n"} << QStringList{u"Złoty"_s};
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
    connect(&skaner.Timer1, &QTimer::timeout, &skaner, [&] {
        ++polls;
        if (polls < chunks.size())
            linia.write(chunks[polls]);
    });

    skaner.Otworz(Parametry(linia.path()), [&](const QString& kod) { odebrane << kod; });
    QVERIFY(skaner.Otwarty());
    QVERIFY(linia.write(chunks[0]));
    // Every chunk read, then a quiet poll, then one more to show nothing else comes.
    QTRY_VERIFY(polls >= chunks.size() + 2);
    QCOMPARE(odebrane, codes);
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
    QCOMPARE(skaner.Otwarty(), reopen);
    QCOMPARE(skaner.Timer1.isActive(), reopen);
    if (reopen) {
        QVERIFY(linia.write("333\r\n"));
        QTRY_COMPARE(odebrane, (QStringList{u"111"_s, u"333"_s}));
    } else {
        QCOMPARE(odebrane, QStringList{u"111"_s});
    }
    ui->verifyDone();
}

void TestDevScanerCOMM::openFails_data()
{
    QTest::addColumn<QString>("port");   // %pty: a working line, %file: a plain file
    QTest::addColumn<QString>("holder"); // who holds the line first

    QTest::newRow("device that does not exist") << "/dev/kalm-no-such-port"
                                                << "";
    QTest::newRow("bare name of no device") << "ttyKALM99"
                                            << "";
    QTest::newRow("not a serial device") << "%file"
                                         << "";
    QTest::newRow("taken by another port in this program") << "%pty"
                                                           << "port";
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
    port.replace(QLatin1String("%pty"), linia.path()).replace(QLatin1String("%file"), plik);

    QSerialPort trzyma(port);
    QProcess inny;
    if (holder == QLatin1String("port"))
        QVERIFY(trzyma.open(QIODevice::ReadWrite));
    if (holder == QLatin1String("program")) {
        inny.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-port"), port});
        QVERIFY(inny.waitForReadyRead(10000));
        QCOMPARE(inny.readLine().trimmed(), QByteArray("ready"));
    }

    TDevScanerCOMM skaner;
    bool wywolany = false;
    skaner.Otworz(Parametry(port), [&](const QString&) { wywolany = true; });
    QCOMPARE(ui->takeMessages(), QStringList{BladPortu});
    QVERIFY(!skaner.Otwarty());
    QVERIFY(!skaner.Timer1.isActive());
    skaner.Zamknij();
    QVERIFY(!wywolany);

    if (holder == QLatin1String("program")) {
        inny.closeWriteChannel();
        QVERIFY(inny.waitForFinished(10000));
    }
    ui->verifyDone();
}

void TestDevScanerCOMM::emptyNameLeavesModule()
{
    ScriptedUiGuard ui;
    PseudoTerminal linia;
    QVERIFY(linia.isValid());
    TDevScanerCOMM skaner;
    QStringList pierwszy, drugi;

    skaner.Otworz(Parametry(QString()), [&](const QString& kod) { drugi << kod; });
    QVERIFY(!skaner.Otwarty());
    QVERIFY(!skaner.Timer1.isActive());

    skaner.Otworz(Parametry(linia.path()), [&](const QString& kod) { pierwszy << kod; });
    skaner.Otworz(Parametry(QString()), [&](const QString& kod) { drugi << kod; });
    QVERIFY(skaner.Otwarty());
    QVERIFY(skaner.Timer1.isActive());
    QVERIFY(linia.write("42\r\n"));
    QTRY_COMPARE(pierwszy, QStringList{u"42"_s});
    QVERIFY(drugi.isEmpty());
    ui->verifyDone();
}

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
    QVERIFY(!skaner.Timer1.isActive());
    // Closed for good: the line is free for another program.
    QSerialPort inny(linia.path());
    QVERIFY(inny.open(QIODevice::ReadWrite));
    ui->verifyDone();
}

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
    const auto zatrzymaj = qScopeGuard([&] {
        uruchom(narzedzia + QStringLiteral("demo-devices"), {QStringLiteral("stop"), demo.path()});
    });

    TDevScanerCOMM skaner;
    QStringList odebrane;
    skaner.Otworz(Parametry(demo.filePath(QStringLiteral("skaner-kalm"))),
                  [&](const QString& kod) { odebrane << kod; });
    QVERIFY(skaner.Otwarty());
    qputenv("KALM_DEMO_DIR", QFile::encodeName(demo.path()));
    QVERIFY(uruchom(narzedzia + QStringLiteral("kalm-skan"), {QStringLiteral("Złoty-12")}));
    qunsetenv("KALM_DEMO_DIR");
    QTRY_COMPARE(odebrane, QStringList{u"Złoty-12"_s});
    skaner.Zamknij();
    ui->verifyDone();
}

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

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--hold-port") == 0) {
        QCoreApplication app(argc, argv);
        return TrzymajPort(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestDevScanerCOMM test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_devscanercomm.moc"
