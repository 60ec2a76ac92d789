#include "platform/error/Error.h"
#include "platform/file/File.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
    void readAll();

private:
    QString path(const QString& name = u"plik.smtp"_s) const { return dir->filePath(name); }
    QStringList entries() const
    {
        return QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    static void put(const QString& fileName, const QByteArray& bytes);
    static QByteArray get(const QString& fileName);

    std::unique_ptr<QTemporaryDir> dir;
};

void TestFile::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestFile::cleanup()
{
    QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    dir.reset();
}

void TestFile::put(const QString& fileName, const QByteArray& bytes)
{
    QFile f(fileName);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray TestFile::get(const QString& fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(brak pliku)");
}

void TestFile::writeReplacesTheWholeFile_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("new file") << QByteArray() << QByteArray("host=a\r\n");
    QTest::newRow("longer file made shorter") << QByteArray(5000, 'x') << QByteArray("y");
    QTest::newRow("emptied") << QByteArray("stare") << QByteArray("");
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
    QVERIFY2(error.startsWith(start) && error.size() > start.size(), qPrintable(error));
    QCOMPARE(entries(), how == "missing"_L1 ? QStringList{} : QStringList{u"plik.smtp"_s});
    if (how != "missing"_L1)
        QCOMPARE(get(fileName), QByteArray("stare"));
}

void TestFile::readAll()
{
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
