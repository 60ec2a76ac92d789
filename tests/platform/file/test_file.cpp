/*
 * Tests the atomic file helpers in a fresh temporary folder for each test function and each data
 * row. A test seeds an old file with put, writes through writeAtomically or AtomicWriter, then
 * reads the file back with get and lists the folder with entries. This proves either that the new
 * bytes replaced the old ones whole, or that after a failure the old bytes are still there and no
 * temporary file is left. The mode tests pin the umask to 022 and check the Unix permission bits
 * of the files and folders that result.
 */
#include "MalyDysk.h"
#include "Pliki.h"
#include "platform/error/Error.h"
#include "platform/file/File.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

class TestFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void writeReplacesTheWholeFile_data();
    void writeReplacesTheWholeFile();
    void writeKeepsPermissions();
    void failingWriteKeepsOldFile_data();
    void failingWriteKeepsOldFile();
    void fullDiskKeepsOldFile_data();
    void fullDiskKeepsOldFile();
    void newFileMode_data();
    void newFileMode();
    void ownerOnlyPath();
    void readAll();

private:
    // Every test that takes no name writes to the same target, so a clean folder after any write
    // lists exactly this one name.
    QString path(const QString& name = u"plik.smtp"_s) const { return dir->filePath(name); }
    QStringList entries() const
    {
        // Hidden is included so that a leftover dot-named file would still show up, and
        // NoDotAndDotDot keeps "." and ".." out of the comparison.
        return QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    static void put(const QString& fileName, const QByteArray& bytes);
    static QByteArray get(const QString& fileName);

    // Held by pointer so init can build a new folder for every test and data row, and cleanup can
    // destroy it at a known moment.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestFile::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestFile::cleanup()
{
    // The "folder" row of failingWriteKeepsOldFile leaves the folder read-only, which would block
    // deleting its entries. Restoring the owner's rwx first lets the removal succeed.
    QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    dir.reset();
}

void TestFile::put(const QString& fileName, const QByteArray& bytes)
{
    QFile f(fileName);
    // A failed check here only leaves put. The calling test goes on, and its later comparisons
    // report the problem.
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray TestFile::get(const QString& fileName)
{
    QFile f(fileName);
    // A missing file yields a marker text rather than empty bytes, so it can never compare equal
    // to an expected empty file such as the "emptied" row.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(brak pliku)");
}

void TestFile::writeReplacesTheWholeFile_data()
{
    // A null array, not merely an empty one, means "create no file first". The "emptied" row uses
    // "" as its new content, which is empty but not null.
    QTest::addColumn<QByteArray>("before"); // null: no file
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("new file") << QByteArray() << QByteArray("host=a\r\n");
    // The old 5000 bytes shrink to 1, so the read-back only matches if the file was truncated
    // rather than overwritten in place.
    QTest::newRow("longer file made shorter") << QByteArray(5000, 'x') << QByteArray("y");
    QTest::newRow("emptied") << QByteArray("stare") << QByteArray("");
    // The explicit length 5 keeps the embedded NUL and the bytes after it. A match shows that no
    // byte is translated or dropped.
    QTest::newRow("every byte") << QByteArray("stare") << QByteArray("\0\r\n\xff\x80", 5);
}

void TestFile::writeReplacesTheWholeFile()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, bytes);
    if (!before.isNull())
        put(path(), before);
    kalm::file::writeAtomically(path(), bytes);
    QCOMPARE(get(path()), bytes);
    QCOMPARE(entries(), QStringList{u"plik.smtp"_s}); // no temporary file left
}

void TestFile::writeKeepsPermissions()
{
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    put(path(), "stare");
    QVERIFY(QFile::setPermissions(path(), mode));
    kalm::file::writeAtomically(path(), "nowe");
    QCOMPARE(get(path()), QByteArray("nowe"));
    // The User flags report the current user's rights and are masked out, leaving only the Owner,
    // Group and Other bits to compare with mode.
    QCOMPARE(QFile::permissions(path()) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), mode);
}

void TestFile::failingWriteKeepsOldFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("read-only file") << "file";
    QTest::newRow("read-only folder") << "folder";
    QTest::newRow("missing folder") << "missing";
}

// More ways to fail, a write cut half-way included, are in the settings file's test.
void TestFile::failingWriteKeepsOldFile()
{
    QFETCH(QString, how);
    // The "missing" row aims at a file inside the subfolder brak, which is never created, so the
    // write fails at the folder level.
    const QString fileName = how == "missing"_L1 ? path(u"brak/plik.smtp"_s) : path();
    if (how != "missing"_L1)
        put(fileName, "stare");
    if (how == "file"_L1)
        QVERIFY(QFile::setPermissions(fileName, QFile::ReadOwner));
    if (how == "folder"_L1)
        QVERIFY(QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::ExeOwner));

    QString error;
    try {
        kalm::file::writeAtomically(fileName, "nowe");
    } catch (const kalm::Error& e) {
        error = e.text();
    }
    const QString start = u"Nie można zapisać pliku "_s + QDir::toNativeSeparators(fileName) + u": "_s;
    // The reason after the prefix differs from one failure to another, so only its presence is
    // checked.
    QVERIFY2(error.startsWith(start) && error.size() > start.size(), qPrintable(error));
    QCOMPARE(entries(), how == "missing"_L1 ? QStringList{} : QStringList{u"plik.smtp"_s});
    if (how != "missing"_L1)
        QCOMPARE(get(fileName), QByteArray("stare"));
}

void TestFile::fullDiskKeepsOldFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<qint64>("free"); // bytes left free on the disk before the write
    QTest::addColumn<int>("size");    // bytes written

    // Small enough to stay in Qt's buffer until the commit: the case that used to put an
    // empty file in the old one's place.
    QTest::newRow("small file, disk full") << "whole" << qint64(0) << 1000;
    QTest::newRow("small file, disk nearly full") << "whole" << qint64(8192) << 12000;
    // Larger than the buffer: the write itself fails, half-way.
    QTest::newRow("large file, disk nearly full") << "whole" << qint64(16384) << 100000;
    QTest::newRow("in pieces") << "pieces" << qint64(8192) << 40000;
    QTest::newRow("through the device") << "device" << qint64(8192) << 40000;
}

// On a real full file system (a small tmpfs) the old file survives byte for byte, no
// temporary file is left, and the message says why.
void TestFile::fullDiskKeepsOldFile()
{
    QFETCH(QString, how);
    QFETCH(qint64, free);
    QFETCH(int, size);
    kalm::test::MalyDysk disk(path(u"dysk"_s));
    KALM_WYMAGAJ_DYSKU(disk);
    const QString fileName = path(u"dysk/kalm.ini"_s);
    QByteArray old;
    // Numbered key lines are added until the content reaches at least 3000 bytes, which gives an
    // old file worth comparing byte for byte.
    for (int i = 0; old.size() < 3000; ++i)
        old += "Klucz" + QByteArray::number(i) + "=wartość\r\n";
    put(fileName, old);
    QVERIFY(disk.zapelnij(free) <= free);

    const QByteArray bytes(size, 'n');
    QString error;
    try {
        if (how == "whole"_L1) {
            kalm::file::writeAtomically(fileName, bytes);
        } else {
            kalm::file::AtomicWriter out(fileName);
            // The content goes out in 4000-byte chunks. For 40000 bytes that is ten full chunks;
            // qMin would shorten a final partial one.
            for (int at = 0; at < size; at += 4000) {
                if (how == "pieces"_L1)
                    out.write(QByteArrayView(bytes).sliced(at, qMin(4000, size - at)));
                else
                    out.device()->write(bytes.constData() + at, qMin(4000, size - at));
            }
            out.commit();
        }
    } catch (const kalm::Error& e) {
        error = e.text();
    }
    QCOMPARE(error, u"Nie można zapisać pliku "_s + QDir::toNativeSeparators(fileName) +
                        u": brak miejsca na dysku"_s);
    QCOMPARE(get(fileName), old);
    // Only the file that fills the disk and the target remain, so no temporary file survived the
    // failure.
    QCOMPARE(QDir(path(u"dysk"_s)).entryList(QDir::Files | QDir::Hidden),
             (QStringList{u".wypelnienie"_s, u"kalm.ini"_s}));
}

void TestFile::newFileMode_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("ownerOnly");
    QTest::addColumn<int>("mode");

    QTest::newRow("new, owner only") << false << true << 0600;
    // 0666 masked by umask 022 gives 0644.
    QTest::newRow("new, shared") << false << false << 0644; // what the umask 022 allows
    // OwnerOnly does not narrow an existing file. It keeps 0644.
    QTest::newRow("existing 0644, owner only") << true << true << 0644;
    QTest::newRow("existing 0640, shared") << true << false << 0640;
    // Shared does not widen an existing file either. It keeps 0600.
    QTest::newRow("existing 0600, shared") << true << false << 0600;
}

// A file holding passwords is created for its owner alone; an existing file keeps what its
// owner gave it.
void TestFile::newFileMode()
{
#ifndef Q_OS_UNIX
    QSKIP("mode bits are Unix's");
#else
    QFETCH(bool, existing);
    QFETCH(bool, ownerOnly);
    QFETCH(int, mode);
    // The umask is pinned so the expected modes don't depend on the environment. It is restored
    // before the comparisons, because a failing comparison returns from the function early.
    const mode_t savedMask = ::umask(022);
    if (existing) {
        put(path(), "stare");
        QCOMPARE(::chmod(QFile::encodeName(path()).constData(), mode_t(mode)), 0);
    }
    kalm::file::writeAtomically(path(), "nowe",
                                ownerOnly ? kalm::file::NewFile::OwnerOnly : kalm::file::NewFile::Shared);
    ::umask(savedMask);
    QCOMPARE(kalm::test::trybPliku(path()), mode);
    QCOMPARE(get(path()), QByteArray("nowe"));
#endif
}

// Every folder it makes is its owner's alone; one that was there keeps its mode.
void TestFile::ownerOnlyPath()
{
#ifndef Q_OS_UNIX
    QSKIP("mode bits are Unix's");
#else
    const mode_t savedMask = ::umask(022);
    QVERIFY(QDir().mkdir(path(u"jest"_s)));
    QVERIFY(kalm::file::makeOwnerOnlyPath(path(u"jest/Davrik/KALM/"_s)));
    // A second call on a path that already exists still returns true, with and without the
    // trailing slash.
    QVERIFY(kalm::file::makeOwnerOnlyPath(path(u"jest/Davrik/KALM"_s))); // already there
    ::umask(savedMask);
    // The folder made by QDir under umask 022 gets 0755 and keeps it.
    QCOMPARE(kalm::test::trybPliku(path(u"jest"_s)), 0755);
    QCOMPARE(kalm::test::trybPliku(path(u"jest/Davrik"_s)), 0700);
    QCOMPARE(kalm::test::trybPliku(path(u"jest/Davrik/KALM"_s)), 0700);

    // A file where a folder should be: false, nothing made.
    put(path(u"plik"_s), "x");
    // A plain file sits where a folder is needed on the path, so the call fails.
    QVERIFY(!kalm::file::makeOwnerOnlyPath(path(u"plik/KALM"_s)));
    QVERIFY(!QFileInfo(path(u"plik"_s)).isDir());
#endif
}

void TestFile::readAll()
{
    // The content starts with the UTF-8 byte order mark and holds a NUL. readAll must hand back
    // all five raw bytes unchanged.
    put(path(), QByteArray("\xef\xbb\xbf\0x", 5));
    QCOMPARE(kalm::file::readAll(path()), QByteArray("\xef\xbb\xbf\0x", 5));

    QString error;
    try {
        kalm::file::readAll(path(u"brak.smtp"_s));
    } catch (const kalm::Error& e) {
        error = e.text();
    }
    const QString start =
        u"Nie można odczytać pliku "_s + QDir::toNativeSeparators(path(u"brak.smtp"_s)) + u": "_s;
    QVERIFY2(error.startsWith(start) && error.size() > start.size(), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestFile)
#include "test_file.moc"
