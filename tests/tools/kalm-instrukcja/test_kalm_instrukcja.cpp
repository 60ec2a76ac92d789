/*
 * Runs the manual-building tool and reads its PDFs back with pdftotext. It checks that each
 * Markdown heading appears in the contents with a page number and that the page begins with that
 * heading. It also checks that every page carries its "Strona N z M" footer, that pictures and
 * Polish letters survive, that a broken chapter leaves no output, and that chapters start on their
 * own pages. pages(), headings() and runTool() are the only links to the external programs and to
 * the source files.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Both paths come from build-defined macros: the manual's Markdown sources and the PDF the build
// made from them.
const QString manualDir = QStringLiteral(KALM_SOURCE_DIR "/docs/manual");
const QString builtManual = QStringLiteral(KALM_BINARY_DIR "/docs/manual/Instrukcja.pdf");

// The text of each page of a PDF, in reading order (or as laid out).
QStringList pages(const QString& pdf, bool layout = false)
{
    QProcess p;
    QStringList args;
    // With -layout the columns are kept, so a contents entry and its page number stay on one line
    // for the regular expressions.
    if (layout)
        args << u"-layout"_s;
    args << pdf << u"-"_s;
    p.start(u"pdftotext"_s, args);
    // Any failure, including the 60 s timeout, gives an empty list, which the callers' size checks
    // catch.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    // pdftotext ends each page with a form feed, so "A\fB\f" splits into "A", "B" and "", and the
    // empty last piece is dropped below.
    QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(u'\f');
    if (!out.isEmpty() && out.last().trimmed().isEmpty())
        out.removeLast();
    return out;
}

// The chapter and section headings of the manual's sources, in order.
QStringList headings()
{
    QStringList out;
    // Only files whose names start with a digit, sorted by name, so 01-..., 02-... give chapter
    // order.
    const QStringList chapters = QDir(manualDir).entryList({u"[0-9]*.md"_s}, QDir::Files, QDir::Name);
    for (const QString& name : chapters) {
        QFile f(manualDir + u'/' + name);
        // One unreadable chapter empties the whole list, which fails the first check of the test.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
            // Lines starting "### " are not taken, since their third character is '#', not a
            // space; "## Sekcja A" gives "Sekcja A".
            if (line.startsWith(u"# "_s) || line.startsWith(u"## "_s))
                out << line.mid(line.indexOf(u' ') + 1).trimmed();
        }
    }
    return out;
}

int runTool(const QStringList& args)
{
    QProcess p;
    // The tool's error output goes straight to the test's, so its reason for failing shows in the
    // log.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // As the build runs it: no display needed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KALM_INSTRUKCJA_TOOL), args);
    if (!p.waitForFinished(60000))
        return -1;
    // A timeout or a crash gives -1, so neither can read as success.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

class TestKalmInstrukcja : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // QFAIL here stops every test of the class, since each one reads a PDF through pdftotext.
        if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
            QFAIL("pdftotext is missing (tools/install-deps installs poppler-utils)");
    }

    // Every chapter and section is listed at the front with a page number, and that page
    // begins the heading; every page carries "Strona N z M".
    void contentsPointAtTheHeadings()
    {
        const QStringList lista = headings();
        // Checked first because lista.first() below must be the first chapter.
        QVERIFY(lista.contains(u"1. Wprowadzenie"_s));
        QVERIFY(lista.contains(u"9. Komunikaty i co z nimi zrobić"_s));
        const QStringList strony = pages(builtManual);
        const QStringList ulozone = pages(builtManual, true);
        QVERIFY2(strony.size() > 5, qPrintable(builtManual));
        // Both runs must split the file into the same pages, since page numbers found in one are
        // looked up in the other.
        QCOMPARE(ulozone.size(), strony.size());
        QVERIFY(strony.first().contains(u"Spis treści"_s));

        for (int i = 0; i < strony.size(); ++i) {
            // For page 3 of 12 the footer is "Strona 3 z 12".
            const QString stopka = u"Strona %1 z %2"_s.arg(i + 1).arg(strony.size());
            QVERIFY2(strony[i].contains(stopka), qPrintable(stopka));
        }
        // The contents may run over several pages: all before the first chapter's.
        const QRegularExpressionMatch pierwszy =
            QRegularExpression(u"^\\s*"_s + QRegularExpression::escape(lista.first()) + u"\\s+(\\d+)\\s*$"_s,
                               QRegularExpression::MultilineOption)
                .match(ulozone.first());
        QVERIFY2(pierwszy.hasMatch(), qPrintable(u"not in the contents: "_s + lista.first()));
        // A first chapter on page 3 gives mid(0, 2), the first two laid-out pages, as the
        // contents.
        const QString spis = ulozone.mid(0, pierwszy.captured(1).toInt() - 1).join(u'\n');
        int poprzednia = 0;
        for (const QString& naglowek : lista) {
            const QRegularExpression wpis(u"^\\s*"_s + QRegularExpression::escape(naglowek) +
                                              u"\\s+(\\d+)\\s*$"_s,
                                          QRegularExpression::MultilineOption);
            const QRegularExpressionMatch m = wpis.match(spis);
            QVERIFY2(m.hasMatch(), qPrintable(u"not in the contents: "_s + naglowek));
            const int strona = m.captured(1).toInt();
            // Page 1 is the contents, so no heading may point at it.
            QVERIFY2(strona > 1 && strona <= strony.size(), qPrintable(naglowek));
            QVERIFY2(strona >= poprzednia, qPrintable(naglowek));
            poprzednia = strona;
            // The plain text, not the laid-out one, is searched for the heading as a whole line.
            const QStringList wiersze = strony[strona - 1].split(u'\n');
            QVERIFY2(wiersze.contains(naglowek),
                     qPrintable(u"\"%1\" is not on page %2"_s.arg(naglowek).arg(strona)));
        }
    }

    // The screenshots are in the file, and the Polish letters come out as letters.
    void picturesAndPolishText()
    {
        const QStringList strony = pages(builtManual);
        QVERIFY(!strony.isEmpty());
        QVERIFY(strony.join(QString()).contains(u"Dostawa paczek do recepcji"_s));
        QVERIFY(strony.join(QString()).contains(u"Błąd połączenia z bazą danych"_s));
        QFile pdf(builtManual);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        // The raw PDF bytes are searched for an image object's subtype, since pdftotext gives no
        // text for pictures.
        QVERIFY(pdf.readAll().contains("/Subtype /Image"));
    }

    // A chapter that names a missing picture stops the build, and no file is left behind.
    void brokenChapterWritesNothing_data()
    {
        QTest::addColumn<QString>("tresc");
        QTest::newRow("brak obrazka") << u"# 1. Próba\n\n![x](zrzuty/nie-ma.png)\n"_s;
    }

    void brokenChapterWritesNothing()
    {
        QFETCH(QString, tresc);
        QTemporaryDir dir;
        QFile md(dir.filePath(u"01-proba.md"_s));
        QVERIFY(md.open(QIODevice::WriteOnly));
        md.write(tresc.toUtf8());
        md.close();
        // Written into a subfolder, so the check below can also see that nothing else was left
        // beside the result.
        const QString wynik = dir.filePath(u"wynik/Instrukcja.pdf"_s);
        // The output path goes first, then the chapter files, as in chaptersStartOnTheirOwnPages.
        QVERIFY(runTool({wynik, md.fileName()}) != 0);
        QVERIFY(!QFile::exists(wynik));
        QVERIFY(QDir(dir.filePath(u"wynik"_s)).isEmpty());
    }

    // A small manual of two chapters: the second starts on a page of its own and the
    // contents say so.
    void chaptersStartOnTheirOwnPages()
    {
        QTemporaryDir dir;
        QStringList pliki;
        for (const auto& [nazwa, tekst] :
             {std::pair{u"01-a.md"_s, u"# 1. Pierwszy\n\nZażółć gęślą jaźń.\n\n## Sekcja A\n\nTekst.\n"_s},
              std::pair{u"02-b.md"_s,
                        u"# 2. Drugi\n\n| Klawisz | Działanie |\n|---|---|\n| F1 | pomoc |\n"_s}}) {
            // Each QFile is closed as it leaves scope at the end of its turn, so both files are
            // complete before the tool runs.
            QFile f(dir.filePath(nazwa));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(tekst.toUtf8());
            pliki << f.fileName();
        }
        const QString wynik = dir.filePath(u"Instrukcja.pdf"_s);
        QCOMPARE(runTool(QStringList{wynik} + pliki), 0);
        const QStringList strony = pages(wynik);
        // One contents page and one page per chapter.
        QCOMPARE(strony.size(), 3);
        const QStringList ulozone = pages(wynik, true);
        QVERIFY(ulozone[0].contains(QRegularExpression(u"1\\. Pierwszy\\s+2\\n"_s)));
        QVERIFY(ulozone[0].contains(QRegularExpression(u"Sekcja A\\s+2\\n"_s)));
        QVERIFY(ulozone[0].contains(QRegularExpression(u"2\\. Drugi\\s+3\\n"_s)));
        QVERIFY(strony[1].contains(u"Zażółć gęślą jaźń."_s));
        // Chapter 2 must not begin at the foot of chapter 1's page.
        QVERIFY(!strony[1].contains(u"2. Drugi"_s));
        QVERIFY(strony[2].contains(u"2. Drugi"_s));
        QVERIFY(strony[2].contains(u"Strona 3 z 3"_s));
    }
};

// The test needs no GUI itself; the tool runs as its own process with the offscreen platform.
QTEST_GUILESS_MAIN(TestKalmInstrukcja)
#include "test_kalm_instrukcja.moc"
