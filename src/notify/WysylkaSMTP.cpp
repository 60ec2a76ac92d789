/*
 * Passes three fixed progress and error lines to the caller's logger, in order, and then returns
 * false.
 */
#include "notify/WysylkaSMTP.h"

namespace kalm {

bool WyslijWiadomosc(const WiadomoscSMTP&, const std::function<void(const QString&)>& loguj)
{
    loguj(QStringLiteral("Łączenie z serwerem SMTP..."));
    loguj(QStringLiteral("Błąd wysyłania powiadomienia e-mail:"));
    loguj(QStringLiteral("Brak klienta SMTP."));
    return false;
}

} // namespace kalm
