/*
 * Runs kalm::IniFile against real files in a fresh temporary folder for each test. The tests cover
 * lookups that fall back to defaults, number and bool parsing, lookups that ignore letter case,
 * listing sections and keys, writes that change only the lines they must, names that are refused,
 * the single-byte code page with CR LF on disk, and saves that fail and leave the old file whole.
 * init creates the folder before each test and cleanup removes it after. Each test either writes
 * raw bytes with writeFile or lets save() write them, then builds an IniFile from path() and
 * compares what it reads with the bytes read back by kalm::test::czytajPlik.
 */
#include "Pliki.h"

#include "platform/error/Error.h"
#include "platform/ini/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;
#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using kalm::IniFile;

// Qt Test runs each private slot as a test, calls init before and cleanup after every one, and
// takes the rows for a slot from its matching _data slot.
class TestIniFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void defaults_data();
    void defaults();
    void readInteger_data();
    void readInteger();
    void readBool_data();
    void readBool();
    void lookup_data();
    void lookup();
    void keysInFileOrder();
    void sectionNamesOncePerName();
    void write_data();
    void write();
    void invalidNames_data();
    void invalidNames();
    void memoryReadsAsTheSavedFile_data();
    void memoryReadsAsTheSavedFile();
    void deleteAndErase();
    void polishLettersOnDisk();
    void failingSaveKeepsOldFile_data();
    void failingSaveKeepsOldFile();
    void saveFailingMidwayKeepsOldFile();

private:
    // Without an argument this gives the settings file that most tests use. Other names place
    // files or subfolders beside it in the same temporary folder.
    QString path(const QString& name = QStringLiteral("kalm.ini")) const { return dir->filePath(name); }
    // A failed check inside this helper returns only from the helper; the calling test goes on but
    // is already marked as failed.
    static void writeFile(const QString& fileName, const QByteArray& bytes);

    // Each test gets a new folder, so files left by one data row cannot be seen by the next.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestIniFile::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestIniFile::cleanup()
{
    // Give back what a test took away, so the folder can be removed.
    QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Destroying the QTemporaryDir deletes the folder with its contents, which needs the
    // permissions restored just above.
    dir.reset();
}

void TestIniFile::writeFile(const QString& fileName, const QByteArray& bytes)
{
    QFile f(fileName);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

void TestIniFile::defaults_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all

    // A null array means no file is written; the "empty file" row uses a non-null empty array, so
    // a zero-byte file does exist.
    QTest::newRow("missing file") << QByteArray();
    QTest::newRow("empty file") << QByteArray("");
    QTest::newRow("missing section") << QByteArray("[Inna]\r\nBaudRate=1200\r\n");
    QTest::newRow("missing key") << QByteArray("[ScanerCOMM]\r\nPortName=COM3\r\n");
    // A key above the first section header belongs to no section, so it must not be found under
    // ScanerCOMM.
    QTest::newRow("key before any section") << QByteArray("BaudRate=1200\r\n[ScanerCOMM]\r\n");
    QTest::newRow("commented out") << QByteArray("[ScanerCOMM]\r\n;BaudRate=1200\r\n");
}

void TestIniFile::defaults()
{
    QFETCH(QByteArray, content);
    // The check is isNull rather than isEmpty, so the empty-file row still creates its file.
    if (!content.isNull())
        writeFile(path(), content);
    const IniFile ini(path());
    const QString s = QStringLiteral("ScanerCOMM");
    const QString k = QStringLiteral("BaudRate");
    QCOMPARE(ini.readString(s, k, QStringLiteral("brak")), QStringLiteral("brak"));
    QCOMPARE(ini.readInteger(s, k, 9600), 9600);
    // Asking with both true and false as defaults shows that the default comes back, not a fixed
    // value.
    QCOMPARE(ini.readBool(s, k, true), true);
    QCOMPARE(ini.readBool(s, k, false), false);
    QVERIFY(ini.sectionKeys(QStringLiteral("Inne")).isEmpty());
}

void TestIniFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("expected");

    QTest::newRow("number") << QByteArray("19200") << 19200;
    QTest::newRow("negative") << QByteArray("-1") << -1;
    // Blanks and tabs around the digits are dropped. Text that is not a whole decimal int falls
    // back to 9600: "12abc" does not give 12, "0x10" does not give 16, and "99999999999" is beyond
    // the int range.
    QTest::newRow("blanks around") << QByteArray("  57600 \t") << 57600;
    QTest::newRow("letters") << QByteArray("abc") << 9600;
    QTest::newRow("empty") << QByteArray("") << 9600;
    QTest::newRow("number then letters") << QByteArray("12abc") << 9600;
    QTest::newRow("hexadecimal") << QByteArray("0x10") << 9600;
    QTest::newRow("decimal point") << QByteArray("1.5") << 9600;
    QTest::newRow("too large") << QByteArray("99999999999") << 9600;
}

void TestIniFile::readInteger()
{
    QFETCH(QByteArray, value);
    QFETCH(int, expected);
    // The value goes straight between "BaudRate=" and the CR LF, so the blanks in a row stay
    // inside the value.
    writeFile(path(), "[ScanerCOMM]\r\nBaudRate=" + value + "\r\n");
    QCOMPARE(IniFile(path()).readInteger(QStringLiteral("ScanerCOMM"), QStringLiteral("BaudRate"), 9600),
             expected);
}

void TestIniFile::readBool_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("def");
    QTest::addColumn<bool>("expected");

    // Any integer other than zero is true, as the 5 and -1 rows show. Non-numbers, including the
    // word "true" and an empty value, give the default.
    QTest::newRow("1") << QByteArray("1") << false << true;
    QTest::newRow("0") << QByteArray("0") << true << false;
    QTest::newRow("5") << QByteArray("5") << false << true;
    QTest::newRow("-1") << QByteArray("-1") << false << true;
    QTest::newRow("x, default true") << QByteArray("x") << true << true;
    QTest::newRow("x, default false") << QByteArray("x") << false << false;
    QTest::newRow("true is not a number") << QByteArray("true") << false << false;
    QTest::newRow("empty") << QByteArray("") << true << true;
}

void TestIniFile::readBool()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, def);
    QFETCH(bool, expected);
    writeFile(path(), "[Inne]\r\nWydanieDodaj=" + value + "\r\n");
    QCOMPARE(IniFile(path()).readBool(QStringLiteral("Inne"), QStringLiteral("WydanieDodaj"), def), expected);
}

void TestIniFile::lookup_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("exact") << "BazaDanych"
                           << "Host"
                           << "pierwszy";
    QTest::newRow("other letter case") << "BAZADANYCH"
                                       << "host"
                                       << "pierwszy";
    // The file has Host and HOST in one section, and the first line wins even when the asked
    // spelling matches the second.
    QTest::newRow("duplicate key: first wins") << "bazadanych"
                                               << "HOST"
                                               << "pierwszy";
    // Name exists only under [bazadanych], which repeats [BazaDanych] in another case. Only the
    // first section of a name is read, so the default comes back.
    QTest::newRow("duplicate section: only the first is read") << "BazaDanych"
                                                               << "Name"
                                                               << "(brak)";
    // Blanks are trimmed from both sides of the key and of the value, while the blank inside "sa
    // admin" stays.
    QTest::newRow("blanks around key and value dropped") << "BazaDanych"
                                                         << "User"
                                                         << "sa admin";
    QTest::newRow("blanks in section line") << "SMTP"
                                            << "Port"
                                            << "25";
    // The section and key in the file are in single-byte code-page bytes with a different letter
    // case from the names asked for here.
    QTest::newRow("Polish letters in any case") << "zażółć"
                                                << "JAŹŃ"
                                                << "gęślą";
    // "Pass=" yields an empty string rather than "(brak)", so a key that is present with no value
    // is told apart from a missing key.
    QTest::newRow("empty value is not the default") << "BazaDanych"
                                                    << "Pass"
                                                    << "";
    // Only the first "=" splits the line, so the rest of the line, "a=b", is the value.
    QTest::newRow("equals sign in value") << "BazaDanych"
                                          << "Extra"
                                          << "a=b";
}

void TestIniFile::lookup()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    writeFile(path(), "[BazaDanych]\r\n"
                      "Host=pierwszy\r\n"
                      "HOST=drugi\r\n"
                      "  User  =  sa admin \t\r\n"
                      "Pass=\r\n"
                      "Extra=a=b\r\n"
                      "[ SMTP ]\r\n"
                      "Port=25\r\n"
                      "[bazadanych]\r\n"
                      "Host=trzeci\r\n"
                      "Name=KALM\r\n"
                      "[Za\xbf\xf3\xb3\xe6]\r\n"
                      "Ja\x9f\xf1=g\xea\x9cl\xb9\r\n");
    QCOMPARE(IniFile(path()).readString(section, key, QStringLiteral("(brak)")), expected);
}

void TestIniFile::keysInFileOrder()
{
    // This file has LF-only line ends. The comment line and the line without "=" are skipped. "l1"
    // repeats "L1" in another case, and sectionKeys and sectionValues still list it, in file order
    // and with the file's spelling.
    writeFile(path(), "[TrescPowiadomienia]\n"
                      "L1=drugi\n"
                      "; komentarz\n"
                      "L0=pierwszy\n"
                      "to nie klucz\n"
                      "l1=powt\xf3rka\n"
                      "\n"
                      "[Inna]\n"
                      "L2=obcy\n");
    const IniFile ini(path());
    const QString s = QStringLiteral("trescpowiadomienia");
    QCOMPARE(ini.sectionKeys(s), (QStringList{u"L1"_s, u"L0"_s, u"l1"_s}));
    QCOMPARE(ini.sectionValues(s), (QStringList{u"drugi"_s, u"pierwszy"_s, QStringLiteral("powtórka")}));
}

void TestIniFile::sectionNamesOncePerName()
{
    // The line before any header is no section. "[ b ]" is trimmed to "b". Later repeats in
    // another case ([a], [B]) are dropped in favour of the first spelling. "[]" gives an empty
    // name, and a header without "]" is not a section.
    writeFile(path(),
              "x=0\r\n[A]\r\n[ b ]\r\n[a]\r\n[Za\xbf\xf3\xb3\xe6]\r\n[B]\r\n[]\r\n[niedomkni\xeata\r\n");
    QCOMPARE(IniFile(path()).sectionNames(), (QStringList{u"A"_s, u"b"_s, QStringLiteral("Zażółć"), u""_s}));
}

void TestIniFile::write_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // The key is found without regard to case, but only the value is replaced; the line keeps its
    // own spelling "host".
    QTest::newRow("replace in place, key keeps its spelling")
        << QByteArray("[A]\r\nhost=1\r\ny=2\r\n") << "a"
        << "HOST"
        << "9" << QByteArray("[A]\r\nhost=9\r\ny=2\r\n");
    QTest::newRow("replace the first of duplicate keys") << QByteArray("[A]\r\nx=1\r\nx=2\r\n") << "A"
                                                         << "x"
                                                         << "3" << QByteArray("[A]\r\nx=3\r\nx=2\r\n");
    // A new key goes after the section's last non-blank line (here the comment), so the blank line
    // still separates it from [B].
    QTest::newRow("append after the section's last line")
        << QByteArray("[A]\r\nx=1\r\n;uwaga\r\n\r\n[B]\r\ny=2\r\n") << "A"
        << "z"
        << "3" << QByteArray("[A]\r\nx=1\r\n;uwaga\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
    QTest::newRow("append to an empty section") << QByteArray("[A]\r\n[B]\r\n") << "A"
                                                << "x"
                                                << "1" << QByteArray("[A]\r\nx=1\r\n[B]\r\n");
    // The key is added under the first of the duplicate sections even though the second already
    // has a y.
    QTest::newRow("append to the first of duplicate sections")
        << QByteArray("[A]\r\nx=1\r\n[a]\r\ny=2\r\n") << "A"
        << "y"
        << "3" << QByteArray("[A]\r\nx=1\r\ny=3\r\n[a]\r\ny=2\r\n");
    QTest::newRow("new section at the end") << QByteArray("[A]\r\nx=1\r\n") << "C"
                                            << "k"
                                            << "v" << QByteArray("[A]\r\nx=1\r\n[C]\r\nk=v\r\n");
    QTest::newRow("new file") << QByteArray() << "S"
                              << "k"
                              << "v" << QByteArray("[S]\r\nk=v\r\n");
    // Lines that are comments, that cannot be read as text or that are not key lines are written
    // back byte for byte.
    QTest::newRow("comments, garbage and untouched lines kept as they are")
        << QByteArray("; KALM\r\n\x9cmieci\r\n[A]\r\n  x = 1 \r\nbez znaku r\xf3wno\xb9\xe6i\r\n") << "A"
        << "y"
        << "2"
        << QByteArray("; KALM\r\n\x9cmieci\r\n[A]\r\n  x = 1 \r\nbez znaku r\xf3wno\xb9\xe6i\r\ny=2\r\n");
    // Every line end is written as CR LF, not just those of changed lines.
    QTest::newRow("LF file is saved with CR LF") << QByteArray("[A]\nx=1\n") << "A"
                                                 << "x"
                                                 << "2" << QByteArray("[A]\r\nx=2\r\n");
    // A last line with no line end gets one when a key is added after it.
    QTest::newRow("last line without line end") << QByteArray("[A]\r\nx=1") << "A"
                                                << "y"
                                                << "2" << QByteArray("[A]\r\nx=1\r\ny=2\r\n");
    // Each CR and LF in a value becomes one blank, so "a\r\n[B]" becomes "a  [B]" and cannot start
    // a new section.
    QTest::newRow("line break inside a value") << QByteArray("[A]\r\n") << "A"
                                               << "x"
                                               << "a\r\n[B]" << QByteArray("[A]\r\nx=a  [B]\r\n");
    // Names are trimmed before the lookup, so " a " finds [A] and " X\t" finds x. The file keeps
    // its own spelling of the key.
    QTest::newRow("names are trimmed") << QByteArray("[A]\r\nx=1\r\n") << " a "
                                       << " X\t"
                                       << "2" << QByteArray("[A]\r\nx=2\r\n");
    // A section or key that has to be added is written with its name trimmed.
    QTest::newRow("new section and key with blanks around their names")
        << QByteArray("[A]\r\nx=1\r\n") << " B "
        << " y "
        << "2" << QByteArray("[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
    // Files made by other editors: each is saved in Windows-1250 with CR LF.
    QTest::newRow("UTF-8 mark: the first section is found, the mark is not kept")
        << QByteArray("\xef\xbb\xbf[A]\r\nx=1\r\n; \xc5\xbc\r\n") << "A"
        << "x"
        << "2" << QByteArray("[A]\r\nx=2\r\n; \xbf\r\n");
    // UTF-8 text is taken as UTF-8 even without a mark, and its letters are saved back as single
    // code-page bytes.
    QTest::newRow("UTF-8 without a mark")
        << QByteArray("[Sekcja]\r\nx=1\r\nb=Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87\r\n") << "SEKCJA"
        << "x"
        << "2" << QByteArray("[Sekcja]\r\nx=2\r\nb=Za\xbf\xf3\xb3\xe6\r\n");
    // The explicit length of 20 is needed because the literal holds zero bytes, which the plain
    // char-pointer constructor would stop at.
    QTest::newRow("UTF-16 LE with its mark")
        << QByteArray("\xff\xfe[\0A\0]\0\r\0\n\0x\0=\0|\x01\r\0\n\0", 20) << "A"
        << "y"
        << "1" << QByteArray("[A]\r\nx=\xbf\r\ny=1\r\n");
    // CR alone ends a line too, and the blank line between the sections is kept on save.
    QTest::newRow("CR line ends") << QByteArray("[A]\rx=1\r\r[B]\ry=2\r") << "A"
                                  << "z"
                                  << "3" << QByteArray("[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
    // The CR inside "x=1\ry=2" splits that line in two, so y is found there and replaced instead
    // of being appended.
    QTest::newRow("a lone CR inside a line ends it") << QByteArray("[A]\r\nx=1\ry=2\n") << "A"
                                                     << "y"
                                                     << "3" << QByteArray("[A]\r\nx=1\r\ny=3\r\n");
}

void TestIniFile::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    if (!before.isNull())
        writeFile(path(), before);
    IniFile ini(path());
    // writeString changes only the copy in memory; the file on disk changes only when save() is
    // called.
    ini.writeString(section, key, value);
    ini.save();
    QCOMPARE(kalm::test::czytajPlik(path()), after);
}

void TestIniFile::invalidNames_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");

    // Each name here would read back as another name or as none: "]" ends the header early, a line
    // break splits the line, and a character outside the code page cannot be saved. A blank key is
    // empty once trimmed, "=" would split the key, and "[B]" or ";x" would read as a header or a
    // comment.
    QTest::newRow("section with ]") << "A]B"
                                    << "x";
    QTest::newRow("section with a line break") << "A\nB"
                                               << "x";
    QTest::newRow("section outside the code page") << "中"
                                                   << "x";
    QTest::newRow("empty key") << "A"
                               << " ";
    QTest::newRow("key with =") << "A"
                                << "x=y";
    QTest::newRow("key like a section") << "A"
                                        << "[B]";
    QTest::newRow("key like a comment") << "A"
                                        << ";x";
    QTest::newRow("key with a line break") << "A"
                                           << "x\ry";
}

// Such a name would read back as another name or none; nothing is written.
void TestIniFile::invalidNames()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    const QByteArray before("[A]\r\nx=1\r\n");
    writeFile(path(), before);
    IniFile ini(path());
    QVERIFY_THROWS_EXCEPTION(kalm::Error, ini.writeString(section, key, QStringLiteral("v")));
    // Saving after the refused write leaves the file as it was, so the failed call changed nothing
    // in memory either.
    ini.save();
    QCOMPARE(kalm::test::czytajPlik(path()), before);
}

void TestIniFile::memoryReadsAsTheSavedFile_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("blanks around") << " \tv w \t"
                                   << "v w";
    // Each line-break character becomes one blank: "a\r\nb\rc\nd" gives "a  b c d".
    QTest::newRow("line breaks") << "a\r\nb\rc\nd"
                                 << "a  b c d";
    QTest::newRow("Polish letters") << "Zażółć"
                                    << "Zażółć";
    QTest::newRow("outside the code page") << "x中😀"
                                           << "x??";
}

void TestIniFile::memoryReadsAsTheSavedFile()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    IniFile ini(path());
    ini.writeString(QStringLiteral("A"), QStringLiteral("x"), value);
    // The value read back before saving is already in its saved form, so memory and disk never
    // disagree.
    QCOMPARE(ini.readString(QStringLiteral("A"), QStringLiteral("x"), QString()), expected);
    ini.save();
    QCOMPARE(IniFile(path()).readString(QStringLiteral("A"), QStringLiteral("x"), QString()), expected);
}

void TestIniFile::deleteAndErase()
{
    const QByteArray before("[A]\r\nx=1\r\n;c\r\ny=2\r\nY=3\r\n[B]\r\nz=4\r\n");
    writeFile(path(), before);
    {
        IniFile ini(path());
        // Only the first key that matches without regard to case is deleted: y=2 goes and Y=3
        // stays.
        ini.deleteKey(QStringLiteral("a"), QStringLiteral("Y"));
        // A missing key or a missing section is not an error and changes nothing.
        ini.deleteKey(QStringLiteral("A"), QStringLiteral("missing"));
        ini.deleteKey(QStringLiteral("missing"), QStringLiteral("x"));
        ini.save();
        QCOMPARE(kalm::test::czytajPlik(path()), QByteArray("[A]\r\nx=1\r\n;c\r\nY=3\r\n[B]\r\nz=4\r\n"));
    }
    // The first block saved over the file, so the original bytes are written again.
    writeFile(path(), before);
    IniFile ini(path());
    // Every key line of the section goes, while its header and the comment stay; the new key is
    // then added after the comment.
    ini.eraseSectionKeys(QStringLiteral("a"));
    QVERIFY(ini.sectionKeys(QStringLiteral("A")).isEmpty());
    ini.writeString(QStringLiteral("A"), QStringLiteral("L0"), QStringLiteral("nowy"));
    ini.save();
    QCOMPARE(kalm::test::czytajPlik(path()), QByteArray("[A]\r\n;c\r\nL0=nowy\r\n[B]\r\nz=4\r\n"));
}

void TestIniFile::polishLettersOnDisk()
{
    const QString text = QStringLiteral("Zażółć gęślą jaźń ZAŻÓŁĆ GĘŚLĄ JAŹŃ €");
    {
        IniFile ini(path());
        ini.writeString(QStringLiteral("Sekcja"), QStringLiteral("Tekst"), text);
        ini.save();
    }
    // The text is written one byte per character: its 37 characters give 37 bytes after "Tekst=",
    // and the line ends in CR LF.
    QCOMPARE(kalm::test::czytajPlik(path()),
             QByteArray("[Sekcja]\r\nTekst=Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1 "
                        "ZA\xaf\xd3\xa3\xc6 G\xca\x8cL\xa5 JA\x8f\xd1 \x80\r\n"));
    QCOMPARE(IniFile(path()).readString(QStringLiteral("Sekcja"), QStringLiteral("Tekst"), QString()), text);
}

void TestIniFile::failingSaveKeepsOldFile_data()
{
    QTest::addColumn<QString>("how");
    // Each of these fails for root as well as for anybody else.
    QTest::newRow("read-only file") << "file";
    QTest::newRow("read-only folder") << "folder";
    QTest::newRow("folder is a regular file") << "notdir";
    QTest::newRow("missing folder") << "missing";
}

void TestIniFile::failingSaveKeepsOldFile()
{
    QFETCH(QString, how);
    const QByteArray old("[A]\r\nx=stare\r\n");
    // In the "notdir" case a regular file named "plik" stands where the folder should be. In
    // "missing" the folder does not exist. The other two cases start from an ordinary file holding
    // the old content.
    QString fileName = path();
    if (how == QLatin1String("notdir")) {
        writeFile(path(QStringLiteral("plik")), old);
        fileName = path(QStringLiteral("plik/kalm.ini"));
    } else if (how == QLatin1String("missing")) {
        fileName = path(QStringLiteral("brak/kalm.ini"));
    } else {
        writeFile(fileName, old);
    }

    IniFile ini(fileName);
    // The permissions are taken away only after the file has been read, so that only save() meets
    // the failure.
    ini.writeString(QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("nowe"));
    if (how == QLatin1String("file"))
        QVERIFY(QFile::setPermissions(fileName, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // Without write permission on the folder no file can be created in it; cleanup gives the
    // permission back.
    if (how == QLatin1String("folder"))
        QVERIFY(QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::ExeOwner));

    QString error;
    // If save() does not throw, error stays empty and the check below fails.
    try {
        ini.save();
    } catch (const kalm::Error& e) {
        error = e.text();
    }
    // The message is a fixed prefix, the path with native separators, ": " and then a reason.
    QVERIFY2(error.startsWith(QStringLiteral("Nie można zapisać pliku ") +
                              QDir::toNativeSeparators(fileName) + QStringLiteral(": ")),
             qPrintable(error));
    // The message must be longer than the position of the first ": " plus two, so at least one
    // character of reason follows it.
    QVERIFY(error.size() > error.indexOf(QStringLiteral(": ")) + 2); // a reason follows

    // The old content must be untouched. In the "missing" case there is nothing to read, so an
    // empty array is expected.
    QCOMPARE(kalm::test::czytajPlik(how == QLatin1String("notdir") ? path(QStringLiteral("plik")) : path()),
             how == QLatin1String("missing") ? QByteArray() : old);
    // Hidden entries are listed too, so a temporary file left behind by the save would be caught.
    const QStringList left =
        QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QCOMPARE(left, how == QLatin1String("notdir")    ? QStringList{u"plik"_s}
                   : how == QLatin1String("missing") ? QStringList{}
                                                     : QStringList{u"kalm.ini"_s});
}

// A write that breaks off half-way (here at the file size limit, which binds root too) must
// not leave half a settings file.
void TestIniFile::saveFailingMidwayKeepsOldFile()
{
#ifndef Q_OS_UNIX
    // Other platforms have no per-process file size limit to set here.
    QSKIP("needs a file size limit");
#else
    const QByteArray old("[A]\r\nx=stare\r\n");
    writeFile(path(), old);
    IniFile ini(path());
    // 100000 characters make a file far larger than the 4096-byte limit set below.
    ini.writeString(QStringLiteral("A"), QStringLiteral("x"), QString(100000, u'n'));

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered, so the hard limit still allows raising it back afterwards.
    rlimit small = saved;
    small.rlim_cur = 4096;
    // Ignoring SIGXFSZ makes a write over the limit fail with an error instead of ending the
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool thrown = false;
    try {
        ini.save();
    } catch (const kalm::Error&) {
        thrown = true;
    }
    // The limit and the handler are restored before any check, because a failing QVERIFY returns
    // from the test and would leave them in force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(thrown);
    QCOMPARE(kalm::test::czytajPlik(path()), old);
    // Only the settings file remains, so the interrupted write left no partial file beside it.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"kalm.ini"_s});
#endif
}

// The tests need no widgets, so a non-GUI application object is enough.
QTEST_GUILESS_MAIN(TestIniFile)
#include "test_inifile.moc"
