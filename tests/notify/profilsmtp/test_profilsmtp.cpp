/*
 * Tests the SMTP profile text format and how it is saved to disk. ZapiszProfilSMTP turns a
 * ProfilSMTP into CRLF-ended key=value bytes, and CzytajProfilSMTP parses bytes back, applying
 * defaults and detecting the encoding. ZapiszPlikSMTP and WczytajPlikSMTP save and load files,
 * throwing kalm::Error on failure. Data rows build their profiles from pelny and z, and a
 * round-trip test chains the writer into the reader.
 */
#include "MalyDysk.h"
#include "Pliki.h"
#include "notify/ProfilSMTP.h"
#include "platform/error/Error.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>

using namespace kalm;
#endif

using namespace Qt::StringLiterals;
using kalm::ProfilSMTP;

// Needed so ProfilSMTP can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(ProfilSMTP)

namespace QTest {
// QCOMPARE prints both profiles through this on a mismatch. QTest releases the string with
// delete[], hence qstrdup.
template <> char* toString(const ProfilSMTP& p)
{
    return qstrdup(qPrintable(u"host=%1 port=%2 ssltls=%3 sslmethod=%4 user=%5 pass=%6 email=%7"_s.arg(
        p.Host, p.Port, QString::number(p.SslTls), QString::number(p.SslMethod), p.User, p.Pass, p.EMail)));
}
} // namespace QTest

class TestProfilSMTP : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void zapisz_data();
    void zapisz();
    void czytaj_data();
    void czytaj();
    void zapisIOdczyt_data();
    void zapisIOdczyt();
    void nazwaPliku_data();
    void nazwaPliku();
    void plikNaDysku();
    void pelnyDysk();
    void uprawnienia();
};

namespace {

// Every field differs from a default-constructed profile, so each one is exercised by the writer
// and the reader.
ProfilSMTP pelny()
{
    ProfilSMTP p;
    p.Host = u"smtp.example.com"_s;
    p.Port = u"587"_s;
    p.SslTls = true;
    p.SslMethod = 3;
    p.User = u"recepcja"_s;
    p.Pass = u"tajne"_s;
    p.EMail = u"recepcja@example.com"_s;
    return p;
}

// Applies the change to a copy of p, which is a default profile unless one is passed. This lets
// each row state only how it differs from ProfilSMTP() or pelny().
ProfilSMTP z(const std::function<void(ProfilSMTP&)>& zmiana, ProfilSMTP p = ProfilSMTP())
{
    zmiana(p);
    return p;
}

// The exact bytes pelny() must produce: keys in the order host, port, ssltls, sslmethod, user,
// pass, email, with pass in its Base64 form.
const QByteArray pelnyPlik("host=smtp.example.com\r\nport=587\r\nssltls=1\r\nsslmethod=3\r\nuser=recepcja\r\n"
                           "pass=dGFqbmU=\r\nemail=recepcja@example.com\r\n");

} // namespace

void TestProfilSMTP::zapisz_data()
{
    QTest::addColumn<ProfilSMTP>("profil");
    QTest::addColumn<QByteArray>("plik");

    QTest::newRow("every field") << pelny() << pelnyPlik;
    // A default profile has only Port set, to 25. Once Port is cleared, just the two flag lines
    // remain, showing defaults of 0 for both.
    QTest::newRow("empty fields left out, ssltls and sslmethod always there")
        << z([](ProfilSMTP& p) { p.Port.clear(); }) << QByteArray("ssltls=0\r\nsslmethod=0\r\n");
    QTest::newRow("no method chosen") << z([](ProfilSMTP& p) { p.SslMethod = -1; }, pelny())
                                      << QByteArray(pelnyPlik).replace("sslmethod=3", "sslmethod=-1");
    // The writer neither trims nor validates the port; " 25x" is written exactly as typed.
    QTest::newRow("port written as typed") << z([](ProfilSMTP& p) { p.Port = u" 25x"_s; })
                                           << QByteArray("port= 25x\r\nssltls=0\r\nsslmethod=0\r\n");
    // CR and LF inside Host each become a blank, giving " a  b ". In User, Ł becomes byte 0xA3 and
    // a character Windows-1250 lacks becomes '?'.
    QTest::newRow("Windows-1250, blanks kept, line breaks made blanks") << z([](ProfilSMTP& p) {
        p.Host = u" a\r\nb "_s;
        p.User = u"Łukasz中"_s;
    }) << QByteArray("host= a  b \r\nport=25\r\nssltls=0\r\nsslmethod=0\r\nuser=\xa3ukasz?\r\n");
    // ó fits in one byte, while € lies above U+00FF and is written as '?' before Base64 encoding.
    QTest::newRow("password: one byte per character, ? above U+00FF")
        << z([](ProfilSMTP& p) { p.Pass = u"ó€"_s; })
        << QByteArray("port=25\r\nssltls=0\r\nsslmethod=0\r\npass=8z8=\r\n");
}

void TestProfilSMTP::zapisz()
{
    QFETCH(ProfilSMTP, profil);
    QFETCH(QByteArray, plik);
    QCOMPARE(kalm::ZapiszProfilSMTP(profil), plik);
}

void TestProfilSMTP::czytaj_data()
{
    QTest::addColumn<QByteArray>("plik");
    QTest::addColumn<ProfilSMTP>("profil");

    // Writes a byte order mark so the reader can detect UTF-16 and its byte order.
    const auto utf16 = [](const QString& tekst, QStringConverter::Encoding kodowanie) {
        return QByteArray(QStringEncoder(kodowanie, QStringEncoder::Flag::WriteBom).encode(tekst));
    };
    const auto tylkoUser = [](const QString& user) { return z([&user](ProfilSMTP& p) { p.User = user; }); };

    QTest::newRow("every field") << pelnyPlik << pelny();
    QTest::newRow("only host: port 25, unticked, SSLv2, the rest empty")
        << QByteArray("host=smtp.example.com") << z([](ProfilSMTP& p) { p.Host = u"smtp.example.com"_s; });
    QTest::newRow("empty file") << QByteArray() << ProfilSMTP();
    // Only an exact "1" ticks SSL/TLS; "true" and " 1" both leave the default.
    QTest::newRow("ssltls=true is not ticked") << QByteArray("ssltls=true\r\n") << ProfilSMTP();
    QTest::newRow("ssltls= 1 is not ticked") << QByteArray("ssltls= 1\r\n") << ProfilSMTP();
    // A port that is not a number leaves the default 25.
    QTest::newRow("port not a number") << QByteArray("port=smtp\r\n") << ProfilSMTP();
    // A leading zero is read in base ten, so "0465" gives 465, not an octal value.
    QTest::newRow("port in decimal") << QByteArray("port=0465\r\n")
                                     << z([](ProfilSMTP& p) { p.Port = u"465"_s; });
    // A number outside the list of methods becomes -1, while text that is not a number leaves the
    // default 0.
    QTest::newRow("method outside the list")
        << QByteArray("sslmethod=4\r\n") << z([](ProfilSMTP& p) { p.SslMethod = -1; });
    QTest::newRow("method not a number") << QByteArray("sslmethod=TLSv1\r\n") << ProfilSMTP();
    // Keys match regardless of letter case; when a key repeats, only its first line is used, so
    // HOST=a wins over Host=b.
    QTest::newRow("keys in any letter case, the first line counts")
        << QByteArray("HOST=a\r\nHost=b\r\nUser=c\r\n") << z([](ProfilSMTP& p) {
               p.Host = u"a"_s;
               p.User = u"c"_s;
           });
    // Only the first '=' splits a line, and the value keeps its trailing blank. "user =y" is
    // ignored because its key has a trailing blank.
    QTest::newRow("lines without =, other keys, blanks around = ignored")
        << QByteArray("user\r\n[SMTP]\r\nlogin=x\r\nuser =y\r\nuser=z=1 \r\n") << tylkoUser(u"z=1 "_s);
    // Invalid Base64 leaves Pass empty instead of failing the read.
    QTest::newRow("password not Base64") << QByteArray("pass=***\r\n") << ProfilSMTP();
    // Each decoded byte becomes one character, so the '?' written for € comes back as '?' and the
    // round trip loses it.
    QTest::newRow("password, one character per byte")
        << QByteArray("pass=8z8=\r\n") << z([](ProfilSMTP& p) { p.Pass = u"ó?"_s; });
    // LF and CR each end a line, and the last line needs no line end at all.
    QTest::newRow("LF and CR line ends") << QByteArray("host=a\nuser=b\remail=c") << z([](ProfilSMTP& p) {
        p.Host = u"a"_s;
        p.User = u"b"_s;
        p.EMail = u"c"_s;
    });
    QTest::newRow("Windows-1250") << QByteArray("user=\xa3ukasz\r\n") << tylkoUser(u"Łukasz"_s);
    QTest::newRow("UTF-8 without a mark") << QByteArray("user=\xc5\x81ukasz\r\n") << tylkoUser(u"Łukasz"_s);
    QTest::newRow("UTF-8 with its mark")
        << QByteArray("\xef\xbb\xbfuser=\xc5\x81ukasz\r\n") << tylkoUser(u"Łukasz"_s);
    QTest::newRow("UTF-16 LE with its mark")
        << utf16(u"user=Łukasz\r\nhost=x"_s, QStringConverter::Utf16LE) << z([](ProfilSMTP& p) {
               p.User = u"Łukasz"_s;
               p.Host = u"x"_s;
           });
    QTest::newRow("UTF-16 BE with its mark")
        << utf16(u"user=Łukasz"_s, QStringConverter::Utf16BE) << tylkoUser(u"Łukasz"_s);
}

void TestProfilSMTP::czytaj()
{
    QFETCH(QByteArray, plik);
    QFETCH(ProfilSMTP, profil);
    QCOMPARE(kalm::CzytajProfilSMTP(plik), profil);
}

void TestProfilSMTP::zapisIOdczyt_data()
{
    QTest::addColumn<ProfilSMTP>("profil");
    QTest::addColumn<ProfilSMTP>("odczytany");

    QTest::newRow("every field") << pelny() << pelny();
    QTest::newRow("empty password stays empty") << z([](ProfilSMTP& p) { p.Pass.clear(); }, pelny())
                                                << z([](ProfilSMTP& p) { p.Pass.clear(); }, pelny());
    // An empty port is not written at all, so it reads back as the default 25.
    QTest::newRow("empty port reads as 25") << z([](ProfilSMTP& p) { p.Port.clear(); }, pelny())
                                            << z([](ProfilSMTP& p) { p.Port = u"25"_s; }, pelny());
    QTest::newRow("SSL/TLS unticked, no method") << z(
                                                        [](ProfilSMTP& p) {
                                                            p.SslTls = false;
                                                            p.SslMethod = -1;
                                                        },
                                                        pelny())
                                                 << z(
                                                        [](ProfilSMTP& p) {
                                                            p.SslTls = false;
                                                            p.SslMethod = -1;
                                                        },
                                                        pelny());
}

void TestProfilSMTP::zapisIOdczyt()
{
    QFETCH(ProfilSMTP, profil);
    QFETCH(ProfilSMTP, odczytany);
    QCOMPARE(kalm::CzytajProfilSMTP(kalm::ZapiszProfilSMTP(profil)), odczytany);
}

void TestProfilSMTP::nazwaPliku_data()
{
    QTest::addColumn<QString>("nazwa");
    QTest::addColumn<QString>("plik");

    // .smtp is appended only when the file name itself has no extension. A dot in a folder name
    // does not count, and a trailing dot is replaced, giving "profil.smtp" rather than
    // "profil..smtp".
    QTest::newRow("without extension") << "/dom/profil"
                                       << "/dom/profil.smtp";
    QTest::newRow("with .smtp") << "/dom/profil.smtp"
                                << "/dom/profil.smtp";
    QTest::newRow("with another extension") << "/dom/profil.txt"
                                            << "/dom/profil.txt";
    QTest::newRow("a dot in the folder only") << "/dom/serwer.1/profil"
                                              << "/dom/serwer.1/profil.smtp";
    QTest::newRow("ending in a dot") << "/dom/profil."
                                     << "/dom/profil.smtp";
}

void TestProfilSMTP::nazwaPliku()
{
    QFETCH(QString, nazwa);
    QFETCH(QString, plik);
    QCOMPARE(kalm::NazwaPlikuSMTP(nazwa), plik);
}

void TestProfilSMTP::plikNaDysku()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString plik = dir.filePath(u"serwer.smtp"_s);
    // Saving twice over the same path must leave exactly one file. Listing hidden files as well
    // catches any leftover temporary file.
    kalm::ZapiszPlikSMTP(plik, z([](ProfilSMTP& p) { p.Host = u"stary"_s; }));
    kalm::ZapiszPlikSMTP(plik, pelny());
    QCOMPARE(kalm::WczytajPlikSMTP(plik), pelny());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"serwer.smtp"_s});
    // Reading a missing file and writing into a missing folder both throw kalm::Error.
    QVERIFY_THROWS_EXCEPTION(kalm::Error, kalm::WczytajPlikSMTP(dir.filePath(u"brak.smtp"_s)));
    QVERIFY_THROWS_EXCEPTION(kalm::Error, kalm::ZapiszPlikSMTP(dir.filePath(u"brak/serwer.smtp"_s), pelny()));
}

// Saved over an earlier profile on a full disk: the earlier one stays byte for byte.
void TestProfilSMTP::pelnyDysk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    kalm::test::MalyDysk dysk(dir.filePath(u"dysk"_s));
    KALM_WYMAGAJ_DYSKU(dysk);
    const QString plik = dir.filePath(u"dysk/serwer.smtp"_s);
    kalm::ZapiszPlikSMTP(plik, pelny());
    QVERIFY(dysk.zapelnij() == 0);

    QString blad;
    try {
        kalm::ZapiszPlikSMTP(plik, z([](ProfilSMTP& p) { p.Host = u"nowy.example.com"_s; }, pelny()));
    } catch (const kalm::Error& e) {
        blad = e.text();
    }
    // The message names the file with native separators and gives the disk-full reason.
    QCOMPARE(blad,
             u"Nie można zapisać pliku "_s + QDir::toNativeSeparators(plik) + u": brak miejsca na dysku"_s);
    // The failed save leaves the earlier file unchanged, byte for byte.
    QCOMPARE(kalm::test::czytajPlik(plik), pelnyPlik);
}

// A new profile holds the password: only its owner may read it. An existing one keeps the
// mode its owner gave it.
void TestProfilSMTP::uprawnienia()
{
#ifndef Q_OS_UNIX
    QSKIP("mode bits are Unix's");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // With umask 022 a plain new file would get 0644, so the expected 0600 shows the save sets the
    // mode itself. The old mask is restored before any comparison can fail.
    const mode_t maska = ::umask(022);
    const QString nowy = dir.filePath(u"nowy.smtp"_s);
    kalm::ZapiszPlikSMTP(nowy, pelny());
    const int trybNowego = kalm::test::trybPliku(nowy);

    const QString wspolny = dir.filePath(u"wspolny.smtp"_s);
    kalm::ZapiszPlikSMTP(wspolny, pelny());
    // The owner's chosen 0640 must survive the next save, which also replaces the contents.
    QVERIFY(QFile::setPermissions(wspolny, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    kalm::ZapiszPlikSMTP(wspolny, z([](ProfilSMTP& p) { p.Host = u"inny"_s; }));
    ::umask(maska);

    QCOMPARE(trybNowego, 0600);
    QCOMPARE(kalm::test::trybPliku(wspolny), 0640);
    QCOMPARE(kalm::WczytajPlikSMTP(wspolny).Host, u"inny"_s);
#endif
}

// No QCoreApplication is created; these tests call only the functions under test and file APIs.
QTEST_APPLESS_MAIN(TestProfilSMTP)
#include "test_profilsmtp.moc"
