/*
 * Tests the code page functions: conversion between text and Windows-1250 bytes both ways,
 * detecting and decoding a text file's encoding, and trimming, removing and finding control and
 * bidi characters. Most checks come in data-driven pairs: a _data slot adds rows, and its twin
 * fetches the columns by name and compares one function's result per row. The round-trip tests
 * instead run over every byte value, and one checks the decoding against Qt's own windows-1250
 * decoder when present. No widgets are used, so the test runs without an application object.
 */
#include "platform/codepage/CodePage.h"

#include <QStringDecoder>
#include <QTest>

using namespace kalm::codepage;
using namespace Qt::StringLiterals;

class TestCodePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toAnsi_data();
    void toAnsi();
    void polishLettersRoundTrip();
    void everyByteRoundTrips();
    void agreesWithIcuDecoder();
    void decodeText_data();
    void decodeText();
    void trimControl_data();
    void trimControl();
    void controlCharacters_data();
    void controlCharacters();
};

// Any character the code page lacks becomes exactly one '?', whatever its UTF-16 length.
void TestCodePage::toAnsi_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ascii") << QStringLiteral("Ab1 =;[]") << QByteArray("Ab1 =;[]");
    QTest::newRow("euro") << QStringLiteral("€") << QByteArray("\x80");
    QTest::newRow("other Latin-2 letters") << QStringLiteral("äčřůő") << QByteArray("\xe4\xe8\xf8\xf9\xf5");
    // This letter is in Latin-1 but not in this code page, so it still turns into '?'.
    QTest::newRow("latin-1 letter outside the code page") << QStringLiteral("aàb") << QByteArray("a?b");
    QTest::newRow("CJK") << QStringLiteral("x中y") << QByteArray("x?y");
    // The emoji takes two UTF-16 units but yields one '?', so conversion goes by code point.
    QTest::newRow("emoji is one character") << QStringLiteral("a😀b") << QByteArray("a?b");
    // An unpaired surrogate is neither dropped nor merged; it also yields one '?', including at
    // the very end.
    QTest::newRow("lone high surrogate") << (u'a' + QString(QChar(0xd83d)) + u'b') << QByteArray("a?b");
    QTest::newRow("lone low surrogate at end") << (u'a' + QString(QChar(0xde00))) << QByteArray("a?");
}

void TestCodePage::toAnsi()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(kalm::codepage::toAnsi(text), bytes);
}

// Each Polish letter in both cases, with the expected bytes in the same order, checked in both
// directions.
void TestCodePage::polishLettersRoundTrip()
{
    const QString letters = QStringLiteral("ąćęłńóśźżĄĆĘŁŃÓŚŹŻ");
    const QByteArray bytes("\xb9\xe6\xea\xb3\xf1\xf3\x9c\x9f\xbf\xa5\xc6\xca\xa3\xd1\xd3\x8c\x8f\xaf");
    QCOMPARE(kalm::codepage::toAnsi(letters), bytes);
    QCOMPARE(fromAnsi(bytes), letters);
}

// Bytes the code page leaves unassigned included: any file read and saved keeps its bytes.
void TestCodePage::everyByteRoundTrips()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = fromAnsi(all);
    // One character per byte means even unassigned bytes decode to something instead of vanishing,
    // and encoding gives back identical bytes.
    QCOMPARE(text.size(), 256);
    QCOMPARE(kalm::codepage::toAnsi(text), all);
}

void TestCodePage::agreesWithIcuDecoder()
{
    // The decoder comes from Qt's ICU support and may be missing in a build, hence the skip.
    QStringDecoder icu("windows-1250");
    if (!icu.isValid())
        QSKIP("this Qt has no windows-1250 decoder to compare with");
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString expected = icu.decode(all);
    const QString actual = fromAnsi(all);
    // The failure message gives the differing byte in hex.
    for (int b = 0; b < 256; ++b)
        QVERIFY2(actual.at(b) == expected.at(b), qPrintable(QString::number(b, 16)));
}

// Each row checks both detectEncoding and decodeText on the same bytes.
void TestCodePage::decodeText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<QString>("text");

    const QString polish = QStringLiteral("Zażółć");
    // Empty input counts as Windows-1250 and decodes to empty text.
    QTest::newRow("empty") << QByteArray() << Encoding::Windows1250 << u""_s;
    QTest::newRow("ASCII") << QByteArray("a=1\r\n") << Encoding::Windows1250 << u"a=1\r\n"_s;
    QTest::newRow("Windows-1250") << QByteArray("Za\xbf\xf3\xb3\xe6") << Encoding::Windows1250 << polish;
    QTest::newRow("UTF-8 without a mark")
        << QByteArray("Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87") << Encoding::Utf8 << polish;
    QTest::newRow("UTF-8 mark, the mark dropped")
        << QByteArray("\xef\xbb\xbf[A]") << Encoding::Utf8 << u"[A]"_s;
    QTest::newRow("UTF-8 mark only") << QByteArray("\xef\xbb\xbf") << Encoding::Utf8 << u""_s;
    // With a mark, UTF-8 is chosen even though the rest is invalid; the bad byte becomes U+FFFD.
    QTest::newRow("UTF-8 mark wins over broken UTF-8")
        << QByteArray("\xef\xbb\xbf\xb3") << Encoding::Utf8 << QStringLiteral("\uFFFD");
    // The literal is split so the hex escape does not swallow the following "a", and the explicit
    // length keeps the zero bytes.
    QTest::newRow("UTF-16 LE mark") << QByteArray("\xff\xfe"
                                                  "a\0|\x01",
                                                  6)
                                    << Encoding::Utf16LE << u"aż"_s;
    QTest::newRow("UTF-16 BE mark") << QByteArray("\xfe\xff\0a\x01|", 6) << Encoding::Utf16BE << u"aż"_s;
    // A trailing odd byte after whole units decodes to U+FFFD, not to nothing.
    QTest::newRow("UTF-16 odd byte") << QByteArray("\xff\xfe"
                                                   "a\0b",
                                                   5)
                                     << Encoding::Utf16LE << QStringLiteral("a\uFFFD");
    QTest::newRow("UTF-16 mark and half a unit")
        << QByteArray("\xfe\xff\x22") << Encoding::Utf16BE << QStringLiteral("\uFFFD");
    // Each lone surrogate gives its own U+FFFD, while the valid pair gives one code point.
    QTest::newRow("UTF-16 surrogates: lone low, pair, lone high")
        << QByteArray("\xff\xfe\x0a\xdf\x3d\xd8\x00\xde\x3d\xd8", 10) << Encoding::Utf16LE
        << QStringLiteral("\uFFFD\U0001F600\uFFFD");
    // Sequences a strict UTF-8 reader refuses: the file is Windows-1250.
    QTest::newRow("UTF-8 cut at the end") << QByteArray("a\xc5") << Encoding::Windows1250 << u"aĹ"_s;
    // An overlong form is invalid UTF-8, so each byte is read as a Windows-1250 letter.
    QTest::newRow("overlong UTF-8") << QByteArray("\xc0\xaf") << Encoding::Windows1250 << u"ŔŻ"_s;
    QTest::newRow("UTF-8 of a surrogate")
        << QByteArray("\xed\xa0\x80") << Encoding::Windows1250 << QStringLiteral("í\u00a0€");
    // One valid sequence is not enough: a single invalid byte anywhere makes the whole input
    // Windows-1250, including the valid pair.
    QTest::newRow("one UTF-8 sequence, one Windows-1250 letter")
        << QByteArray("\xc5\xbc \xbf") << Encoding::Windows1250 << u"ĹĽ ż"_s;
    // The price of the rule: Windows-1250 text whose every letter pairs into UTF-8.
    QTest::newRow("Windows-1250 that happens to be UTF-8")
        << QByteArray("\xd3\x9c") << Encoding::Utf8 << QStringLiteral("\u04dc");
}

void TestCodePage::decodeText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Encoding, encoding);
    QFETCH(QString, text);
    QCOMPARE(detectEncoding(bytes), encoding);
    QCOMPARE(kalm::codepage::decodeText(bytes), text);
}

// Only leading and trailing blanks and controls go, while inner ones stay. The no-break space
// counts as text, and input with nothing else left compares equal to an empty string.
void TestCodePage::trimControl_data()
{
    QTest::addColumn<QString>("tekst");
    QTest::addColumn<QString>("wynik");
    QTest::newRow("blanks, tabs and line ends")
        << QStringLiteral(" \t\r\nABC-1\r\n") << QStringLiteral("ABC-1");
    QTest::newRow("control characters") << QStringLiteral("\x02kod\x03\x1b") << QStringLiteral("kod");
    QTest::newRow("inside stays") << QStringLiteral(" a \t b ") << QStringLiteral("a \t b");
    QTest::newRow("no-break space is text")
        << QStringLiteral("\u00a0x\u00a0") << QStringLiteral("\u00a0x\u00a0");
    QTest::newRow("nothing but blanks") << QStringLiteral(" \x01 ") << QString();
}

void TestCodePage::trimControl()
{
    QFETCH(QString, tekst);
    QFETCH(QString, wynik);
    QCOMPARE(kalm::codepage::trimControl(tekst), wynik);
}

// Columns: the text after removeControl, then the index of the first control and the first bidi
// control, each -1 when there is none.
void TestCodePage::controlCharacters_data()
{
    QTest::addColumn<QString>("tekst");
    QTest::addColumn<QString>("bezSterujacych");
    QTest::addColumn<int>("sterujacy");
    QTest::addColumn<int>("kierunek");
    QTest::newRow("plain code") << u"PKG-0001 A"_s << u"PKG-0001 A"_s << -1 << -1;
    QTest::newRow("escape inside") << u"PKG\x1b"
                                      "0001"_s
                                   << u"PKG0001"_s << 3 << -1;
    // C0, DEL and C1 controls are all removed, and the first one is at index 1.
    QTest::newRow("start of heading, delete, C1") << u"A\x01"
                                                     "B\x7f"
                                                     "C\u0085"
                                                     "D"_s
                                                  << u"ABCD"_s << 1 << -1;
    // Unlike trimControl, which keeps an inner tab, removeControl drops tabs and line ends inside
    // the text.
    QTest::newRow("tab and line end inside") << u"a\tb\r\nc"_s << u"abc"_s << 1 << -1;
    QTest::newRow("Polish letters and no-break space stay")
        << u"Łódź\u00a0ąę"_s << u"Łódź\u00a0ąę"_s << -1 << -1;
    // Bidi controls survive removeControl and are only found by indexOfBidiControl; here at index
    // 5.
    QTest::newRow("right-to-left override") << u"Nowak\u202e"_s << u"Nowak\u202e"_s << -1 << 5;
    QTest::newRow("isolates and marks") << u"a\u2067b\u200fc"_s << u"a\u2067b\u200fc"_s << -1 << 1;
    QTest::newRow("Arabic letter mark") << u"x\u061c"_s << u"x\u061c"_s << -1 << 1;
    // The zero-width joiner counts as neither kind, so both searches return -1.
    QTest::newRow("zero-width joiner is no direction") << u"a\u200db"_s << u"a\u200db"_s << -1 << -1;
}

void TestCodePage::controlCharacters()
{
    QFETCH(QString, tekst);
    QFETCH(QString, bezSterujacych);
    QFETCH(int, sterujacy);
    QFETCH(int, kierunek);
    QCOMPARE(removeControl(tekst), bezSterujacych);
    QCOMPARE(indexOfControl(tekst), qsizetype(sterujacy));
    QCOMPARE(indexOfBidiControl(tekst), qsizetype(kierunek));
}

QTEST_APPLESS_MAIN(TestCodePage)
#include "test_codepage.moc"
