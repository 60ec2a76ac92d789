#include "platform/codepage/CodePage.h"

#include <QStringDecoder>
#include <QTest>

using namespace kalm::codepage;

class TestCodePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toAnsi_data();
    void toAnsi();
    void polishLettersRoundTrip();
    void everyByteRoundTrips();
    void agreesWithIcuDecoder();
};

void TestCodePage::toAnsi_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ascii") << QStringLiteral("Ab1 =;[]") << QByteArray("Ab1 =;[]");
    QTest::newRow("euro") << QStringLiteral("€") << QByteArray("\x80");
    QTest::newRow("other Latin-2 letters") << QStringLiteral("äčřůő") << QByteArray("\xe4\xe8\xf8\xf9\xf5");
    QTest::newRow("latin-1 letter outside the code page") << QStringLiteral("aàb") << QByteArray("a?b");
    QTest::newRow("CJK") << QStringLiteral("x中y") << QByteArray("x?y");
    QTest::newRow("emoji is one character") << QStringLiteral("a😀b") << QByteArray("a?b");
    QTest::newRow("lone high surrogate") << (u'a' + QString(QChar(0xd83d)) + u'b') << QByteArray("a?b");
    QTest::newRow("lone low surrogate at end") << (u'a' + QString(QChar(0xde00))) << QByteArray("a?");
}

void TestCodePage::toAnsi()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(kalm::codepage::toAnsi(text), bytes);
}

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
    QCOMPARE(text.size(), 256);
    QCOMPARE(kalm::codepage::toAnsi(text), all);
}

void TestCodePage::agreesWithIcuDecoder()
{
    QStringDecoder icu("windows-1250");
    if (!icu.isValid())
        QSKIP("this Qt has no windows-1250 decoder to compare with");
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString expected = icu.decode(all);
    const QString actual = fromAnsi(all);
    for (int b = 0; b < 256; ++b)
        QVERIFY2(actual.at(b) == expected.at(b), qPrintable(QString::number(b, 16)));
}

QTEST_APPLESS_MAIN(TestCodePage)
#include "test_codepage.moc"
