/*
 * Tests the window-layout store Uklad and its event filter StrazUkladu. Each test gets a fresh
 * temporary folder: init sets its uklad.ini as the store's file and cleanup unsets it, so saved
 * keys never carry over. The geometry cases feed naEkranie a frame and a list of screen
 * rectangles. The window cases install the filter on the application, place and hide a named
 * window, then show a fresh one of the same name and read where it lands. The last case drives
 * saveFileNameInLastFolder through the scripted UI.
 */
#include "Pliki.h"
#include "ScriptedUi.h"

#include "platform/ui/Uklad.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <memory>
#include <utility>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace kalm::test;
using kalm::ui::Uklad;

class TestUklad : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Path of the settings file in the current test's folder; it is valid only between init and
    // cleanup, because init replaces dir each time.
    QString plik() const { return dir->filePath(QStringLiteral("uklad.ini")); }

    // The primary screen's usable area, without task bars: the rectangle a restored window must
    // fit in.
    static QRect ekran() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // A window shown, placed at `r`, hidden; then a fresh one of the same name shown: its
    // geometry and frame.
    static std::pair<QRect, QRect> poPowrocie(const QRect& r)
    {
        // The filter is local, so it is gone when poPowrocie returns; both windows are declared
        // after it and so are destroyed before it.
        kalm::ui::StrazUkladu straz;
        qApp->installEventFilter(&straz);
        {
            QWidget okno;
            okno.setObjectName(QStringLiteral("Okno"));
            okno.show();
            // An empty pair is returned when the window never appears, so the caller's comparisons
            // fail instead of hanging.
            if (!QTest::qWaitForWindowExposed(&okno))
                return {};
            // Set after the window is exposed, so the geometry saved on hide is this one and not
            // the window manager's first placement.
            okno.setGeometry(r);
            okno.hide();
        }
        // Same object name as the first window, since the name is the key the layout was saved
        // under; the 200x100 size is what would show if nothing were restored.
        QWidget okno;
        okno.setObjectName(QStringLiteral("Okno"));
        okno.resize(200, 100);
        okno.show();
        if (!QTest::qWaitForWindowExposed(&okno))
            return {};
        // geometry is the client area and frameGeometry includes the title bar; the frame is what
        // must fit on a screen.
        return {okno.geometry(), okno.frameGeometry()};
    }

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // Every zapisz and odczytaj in the test goes to this file.
        Uklad::ustawPlik(plik());
    }
    // An empty path stops any later write, so nothing lands in the removed temporary folder.
    void cleanup() { Uklad::ustawPlik(QString()); }

    void ontoScreen_data()
    {
        QTest::addColumn<QRect>("ramka");
        QTest::addColumn<QList<QRect>>("ekrany");
        QTest::addColumn<QRect>("wynik");
        const QRect a(0, 0, 1920, 1040);
        const QRect b(1920, 0, 1280, 1000);
        QTest::newRow("inside stays")
            << QRect(100, 100, 800, 600) << QList<QRect>{a} << QRect(100, 100, 800, 600);
        QTest::newRow("on the second screen stays")
            << QRect(2000, 50, 800, 600) << QList<QRect>{a, b} << QRect(2000, 50, 800, 600);
        // Example: the 800-wide frame at x 2000 moves left until its right edge meets screen a's
        // right edge: 1920 - 800 = 1120; y 50 stays.
        QTest::newRow("second screen gone")
            << QRect(2000, 50, 800, 600) << QList<QRect>{a} << QRect(1120, 50, 800, 600);
        // On no screen, the frame goes onto the first one listed, b: x becomes b's left edge,
        // 1920, and y is pulled up so the bottom meets b's bottom: 1000 - 600 = 400.
        QTest::newRow("far away, onto the first screen")
            << QRect(-5000, 9000, 800, 600) << QList<QRect>{b, a} << QRect(1920, 400, 800, 600);
        // Only y is pulled down to the screen's top, 0, so the title bar can be reached; x stays.
        QTest::newRow("title bar above the screen")
            << QRect(300, -40, 800, 600) << QList<QRect>{a} << QRect(300, 0, 800, 600);
        // A frame larger than the screen is cut to the screen's size and moved to its corner.
        QTest::newRow("bigger than the screen shrinks")
            << QRect(-10, -10, 2500, 1400) << QList<QRect>{a} << QRect(0, 0, 1920, 1040);
        // The frame spans x 1800 to 2600: 120 pixels lie on a and 680 on b, so it goes onto b and
        // moves to b's left edge, 1920.
        QTest::newRow("mostly on the second one")
            << QRect(1800, 100, 800, 600) << QList<QRect>{a, b} << QRect(1920, 100, 800, 600);
        // With an empty screen list there is nothing to fit into, and the frame comes back
        // unchanged.
        QTest::newRow("no screens known")
            << QRect(5000, 5000, 800, 600) << QList<QRect>{} << QRect(5000, 5000, 800, 600);
    }

    void ontoScreen()
    {
        QFETCH(QRect, ramka);
        QFETCH(QList<QRect>, ekrany);
        QFETCH(QRect, wynik);
        QCOMPARE(Uklad::naEkranie(ramka, ekrany), wynik);
    }

    // Kept in a file readable by the user alone; nothing is written while no file is set.
    void privateFile()
    {
        Uklad::zapisz(QStringLiteral("A/b"), 42);
        // The mode is checked after each write: the second write, to another key, must keep 0600
        // as well.
        QCOMPARE(trybPliku(plik()), 0600);
        QCOMPARE(Uklad::odczytaj(QStringLiteral("A/b")).toInt(), 42);
        Uklad::zapisz(QStringLiteral("A/c"), QStringLiteral("x"));
        QCOMPARE(trybPliku(plik()), 0600);
        QCOMPARE(Uklad::odczytaj(QStringLiteral("A/b")).toInt(), 42);

        // With no file set, the write of 7 is dropped and the read gives the default passed, 3;
        // once the file is set again, the stored 42 is still there.
        Uklad::ustawPlik(QString());
        Uklad::zapisz(QStringLiteral("A/b"), 7);
        QCOMPARE(Uklad::odczytaj(QStringLiteral("A/b"), 3).toInt(), 3);
        Uklad::ustawPlik(plik());
        QCOMPARE(Uklad::odczytaj(QStringLiteral("A/b")).toInt(), 42);
    }

    // Hidden and shown anew, a named window stands where it was left.
    void windowComesBack()
    {
        const QRect e = ekran();
        // The rectangle lies well inside the usable area, so it must come back exactly as it was
        // set.
        const QRect r(e.left() + 40, e.top() + 30, e.width() / 2, e.height() / 2);
        QCOMPARE(poPowrocie(r).first, r);
    }

    // Left off every screen, it comes back onto one, whole.
    void windowComesBackOntoTheScreen()
    {
        const QRect e = ekran();
        // r is the restored client geometry and ramka its frame; the window was left far beyond
        // the bottom-right corner.
        const auto [r, ramka] =
            poPowrocie(QRect(e.right() + 2000, e.bottom() + 1500, e.width() / 2, e.height() / 2));
        QVERIFY2(e.contains(ramka), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                   .arg(ramka.x())
                                                   .arg(ramka.y())
                                                   .arg(ramka.width())
                                                   .arg(ramka.height())));
        // Moved, not resized: half the screen fits, so the size must stay.
        QCOMPARE(r.size(), QSize(e.width() / 2, e.height() / 2));
    }

    // A window without a name is not remembered.
    void unnamedWindowLeftAlone()
    {
        kalm::ui::StrazUkladu straz;
        qApp->installEventFilter(&straz);
        QWidget okno;
        okno.show();
        QVERIFY(QTest::qWaitForWindowExposed(&okno));
        okno.hide();
        // init made a fresh folder, so the file's absence shows that hiding the unnamed window
        // saved nothing.
        QVERIFY(!QFileInfo::exists(plik()));
    }

    // The save dialog starts in the folder of the last file saved, with the name offered there.
    void saveDialogStartsInLastFolder()
    {
        ScriptedUiGuard ui;
        const QString folder = dir->filePath(QStringLiteral("eksport"));
        QVERIFY(QDir().mkpath(folder));
        // answerFile queues the path that the next scripted save dialog returns.
        ui->answerFile(folder + QStringLiteral("/a.csv"));
        QCOMPARE(kalm::ui::saveFileNameInLastFolder(nullptr, QStringLiteral("Zapisz"), QString(),
                                                    QStringLiteral("csv"), QString()),
                 folder + QStringLiteral("/a.csv"));
        // An empty answer stands for a cancelled dialog; the remembered folder stays eksport.
        ui->answerFile(QString()); // cancelled: the folder stays
        QVERIFY(kalm::ui::saveFileNameInLastFolder(nullptr, QStringLiteral("Zapisz"), QString(),
                                                   QStringLiteral("pdf"), QStringLiteral("Wykaz.pdf"))
                    .isEmpty());
        ui->answerFile(folder + QStringLiteral("/b.csv"));
#ifdef Q_OS_UNIX
        // Saving settings syncs the disk: a file in the folder already remembered leaves them
        // as they were (a rewrite would put a new file in their place).
        const auto plikUstawien = [this] {
            struct stat st {
            };
            return ::stat(QFile::encodeName(plik()).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        const ino_t przed = plikUstawien();
        QVERIFY(przed != 0);
#endif
        (void)kalm::ui::saveFileNameInLastFolder(nullptr, QStringLiteral("Zapisz"), QString(),
                                                 QStringLiteral("csv"), QString());
#ifdef Q_OS_UNIX
        QCOMPARE(plikUstawien(), przed);
#endif
        // saveStarts records each dialog's start path: empty while no folder is remembered, then
        // the folder with the offered name, then the folder with a trailing slash when no name is
        // offered.
        QCOMPARE(ui->saveStarts,
                 (QStringList{QString(), folder + QStringLiteral("/Wykaz.pdf"), folder + QLatin1Char('/')}));
        QCOMPARE(Uklad::ostatniFolder(), folder);

        // A folder since removed is not offered.
        QVERIFY(QDir(folder).removeRecursively());
        // ostatniFolder gives an empty string once the remembered folder no longer exists.
        QCOMPARE(Uklad::ostatniFolder(), QString());
        ui->verifyDone();
    }
};

QTEST_MAIN(TestUklad)
#include "test_uklad.moc"
