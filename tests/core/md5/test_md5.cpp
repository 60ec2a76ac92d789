/*
 * Checks the program's MD5 routines against fixed digests and against Qt's own hash. Md5Hex is
 * tested on raw bytes: the RFC 1321 suite, a digest that starts with a zero byte, and lengths
 * around the 64-byte block edges. Md5HexHasla is tested on passwords, which are hashed over their
 * Windows-1250 bytes rather than UTF-8. BladNowegoHasla decides which new passwords that code page
 * can hold at all. Every comparison with Qt goes through qtMd5.
 */
#include "core/Md5.h"
#include "platform/codepage/CodePage.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTest>

using namespace kalm;

class TestMd5 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rfc1321_data();
    void rfc1321();
    void polishPasswordUsesWindows1250Bytes_data();
    void polishPasswordUsesWindows1250Bytes();
    void leadingZeroByte();
    void newPasswordMustFitTheCodePage_data();
    void newPasswordMustFitTheCodePage();
    void agreesWithQtOnRandomInputs();
};

// Reference digest: Qt's MD5 of the same bytes as lowercase hex, the form that the expected
// strings in this file use.
static QString qtMd5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

void TestMd5::rfc1321_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("digest");

    // Each row pairs bytes with the digest Md5Hex must give; the empty row checks the padding of a
    // message that has no data at all.
    QTest::newRow("empty") << QByteArray("") << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
    QTest::newRow("a") << QByteArray("a") << QStringLiteral("0cc175b9c0f1b6a831c399e269772661");
    QTest::newRow("abc") << QByteArray("abc") << QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
    QTest::newRow("message digest") << QByteArray("message digest")
                                    << QStringLiteral("f96b697d7cb7938d525a2f31aaf161d0");
    QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                              << QStringLiteral("c3fcd3d76192e4007dfb496cca67e13b");
    QTest::newRow("alphanumeric") << QByteArray(
                                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                                  << QStringLiteral("d174ab98d277d9f5a5611c2c9f419d9f");
    // Eighty bytes run past one 64-byte block, so this row needs the second block to be processed
    // correctly.
    QTest::newRow("80 digits") << QByteArray("1234567890").repeated(8)
                               << QStringLiteral("57edf4a22be3c955ac49da2e2107b67a");
}

void TestMd5::rfc1321()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, digest);
    QCOMPARE(Md5Hex(text), digest);
}

void TestMd5::polishPasswordUsesWindows1250Bytes_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("digest"); // of the Windows-1250 bytes, computed elsewhere

    QTest::newRow("hasło") << QStringLiteral("hasło") << QStringLiteral("f39bfe1e6901e9cc87ca44e435f5671b");
    QTest::newRow("pangram") << QStringLiteral("Zażółć gęślą jaźń")
                             << QStringLiteral("4a8c3a1dbd87b7b85a7de5f8a53bb0a1");
}

void TestMd5::polishPasswordUsesWindows1250Bytes()
{
    QFETCH(QString, password);
    QFETCH(QString, digest);
    // The digest must equal Qt's MD5 over the codepage::toAnsi bytes and differ from the UTF-8
    // one, since the Polish letters take two bytes each in UTF-8 but one in Windows-1250.
    QCOMPARE(Md5HexHasla(password), digest);
    QCOMPARE(Md5HexHasla(password), qtMd5(kalm::codepage::toAnsi(password)));
    QVERIFY(Md5HexHasla(password) != qtMd5(password.toUtf8()));
}

void TestMd5::leadingZeroByte()
{
    // "haslo308" is the first of "haslo0", "haslo1", ... whose digest starts with a zero byte.
    const QString digest = Md5Hex("haslo308");
    QCOMPARE(digest, QStringLiteral("00695b5e1866b59335e833183916f72c"));
    // Thirty-two characters show that the leading zero byte is kept as "00"; a hex conversion that
    // dropped leading zeros would give 30.
    QCOMPARE(digest.size(), 32);
}

// Lengths around the block edges decide whether the padding needs a second block.
void TestMd5::agreesWithQtOnRandomInputs()
{
    // A fixed seed makes every run draw the same lengths and bytes, so any failure can be
    // repeated.
    QRandomGenerator random(1250);
    // MD5 adds one 0x80 byte and an 8-byte length: up to 55 bytes fit one 64-byte block and 56 to
    // 63 need a second, with the same edge again at 119 and 120.
    QList<int> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129};
    for (int i = 0; i < 300; ++i)
        lengths.append(random.bounded(201));
    for (const int length : lengths) {
        QByteArray bytes(length, Qt::Uninitialized);
        for (char& b : bytes)
            b = static_cast<char>(random.bounded(256));
        QCOMPARE(Md5Hex(bytes), qtMd5(bytes));
    }
}

QTEST_APPLESS_MAIN(TestMd5)
#include "test_md5.moc"

void TestMd5::newPasswordMustFitTheCodePage_data()
{
    QTest::addColumn<QString>("haslo");
    QTest::addColumn<bool>("przyjete");
    QTest::addColumn<QByteArray>("bajty"); // what the digest is computed over, when accepted
    QTest::newRow("ASCII") << QStringLiteral("Tajne-1!") << true << QByteArray("Tajne-1!");
    QTest::newRow("Polish letters") << QStringLiteral("zażółć") << true << QByteArray("za\xbf\xf3\xb3\xe6");
    // A letter followed by a combining ogonek is taken as one precomposed letter, as the single
    // expected byte shows.
    QTest::newRow("decomposed ogonek") << QStringLiteral("a\u0328") << true << QByteArray("\xb9");
    QTest::newRow("euro sign") << QStringLiteral("€") << true << QByteArray("\x80");
    QTest::newRow("Cyrillic") << QStringLiteral("пароль") << false << QByteArray();
    QTest::newRow("one foreign letter") << QStringLiteral("abcπ") << false << QByteArray();
    QTest::newRow("outside the BMP") << QStringLiteral("x\U0001F600") << false << QByteArray();
    // A question mark the user typed is accepted; it must not be mistaken for the "?" that a
    // character outside the code page would turn into.
    QTest::newRow("a real question mark") << QStringLiteral("co?") << true << QByteArray("co?");
}

void TestMd5::newPasswordMustFitTheCodePage()
{
    QFETCH(QString, haslo);
    QFETCH(bool, przyjete);
    QFETCH(QByteArray, bajty);
    const QString blad = BladNowegoHasla(haslo);
    // Acceptance is judged only by an empty message; accepted passwords must hash over exactly the
    // listed bytes, and rejected ones must carry the message's fixed opening.
    QCOMPARE(blad.isEmpty(), przyjete);
    if (przyjete)
        QCOMPARE(Md5HexHasla(haslo), Md5Hex(bajty));
    else
        QVERIFY2(blad.startsWith(QStringLiteral("Hasło zawiera znak, którego nie można zapisać")),
                 qPrintable(blad));
}
