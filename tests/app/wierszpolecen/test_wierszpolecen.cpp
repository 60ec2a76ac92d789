/*
 * Tests command-line reading both in CzytajWierszPolecen and in the built program. czytanie puts
 * "kalm" in front of each argument list and compares the action, settings folder, verbose flag and
 * error text. program runs KALM_PROGRAM with no display for help, version and an unknown option,
 * and checks the exit code, standard output and standard error. gadatliwyZFolderemUstawien first
 * uses KALM_DB_PROGRAM to create an SQLite database and a kalm.ini in a named folder. It then
 * starts the program offscreen in verbose mode and reads standard error until the login window is
 * reported.
 */
#include "app/WierszPolecen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace kalm;
using Co = WierszPolecen::Co;

class TestWierszPolecen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void czytanie_data();
    void czytanie();
    void program_data();
    void program();
    void gadatliwyZFolderemUstawien();
};

void TestWierszPolecen::czytanie_data()
{
    QTest::addColumn<QStringList>("argumenty"); // after the program's name
    QTest::addColumn<Co>("co");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("gadatliwie");
    QTest::addColumn<QString>("blad");

    QTest::newRow("nothing") << QStringList{} << Co::Uruchom << QString() << false << QString();
    QTest::newRow("help") << QStringList{u"--help"_s} << Co::Pomoc << QString() << false << QString();
    // -h still means help after --verbose. The verbose value is checked only for Co::Uruchom rows,
    // so true here is not checked.
    QTest::newRow("-h after others") << QStringList{u"--verbose"_s, u"-h"_s} << Co::Pomoc << QString() << true
                                     << QString();
    QTest::newRow("version") << QStringList{u"--version"_s} << Co::Wersja << QString() << false << QString();
    QTest::newRow("-v") << QStringList{u"-v"_s} << Co::Wersja << QString() << false << QString();
    QTest::newRow("settings, next argument")
        << QStringList{u"--settings"_s, u"/tmp/a b"_s} << Co::Uruchom << u"/tmp/a b"_s << false << QString();
    QTest::newRow("settings=") << QStringList{u"--settings=rel/dir"_s, u"--verbose"_s} << Co::Uruchom
                               << u"rel/dir"_s << true << QString();
    // Qt's own options are skipped along with their values ("offscreen", "Fusion"), and so is
    // -reverse, which takes none. Only --settings s is taken from this list.
    QTest::newRow("Qt's options pass")
        << QStringList{u"-platform"_s, u"offscreen"_s,  u"--style"_s, u"Fusion"_s,
                       u"-reverse"_s,  u"--settings"_s, u"s"_s}
        << Co::Uruchom << u"s"_s << false << QString();
    // -qwindowtitle takes "--help" as its value, so no help is asked for and the program simply
    // runs.
    QTest::newRow("a Qt option's value is not read as ours")
        << QStringList{u"-qwindowtitle"_s, u"--help"_s} << Co::Uruchom << QString() << false << QString();
    QTest::newRow("settings without folder") << QStringList{u"--settings"_s} << Co::Blad << QString() << false
                                             << u"opcja --settings wymaga nazwy folderu."_s;
    QTest::newRow("settings= empty") << QStringList{u"--settings="_s} << Co::Blad << QString() << false
                                     << u"opcja --settings wymaga nazwy folderu."_s;
    // A Qt option with its value missing is an error too, with its own message.
    QTest::newRow("-platform without value") << QStringList{u"-platform"_s} << Co::Blad << QString() << false
                                             << u"opcja -platform wymaga wartości."_s;
    QTest::newRow("unknown option") << QStringList{u"--ustawienia"_s, u"x"_s} << Co::Blad << QString()
                                    << false << u"nieznana opcja: --ustawienia."_s;
    QTest::newRow("positional") << QStringList{u"plik.ini"_s} << Co::Blad << QString() << false
                                << u"nieoczekiwany argument: plik.ini."_s;
}

void TestWierszPolecen::czytanie()
{
    QFETCH(QStringList, argumenty);
    QFETCH(Co, co);
    QFETCH(QString, folder);
    QFETCH(bool, gadatliwie);
    QFETCH(QString, blad);
    const WierszPolecen w = CzytajWierszPolecen(QStringList{u"kalm"_s} + argumenty);
    QCOMPARE(w.co, co);
    QCOMPARE(w.blad, blad);
    // Folder and verbose flag are compared only for a plain run; for help, version and error this
    // table does not pin them.
    if (co == Co::Uruchom) {
        QCOMPARE(w.folderUstawien, folder);
        QCOMPARE(w.gadatliwie, gadatliwie);
    }
}

void TestWierszPolecen::program_data()
{
    QTest::addColumn<QStringList>("argumenty");
    QTest::addColumn<int>("kod");
    QTest::addColumn<QString>("wyjscie"); // the start of a line of standard output
    QTest::addColumn<QString>("bledy");   // a line of standard error

    // Help and version exit with 0 and are matched by the start of one output line. An unknown
    // option exits with 2, and its error line is prefixed with "kalm: ".
    QTest::newRow("--help") << QStringList{u"--help"_s} << 0 << u"  --settings FOLDER    folder ustawień"_s
                            << QString();
    QTest::newRow("--version") << QStringList{u"--version"_s} << 0 << u"KALM 1.0.0.0"_s << QString();
    QTest::newRow("unknown option") << QStringList{u"--nie-ma"_s} << 2 << QString()
                                    << u"kalm: nieznana opcja: --nie-ma."_s;
}

// Without any display: these answers must not need one.
void TestWierszPolecen::program()
{
    QFETCH(QStringList, argumenty);
    QFETCH(int, kod);
    QFETCH(QString, wyjscie);
    QFETCH(QString, bledy);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these variables removed no display is named to the program, so help, version and errors
    // must be answered before any window is set up.
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    env.remove(u"QT_QPA_PLATFORM"_s);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KALM_PROGRAM), argumenty);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // The output is split into lines, so the prefix check and the whole-line check look at single
    // lines.
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    const QStringList err = QString::fromUtf8(p.readAllStandardError()).split(u'\n');
    QCOMPARE(p.exitCode(), kod);
    if (!wyjscie.isEmpty())
        QVERIFY2(
            std::any_of(out.cbegin(), out.cend(), [&](const QString& l) { return l.startsWith(wyjscie); }),
            qPrintable(out.join(u'\n')));
    if (!bledy.isEmpty())
        QVERIFY2(err.contains(bledy), qPrintable(err.join(u'\n')));
}

// The named folder is the settings folder: the database of its kalm.ini is reached, so the login
// window follows, and each window shown is reported.
void TestWierszPolecen::gadatliwyZFolderemUstawien()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString baza = dir.filePath(u"baza.sqlite"_s);
    const QString folder = dir.filePath(u"ustawienia"_s);
    // Returns true only when the helper program finishes within 60 seconds, exits normally and
    // returns 0.
    auto kalmDb = [](const QStringList& argumenty) {
        QProcess p;
        p.start(QStringLiteral(KALM_DB_PROGRAM), argumenty);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    // The first call creates the SQLite database with an admin account. The second writes a
    // kalm.ini pointing at that database into the named folder.
    QVERIFY(kalmDb({u"init"_s, u"--type"_s, u"SQLite"_s, u"--name"_s, baza, u"--admin-login"_s, u"admin"_s,
                    u"--admin-password"_s, u"Admin1!x"_s}));
    QVERIFY(kalmDb(
        {u"settings"_s, u"--type"_s, u"SQLite"_s, u"--name"_s, baza, u"--ini"_s, folder + u"/kalm.ini"_s}));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The usual folder holds no settings at all.
    env.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"inny"_s));
    // Removing QT_QPA_PLATFORM lets the -platform offscreen argument choose the platform.
    env.remove(u"QT_QPA_PLATFORM"_s);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KALM_PROGRAM),
            {u"-platform"_s, u"offscreen"_s, u"--verbose"_s, u"--settings"_s, folder});
    QVERIFY(p.waitForStarted());
    QString bledy;
    // Standard error is collected into bledy across polls because each read drains what was read.
    // The loop waits up to 60 seconds for the line reporting the login window.
    QTRY_VERIFY2_WITH_TIMEOUT((bledy += QString::fromUtf8(p.readAllStandardError()))
                                  .split(u'\n')
                                  .contains(u"kalm: okno: Logowanie"_s),
                              qPrintable(bledy), 60000);
    // Once the login window is reported, the program is killed, and the whole collected standard
    // error is then searched for the main window's line.
    p.kill();
    p.waitForFinished();
    // The main window, whatever its title says after the program's name.
    QVERIFY2(bledy.contains(QRegularExpression(u"^kalm: okno: KALM"_s, QRegularExpression::MultilineOption)),
             qPrintable(bledy));
}

QTEST_GUILESS_MAIN(TestWierszPolecen)
#include "test_wierszpolecen.moc"
