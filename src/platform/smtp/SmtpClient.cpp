#include "platform/smtp/SmtpClient.h"

#include "platform/smtp/MailMessage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QUuid>
#include <algorithm>
#include <cstring>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace kalm::smtp {

namespace {

// libcurl's connect time-out covers the whole exchange before MAIL FROM (greeting, EHLO,
// STARTTLS, TLS handshake, login), whose every wait its reply time-out already bounds; so it only
// caps that exchange as a whole, and the 5 s for the TCP connection are kept by the progress
// callback.
constexpr qint64 connectTimeoutMs = 5000;
constexpr long responseTimeoutSeconds = 10;
constexpr long wholeConnectTimeoutSeconds = 120;

// Renamed in libcurl 8.2 from a misspelt name; both mean the same option.
#if LIBCURL_VERSION_NUM >= 0x080200
constexpr CURLoption optionRcptAllowFails = CURLOPT_MAIL_RCPT_ALLOWFAILS;
#else
constexpr CURLoption optionRcptAllowFails = CURLOPT_MAIL_RCPT_ALLLOWFAILS;
#endif

void initCurl()
{
    // curl_global_init is not thread-safe itself; later easy handles are, one per thread.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;

// An address goes into an SMTP command between "<" and ">": blanks, controls and angle
// brackets would end it early or start another command.
bool isUsableAddress(const QString& address)
{
    if (address.isEmpty())
        return false;
    for (const QChar c : address) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || c == u'<' || c == u'>')
            return false;
    }
    return true;
}

QByteArray messageId(const QString& sender)
{
    const qsizetype at = sender.lastIndexOf(u'@');
    const QString domain =
        at >= 0 && at + 1 < sender.size() ? sender.mid(at + 1) : QStringLiteral("kalm.invalid");
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '@' + domain.toUtf8();
}

// The system's CA bundle followed by the extra CA file that KALM_SMTP_CA_FILE names; empty when
// the variable is not set (libcurl then uses the system's store by itself).
struct CaBundle {
    QByteArray pem;
    QString error;
};

CaBundle caBundle()
{
    const QString extra = qEnvironmentVariable("KALM_SMTP_CA_FILE");
    if (extra.isEmpty())
        return {};
    QFile extraFile(extra);
    if (!extraFile.open(QIODevice::ReadOnly))
        return {{},
                QStringLiteral("Nie można odczytać pliku certyfikatów CA %1: %2")
                    .arg(extra, extraFile.errorString())};
    QByteArray pem;
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info != nullptr && info->cainfo != nullptr) {
        QFile system(QString::fromLocal8Bit(info->cainfo));
        if (system.open(QIODevice::ReadOnly))
            pem = system.readAll() + '\n';
    }
    pem += extraFile.readAll();
    return {pem, {}};
}

// What one connection saw, gathered from libcurl's protocol trace.
struct Transfer {
    CURL* curl = nullptr; // the handle of the running attempt
    QElapsedTimer clock;
    QString timeout;
    const SmtpClient::Log* log = nullptr;
    const std::atomic<bool>* aborted = nullptr;
    QByteArray message;
    qsizetype offset = 0;
    bool connectedLogged = false;
    bool handshakeBegun = false;
    QByteArray pendingRecipient;
    QString lastReply; // the last complete reply before QUIT
    bool quitSent = false;
    QByteArray pinned; // Request::pinnedSha256
    Certificate peer;  // the server's certificate, once the handshake has shown it
    bool verifyFailed = false;
    bool pinMismatch = false;

    void write(const QString& line) const
    {
        if (*log) {
            try {
                (*log)(line);
            } catch (...) {
                // A failing log must not unwind through libcurl's C frames.
            }
        }
    }
};

size_t readMessage(char* buffer, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const qsizetype n = std::min<qsizetype>(qsizetype(size * count), t->message.size() - t->offset);
    std::memcpy(buffer, t->message.constData() + t->offset, size_t(n));
    t->offset += n;
    return size_t(n);
}

// What went wrong, in the desk's language; libcurl's own text follows in parentheses for
// whoever looks after the mail server.
QString polishReason(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Nie znaleziono serwera o tej nazwie");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("Nie znaleziono serwera pośredniczącego (proxy)");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Nie można połączyć się z serwerem");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Przekroczono czas oczekiwania na odpowiedź serwera");
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("Serwer odrzucił użytkownika lub hasło");
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("Serwer nie zgodził się na połączenie szyfrowane (STARTTLS)");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("Nie udało się nawiązać połączenia szyfrowanego (TLS)");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("Certyfikat serwera nie został uznany za wiarygodny");
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("Nie można odczytać certyfikatów urzędów certyfikacji");
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
        return QStringLiteral("Błąd połączenia szyfrowanego (TLS)");
    case CURLE_SEND_ERROR:
        return QStringLiteral("Błąd wysyłania danych do serwera");
    case CURLE_RECV_ERROR:
        return QStringLiteral("Błąd odbierania danych z serwera");
    case CURLE_GOT_NOTHING:
        return QStringLiteral("Serwer zakończył połączenie bez odpowiedzi");
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("Serwer odpowiedział niezgodnie z protokołem SMTP");
    case CURLE_REMOTE_ACCESS_DENIED:
        return QStringLiteral("Serwer odmówił dostępu");
    case CURLE_SEND_FAIL_REWIND:
    case CURLE_UPLOAD_FAILED:
        return QStringLiteral("Serwer nie przyjął wiadomości");
    case CURLE_AUTH_ERROR:
        return QStringLiteral("Logowanie do serwera nie powiodło się");
    case CURLE_OUT_OF_MEMORY:
        return QStringLiteral("Brak pamięci");
    default:
        // Any other failure is said in Polish too, libcurl's text after it.
        return QStringLiteral("Błąd połączenia z serwerem poczty");
    }
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    if (t->aborted->load())
        return 1;
    curl_off_t connectedUs = 0;
    curl_easy_getinfo(t->curl, CURLINFO_CONNECT_TIME_T, &connectedUs);
    if (connectedUs == 0 && t->clock.elapsed() > connectTimeoutMs) {
        t->timeout =
            QStringLiteral("Przekroczono czas łączenia z serwerem (%1 s).").arg(connectTimeoutMs / 1000);
        return 1;
    }
    return 0;
}

int trace(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) {
        if (type == CURLINFO_SSL_DATA_IN || type == CURLINFO_SSL_DATA_OUT)
            t->handshakeBegun = true;
        return 0;
    }
    const QByteArray line = QByteArray(data, qsizetype(size)).trimmed();
    switch (type) {
    case CURLINFO_HEADER_OUT:
        // The reply to QUIT says nothing about what went wrong before it.
        t->quitSent = t->quitSent || line.startsWith("QUIT");
        if (line.startsWith("RCPT TO:")) {
            t->pendingRecipient = line.mid(8);
            if (t->pendingRecipient.startsWith('<') && t->pendingRecipient.endsWith('>'))
                t->pendingRecipient = t->pendingRecipient.mid(1, t->pendingRecipient.size() - 2);
        }
        // Logging in or naming the sender: the greeting, EHLO and STARTTLS are over.
        if (!t->connectedLogged && (line.startsWith("AUTH ") || line.startsWith("MAIL FROM:"))) {
            t->connectedLogged = true;
            t->write(QStringLiteral("Połączono."));
            t->write(QStringLiteral("Wysyłanie powiadomienia..."));
        }
        break;
    case CURLINFO_HEADER_IN:
        // Only the last line of a reply ("250 ok", not "250-PIPELINING") ends it.
        if (t->quitSent || line.size() < 3 || (line.size() > 3 && line.at(3) != ' '))
            break;
        t->lastReply = QString::fromUtf8(line);
        if (!t->pendingRecipient.isEmpty()) {
            if (line.at(0) != '2')
                t->write(QStringLiteral("Serwer odrzucił adres: %1 (%2)")
                             .arg(QString::fromUtf8(t->pendingRecipient), t->lastReply));
            t->pendingRecipient.clear();
        }
        break;
    default:
        break;
    }
    return 0;
}

Certificate certificateOf(X509* x509)
{
    Certificate c;
    const int size = x509 != nullptr ? i2d_X509(x509, nullptr) : 0;
    if (size <= 0)
        return c;
    QByteArray der(size, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (i2d_X509(x509, &out) != size)
        return c;
    c.sha256 = QCryptographicHash::hash(der, QCryptographicHash::Sha256);
    c.der = der;
    if (BIO* bio = BIO_new(BIO_s_mem())) {
        // RFC 2253 order (the common name first), with UTF-8 left as it is.
        if (X509_NAME_print_ex(bio, X509_get_subject_name(x509), 0,
                               XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) >= 0) {
            char* text = nullptr;
            const long length = BIO_get_mem_data(bio, &text);
            c.subject = QString::fromUtf8(text, qsizetype(length));
        }
        BIO_free(bio);
    }
    return c;
}

// OpenSSL calls this instead of its own chain verification. It keeps the server's certificate
// for the error report; with a pinned certificate it accepts exactly that one, without asking
// who signed it (a workstation trusts it by the operator's choice), and refuses any other
// before the handshake ends, so nothing is sent to an impostor.
int verifyPeer(X509_STORE_CTX* store, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    try {
        t->peer = certificateOf(X509_STORE_CTX_get0_cert(store));
    } catch (...) {
        t->peer = {};
    }
    if (t->pinned.isEmpty()) {
        const int ok = X509_verify_cert(store);
        t->verifyFailed = ok <= 0;
        return ok;
    }
    if (!t->peer.isNull() && t->peer.sha256 == t->pinned) {
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return 1;
    }
    t->pinMismatch = true;
    X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
    return 0;
}

CURLcode prepareTls(CURL*, void* sslContext, void* user)
{
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslContext), verifyPeer, user);
    return CURLE_OK;
}

// The TLS context libcurl hands over is OpenSSL's only when libcurl was built with it.
bool curlUsesOpenSsl()
{
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && info->ssl_version != nullptr &&
           QByteArray(info->ssl_version).startsWith("OpenSSL/");
}

struct Attempt {
    CURLcode code = CURLE_OK;
    QString error;
};

Attempt perform(const Request& request, const QList<QByteArray>& recipients, const CaBundle& ca, bool tls,
                bool login, Transfer& t)
{
    // Everything the handle points to is declared before it, so it outlives the handle.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    List rcpt;
    for (const QByteArray& address : recipients) {
        curl_slist* next = curl_slist_append(rcpt.get(), ('<' + address + '>').constData());
        if (next == nullptr)
            return {CURLE_OUT_OF_MEMORY, QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY))};
        (void)rcpt.release();
        rcpt.reset(next);
    }
    QString host = request.host.trimmed();
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    const QByteArray url = "smtp://" + host.toUtf8() + ':' + QByteArray::number(request.port & 0xFFFF);
    const QByteArray from = '<' + request.senderAddress.toUtf8() + '>';
    const QByteArray user = request.user.toUtf8();
    const QByteArray password = request.password.toUtf8();

    Easy curl(curl_easy_init());
    if (!curl)
        return {CURLE_FAILED_INIT, QString::fromUtf8(curl_easy_strerror(CURLE_FAILED_INIT))};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, wholeConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, responseTimeoutSeconds);
    // The message itself has no reply to wait for until it is all sent: a server that stops
    // taking it ends the send after as long.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, responseTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(c, optionRcptAllowFails, 1L);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readMessage);
    curl_easy_setopt(c, CURLOPT_READDATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    // The trace tells when the connection is up and which recipients the server refused.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, trace);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &t);
    // ALL, not TRY: TRY would log in over the plain connection when STARTTLS is missing.
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(tls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // A pinned certificate is trusted for the host name the operator typed, whatever names
    // the certificate holds (an office server's often names none that the desk uses).
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, t.pinned.isEmpty() ? 2L : 0L);
    if (tls) {
        if (!curlUsesOpenSsl() || curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, prepareTls) != CURLE_OK ||
            curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &t) != CURLE_OK) {
            if (!t.pinned.isEmpty())
                return {
                    CURLE_NOT_BUILT_IN,
                    QStringLiteral("Biblioteka TLS nie pozwala sprawdzić zaufanego certyfikatu serwera.")};
        }
    }
    curl_blob blob{};
    if (!ca.pem.isEmpty()) {
        blob.data = const_cast<char*>(ca.pem.constData());
        blob.len = size_t(ca.pem.size());
        blob.flags = CURL_BLOB_COPY;
        curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
    }
    if (login && !user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }

    t.curl = c;
    t.timeout.clear();
    t.offset = 0;
    t.handshakeBegun = false;
    t.pendingRecipient.clear();
    t.lastReply.clear();
    t.quitSent = false;
    t.peer = {};
    t.verifyFailed = false;
    t.pinMismatch = false;
    t.clock.start();
    const CURLcode code = curl_easy_perform(c);
    if (code == CURLE_OK)
        return {};
    if (code == CURLE_ABORTED_BY_CALLBACK && t.aborted->load())
        return {code, QStringLiteral("Wysyłanie przerwane.")};
    if (code == CURLE_ABORTED_BY_CALLBACK && !t.timeout.isEmpty())
        return {CURLE_OPERATION_TIMEDOUT, t.timeout};
    QString technical = errorBuffer[0] != '\0' ? QString::fromUtf8(errorBuffer).trimmed()
                                               : QString::fromUtf8(curl_easy_strerror(code));
    // The server's own words say more than libcurl's summary ("Login denied").
    const bool replied =
        !t.lastReply.isEmpty() && (t.lastReply.startsWith(u'4') || t.lastReply.startsWith(u'5'));
    const QString reason = polishReason(code);
    if (replied)
        technical += QStringLiteral("; ") + t.lastReply;
    return {code, QStringLiteral("%1 (%2)").arg(reason, technical)};
}

} // namespace

QString fingerprintText(const QByteArray& sha256)
{
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

QStringList splitAddresses(const QString& list)
{
    QStringList result;
    for (const QString& item : list.split(u';')) {
        const QString address = item.trimmed();
        if (!address.isEmpty())
            result.append(address);
    }
    return result;
}

SmtpClient::SmtpClient(Log log) : log_(std::move(log)) {}

void SmtpClient::abort()
{
    aborted_ = true;
}

Result SmtpClient::send(const Request& request)
{
    Transfer t;
    t.log = &log_;
    t.aborted = &aborted_;
    t.pinned = request.pinnedSha256;
    const auto fail = [&](const QString& error) {
        t.write(QStringLiteral("Błąd wysyłania powiadomienia e-mail:"));
        t.write(error);
        return Result{false, error, {}};
    };

    if (aborted_)
        return fail(QStringLiteral("Wysyłanie przerwane."));
    if (!isUsableAddress(request.senderAddress))
        return fail(QStringLiteral("Nieprawidłowy adres nadawcy: \"%1\"").arg(request.senderAddress));
    QStringList accepted;
    QList<QByteArray> envelope;
    for (const QString& item : request.recipients) {
        const QString address = item.trimmed();
        if (address.isEmpty())
            continue;
        if (!isUsableAddress(address)) {
            QString shown = address;
            for (QChar& c : shown) {
                if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                    c = u'?';
            }
            t.write(QStringLiteral("Nieprawidłowy adres pominięty: \"%1\"").arg(shown));
            continue;
        }
        accepted.append(address);
        envelope.append(address.toUtf8());
    }
    if (envelope.isEmpty())
        return fail(QStringLiteral("Brak adresu odbiorcy."));
    const CaBundle ca = request.tls ? caBundle() : CaBundle{};
    if (!ca.error.isEmpty())
        return fail(ca.error);

    t.write(QStringLiteral("Łączenie z serwerem SMTP..."));
    initCurl();
    t.message =
        composeMessage(request, accepted, QDateTime::currentDateTime(), messageId(request.senderAddress));

    Attempt attempt = perform(request, envelope, ca, request.tls, true, t);
    // No STARTTLS on offer (or the command refused) and no handshake begun: the message still
    // goes, over the plain connection, but the password stays at home. Not to a server whose
    // own certificate was trusted here: it speaks TLS, so the offer was taken away on the way,
    // by a machine in the middle that would read the message.
    if (request.tls && attempt.code == CURLE_USE_SSL_FAILED && !t.handshakeBegun && !aborted_) {
        if (!request.pinnedSha256.isEmpty())
            return fail(QStringLiteral("Serwer nie oferuje STARTTLS, a na tym stanowisku zaufano jego "
                                       "certyfikatowi: wiadomość nie zostanie wysłana bez szyfrowania. "
                                       "Możliwe, że ktoś po drodze usuwa szyfrowanie."));
        t.write(QStringLiteral("Serwer nie oferuje STARTTLS: logowanie pominięte."));
        attempt = perform(request, envelope, ca, false, false, t);
    }
    // The server's certificate was not accepted: say whose it is and which it is, so that the
    // operator can compare it with what the server's administrator gives and trust it.
    const bool certificateRefused = !t.peer.isNull() && !aborted_ &&
                                    (t.pinMismatch || attempt.code == CURLE_PEER_FAILED_VERIFICATION ||
                                     (attempt.code == CURLE_SSL_CONNECT_ERROR && t.verifyFailed));
    if (certificateRefused) {
        Result result =
            fail(t.pinMismatch
                     ? QStringLiteral("Certyfikat serwera nie jest tym, któremu zaufano na tym stanowisku.")
                     : attempt.error);
        result.refusedCertificate = t.peer;
        t.write(QStringLiteral("Certyfikat serwera: ") + t.peer.subject);
        t.write(QStringLiteral("Odcisk SHA-256: ") + fingerprintText(t.peer.sha256));
        if (t.pinMismatch)
            t.write(QStringLiteral("Zaufany odcisk SHA-256: ") + fingerprintText(t.pinned));
        return result;
    }
    if (attempt.code != CURLE_OK)
        return fail(attempt.error);
    t.write(QStringLiteral("Wysłano."));
    return {true, {}, {}};
}

} // namespace kalm::smtp
