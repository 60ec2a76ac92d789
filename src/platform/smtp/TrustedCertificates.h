#pragma once

#include "platform/smtp/SmtpClient.h"

#include <QString>

namespace kalm::smtp {

// Server certificates the operator chose to trust on this workstation although no known
// authority signed them: one for each server (host name as typed in the settings, in any letter
// case, and port). Kept in an INI file of their own, readable by the owner only.
class TrustedCertificates
{
public:
    explicit TrustedCertificates(QString fileName);

    // The certificate trusted for this server; its sha256 is empty when there is none.
    Certificate find(const QString& host, int port) const;
    // Trusts `certificate` for this server, in place of any trusted before. Throws kalm::Error
    // when the file cannot be written; the file then keeps what it held.
    void trust(const QString& host, int port, const Certificate& certificate);

    QString fileName() const { return fileName_; }

private:
    QString fileName_;
};

} // namespace kalm::smtp
