#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace kalm::smtp {

// One message and the server it goes through.
struct Request {
    QString host;
    // Only the low 16 bits are the port number.
    int port = 25;
    // STARTTLS when the server offers it. When it does not (or refuses the command), the message
    // goes out over the plain connection without logging in, so the password never crosses in
    // clear; to a server with a pinned certificate (below) it does not go at all. A failed
    // handshake or an unverifiable certificate is an error, never a fallback.
    bool tls = false;
    // Kept for the settings' sake only: every value negotiates the best TLS version both sides
    // support (the TLS library offers neither SSL 2 nor SSL 3).
    int sslMethod = 0;
    // Empty user: no login. Otherwise the login uses a mechanism the server offers.
    QString user;
    QString password;
    QString senderName = QStringLiteral("KALM - Skadrel");
    QString senderAddress;
    // Blank items are skipped; see splitAddresses() for a ";"-separated list.
    QStringList recipients;
    QString subject;
    // Any line ends (LF, CR LF, CR); they go out as CR LF.
    QString body;
    // SHA-256 of the DER form of the one certificate this server may show (the operator
    // trusted it for this host and port). When set, that certificate is accepted whoever signed
    // it and whatever names it holds, and any other is refused; empty: the usual verification
    // against the trusted authorities and the host name.
    QByteArray pinnedSha256;
};

// A server's certificate as the TLS handshake showed it.
struct Certificate {
    QString subject;   // its owner, e.g. "CN=poczta.firma.local,O=Firma"
    QByteArray sha256; // SHA-256 of the DER form
    QByteArray der;
    bool isNull() const { return der.isEmpty(); }
};

// "AB:CD:...": the fingerprint as people compare it.
QString fingerprintText(const QByteArray& sha256);

struct Result {
    bool ok = false;
    // The error's own text when !ok.
    QString error;
    // Set when the send failed because the server's certificate was not accepted: it could not
    // be verified, or it is not the pinned one.
    Certificate refusedCertificate;
};

// "a@x;;b@y; c@z" -> a@x, b@y, c@z: items trimmed, empty ones skipped.
QStringList splitAddresses(const QString& list);

// Sends one message over libcurl. send() blocks; it may run in any thread (one client per
// thread at a time), and log lines are delivered from that thread as they happen:
//   "Nieprawidłowy adres pominięty: "<address>""          (blank, control or <> inside)
//   "Łączenie z serwerem SMTP..."
//   "Serwer nie oferuje STARTTLS: logowanie pominięte."   (TLS on, no STARTTLS or refused,
//                                                          no certificate pinned)
//   "Połączono."                                          (greeting, EHLO, TLS done)
//   "Wysyłanie powiadomienia..."
//   "Serwer odrzucił adres: <address> (<reply>)"          (one line per refused recipient)
//   "Wysłano."                                            on success, or on failure
//   "Błąd wysyłania powiadomienia e-mail:" followed by Result::error as its own line; when
//   the server's certificate was refused, then also
//   "Certyfikat serwera: <subject>"
//   "Odcisk SHA-256: <fingerprint>"
//   "Zaufany odcisk SHA-256: <fingerprint>"               (only when another one is pinned)
// The lines before "Łączenie z serwerem SMTP..." ("Wysyłanie powiadomienia e-mail...", the
// addresses, the subject) and the check for missing settings are the caller's. The message
// counts as sent when at least one recipient was accepted. Time-outs: 5 s for the TCP connection,
// 10 s for each reply of the server (and for a stalled upload of the message).
class SmtpClient
{
public:
    using Log = std::function<void(const QString& line)>;

    explicit SmtpClient(Log log = {});
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    Result send(const Request& request);

    // From any thread: the running send() ends within about a second with an error, and every
    // later send() of this client fails at once. For closing the program.
    void abort();

private:
    Log log_;
    std::atomic<bool> aborted_{false};
};

} // namespace kalm::smtp
