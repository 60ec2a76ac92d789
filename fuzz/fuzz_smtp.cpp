// SMTP profile files: any bytes read as a profile, written and read again. Promises, unless
// the written bytes happen to be valid UTF-8 beyond ASCII (then they read as UTF-8):
// - what is read back equals what was written, each text as the file holds it: one line
//   (line breaks as blanks), in Windows-1250 ("?" for what it lacks);
// - so does a profile whose user name and password are the whole text of the input, line
//   breaks and all; the password keeps its line breaks and every character up to U+00FF.

#include "Wspolne.h"

#include "notify/ProfilSMTP.h"
#include "platform/codepage/CodePage.h"

using kalm::ProfilSMTP;
using kalm::fuzz::expectEqual;

namespace {

QString asWritten(const QString& text)
{
    QString t = text;
    t.replace(u'\r', u' ').replace(u'\n', u' ');
    return kalm::codepage::fromAnsi(kalm::codepage::toAnsi(t));
}

QString passwordAsWritten(const QString& text)
{
    QString t = text;
    for (QChar& c : t) {
        if (c.unicode() > 0xff)
            c = u'?';
    }
    return t;
}

QStringList fields(const ProfilSMTP& p)
{
    return {p.Host, p.Port, QString::number(p.SslTls), QString::number(p.SslMethod), p.User, p.Pass, p.EMail};
}

void roundTrip(const ProfilSMTP& written, ProfilSMTP expected, const char* what)
{
    const QByteArray bytes = kalm::ZapiszProfilSMTP(written);
    if (kalm::codepage::detectEncoding(bytes) != kalm::codepage::Encoding::Windows1250)
        return;
    expected.Host = asWritten(expected.Host);
    expected.User = asWritten(expected.User);
    expected.EMail = asWritten(expected.EMail);
    expectEqual(fields(kalm::CzytajProfilSMTP(bytes)), fields(expected), what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    const ProfilSMTP read = kalm::CzytajProfilSMTP(bytes);
    roundTrip(read, read, "a profile read, written and read again");

    ProfilSMTP any = read;
    any.User = kalm::codepage::decodeText(bytes);
    any.Pass = any.User;
    ProfilSMTP expected = any;
    expected.Pass = passwordAsWritten(any.Pass);
    roundTrip(any, expected, "a profile with any user name and password");
    return 0;
}
