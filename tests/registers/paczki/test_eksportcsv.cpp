/*
 * Tests the CSV writers of the parcel list: PoleCSV quoting one value as text, ZapiszCSV writing a
 * whole file from a cell callback, ZapiszCSVUtf8 writing UTF-8 bytes through WierszCSV, and
 * TekstyWedlugKlucza making each keyed text once. The failure tests cover a cancelled export, a
 * folder removed mid-write, and a file-size limit. For the limit, the test binary relaunches
 * itself with KALM_CSV_PLIK set, so main runs dziecko under a lowered RLIMIT_FSIZE and the parent
 * reads its exit code and printed message. All tests share one QTemporaryDir, each under its own
 * file name.
 */
#include "Pliki.h"

#include "registers/EksportCSV.h"

#include "platform/error/Error.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <string_view>
#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace kalm;

namespace {

// Lays down an earlier file whose survival the tests check; a short write counts as failure, not
// only a failed open.
bool zapisz(const QString& plik, const QByteArray& tresc)
{
    QFile f(plik);
    return f.open(QIODevice::WriteOnly) && f.write(tresc) == tresc.size();
}

// Rows of one column: "wiersz N" padded to 100 characters.
QString tekstWiersza(int r, int)
{
    // The column index is ignored, so every column of row r holds the same text: row 7 gives
    // "wiersz 7" followed by 92 'x' characters.
    return u"wiersz %1"_s.arg(r).leftJustified(100, u'x');
}

// The child process of fileThatCannotGrow: exports into the file named by KALM_CSV_PLIK under
// the file-size limit its parent set, and prints the error's text.
int dziecko()
{
    // Exit code 3 is the only code from the catch, so the parent can tell a reported error from
    // success (0) or a crash.
    try {
        // 20000 rows of 100 characters plus the line end come to about 2 MB, far past the 64 KiB
        // limit the parent sets.
        ZapiszCSV(qEnvironmentVariable("KALM_CSV_PLIK"), {u"A"_s}, 20000, tekstWiersza);
    } catch (const std::exception& e) {
        std::fputs(kalm::errorText(e).toUtf8().constData(), stdout);
        return 3;
    }
    return 0;
}

} // namespace

// The CSV file of the parcel list: its format and its failures.
class TestEksportCSV : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

private Q_SLOTS:
    void value_data()
    {
        // The expected results show when a value is wrapped in quotes: a comma, a quote or a line
        // break inside it; inner quotes are doubled, and an empty value becomes a pair of quotes.
        QTest::addColumn<QString>("wartosc");
        QTest::addColumn<QString>("wynik");
        QTest::newRow("plain") << u"JJD123"_s << u"JJD123"_s;
        QTest::newRow("empty") << QString() << u"\"\""_s;
        QTest::newRow("comma") << u"a, b"_s << u"\"a, b\""_s;
        QTest::newRow("quote") << u"K\"1"_s << u"\"K\"\"1\""_s;
        QTest::newRow("quote and comma") << u"a\"b,c"_s << u"\"a\"\"b,c\""_s;
        // A CR LF pair turns into a vertical tab and still forces quoting, so one value never
        // spans two CSV lines.
        QTest::newRow("CR LF becomes VT") << u"raz\r\ndwa"_s << u"\"raz\vdwa\""_s;
        QTest::newRow("LF alone is a line break") << u"raz\ndwa"_s << u"\"raz\ndwa\""_s;
        // Where a quote is doubled, a lone CR is removed.
        QTest::newRow("quote: CR dropped") << u"a\"b\rc"_s << u"\"a\"\"bc\""_s;
        QTest::newRow("Polish letters") << u"Żółć"_s << u"Żółć"_s;
    }

    // Checks only the text writer.
    void value()
    {
        QFETCH(QString, wartosc);
        QFETCH(QString, wynik);
        QCOMPARE(PoleCSV(wartosc), wynik);
    }

    void fileByteForByte()
    {
        const QString plik = dir.filePath(u"wykaz.csv"_s);
        // The first row's third cell is an empty QString, written as a pair of quotes; the second
        // row's last value has no comma or quote and stays bare.
        const QList<QStringList> wiersze = {{u"1"_s, u"a, b"_s, QString()}, {u"2"_s, u"K\"1"_s, u"Łódź"_s}};
        QVERIFY(ZapiszCSV(plik, {u"L.p."_s, u"Kod paczki"_s, u"Opis"_s}, 2,
                          [&](int r, int k) { return wiersze.at(r).at(k); }));
        QCOMPARE(kalm::test::czytajPlik(plik), "\xEF\xBB\xBFL.p.,Kod paczki,Opis\r\n"
                                               "1,\"a, b\",\"\"\r\n"
                                               "2,\"K\"\"1\",\xC5\x81\xC3\xB3\x64\xC5\xBA\r\n");
    }

    // The writer of UTF-8 values (the register's export) quotes bytes as PoleCSV quotes text.
    void utf8Value_data()
    {
        QTest::addColumn<QByteArray>("wartosc");
        QTest::addColumn<QByteArray>("wynik");
        QTest::newRow("plain") << "JJD123"_ba
                               << "JJD123"_ba;
        QTest::newRow("empty") << QByteArray() << "\"\""_ba;
        QTest::newRow("comma") << "a, b"_ba
                               << "\"a, b\""_ba;
        QTest::newRow("quote") << "K\"1"_ba
                               << "\"K\"\"1\""_ba;
        QTest::newRow("quotes only") << "\"\""_ba
                                     << "\"\"\"\"\"\""_ba;
        QTest::newRow("CR LF with a comma") << "a,\r\nb\r\n"_ba
                                            << "\"a,\vb\v\""_ba;
        // A CR is dropped only when the value holds a quote; beside a comma it stays inside the
        // quotes, and with nothing to quote the value is written as is.
        QTest::newRow("CR alone with a comma stays") << "a,\rb"_ba
                                                     << "\"a,\rb\""_ba;
        QTest::newRow("LF alone") << "raz\ndwa"_ba
                                  << "\"raz\ndwa\""_ba;
        QTest::newRow("CR alone, nothing to quote") << "a\rb"_ba
                                                    << "a\rb"_ba;
        QTest::newRow("quote: every CR dropped") << "\r\"\r"_ba
                                                 << "\"\"\"\""_ba;
        QTest::newRow("Polish letters and a comma") << "Łódź, Żółć"_ba
                                                    << "\"Łódź, Żółć\""_ba;
        QTest::newRow("four-byte character") << "\xF0\x9F\x93\xA6\""_ba
                                             << "\"\xF0\x9F\x93\xA6\"\"\""_ba;
    }

    void utf8Value()
    {
        QFETCH(QByteArray, wartosc);
        QFETCH(QByteArray, wynik);
        const QString plik = dir.filePath(u"utf8.csv"_s);
        // Row 0 gets "1" and row 1 gets "2" before the tested value, so the file must hold the
        // same quoted result twice.
        QVERIFY(ZapiszCSVUtf8(plik, {u"A"_s, u"B"_s}, 2, [&](int r, WierszCSV& w) {
            w.pole(r == 0 ? "1" : "2");
            w.pole(std::string_view(wartosc.constData(), std::size_t(wartosc.size())));
        }));
        QCOMPARE(kalm::test::czytajPlik(plik), "\xEF\xBB\xBF"
                                               "A,B\r\n1," +
                                                   wynik + "\r\n2," + wynik + "\r\n");
        // The same value through the text writer.
        QCOMPARE(PoleCSV(QString::fromUtf8(wartosc)).toUtf8(), wynik);
    }

    // Names by ID for the export: each made once, in UTF-8, for small and large keys alike.
    void textsByKey()
    {
        // The maker lambda runs only when the key has no text yet, and it logs each key in
        // zrobione.
        TekstyWedlugKlucza teksty;
        QList<qint64> zrobione;
        const auto tekst = [&](qint64 klucz) {
            const std::string_view t = teksty.tekst(klucz, [&] {
                zrobione << klucz;
                return klucz == 7 ? QString() : u"Żak-%1"_s.arg(klucz);
            });
            return QByteArray(t.data(), qsizetype(t.size()));
        };
        // The second pass must be served entirely from the stored texts, including key 7 whose
        // text is null and comes back as an empty byte array; keys 0, -3 and 1 << 40
        // (1099511627776) check that small, negative and large keys are kept apart.
        for (int kolejka = 0; kolejka < 2; ++kolejka) {
            QCOMPARE(tekst(5), "\xC5\xBB"
                               "ak-5"_ba);
            QCOMPARE(tekst(0), "\xC5\xBB"
                               "ak-0"_ba);
            QCOMPARE(tekst(7), QByteArray());
            QCOMPARE(tekst(qint64(1) << 40), "\xC5\xBB"
                                             "ak-1099511627776"_ba);
            QCOMPARE(tekst(-3), "\xC5\xBB"
                                "ak--3"_ba);
        }
        QCOMPARE(zrobione, (QList<qint64>{5, 0, 7, qint64(1) << 40, -3}));
    }

    // Cancelled half-way: no file, and an earlier file of the name untouched.
    void cancelledKeepsTheEarlierFile()
    {
        const QString plik = dir.filePath(u"anulowany.csv"_s);
        QVERIFY(zapisz(plik, "stary"));
        int zapytania = 0;
        // The progress callback returns false once 2000 rows are done, which cancels the export
        // and makes ZapiszCSV return false.
        QVERIFY(!ZapiszCSV(plik, {u"A"_s}, 5000, tekstWiersza, [&](int zrobione) {
            ++zapytania;
            return zrobione < 2000;
        }));
        // More than one query shows the callback ran during the writing, so the cancel came
        // half-way rather than before the first row.
        QVERIFY(zapytania > 1);
        QCOMPARE(kalm::test::czytajPlik(plik), QByteArray("stary"));
        // Only the original name matches, so no partial or temporary file was left beside it.
        QCOMPARE(QDir(dir.path()).entryList({u"anulowany*"_s}, QDir::Files), QStringList{u"anulowany.csv"_s});
    }

    // The folder goes away while the rows are written: the error names the file, nothing is left.
    void folderThatDisappears()
    {
        const QString folder = dir.filePath(u"znika"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString plik = folder + u"/wykaz.csv"_s;
        try {
            // The first progress call removes the folder, and its return value lets the export
            // carry on writing into the missing folder.
            ZapiszCSV(plik, {u"A"_s}, 5000, tekstWiersza,
                      [&](int) { return QDir(folder).removeRecursively(); });
            // Reached only if ZapiszCSV returned without throwing.
            QFAIL("the export did not fail");
        } catch (const kalm::Error& e) {
            QVERIFY2(e.text().startsWith(u"Nie można zapisać pliku "_s + QDir::toNativeSeparators(plik)),
                     qPrintable(e.text()));
        }
        QVERIFY(!QFile::exists(folder));
        // Gone before the export: the same message at once.
        QVERIFY_THROWS_EXCEPTION(kalm::Error, ZapiszCSV(plik, {u"A"_s}, 1, tekstWiersza));
    }

    // A file that cannot grow (a file-size limit, as a full disk): the message, and the earlier,
    // larger file left whole.
    void fileThatCannotGrow()
    {
        const QString plik = dir.filePath(u"limit.csv"_s);
        // The earlier file, at 300000 bytes, is larger than the child's 64 KiB limit, so it must
        // be left whole, not overwritten in part.
        const QByteArray stary(300000, 's');
        QVERIFY(zapisz(plik, stary));
        QProcess p;
        p.setProgram(QCoreApplication::applicationFilePath());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"KALM_CSV_PLIK"_s, plik);
        p.setProcessEnvironment(env);
        // Runs in the child before it starts the program; only the soft limit is lowered, and it
        // carries over into the relaunched binary.
        p.setChildProcessModifier([] {
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 64 * 1024;
            setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, SIG_IGN); // the write fails (EFBIG) instead of ending the process
        });
        p.start();
        // Allows the child up to 60 seconds.
        QVERIFY(p.waitForFinished(60000));
        const QString wyjscie = QString::fromUtf8(p.readAllStandardOutput());
        QCOMPARE(p.exitCode(), 3);
        QVERIFY2(wyjscie.startsWith(u"Nie można zapisać pliku "_s), qPrintable(wyjscie));
        QCOMPARE(kalm::test::czytajPlik(plik), stary);
        // No partial or temporary file named limit* remains.
        QCOMPARE(QDir(dir.path()).entryList({u"limit*"_s}, QDir::Files), QStringList{u"limit.csv"_s});
    }
};

int main(int argc, char** argv)
{
    // Checked before any QCoreApplication exists, so the child only exports and never runs the
    // test suite.
    if (qEnvironmentVariableIsSet("KALM_CSV_PLIK"))
        return dziecko();
    QCoreApplication app(argc, argv);
    TestEksportCSV test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_eksportcsv.moc"
