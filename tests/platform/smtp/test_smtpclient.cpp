#include "platform/smtp/SmtpClient.h"

#include "SmtpTestServer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using kalm::smtp::Request;
using kalm::smtp::Result;
using kalm::smtp::SmtpClient;

namespace {

// Shared by the requests, the expected headers and the expected logs.
const QString senderAddress = u"recepcja@firma.test"_s;
const QString connecting = u"Łączenie z serwerem SMTP..."_s;
const QString noStarttls = u"Serwer nie oferuje STARTTLS: logowanie pominięte."_s;
// The three lines a successful connection logs, in order, before the outcome.
const QStringList connected{connecting, u"Połączono."_s, u"Wysyłanie powiadomienia..."_s};
// Server options that accept a login for this user and password. The password holds a space and a
// non-ASCII letter.
const QStringList loginOffered{u"--user"_s, u"jan"_s, u"--password"_s, u"tajne hasło"_s};

struct Sent {
    Result result;
    QStringList log;
};

// Uses a fresh client per send, so no state carries between cases. The callback appends each log
// line in the order it arrives.
Sent send(const Request& request)
{
    Sent sent;
    SmtpClient client([&sent](const QString& line) { sent.log.append(line); });
    sent.result = client.send(request);
    return sent;
}

// A request to the loopback server on `port` with one recipient. TLS and login fields are left
// unset; callers set them.
Request request(int port)
{
    Request r;
    r.host = u"127.0.0.1"_s;
    r.port = port;
    r.senderAddress = senderAddress;
    r.recipients = {u"jan@firma.test"_s};
    r.subject = u"Powiadomienie o paczce"_s;
    r.body = u"Powiadomienie o paczce do odbioru w recepcji."_s;
    return r;
}

// A value that is not an array yields an empty list.
QStringList strings(const QJsonValue& array)
{
    QStringList result;
    for (const QJsonValue& v : array.toArray())
        result.append(v.toString());
    return result;
}

// What the log ends with after the lines a case expects.
QStringList ending(const Result& result)
{
    // Traced: success ends with one line; a failure ends with a header line and the error. A
    // refused certificate adds its subject and its fingerprint, giving four lines.
    if (result.ok)
        return {u"Wysłano."_s};
    QStringList lines{u"Błąd wysyłania powiadomienia e-mail:"_s, result.error};
    if (!result.refusedCertificate.isNull())
        lines << u"Certyfikat serwera: "_s + result.refusedCertificate.subject
              << u"Odcisk SHA-256: "_s + kalm::smtp::fingerprintText(result.refusedCertificate.sha256);
    return lines;
}

// A listening socket nobody accepts on. Its queue either takes the connection (the kernel
// completes the TCP handshake, then silence) or, when full, drops it (connecting never ends).
class SilentServer
{
public:
    // Binds loopback with port 0, so the kernel picks a free port; getsockname reads it back.
    explicit SilentServer(bool full = false)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // On any failure port_ stays 0, and the tests check for that.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, full ? 0 : 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        // Full mode makes three non-blocking connects to fill the queue. The client's own
        // connection is then dropped and never completes.
        for (int i = 0; full && i < 3; ++i) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (client >= 0) {
                clients_.push_back(client);
                (void)::connect(client, reinterpret_cast<sockaddr*>(&address), length);
            }
        }
        // Gives the filler connects time to occupy the queue before the client tries.
        if (full)
            QThread::msleep(200);
    }
    ~SilentServer()
    {
        // The filler sockets are closed first, then the listening socket.
        for (const int client : clients_)
            ::close(client);
        if (fd_ >= 0)
            ::close(fd_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> clients_;
};

} // namespace

// One exchange with the server: its offers, the client's settings, what reached the server.
struct Exchange {
    QStringList server;       // options of smtp_server.py
    bool starttls = false;    // the server offers STARTTLS with a certificate of the test CA
    bool tls = false;         // the client's TLS switch
    bool untrustedCa = false; // KALM_SMTP_CA_FILE left unset: the test CA is unknown
    bool pinned = false;      // the operator trusted this server's own certificate
    QString user;
    QString password;
    QString error;     // empty: the send succeeds; else a part of the error's text
    QStringList log;   // the lines before "Wysłano." or the two error lines
    QString auth;      // where an AUTH command reached the server: "", "plain", "tls"
    QString delivered; // where the message arrived: "", "plain", "tls"
    // Whether the server saw the message on an authenticated session.
    bool authenticated = false;
};
Q_DECLARE_METATYPE(Exchange)

// The message as a reader sees it.
struct Content {
    // What the Request is given.
    QStringList recipients;
    QString subject;
    // Given as is; receivedBody holds what arrives.
    QString body;
    QStringList to;       // addresses of the To header
    QStringList envelope; // RCPT TO addresses the server took
    QString receivedBody; // the body decoded from quoted-printable
};
Q_DECLARE_METATYPE(Content)

struct Recipients {
    QStringList refuse; // addresses the server refuses
    QStringList recipients;
    QString error;          // empty: the send succeeds
    QStringList envelope;   // RCPT TO addresses the server took
    QStringList refusedLog; // lines between "Wysyłanie powiadomienia..." and the end
    QStringList beforeLog;  // lines before "Łączenie z serwerem SMTP..."
};
Q_DECLARE_METATYPE(Recipients)

// A server with a certificate of its own: which certificate it shows, which one is pinned.
struct Pinning {
    QString certificate;    // "server" (signed by the test CA), "self", "changed" (both self-signed)
    bool caTrusted = false; // KALM_SMTP_CA_FILE names the test CA
    QString pinned;         // the certificate whose fingerprint is pinned; empty: none
    // Whether the send is expected to succeed.
    bool ok = false;
};
Q_DECLARE_METATYPE(Pinning)

class TestSmtpClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void exchange_data();
    void exchange();
    void message_data();
    void message();
    void recipients_data();
    void recipients();
    void timeouts_data();
    void timeouts();
    void abortEndsWaitingSend();
    void sendsFromWorkerThreads();
    void pinning_data();
    void pinning();

private:
    // Paths inside the temporary folder, where the openssl runs write their files.
    QString file(const QString& name) const { return folder.filePath(name); }
    bool openssl(const QStringList& arguments);
    // What openssl itself says of a certificate file: "-fingerprint -sha256" or "-subject".
    QString opensslSays(const QString& certificate, const QStringList& what);

    QTemporaryDir folder;
};

// Runs in the temporary folder, so relative output names land there. Channels are merged so a
// failure's warning shows everything openssl printed. The limit is 60 s.
bool TestSmtpClient::openssl(const QStringList& arguments)
{
    QProcess p;
    p.setWorkingDirectory(folder.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(u"openssl"_s, arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << "openssl" << arguments.join(u' ') << "failed:" << p.readAll();
        return false;
    }
    return true;
}

// Traced: "sha256 Fingerprint=AB:CD:..." gives "AB:CD:...". Without any "=", indexOf gives -1,
// plus 1 is 0, and the whole output is returned. A failed run gives an empty string.
QString TestSmtpClient::opensslSays(const QString& certificate, const QStringList& what)
{
    QProcess p;
    // RFC 2253 order without escaping bytes above 127 keeps non-ASCII letters as UTF-8, the form
    // the client's subject is compared against.
    p.start(u"openssl"_s, QStringList{u"x509"_s, u"-in"_s, file(certificate + u".pem"_s), u"-noout"_s,
                                      u"-nameopt"_s, u"RFC2253,-esc_msb"_s} +
                              what);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    // "sha256 Fingerprint=AB:..." or "subject=CN=...": the part after the first "=".
    const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return out.mid(out.indexOf(u'=') + 1);
}

void TestSmtpClient::initTestCase()
{
    QVERIFY(folder.isValid());
    // A CA of our own and a server certificate for 127.0.0.1 signed by it.
    const QStringList ec{u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:prime256v1"_s,
                         u"-nodes"_s};
    // The certificates are valid for 2 days, enough for one run.
    QVERIFY(openssl(QStringList{u"req"_s, u"-x509"_s} + ec +
                    QStringList{u"-keyout"_s, u"ca.key"_s, u"-out"_s, u"ca.pem"_s, u"-days"_s, u"2"_s,
                                u"-subj"_s, u"/CN=KALM test CA"_s}));
    QVERIFY(openssl(QStringList{u"req"_s} + ec +
                    QStringList{u"-keyout"_s, u"server.key"_s, u"-out"_s, u"server.csr"_s, u"-subj"_s,
                                u"/CN=127.0.0.1"_s}));
    QFile ext(file(u"server.ext"_s));
    QVERIFY(ext.open(QIODevice::WriteOnly));
    ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    ext.close();
    QVERIFY(openssl({u"x509"_s, u"-req"_s, u"-in"_s, u"server.csr"_s, u"-CA"_s, u"ca.pem"_s, u"-CAkey"_s,
                     u"ca.key"_s, u"-CAcreateserial"_s, u"-out"_s, u"server.pem"_s, u"-days"_s, u"2"_s,
                     u"-extfile"_s, u"server.ext"_s}));
    // Self-signed, as an office's own mail server has them, naming a host the client does not
    // use; "changed" stands for the certificate the server got after the first was trusted.
    for (const QString& name : {u"self"_s, u"changed"_s})
        QVERIFY(openssl(QStringList{u"req"_s, u"-x509"_s} + ec +
                        QStringList{u"-keyout"_s, name + u".key"_s, u"-out"_s, name + u".pem"_s, u"-days"_s,
                                    u"2"_s, u"-subj"_s, u"/O=Firma Łódź, Oddział/CN=poczta.firma.local"_s,
                                    u"-utf8"_s}));
}

void TestSmtpClient::cleanup()
{
    // Each row sets the CA file as it needs; unsetting it here keeps the next row from inheriting
    // it.
    qunsetenv("KALM_SMTP_CA_FILE");
}

void TestSmtpClient::exchange_data()
{
    QTest::addColumn<Exchange>("x");
    // The server also refuses mail until the client logs in.
    const QStringList loginRequired = loginOffered + QStringList{u"--auth-required"_s};
    // The log when TLS was asked for but was not available: the no-STARTTLS notice follows the
    // connecting line.
    const QStringList fallback{connecting, noStarttls, u"Połączono."_s, u"Wysyłanie powiadomienia..."_s};

    QTest::newRow("plain") << Exchange{.log = connected, .delivered = u"plain"_s};
    QTest::newRow("plain, login") << Exchange{.server = loginOffered,
                                              .user = u"jan"_s,
                                              .password = u"tajne hasło"_s,
                                              .log = connected,
                                              .auth = u"plain"_s,
                                              .delivered = u"plain"_s,
                                              .authenticated = true};
    // With TLS off, the client does not take up STARTTLS, so the message travels in clear.
    QTest::newRow("TLS off, STARTTLS offered")
        << Exchange{.starttls = true, .log = connected, .delivered = u"plain"_s};
    QTest::newRow("STARTTLS") << Exchange{
        .starttls = true, .tls = true, .log = connected, .delivered = u"tls"_s};
    QTest::newRow("STARTTLS, login") << Exchange{.server = loginOffered,
                                                 .starttls = true,
                                                 .tls = true,
                                                 .user = u"jan"_s,
                                                 .password = u"tajne hasło"_s,
                                                 .log = connected,
                                                 .auth = u"tls"_s,
                                                 .delivered = u"tls"_s,
                                                 .authenticated = true};
    // The password must not cross in clear, though the server offers AUTH.
    QTest::newRow("TLS on, no STARTTLS") << Exchange{.server = loginOffered,
                                                     .tls = true,
                                                     .user = u"jan"_s,
                                                     .password = u"tajne hasło"_s,
                                                     .log = fallback,
                                                     .delivered = u"plain"_s};
    // STARTTLS is offered but refused, so this ends as in the row above: no login, plain delivery.
    QTest::newRow("TLS on, STARTTLS refused")
        << Exchange{.server = loginOffered + QStringList{u"--starttls"_s, u"refuse"_s},
                    .starttls = true,
                    .tls = true,
                    .user = u"jan"_s,
                    .password = u"tajne hasło"_s,
                    .log = fallback,
                    .delivered = u"plain"_s};
    // A trusted certificate says this server speaks TLS: a STARTTLS gone missing was taken away
    // on the way (a machine in the middle), which must not receive the message in clear.
    const QString stripped = u"Serwer nie oferuje STARTTLS, a na tym stanowisku zaufano jego certyfikatowi: "
                             u"wiadomość nie zostanie wysłana bez szyfrowania. Możliwe, że ktoś po drodze "
                             u"usuwa szyfrowanie."_s;
    // The pin turns the fallback into an error. Only the connecting line is logged, and nothing
    // reaches the server.
    QTest::newRow("TLS on, no STARTTLS, certificate trusted") << Exchange{.server = loginOffered,
                                                                          .tls = true,
                                                                          .pinned = true,
                                                                          .user = u"jan"_s,
                                                                          .password = u"tajne hasło"_s,
                                                                          .error = stripped,
                                                                          .log = {connecting}};
    QTest::newRow("TLS on, STARTTLS refused, certificate trusted")
        << Exchange{.server = loginOffered + QStringList{u"--starttls"_s, u"refuse"_s},
                    .starttls = true,
                    .tls = true,
                    .pinned = true,
                    .user = u"jan"_s,
                    .password = u"tajne hasło"_s,
                    .error = stripped,
                    .log = {connecting}};
    // The client still will not log in over plain text, so the server's 530 refusal becomes the
    // error.
    QTest::newRow("TLS on, no STARTTLS, login required")
        << Exchange{.server = loginRequired,
                    .tls = true,
                    .user = u"jan"_s,
                    .password = u"tajne hasło"_s,
                    .error = u"530 5.7.0 Authentication required"_s,
                    .log = fallback};
    // Only the start of the error is fixed; the rest depends on the TLS library.
    QTest::newRow("unknown CA") << Exchange{.server = loginOffered,
                                            .starttls = true,
                                            .tls = true,
                                            .untrustedCa = true,
                                            .user = u"jan"_s,
                                            .password = u"tajne hasło"_s,
                                            .error =
                                                u"Certyfikat serwera nie został uznany za wiarygodny ("_s,
                                            .log = {connecting}};
    // The login is tried over plain text and refused, so no message is delivered. The error quotes
    // the server's reply.
    QTest::newRow("refused login") << Exchange{.server = loginOffered,
                                               .user = u"jan"_s,
                                               .password = u"złe hasło"_s,
                                               .error =
                                                   u"Serwer odrzucił użytkownika lub hasło (Login denied; "
                                                   "535 5.7.8 Authentication credentials invalid)"_s,
                                               .log = connected,
                                               .auth = u"plain"_s};
}

void TestSmtpClient::exchange()
{
    QFETCH(Exchange, x);
    QStringList options = x.server;
    // The server gets a certificate only in rows where it offers STARTTLS.
    if (x.starttls)
        options << u"--cert"_s << file(u"server.pem"_s) << u"--key"_s << file(u"server.key"_s);
    SmtpTestServer server(options);
    QVERIFY(server.port() != 0);
    // Only the "unknown CA" row leaves the test CA untrusted.
    if (!x.untrustedCa)
        qputenv("KALM_SMTP_CA_FILE", QFile::encodeName(file(u"ca.pem"_s)));

    Request r = request(server.port());
    r.tls = x.tls;
    r.user = x.user;
    r.password = x.password;
    // The pin is the self-signed certificate's, not this server's. The pinned rows never reach a
    // TLS handshake, so only the presence of a pin counts.
    if (x.pinned)
        r.pinnedSha256 = QByteArray::fromHex(
            opensslSays(u"self"_s, {u"-fingerprint"_s, u"-sha256"_s}).toLatin1().replace(':', ""));
    const Sent sent = send(r);

    QCOMPARE(sent.result.ok, x.error.isEmpty());
    QVERIFY2(sent.result.error.contains(x.error), qPrintable(sent.result.error));
    // The whole log must match, not just its end.
    QCOMPARE(sent.log, x.log + ending(sent.result));

    const QList<QJsonObject> events = server.takeEvents();
    const QList<QJsonObject> auths = SmtpTestServer::only(events, u"auth"_s);
    const QList<QJsonObject> messages = SmtpTestServer::only(events, u"message"_s);
    // At most one AUTH command per exchange; its "tls" flag tells over which channel it came.
    QCOMPARE(auths.size(), x.auth.isEmpty() ? 0 : 1);
    if (!x.auth.isEmpty())
        QCOMPARE(auths.first().value(u"tls"_s).toBool(), x.auth == u"tls"_s);
    QCOMPARE(messages.size(), x.delivered.isEmpty() ? 0 : 1);
    if (!x.delivered.isEmpty()) {
        QCOMPARE(messages.first().value(u"tls"_s).toBool(), x.delivered == u"tls"_s);
        QCOMPARE(messages.first().value(u"authenticated"_s).toBool(), x.authenticated);
    }
}

void TestSmtpClient::message_data()
{
    QTest::addColumn<Content>("c");
    const QString jan = u"jan@firma.test"_s;
    const QString anna = u"anna@firma.test"_s;
    const QString piotr = u"piotr@firma.test"_s;
    const QString notice = u"Powiadomienie o paczce do odbioru w recepcji."_s;

    QTest::newRow("one recipient") << Content{.recipients = {jan},
                                              .subject = u"Powiadomienie o paczce"_s,
                                              .body = notice,
                                              .to = {jan},
                                              .envelope = {jan},
                                              .receivedBody = notice + u"\r\n"_s};
    // splitAddresses drops empty and blank items, leaving three addresses. With several recipients
    // the To header holds the sender address, while the envelope carries all three.
    QTest::newRow("several recipients, empty items") << Content{
        .recipients = kalm::smtp::splitAddresses(u"jan@firma.test;;anna@firma.test; ;piotr@firma.test;"_s),
        .subject = u"Powiadomienie o paczce"_s,
        .body = notice,
        .to = {senderAddress},
        .envelope = {jan, anna, piotr},
        .receivedBody = notice + u"\r\n"_s};
    // Blank entries passed straight to the request are skipped by the client too.
    QTest::newRow("blank items around one recipient") << Content{.recipients = {u""_s, jan, u"  "_s},
                                                                 .subject = u"Powiadomienie o paczce"_s,
                                                                 .body = notice,
                                                                 .to = {jan},
                                                                 .envelope = {jan},
                                                                 .receivedBody = notice + u"\r\n"_s};
    // Long enough for several encoded words.
    QTest::newRow("Polish subject") << Content{
        .recipients = {jan},
        .subject = u"Paczka dla Łukasza Żółkiewskiego — odbiór w recepcji, piętro 3, pokój źdźbła"_s,
        .body = notice,
        .to = {jan},
        .envelope = {jan},
        .receivedBody = notice + u"\r\n"_s};
    // Text that looks like an encoded word must arrive as typed, not be decoded by the receiver.
    QTest::newRow("subject that looks encoded") << Content{.recipients = {jan},
                                                           .subject = u"=?UTF-8?B?WA==?= zostaje"_s,
                                                           .body = notice,
                                                           .to = {jan},
                                                           .envelope = {jan},
                                                           .receivedBody = notice + u"\r\n"_s};
    // LF, CR LF and a lone CR each become CR LF, and the body gains a final CR LF.
    QTest::newRow("line ends of every kind")
        << Content{.recipients = {jan},
                   .subject = u"Test"_s,
                   .body = u"Zażółć gęślą jaźń\nDruga linia\r\nTrzecia\rCzwarta"_s,
                   .to = {jan},
                   .envelope = {jan},
                   .receivedBody = u"Zażółć gęślą jaźń\r\nDruga linia\r\nTrzecia\r\nCzwarta\r\n"_s};
    // 40 repetitions of a 5-character piece make a 200-character line with non-ASCII letters and
    // "=" signs. Quoted-printable has to escape them and break the line.
    const QString longLine = u"ąb = "_s.repeated(40);
    // A line holding only a dot, lines starting with dots, an empty line and trailing blanks and
    // tabs must all arrive unchanged.
    QTest::newRow("long line, blanks at the end, dots")
        << Content{.recipients = {jan},
                   .subject = u"Test"_s,
                   .body = longLine + u"\n.\n..kropki\n\nkoniec \t\n"_s,
                   .to = {jan},
                   .envelope = {jan},
                   .receivedBody = longLine + u"\r\n.\r\n..kropki\r\n\r\nkoniec \t\r\n"_s};
    // An empty body arrives empty, without the final CR LF other bodies get.
    QTest::newRow("empty body") << Content{.recipients = {jan},
                                           .subject = u"Test"_s,
                                           .body = u""_s,
                                           .to = {jan},
                                           .envelope = {jan},
                                           .receivedBody = u""_s};
}

void TestSmtpClient::message()
{
    QFETCH(Content, c);
    SmtpTestServer server({});
    QVERIFY(server.port() != 0);
    Request r = request(server.port());
    r.recipients = c.recipients;
    r.subject = c.subject;
    r.body = c.body;
    const Sent sent = send(r);
    QVERIFY2(sent.result.ok, qPrintable(sent.result.error));

    const QList<QJsonObject> messages = SmtpTestServer::only(server.takeEvents(), u"message"_s);
    QCOMPARE(messages.size(), 1);
    const QJsonObject m = messages.first();
    QCOMPARE(m.value(u"mail_from"_s).toString(), senderAddress);
    QCOMPARE(strings(m.value(u"rcpt_tos"_s)), c.envelope);
    // A fixed display name in the From header, with the sender address.
    QCOMPARE(m.value(u"from_name"_s).toString(), u"KALM - Skadrel"_s);
    QCOMPARE(m.value(u"from_address"_s).toString(), senderAddress);
    QCOMPARE(strings(m.value(u"to"_s)), c.to);
    QCOMPARE(m.value(u"subject"_s).toString(), c.subject);
    QCOMPARE(m.value(u"body"_s).toString(), c.receivedBody);

    const QJsonObject headers = m.value(u"headers"_s).toObject();
    QCOMPARE(headers.value(u"MIME-Version"_s).toString(), u"1.0"_s);
    QCOMPARE(headers.value(u"Content-Transfer-Encoding"_s).toString(), u"quoted-printable"_s);
    // Lower-cased and unquoted, so charset="UTF-8" and charset=utf-8 both match.
    const QString type = headers.value(u"Content-Type"_s).toString().toLower().remove(u'"');
    QVERIFY2(type.startsWith(u"text/plain"_s) && type.contains(u"charset=utf-8"_s), qPrintable(type));
    const QString id = headers.value(u"Message-ID"_s).toString();
    // The Message-ID takes its domain from the sender address.
    QVERIFY2(QRegularExpression(u"^<[^<>@ ]+@firma\\.test>$"_s).match(id).hasMatch(), qPrintable(id));
    const QDateTime date = QDateTime::fromString(headers.value(u"Date"_s).toString(), Qt::RFC2822Date);
    QVERIFY2(date.isValid(), qPrintable(headers.value(u"Date"_s).toString()));
    // The Date header must parse as RFC 2822 and lie within 600 seconds of now.
    QVERIFY(qAbs(date.secsTo(QDateTime::currentDateTime())) < 600);

    // On the wire: ASCII only, CR LF line ends only, no line longer than 76 characters.
    const QString raw = m.value(u"raw"_s).toString();
    // The raw message is split on CR LF; any lone CR or LF left over fails the check.
    for (const QString& line : raw.split(u"\r\n"_s)) {
        QVERIFY2(!line.contains(u'\r') && !line.contains(u'\n'), qPrintable(line));
        QVERIFY2(line.size() <= 76, qPrintable(line));
        for (const QChar ch : line)
            QVERIFY2(ch.unicode() < 128, qPrintable(line));
    }
}

void TestSmtpClient::recipients_data()
{
    QTest::addColumn<Recipients>("x");
    const QString jan = u"jan@firma.test"_s;
    const QString anna = u"anna@firma.test"_s;
    const QString piotr = u"piotr@firma.test"_s;
    const QString refusedAnna = u"Serwer odrzucił adres: anna@firma.test (550 5.1.1 Mailbox unavailable)"_s;
    const QString refusedJan = u"Serwer odrzucił adres: jan@firma.test (550 5.1.1 Mailbox unavailable)"_s;

    // The refused address is logged, the send goes on to the others and succeeds, and the envelope
    // lacks only that address.
    QTest::newRow("one of three refused") << Recipients{.refuse = {anna},
                                                        .recipients = {jan, anna, piotr},
                                                        .envelope = {jan, piotr},
                                                        .refusedLog = {refusedAnna}};
    // With no recipient accepted, the send fails with the server's 550 and no message arrives.
    QTest::newRow("all refused") << Recipients{.refuse = {jan, anna},
                                               .recipients = {jan, anna},
                                               .error = u"550"_s,
                                               .refusedLog = {refusedJan, refusedAnna}};
    // A blank or a line end inside an address would end the RCPT command early.
    QTest::newRow("address that would break the command")
        << Recipients{.recipients = {jan, u"anna@firma.test\r\nRSET"_s, u"piotr @firma.test"_s},
                      .envelope = {jan},
                      .beforeLog = {u"Nieprawidłowy adres pominięty: \"anna@firma.test??RSET\""_s,
                                    u"Nieprawidłowy adres pominięty: \"piotr @firma.test\""_s}};
}

void TestSmtpClient::recipients()
{
    QFETCH(Recipients, x);
    QStringList options;
    // Each refused address becomes one --refuse option.
    for (const QString& address : x.refuse)
        options << u"--refuse"_s << address;
    SmtpTestServer server(options);
    QVERIFY(server.port() != 0);
    Request r = request(server.port());
    r.recipients = x.recipients;
    const Sent sent = send(r);

    QCOMPARE(sent.result.ok, x.error.isEmpty());
    QVERIFY2(sent.result.error.contains(x.error), qPrintable(sent.result.error));
    // Skipped addresses are logged before the connecting line; refusals come after the sending
    // line.
    QCOMPARE(sent.log, x.beforeLog + connected + x.refusedLog + ending(sent.result));
    const QList<QJsonObject> messages = SmtpTestServer::only(server.takeEvents(), u"message"_s);
    // No message arrives when no recipient was accepted.
    QCOMPARE(messages.size(), x.envelope.isEmpty() ? 0 : 1);
    if (!x.envelope.isEmpty())
        QCOMPARE(strings(messages.first().value(u"rcpt_tos"_s)), x.envelope);
}

void TestSmtpClient::timeouts_data()
{
    QTest::addColumn<QString>("stall");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("belowMs");
    // 5 s to connect, 10 s for the greeting and for a TLS handshake that never comes.
    QTest::newRow("connection never accepted")
        << u"connect"_s << u"Przekroczono czas łączenia z serwerem (5 s)."_s << 4500 << 9000;
    // libcurl's own words after the Polish ones, for whoever looks after the server.
    const QString noAnswer =
        u"Przekroczono czas oczekiwania na odpowiedź serwera (server response timeout)"_s;
    // The silent socket takes the connection through the kernel but never greets.
    QTest::newRow("no greeting") << u"greeting"_s << noAnswer << 9000 << 14000;
    QTest::newRow("no TLS handshake") << u"handshake"_s << noAnswer << 9000 << 14000;
}

void TestSmtpClient::timeouts()
{
    QFETCH(QString, stall);
    QFETCH(QString, error);
    QFETCH(int, atLeastMs);
    QFETCH(int, belowMs);
    // The queue is filled only for the "connect" row.
    SilentServer silent(stall == u"connect"_s);
    std::unique_ptr<SmtpTestServer> server;
    Request r = request(silent.port());
    // A real server that offers STARTTLS but is told to stall it, so the handshake never
    // completes.
    if (stall == u"handshake"_s) {
        server =
            std::make_unique<SmtpTestServer>(QStringList{u"--cert"_s, file(u"server.pem"_s), u"--key"_s,
                                                         file(u"server.key"_s), u"--starttls"_s, u"stall"_s});
        r = request(server->port());
        r.tls = true;
    }
    // A port of 0 means the chosen server did not start.
    QVERIFY(r.port != 0);

    QElapsedTimer timer;
    timer.start();
    const Sent sent = send(r);
    const qint64 elapsed = timer.elapsed();

    QVERIFY(!sent.result.ok);
    QCOMPARE(sent.result.error, error);
    QCOMPARE(sent.log, QStringList{connecting} + ending(sent.result));
    // The bounds bracket the timeout: 4.5 to 9 s around the 5 s connect limit, and 9 to 14 s
    // around the 10 s one.
    QVERIFY2(elapsed >= atLeastMs && elapsed < belowMs, qPrintable(QString::number(elapsed)));
}

void TestSmtpClient::pinning_data()
{
    QTest::addColumn<Pinning>("x");
    QTest::newRow("self-signed, not trusted") << Pinning{.certificate = u"self"_s};
    // Only a pin lets a self-signed certificate pass.
    QTest::newRow("self-signed, pinned")
        << Pinning{.certificate = u"self"_s, .pinned = u"self"_s, .ok = true};
    // The pin no longer matches once the server's certificate changes.
    QTest::newRow("changed after pinning") << Pinning{.certificate = u"changed"_s, .pinned = u"self"_s};
    QTest::newRow("unknown CA") << Pinning{.certificate = u"server"_s};
    // A pin stands above the authorities: only the pinned certificate passes.
    QTest::newRow("trusted CA, another pinned")
        << Pinning{.certificate = u"server"_s, .caTrusted = true, .pinned = u"self"_s};
    QTest::newRow("trusted CA, pinned")
        << Pinning{.certificate = u"server"_s, .caTrusted = true, .pinned = u"server"_s, .ok = true};
}

void TestSmtpClient::pinning()
{
    QFETCH(Pinning, x);
    // 32 bytes as two hex digits each, with 31 colons between them, make 95 characters.
    const QString shown = opensslSays(x.certificate, {u"-fingerprint"_s, u"-sha256"_s});
    QCOMPARE(shown.size(), 95);
    const QString subject = opensslSays(x.certificate, {u"-subject"_s});
    QVERIFY(!subject.isEmpty());

    // The server shows the row's certificate with its own key.
    SmtpTestServer server(loginOffered + QStringList{u"--cert"_s, file(x.certificate + u".pem"_s), u"--key"_s,
                                                     file(x.certificate + u".key"_s)});
    QVERIFY(server.port() != 0);
    if (x.caTrusted)
        qputenv("KALM_SMTP_CA_FILE", QFile::encodeName(file(u"ca.pem"_s)));
    Request r = request(server.port());
    r.tls = true;
    r.user = u"jan"_s;
    r.password = u"tajne hasło"_s;
    QString pinnedText;
    if (!x.pinned.isEmpty()) {
        pinnedText = opensslSays(x.pinned, {u"-fingerprint"_s, u"-sha256"_s});
        r.pinnedSha256 = QByteArray::fromHex(pinnedText.toLatin1().replace(':', ""));
        // A SHA-256 digest is 32 bytes.
        QCOMPARE(r.pinnedSha256.size(), 32);
    }
    const Sent sent = send(r);

    const QList<QJsonObject> events = server.takeEvents();
    QCOMPARE(sent.result.ok, x.ok);
    if (x.ok) {
        // A successful send carries no refused certificate.
        QVERIFY(sent.result.refusedCertificate.isNull());
        QCOMPARE(sent.log, connected + QStringList{u"Wysłano."_s});
        const QList<QJsonObject> messages = SmtpTestServer::only(events, u"message"_s);
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.first().value(u"tls"_s).toBool());
        QVERIFY(messages.first().value(u"authenticated"_s).toBool());
        return;
    }
    // Refused before anything was sent: no login, no message.
    QVERIFY(SmtpTestServer::only(events, u"auth"_s).isEmpty());
    QVERIFY(SmtpTestServer::only(events, u"message"_s).isEmpty());
    const kalm::smtp::Certificate& c = sent.result.refusedCertificate;
    // The client renders the fingerprint exactly as openssl does.
    QCOMPARE(kalm::smtp::fingerprintText(c.sha256), shown);
    QCOMPARE(c.subject, subject);
    QVERIFY(!c.der.isEmpty());
    QStringList expected{connecting, u"Błąd wysyłania powiadomienia e-mail:"_s, sent.result.error,
                         u"Certyfikat serwera: "_s + subject, u"Odcisk SHA-256: "_s + shown};
    // A pin mismatch gets its own error and adds the trusted fingerprint as a last log line.
    // Without a pin, the error comes from certificate verification.
    if (!pinnedText.isEmpty()) {
        QCOMPARE(sent.result.error, u"Certyfikat serwera nie jest tym, któremu zaufano na tym stanowisku."_s);
        expected << u"Zaufany odcisk SHA-256: "_s + pinnedText;
    } else {
        QVERIFY2(sent.result.error.contains(u"certificate"_s), qPrintable(sent.result.error));
    }
    QCOMPARE(sent.log, expected);
}

// The silent server accepts the connection but never greets, so the send waits until abort.
void TestSmtpClient::abortEndsWaitingSend()
{
    SilentServer server;
    QVERIFY(server.port() != 0);
    // Atomic because the callback runs on the worker thread while the main thread polls it.
    std::atomic<bool> connectingLogged{false};
    SmtpClient client([&](const QString& line) {
        if (line == connecting)
            connectingLogged = true;
    });
    Result result;
    QElapsedTimer timer;
    timer.start();
    std::thread worker([&] { result = client.send(request(server.port())); });
    // Waits until the send has really started before aborting.
    QTRY_VERIFY(connectingLogged.load());
    client.abort();
    worker.join();

    QVERIFY(!result.ok);
    QCOMPARE(result.error, u"Wysyłanie przerwane."_s);
    // The abort ends the wait well before the 10 s greeting timeout.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    // An aborted client sends nothing more.
    QCOMPARE(client.send(request(server.port())).error, u"Wysyłanie przerwane."_s);
}

// Two clients send at once, each from its own thread, to one server.
void TestSmtpClient::sendsFromWorkerThreads()
{
    SmtpTestServer server({});
    QVERIFY(server.port() != 0);
    struct Worker {
        QStringList log;
        bool inOwnThread = true;
        Result result;
    };
    Worker workers[2];
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        // Each thread writes only to its own Worker, and the port and index are copied, so the
        // threads share no writable data.
        threads[i] = std::thread([&w = workers[i], port = server.port(), i] {
            const std::thread::id self = std::this_thread::get_id();
            SmtpClient client([&w, self](const QString& line) {
                // Stays true only if every log line is delivered on the thread that called send.
                w.inOwnThread = w.inOwnThread && std::this_thread::get_id() == self;
                w.log.append(line);
            });
            Request r = request(port);
            r.subject = u"Wątek %1"_s.arg(i);
            w.result = client.send(r);
        });
    }
    for (std::thread& t : threads)
        t.join();

    QStringList subjects;
    for (const Worker& w : workers) {
        QVERIFY2(w.result.ok, qPrintable(w.result.error));
        QVERIFY(w.inOwnThread);
        QCOMPARE(w.log, connected + QStringList{u"Wysłano."_s});
    }
    for (const QJsonObject& m : SmtpTestServer::only(server.takeEvents(), u"message"_s))
        subjects.append(m.value(u"subject"_s).toString());
    // Sorted because the two messages may arrive in either order.
    subjects.sort();
    QCOMPARE(subjects, (QStringList{u"Wątek 0"_s, u"Wątek 1"_s}));
}

QTEST_GUILESS_MAIN(TestSmtpClient)
#include "test_smtpclient.moc"
