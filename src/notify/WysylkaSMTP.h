#pragma once

#include "notify/Unit_Powiadomienia.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace kalm {

// One notification message with its own copy of the settings, safe to hand to another thread.
struct WiadomoscSMTP {
    TSMTP smtp;
    QStringList adresaci;
    TEMail email;
};

// The exchange with the server, from connecting to disconnecting; called in a worker thread.
// `loguj` gets each progress line as it happens ("Łączenie z serwerem SMTP...", "Połączono.",
// "Wysyłanie powiadomienia...", "Wysłano.", or the two error lines), from that thread.
bool WyslijWiadomosc(const WiadomoscSMTP& w, const std::function<void(const QString&)>& loguj);

} // namespace kalm
