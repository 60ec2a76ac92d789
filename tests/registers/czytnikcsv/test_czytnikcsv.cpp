/*
 * Tests CzytajCSV, which turns a file's bytes into a TabelaCSV holding the separator it found and
 * the rows of fields. czytaj runs each case twice: on the bytes as given, and on the same text
 * re-encoded as UTF-16 LE with a mark. Both runs must give the same separator and rows. The cases
 * cover the separator vote, quoting, blanks, line ends, encoding marks and the Polish code page.
 * granice checks the row and field limits and the refusal text thrown as kalm::Error.
 */
#include "platform/codepage/CodePage.h"
#include "platform/error/Error.h"
#include "registers/CzytnikCSV.h"

#include <QStringEncoder>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace kalm;
using Wiersze = QList<QStringList>;

class TestCzytnikCSV : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void czytaj_data();
    void czytaj();
    void granice_data();
    void granice();
};

namespace {

// Writes the byte-order mark first, so the reader can tell the encoding from it.
QByteArray utf16(const QString& tekst, QStringConverter::Encoding kodowanie)
{
    QStringEncoder koder(kodowanie, QStringEncoder::Flag::WriteBom);
    return koder.encode(tekst);
}

} // namespace

void TestCzytnikCSV::czytaj_data()
{
    QTest::addColumn<QByteArray>("plik");
    QTest::addColumn<QChar>("separator"); // null: none found
    QTest::addColumn<Wiersze>("wiersze");

    // Each candidate separator alone: two lines with one occurrence each, so it is the only
    // candidate the reader sees.
    for (const char c : {',', ';', '#', '\t', '|', '@', '*', '-', '+', '&'}) {
        const QByteArray s(1, c);
        // The tab row is named TAB in words, since a raw tab in a row name cannot be read.
        QTest::addRow("separator %s", c == '\t' ? "TAB" : s.constData())
            << "Jan" + s + "Nowak\r\nEwa" + s + "Kos" << QChar(QLatin1Char(c))
            << Wiersze{{u"Jan"_s, u"Nowak"_s}, {u"Ewa"_s, u"Kos"_s}};
    }
    // One ';' and one ',' in each line, a tie; ',' wins although ';' stands first in each line.
    QTest::newRow("equal counts: the earlier candidate wins")
        << QByteArray("a;b,c\nd;e,f") << QChar(u',') << Wiersze{{u"a;b"_s, u"c"_s}, {u"d;e"_s, u"f"_s}};
    // Both lines have ';' twice and ',' once, so ';' wins 2 to 1.
    QTest::newRow("equal counts: the more frequent wins")
        << QByteArray("a;b;c,d\ne;f;g,h") << QChar(u';')
        << Wiersze{{u"a"_s, u"b"_s, u"c,d"_s}, {u"e"_s, u"f"_s, u"g,h"_s}};
    // "," stands twice in each line, but the pair ",," does not count in the first comparison.
    QTest::newRow("a run of an even length does not count first")
        << QByteArray("a,,b;c\nd,e,f;g") << QChar(u';') << Wiersze{{u"a,,b"_s, u"c"_s}, {u"d,e,f"_s, u"g"_s}};
    QTest::newRow("a run of an odd length counts whole")
        << QByteArray("a,,,b;c\nd,e,f,g;h") << QChar(u',')
        << Wiersze{{u"a"_s, u""_s, u""_s, u"b;c"_s}, {u"d"_s, u"e"_s, u"f"_s, u"g;h"_s}};
    QTest::newRow("then every occurrence counts")
        << QByteArray("a,,b\nc,d,e") << QChar(u',')
        << Wiersze{{u"a"_s, u""_s, u"b"_s}, {u"c"_s, u"d"_s, u"e"_s}};
    QTest::newRow("then the most frequent in either line")
        << QByteArray("a;b\nc,d,e") << QChar(u',') << Wiersze{{u"a;b"_s}, {u"c"_s, u"d"_s, u"e"_s}};
    QTest::newRow("later lines do not vote") << QByteArray("a;b\nc;d\ne,f,g,h") << QChar(u';')
                                             << Wiersze{{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}, {u"e,f,g,h"_s}};
    // Three commas against two semicolons in the one line.
    QTest::newRow("single line: the most frequent")
        << QByteArray("a;b;c,d,e,f") << QChar(u',') << Wiersze{{u"a;b;c"_s, u"d"_s, u"e"_s, u"f"_s}};
    // One '-' and one ';'; the tie goes to ';' although '-' stands first in the line.
    QTest::newRow("single line: the earlier on a tie")
        << QByteArray("a-b;c") << QChar(u';') << Wiersze{{u"a-b"_s, u"c"_s}};
    // With no separator each line is one field; quotes are still taken apart, and the blank before
    // the opening quote is dropped.
    QTest::newRow("no separator: one column") << QByteArray("Jan Nowak\n \"Ewa \"\"K\"\"\"") << QChar()
                                              << Wiersze{{u"Jan Nowak"_s}, {u"Ewa \"K\""_s}};

    // Inside quotes a doubled quote gives one quote character: "" alone is an empty field and """"
    // a single quote.
    QTest::newRow("quotes hold separators and doubled quotes")
        << QByteArray("\"Nowak, Jan\",\"a\"\"b\"\"\",x\n\"\",\"\"\"\",y") << QChar(u',')
        << Wiersze{{u"Nowak, Jan"_s, u"a\"b\""_s, u"x"_s}, {u""_s, u"\""_s, u"y"_s}};
    QTest::newRow("blanks before a field dropped, after it kept")
        << QByteArray("  a ,  \"b,c\" ,  d ") << QChar(u',') << Wiersze{{u"a "_s, u"b,c"_s, u"d "_s}};
    // Text after a field's closing quote is dropped, up to the next separator.
    QTest::newRow("text after the closing quote dropped")
        << QByteArray("\"ab\"cd,e") << QChar(u',') << Wiersze{{u"ab"_s, u"e"_s}};
    QTest::newRow("a quote inside a field is text")
        << QByteArray("a\"b,c") << QChar(u',') << Wiersze{{u"a\"b"_s, u"c"_s}};
    // The unclosed quote gives an empty field and uses up the rest of the line, comma included;
    // the next line is read as usual.
    QTest::newRow("unclosed quote: empty field, rest of the line used up")
        << QByteArray("a,\"b,c\nd,e") << QChar(u',') << Wiersze{{u"a"_s, u""_s}, {u"d"_s, u"e"_s}};
    // In a line's last field the text after the closing quote is kept (e"f), unlike before a
    // separator, and an unclosed quote at the end of the file still gives its text h.
    QTest::newRow("last field in quotes")
        << QByteArray("a,\"b\"\"c\"\nd,\"e\"f\ng,\"h") << QChar(u',')
        << Wiersze{{u"a"_s, u"b\"c"_s}, {u"d"_s, u"e\"f"_s}, {u"g"_s, u"h"_s}};
    // A trailing separator adds an empty last field.
    QTest::newRow("separator at the end: an empty last field")
        << QByteArray("a,b,\nc,d,") << QChar(u',')
        << Wiersze{{u"a"_s, u"b"_s, u""_s}, {u"c"_s, u"d"_s, u""_s}};
    // A vertical tab becomes '\n' inside a field, inside quotes and at the very end of the last
    // field as well.
    QTest::newRow("VT inside a field is a line break")
        << QByteArray("ul. Polna 1\x0b"
                      "00-001 Warszawa;\"a\x0b;b\";c\x0b")
        << QChar(u';') << Wiersze{{u"ul. Polna 1\n00-001 Warszawa"_s, u"a\n;b"_s, u"c\n"_s}};

    // Polish letters, so that each encoding gives different bytes for the same rows.
    const QString polskie = u"Zażółć;Gęślą\r\nJaźń;Ćma"_s;
    const Wiersze polskieWiersze{{u"Zażółć"_s, u"Gęślą"_s}, {u"Jaźń"_s, u"Ćma"_s}};
    QTest::newRow("UTF-8 mark") << "\xef\xbb\xbf" + polskie.toUtf8() << QChar(u';') << polskieWiersze;
    QTest::newRow("UTF-16 LE mark") << utf16(polskie, QStringConverter::Utf16LE) << QChar(u';')
                                    << polskieWiersze;
    QTest::newRow("UTF-16 BE mark") << utf16(polskie, QStringConverter::Utf16BE) << QChar(u';')
                                    << polskieWiersze;
    QTest::newRow("UTF-8 without a mark") << polskie.toUtf8() << QChar(u';') << polskieWiersze;
    // No mark, and the bytes are no valid UTF-8; the rows must come out as the Polish text above.
    QTest::newRow("Windows-1250 without a mark")
        << QByteArray("Za\xbf\xf3\xb3\xe6;G\xea\x9cl\xb9\r\nJa\x9f\xf1;\xc6ma") << QChar(u';')
        << polskieWiersze;
    // After the mark, the quote still opens the first field.
    QTest::newRow("the mark is not part of the first field")
        << QByteArray("\xef\xbb\xbf\"a\",b") << QChar(u',') << Wiersze{{u"a"_s, u"b"_s}};

    // "\n\r" counts as two line ends, giving the empty row between g,h and i,j; the final CR LF
    // adds no row.
    QTest::newRow("CR LF, LF and CR line ends")
        << QByteArray("a,b\r\nc,d\ne,f\rg,h\n\ri,j\r\n") << QChar(u',')
        << Wiersze{{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}, {u"e"_s, u"f"_s}, {u"g"_s, u"h"_s}, {},
                   {u"i"_s, u"j"_s}};
    QTest::newRow("empty file") << QByteArray() << QChar() << Wiersze{};
    // A mark with nothing after it gives neither a separator nor a row.
    QTest::newRow("a mark alone") << QByteArray("\xef\xbb\xbf") << QChar() << Wiersze{};
    // A file that went twice through a program adding a mark: the second is no text either.
    QTest::newRow("two marks alone") << QByteArray("\xef\xbb\xbf\xef\xbb\xbf") << QChar() << Wiersze{};
    QTest::newRow("two marks before the text")
        << QByteArray("\xef\xbb\xbf\xef\xbb\xbf\"a\",b") << QChar(u',') << Wiersze{{u"a"_s, u"b"_s}};
    // Three UTF-16 LE marks and no text give no rows.
    QTest::newRow("two UTF-16 marks alone") << QByteArray("\xff\xfe\xff\xfe\xff\xfe") << QChar() << Wiersze{};
    // Unlike the empty file, a lone line end gives one empty row.
    QTest::newRow("one line end") << QByteArray("\r\n") << QChar() << Wiersze{{}};
    QTest::newRow("empty line") << QByteArray("a,b\r\n\r\nc,d") << QChar(u',')
                                << Wiersze{{u"a"_s, u"b"_s}, {}, {u"c"_s, u"d"_s}};
    QTest::newRow("lines of different lengths")
        << QByteArray("a,b,c\nd\ne,f") << QChar(u',')
        << Wiersze{{u"a"_s, u"b"_s, u"c"_s}, {u"d"_s}, {u"e"_s, u"f"_s}};
}

void TestCzytnikCSV::czytaj()
{
    QFETCH(QByteArray, plik);
    QFETCH(QChar, separator);
    QFETCH(Wiersze, wiersze);
    // The first reading is straight from the file's bytes.
    const kalm::TabelaCSV tabela = kalm::CzytajCSV(plik);
    QCOMPARE(tabela.Separator, separator);
    QCOMPARE(tabela.Wiersze, wiersze);
    // UTF-8 is split at its bytes, other encodings as text: the same text gives the same rows.
    const kalm::TabelaCSV jakoUtf16 =
        kalm::CzytajCSV(utf16(kalm::codepage::decodeText(plik), QStringConverter::Utf16LE));
    QCOMPARE(jakoUtf16.Separator, separator);
    QCOMPARE(jakoUtf16.Wiersze, wiersze);
}

// A file past what a persons list can be is refused as soon as the reader gets there, the
// limit (and the row) named; a file just within the limits is read whole.
void TestCzytnikCSV::granice_data()
{
    QTest::addColumn<QByteArray>("plik");
    QTest::addColumn<qsizetype>("wierszy"); // read, when no refusal
    QTest::addColumn<QString>("odmowa");

    // w is the row limit; pelnyWiersz gets exactly NajwiecejPolCSV fields, the most a row may
    // have.
    const qsizetype w = kalm::NajwiecejWierszyCSV;
    QByteArray pelnyWiersz("a");
    for (qsizetype i = 1; i < kalm::NajwiecejPolCSV; ++i)
        pelnyWiersz += ",a";
    // w bare line ends give w empty rows, exactly the limit; one more is refused, so its count of
    // 0 is never compared.
    QTest::newRow("as many rows as a list can have") << QByteArray(w, '\n') << w << QString();
    QTest::newRow("bare line ends past the rows")
        << QByteArray(w + 1, '\n') << qsizetype(0)
        << u"Plik ma ponad 100\u00a0000 wierszy; lista osób do importu "
           u"może mieć najwyżej 100\u00a0000 wierszy."_s;
    // Two rows: "x,y" and the row with the full field count.
    QTest::newRow("as many fields as a row can have")
        << QByteArray("x,y\n" + pelnyWiersz) << qsizetype(2) << QString();
    // Row 3 has one field too many; the refusal names row 3, and row 4 after it makes no
    // difference.
    QTest::newRow("one field more in the third row")
        << QByteArray("x,y\nx,y\n" + pelnyWiersz + ",a\nx,y") << qsizetype(0)
        << u"Wiersz 3 pliku ma ponad 100 pól; wiersz listy osób do importu może mieć najwyżej 100 pól."_s;
}

void TestCzytnikCSV::granice()
{
    QFETCH(QByteArray, plik);
    QFETCH(qsizetype, wierszy);
    QFETCH(QString, odmowa);
    // A refusal jumps to the catch and skips the size check; a case that expects a refusal but
    // reads the whole file fails at QVERIFY2.
    try {
        const kalm::TabelaCSV tabela = kalm::CzytajCSV(plik);
        QVERIFY2(odmowa.isEmpty(), "read past the limit");
        QCOMPARE(tabela.Wiersze.size(), wierszy);
    } catch (const kalm::Error& e) {
        QCOMPARE(e.text(), odmowa);
    }
}

QTEST_APPLESS_MAIN(TestCzytnikCSV)
#include "test_czytnikcsv.moc"
