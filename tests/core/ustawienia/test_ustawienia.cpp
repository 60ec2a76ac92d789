/*
 * Tests the settings helpers: the two password encodings and how they handle bad stored text, a
 * multi-line body stored as numbered keys of an INI section, and how the settings and program
 * folders are found and created. init gives each test function and data row a fresh temporary
 * folder. It also points XDG_CONFIG_HOME and HOME at that folder, so folder lookups never reach
 * the real user's settings. Passwords and bodies are written through IniFile and saved before a
 * second IniFile reads the same file, so every check covers what actually reached the disk.
 * zapiszPlik puts raw bytes into that same kalm.ini when a test must start from exact file
 * contents.
 */
#include "Pliki.h"

#include "core/Ustawienia.h"
#include "platform/ini/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace kalm;

class TestUstawienia : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void hasloBazy_data();
    void hasloBazy();
    void hasloSmtp_data();
    void hasloSmtp();
    void zlyZapisHasla_data();
    void zlyZapisHasla();

    void trescWKolejnosciPliku();
    void trescZapisIOdczyt_data();
    void trescZapisIOdczyt();
    void trescZapisUsuwaStareKlucze();
    void trescKlucze_data();
    void trescKlucze();
    void trescDomyslna_data();
    void trescDomyslna();

    void folderUstawien_data();
    void folderUstawien();
    void folderUstawienZWierszaPolecen_data();
    void folderUstawienZWierszaPolecen();
    void folderProgramu();
    void utworzFolder();

private:
    // Path of the single INI file every test uses, inside the current temporary folder; it is
    // valid only after init has created dir.
    QString plik() const { return dir->filePath(QStringLiteral("kalm.ini")); }
    void zapiszPlik(const QByteArray& bytes) const;

    // Replaced in init before every test function and data row, so each one starts with an empty
    // folder; dropping the old unique_ptr removes the previous folder with its files.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestUstawienia::init()
{
    // A new folder per test, so a kalm.ini saved by one row cannot leak into the next.
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    qputenv("XDG_CONFIG_HOME", dir->path().toLocal8Bit());
    qputenv("HOME", dir->path().toLocal8Bit());
}

// Writes the bytes exactly as given, CR LF included, so tests can start from a file IniFile never
// wrote; a failing QVERIFY returns from this helper only, and the calling test goes on.
void TestUstawienia::zapiszPlik(const QByteArray& bytes) const
{
    QFile f(plik());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void TestUstawienia::hasloBazy_data()
{
    QTest::addColumn<QString>("haslo");
    QTest::addColumn<QString>("zapis"); // empty: only the round trip is checked

    QTest::newRow("empty") << ""
                           << "";
    // Only this row fixes the stored text, as the base64 of the UTF-16LE bytes the row name gives;
    // the other rows check that any text comes back unchanged, including characters outside the
    // Basic Multilingual Plane and connection-string punctuation.
    QTest::newRow("ascii, UTF-16LE bytes") << "ab"
                                           << "YQBiAA==";
    QTest::newRow("Polish letters") << "Zażółć gęślą jaźń"
                                    << "";
    QTest::newRow("emoji and CJK") << "x😀中"
                                   << "";
    QTest::newRow("characters of a connection string") << "a;b=c\"d' "
                                                       << "";
}

void TestUstawienia::hasloBazy()
{
    QFETCH(QString, haslo);
    QFETCH(QString, zapis);
    const QString zakodowane = KodujHasloBazy(haslo);
    if (!zapis.isEmpty())
        QCOMPARE(zakodowane, zapis);
    // The encoded password must fit on one INI line, because a line break inside it would split
    // the stored value.
    QVERIFY(!zakodowane.contains(u'\n'));

    // Through the file, as it is stored.
    {
        // The writer lives in its own block, so it is gone before the reader opens the file, and
        // the reader sees only what save put on disk.
        IniFile ini(plik());
        ini.writeString(QStringLiteral("BazaDanych"), QStringLiteral("Pass"), zakodowane);
        ini.save();
    }
    const IniFile ini(plik());
    QCOMPARE(
        DekodujHasloBazy(ini.readString(QStringLiteral("BazaDanych"), QStringLiteral("Pass"), QString())),
        haslo);
}

// Unlike the database form, the SMTP form keeps one byte per character: characters up to U+00FF
// survive, anything above comes back as '?', so odczytane differs from haslo in those rows.
void TestUstawienia::hasloSmtp_data()
{
    QTest::addColumn<QString>("haslo");
    QTest::addColumn<QString>("zapis");
    QTest::addColumn<QString>("odczytane");

    QTest::newRow("ascii, one byte each") << "ab"
                                          << "YWI="
                                          << "ab";
    // ä and ß fit in one byte, but € is above U+00FF, so only € comes back as '?'.
    QTest::newRow("Latin-1 letters survive") << "pÄß€"
                                             << ""
                                             << "pÄß?";
    QTest::newRow("above U+00FF becomes ?") << "hasło"
                                            << "aGFzP28="
                                            << "has?o";
    // The emoji is a surrogate pair in QString, two UTF-16 code units, and each unit becomes its
    // own '?'.
    QTest::newRow("emoji: two code units, two ?") << "a😀"
                                                  << ""
                                                  << "a??";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TestUstawienia::hasloSmtp()
{
    QFETCH(QString, haslo);
    QFETCH(QString, zapis);
    QFETCH(QString, odczytane);
    const QString zakodowane = KodujHasloSmtp(haslo);
    // An empty zapis means only the decoded result is checked for this row.
    if (!zapis.isEmpty())
        QCOMPARE(zakodowane, zapis);
    QCOMPARE(DekodujHasloSmtp(zakodowane), odczytane);
}

// Stored texts that a strict decoder must refuse: each decoder returns an empty password rather
// than a partial one, with the single exception in the first row.
void TestUstawienia::zlyZapisHasla_data()
{
    QTest::addColumn<QString>("zapis");
    QTest::addColumn<QString>("hasloBazy");
    QTest::addColumn<QString>("hasloSmtp");

    // "YQ==" holds one byte: the SMTP form reads it as "a", but for the database form, two bytes
    // per character, that is an odd count, so it gives an empty password.
    QTest::newRow("odd byte count") << "YQ=="
                                    << ""
                                    << "a";
    QTest::newRow("not the alphabet") << "%%%%"
                                      << ""
                                      << "";
    // A blank, padding before the end, a letter outside Latin-1 or the URL-safe alphabet each
    // spoil the whole text for both decoders, not just the bad part.
    QTest::newRow("blank inside") << "YQBi AA=="
                                  << ""
                                  << "";
    QTest::newRow("fill in the middle") << "YQ==YQBiAA=="
                                        << ""
                                        << "";
    QTest::newRow("letters outside Latin-1") << "YQBiAA=ż"
                                             << ""
                                             << "";
    QTest::newRow("URL alphabet") << "-_-_"
                                  << ""
                                  << "";
}

void TestUstawienia::zlyZapisHasla()
{
    QFETCH(QString, zapis);
    QFETCH(QString, hasloBazy);
    QFETCH(QString, hasloSmtp);
    QCOMPARE(DekodujHasloBazy(zapis), hasloBazy);
    QCOMPARE(DekodujHasloSmtp(zapis), hasloSmtp);
}

// Keys are read in the order they stand in the file, whatever their names: L1 comes before L0, and
// a key named X still counts as a line.
void TestUstawienia::trescWKolejnosciPliku()
{
    zapiszPlik("[TrescPowiadomienia]\r\nL1=drugi\r\nL0=pierwszy\r\nX=trzeci\r\n");
    QCOMPARE(CzytajTresc(IniFile(plik()), QStringLiteral("TrescPowiadomienia"), QStringLiteral("domyślna")),
             QStringLiteral("drugi\npierwszy\ntrzeci"));
}

// The body goes in through ZapiszTresc and comes back through CzytajTresc. The expected text shows
// what the round trip changes: CR LF and a lone CR become LF, blanks at line ends go, and empty
// lines survive only between text lines.
void TestUstawienia::trescZapisIOdczyt_data()
{
    QTest::addColumn<QString>("tresc");
    QTest::addColumn<QString>("odczytana");

    QTest::newRow("two lines") << "A\nB"
                               << "A\nB";
    QTest::newRow("empty line in the middle kept") << "A\r\n\r\nB"
                                                   << "A\n\nB";
    // Empty lines at the start are dropped as well as those at the end.
    QTest::newRow("empty first and last lines lost") << "\n\nA\nB\n"
                                                     << "A\nB";
    QTest::newRow("lone CR ends a line") << "A\rB\r\nC"
                                         << "A\nB\nC";
    QTest::newRow("blanks around lines dropped") << "  A  \n\tB"
                                                 << "A\nB";
    QTest::newRow("Polish letters") << "Paczka czeka.\nRecepcja, piętro 1."
                                    << "Paczka czeka.\nRecepcja, piętro 1.";
    // An empty body reads back as empty, not as the default, because ZapiszTresc still writes one
    // empty key (see trescKlucze).
    QTest::newRow("empty body stays empty") << ""
                                            << "";
}

void TestUstawienia::trescZapisIOdczyt()
{
    QFETCH(QString, tresc);
    QFETCH(QString, odczytana);
    {
        IniFile ini(plik());
        ZapiszTresc(ini, QStringLiteral("TrescPowiadomienia"), tresc);
        ini.save();
    }
    QCOMPARE(CzytajTresc(IniFile(plik()), QStringLiteral("TrescPowiadomienia"), QStringLiteral("domyślna")),
             odczytana);
}

// Every old key of the section goes, including X and the L5 that left a gap. The section keeps its
// place and its header, and the following section stays byte for byte.
void TestUstawienia::trescZapisUsuwaStareKlucze()
{
    zapiszPlik("[TrescPowiadomienia]\r\nL0=stara\r\nX=y\r\nL5=z\r\n[SMTP]\r\nHost=h\r\n");
    {
        IniFile ini(plik());
        // The lower-case name still finds [TrescPowiadomienia]; the expected bytes show a
        // case-insensitive match that leaves the header as written.
        ZapiszTresc(ini, QStringLiteral("trescpowiadomienia"), QStringLiteral("A\n\nB"));
        ini.save();
    }
    QCOMPARE(kalm::test::czytajPlik(plik()),
             QByteArray("[TrescPowiadomienia]\r\nL0=A\r\nL1=\r\nL2=B\r\n[SMTP]\r\nHost=h\r\n"));
}

// One key per line of the body, no more: a line end at the very end closes the last line.
void TestUstawienia::trescKlucze_data()
{
    QTest::addColumn<QString>("tresc");
    // plik is the whole file expected after save, so it also fixes the CR LF line ends and the
    // numbering of L keys from 0.
    QTest::addColumn<QByteArray>("plik");

    QTest::newRow("one line") << "A" << QByteArray("[T]\r\nL0=A\r\n");
    QTest::newRow("one line ended by CR LF") << "A\r\n" << QByteArray("[T]\r\nL0=A\r\n");
    QTest::newRow("two lines ended by LF") << "A\nB\n" << QByteArray("[T]\r\nL0=A\r\nL1=B\r\n");
    QTest::newRow("ended by a lone CR") << "A\rB\r" << QByteArray("[T]\r\nL0=A\r\nL1=B\r\n");
    // CR LF CR LF is two line ends: the first closes A, the second closes an empty line, which
    // gets L1; the final end starts no further key.
    QTest::newRow("an empty last line") << "A\r\n\r\n" << QByteArray("[T]\r\nL0=A\r\nL1=\r\n");
    // The section keeps a key, so that the body reads back empty rather than the default.
    QTest::newRow("empty") << "" << QByteArray("[T]\r\nL0=\r\n");
    // A lone line end only closes an empty first line, so it gives the same single empty key as an
    // empty body.
    QTest::newRow("one line end alone") << "\r\n" << QByteArray("[T]\r\nL0=\r\n");
}

void TestUstawienia::trescKlucze()
{
    QFETCH(QString, tresc);
    QFETCH(QByteArray, plik);
    {
        // this-> is needed because the fetched column named plik hides the member function of the
        // same name.
        IniFile ini(this->plik());
        ZapiszTresc(ini, QStringLiteral("T"), tresc);
        ini.save();
    }
    QCOMPARE(kalm::test::czytajPlik(this->plik()), plik);
}

// The default comes back only when the section has no keys at all: a commented-out line is not a
// key, while keys with empty or blank values give an empty body.
void TestUstawienia::trescDomyslna_data()
{
    QTest::addColumn<QByteArray>("plik");
    QTest::addColumn<QString>("odczytana");

    QTest::newRow("no section") << QByteArray("[SMTP]\r\nHost=h\r\n") << "domyślna";
    QTest::newRow("section without keys") << QByteArray("[TrescPowiadomienia]\r\n;L0=x\r\n") << "domyślna";
    // L1 holds one blank, which is trimmed; both lines are then empty and dropped from the ends,
    // leaving "" rather than the default.
    QTest::newRow("keys with empty values") << QByteArray("[TrescPowiadomienia]\r\nL0=\r\nL1= \r\n") << "";
}

void TestUstawienia::trescDomyslna()
{
    QFETCH(QByteArray, plik);
    QFETCH(QString, odczytana);
    zapiszPlik(plik);
    QCOMPARE(
        CzytajTresc(IniFile(this->plik()), QStringLiteral("TrescPowiadomienia"), QStringLiteral("domyślna")),
        odczytana);
}

// The found folder gets the two fixed subfolders and always ends in a slash; a trailing slash on
// XDG_CONFIG_HOME does not double it.
void TestUstawienia::folderUstawien_data()
{
    QTest::addColumn<QString>("xdg");        // relative to the temporary folder; null: unset
    QTest::addColumn<QString>("oczekiwany"); // relative to the temporary folder

    QTest::newRow("XDG_CONFIG_HOME") << "konfiguracja"
                                     << "konfiguracja/Davrik/KALM/";
    QTest::newRow("XDG_CONFIG_HOME with trailing slash") << "konfiguracja/"
                                                         << "konfiguracja/Davrik/KALM/";
    // With XDG_CONFIG_HOME unset, HOME, set to the temporary folder in init, supplies the .config
    // folder.
    QTest::newRow("unset: ~/.config") << QString() << ".config/Davrik/KALM/";
}

void TestUstawienia::folderUstawien()
{
    QFETCH(QString, xdg);
    QFETCH(QString, oczekiwany);
    if (xdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", dir->filePath(xdg).toLocal8Bit());
    // dir->path() has no trailing slash, hence the added u'/'.
    QCOMPARE(ZnajdzFolderUstawien(), dir->path() + u'/' + oczekiwany);

    // The folder is not created by finding it.
    QVERIFY(!QFileInfo::exists(ZnajdzFolderUstawien()));
}

// A folder named on the command line, absolute or relative, replaces the usual settings folder; it
// comes back as an absolute, cleaned path ending in a slash.
void TestUstawienia::folderUstawienZWierszaPolecen_data()
{
    QTest::addColumn<QString>(
        "podany"); // absolute when it starts with "/", else relative to the working folder
    QTest::addColumn<QString>("oczekiwany"); // relative to the temporary folder

    QTest::newRow("absolute") << "/desk/a"
                              << "desk/a/";
    QTest::newRow("absolute with trailing slash") << "/desk/b/"
                                                  << "desk/b/";
    QTest::newRow("relative") << "desk/c"
                              << "desk/c/";
    QTest::newRow("dots cleaned") << "./desk/../desk/d"
                                  << "desk/d/";
}

void TestUstawienia::folderUstawienZWierszaPolecen()
{
    QFETCH(QString, podany);
    QFETCH(QString, oczekiwany);
    qputenv("XDG_CONFIG_HOME", dir->filePath(QStringLiteral("konfiguracja")).toLocal8Bit());
    const QString staryFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir->path()));
    // Absolute rows are moved under the temporary folder by prefixing dir->path(); relative rows
    // are resolved against the working folder set just above.
    UstawFolderUstawien(podany.startsWith(u'/') ? dir->path() + podany : podany);
    // The old working folder is restored before the lookup, so the result proves the relative path
    // was resolved when UstawFolderUstawien was called, not later.
    QVERIFY(QDir::setCurrent(staryFolder));
    const QString folder = ZnajdzFolderUstawien();
    // A null string clears the override. It runs before the comparisons because a failing QCOMPARE
    // returns at once and would leave the override in place for later tests.
    UstawFolderUstawien(QString());

    // The named folder replaces the usual one, as found later from anywhere.
    QCOMPARE(folder, dir->path() + u'/' + oczekiwany);
    // With the override cleared, the lookup falls back to the XDG_CONFIG_HOME set at the top of
    // this test.
    QCOMPARE(ZnajdzFolderUstawien(), dir->path() + QStringLiteral("/konfiguracja/Davrik/KALM/"));
}

// The program folder is the running executable's folder, ending in a slash: adding the test
// binary's own file name to it must give an executable file.
void TestUstawienia::folderProgramu()
{
    const QString folder = ZnajdzFolderProgramu();
    QVERIFY(folder.endsWith(u'/'));
    QVERIFY(QFileInfo(folder + QFileInfo(QCoreApplication::applicationFilePath()).fileName()).isExecutable());
}

// UtworzFolder creates the missing parent folders too, since nothing exists yet under the
// temporary folder, and calling it again on an existing folder is allowed.
void TestUstawienia::utworzFolder()
{
    const QString folder = ZnajdzFolderUstawien();
    UtworzFolder(folder);
    QVERIFY(QFileInfo(folder).isDir());
    UtworzFolder(folder); // already there

    // A folder that cannot be made is not reported here.
    QFile zwykly(dir->filePath(QStringLiteral("plik")));
    QVERIFY(zwykly.open(QIODevice::WriteOnly));
    zwykly.close();
    // The path runs through a regular file, so no folder can be made there; the call must simply
    // return, and nothing is created.
    UtworzFolder(dir->filePath(QStringLiteral("plik/Davrik/KALM/")));
    QVERIFY(!QFileInfo::exists(dir->filePath(QStringLiteral("plik/Davrik"))));
}

// Runs with a QCoreApplication only; these tests need no GUI.
QTEST_GUILESS_MAIN(TestUstawienia)
#include "test_ustawienia.moc"
