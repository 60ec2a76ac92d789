#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kalm {

// An SMTP profile: the fields of the options window's SMTP page, as a "*.smtp" file keeps
// them so that one desk's mail settings can move to another.
struct ProfilSMTP {
    QString Host;
    // The text of the "Port:" field, written unchanged; reading gives a number in decimal.
    QString Port = QStringLiteral("25");
    bool SslTls = false;
    // Position in the method list: 0 "SSLv2", 1 "SSLv23", 2 "SSLv3", 3 "TLSv1"; -1 none.
    int SslMethod = 0;
    QString User;
    QString Pass; // in plain text
    QString EMail;

    bool operator==(const ProfilSMTP&) const = default;
};

// The bytes of a profile file: lines key=value (no blanks around "=") in the order host,
// port, ssltls, sslmethod, user, pass, email, each ended by CR LF, in Windows-1250 without a
// byte-order mark. `ssltls` is "1" or "0", `sslmethod` the position in decimal, `pass` the
// password in Base64 of one byte per character ("?" above U+00FF), as the settings file
// keeps the SMTP password. An entry whose value is empty is left out, so an empty password
// gives no `pass` line and an empty port field no `port` line. A line break in a value is
// written as a blank; a character Windows-1250 lacks as "?".
QByteArray ZapiszProfilSMTP(const ProfilSMTP& profil);

// A profile from the bytes of a profile file. Pure and total: any bytes give a profile.
// The text is decoded by codepage::decodeText (a UTF-8 or UTF-16 byte-order mark names the
// encoding; valid UTF-8 holding non-ASCII bytes is UTF-8; anything else Windows-1250); lines
// end at CR LF, LF or CR. A key is the text before the line's first "=", found without
// regard to letter case; when it stands twice the first line counts; lines without "=" and
// other keys are ignored; a missing key reads as an empty value. Then: `port` is its integer
// value in decimal, "25" when missing or not a number; SSL/TLS is ticked exactly when
// `ssltls` is "1"; `sslmethod` is its integer value, 0 when missing or not a number, -1 (no
// choice) when outside 0 to 3; `pass` is decoded from Base64 (empty when it is not Base64).
ProfilSMTP CzytajProfilSMTP(QByteArrayView bajty);

// The same, from and to a file. Reading throws kalm::Error when the file cannot be read;
// writing replaces the file atomically (file::writeAtomically) and throws kalm::Error when
// it cannot, leaving the old file as it was; a new file is readable by its owner alone.
ProfilSMTP WczytajPlikSMTP(const QString& plik);
void ZapiszPlikSMTP(const QString& plik, const ProfilSMTP& profil);

// The file name for saving: a name typed without an extension gets ".smtp"; one with an
// extension of its own keeps it.
QString NazwaPlikuSMTP(const QString& nazwa);

} // namespace kalm
