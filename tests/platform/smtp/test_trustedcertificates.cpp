/*
 * Tests a store that pins one trusted certificate for each host and port in a settings file.
 * Before each test, init gives it a fresh temporary folder. Each test builds a store on a path in
 * that folder, pins certificates with trust and reads them back with find, sometimes through a
 * second store on the same file. The tests check that host case and surrounding spaces are
 * ignored, that the file's permission bits end up 0600, and that a failed write throws
 * kalm::Error.
 */
#include "platform/smtp/TrustedCertificates.h"

#include "platform/error/Error.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using kalm::smtp::Certificate;
using kalm::smtp::TrustedCertificates;

namespace {

// Makes the fingerprint the SHA-256 of the DER bytes, so certificates with different bytes give
// different fingerprints to compare.
Certificate certificate(const QByteArray& der, const QString& subject)
{
    return {subject, QCryptographicHash::hash(der, QCryptographicHash::Sha256), der};
}

constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

// The file's mode bits as the system keeps them.
unsigned mode(const QString& file)
{
    struct stat s {
    };
    // Masking with 07777 drops the file-type bits from the mode. The 0xFFFF returned when stat
    // fails can never equal 0600, so a missing file fails the check.
    return ::stat(QFile::encodeName(file).constData(), &s) == 0 ? unsigned(s.st_mode & 07777) : 0xFFFFu;
}

} // namespace

class TestTrustedCertificates : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // emplace destroys the previous folder with its files first, so no test sees another test's
    // file.
    void init() { QVERIFY(folder.emplace().isValid()); }

    // Trusted for one server, named as the settings name it: another port or host is another server.
    void trustAndFind()
    {
        TrustedCertificates store(folder->filePath(u"zaufane-certyfikaty.ini"_s));
        QVERIFY(store.find(u"poczta.firma.local"_s, 587).sha256.isEmpty());
        // find on an empty store writes nothing; the file only appears once trust saves a record.
        QVERIFY(!QFile::exists(store.fileName()));

        const Certificate first = certificate(QByteArray("\x30\x82\x01\x0a first", 10),
                                              u"CN=poczta.firma.local,O=Firma Łódź\\, Oddział"_s);
        store.trust(u"poczta.firma.local"_s, 587, first);
        // A second store reading the same file shows that the record reached disk, not just
        // memory.
        const Certificate found = TrustedCertificates(store.fileName()).find(u" Poczta.Firma.LOCAL "_s, 587);
        QCOMPARE(found.sha256, first.sha256);
        QCOMPARE(found.subject, first.subject);
        QCOMPARE(found.der, first.der);
        QVERIFY(store.find(u"poczta.firma.local"_s, 25).sha256.isEmpty());
        QVERIFY(store.find(u"127.0.0.1"_s, 587).sha256.isEmpty());
        QCOMPARE(mode(store.fileName()), 0600u);

        // A new certificate takes the old one's place; other servers keep theirs.
        const Certificate other = certificate("other", u"CN=inny"_s);
        store.trust(u"127.0.0.1"_s, 25, other);
        const Certificate second = certificate("second", u"CN=poczta.firma.local"_s);
        store.trust(u"POCZTA.firma.local"_s, 587, second);
        QCOMPARE(store.find(u"poczta.firma.local"_s, 587).sha256, second.sha256);
        QCOMPARE(store.find(u"127.0.0.1"_s, 25).sha256, other.sha256);
        QCOMPARE(mode(store.fileName()), 0600u);
    }

    // A file that others could read is made the owner's alone when a certificate is trusted.
    void existingFileBecomesPrivate()
    {
        const QString name = folder->filePath(u"zaufane-certyfikaty.ini"_s);
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(file.setPermissions(ownerOnly | QFile::ReadGroup | QFile::ReadOther));
        QCOMPARE(mode(name), 0644u);
        TrustedCertificates(name).trust(u"h"_s, 25, certificate("x", u"CN=h"_s));
        QCOMPARE(mode(name), 0600u);
    }

    // A record without a whole fingerprint pins nothing.
    void damagedRecord()
    {
        const QString name = folder->filePath(u"zaufane-certyfikaty.ini"_s);
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A fingerprint of two bytes is far short of SHA-256's 32 bytes, so find must treat it as
        // absent.
        file.write("[h%3A25]\nOdcisk=AB:CD\nWlasciciel=CN=h\n");
        file.close();
        QVERIFY(TrustedCertificates(name).find(u"h"_s, 25).sha256.isEmpty());
    }

    void unwritable()
    {
        // The folder nie-ma does not exist, so saving the file fails.
        TrustedCertificates store(folder->filePath(u"nie-ma/zaufane-certyfikaty.ini"_s));
        try {
            store.trust(u"h"_s, 25, certificate("x", u"CN=h"_s));
            QFAIL("no error");
        } catch (const kalm::Error& e) {
            QVERIFY2(e.text().startsWith(u"Nie można zapisać pliku "_s), qPrintable(e.text()));
        }
        // A failed save leaves the store with nothing pinned for the server.
        QVERIFY(store.find(u"h"_s, 25).sha256.isEmpty());
    }

private:
    // Held in an optional so that init can replace it before every test.
    std::optional<QTemporaryDir> folder;
};

QTEST_GUILESS_MAIN(TestTrustedCertificates)
#include "test_trustedcertificates.moc"
