/*
 * Builds the operator-facing messages for a person's name and address fields. BladAdresuEMail
 * refuses separators and inner whitespace first, then defers to BladZnakuKierunku, which names the
 * first direction-control character found.
 */
#include "core/Wpisy.h"

#include "platform/codepage/CodePage.h"

namespace kalm {

QString BladZnakuKierunku(const QString& tekst, const QString& pole)
{
    const qsizetype i = kalm::codepage::indexOfBidiControl(tekst);
    if (i < 0)
        return {};
    // The code unit as four upper-case hex digits, e.g. 0x202E gives "202E".
    const QString kod = QStringLiteral("%1").arg(tekst.at(i).unicode(), 4, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("Pole „%1” zawiera niewidoczny znak zmieniający kierunek tekstu (U+%2); usuń go.")
        .arg(pole, kod);
}

QString BladAdresuEMail(const QString& adres)
{
    // Trimmed first, so spaces around one address pass and only inner ones refuse it.
    const QString tekst = adres.trimmed();
    for (const QChar c : tekst) {
        if (c == QLatin1Char(';') || c == QLatin1Char(',') || c.isSpace())
            return QStringLiteral("Pole „E-Mail” może zawierać tylko jeden adres: „%1”.").arg(tekst);
    }
    if (const QString kierunek = BladZnakuKierunku(tekst, QStringLiteral("E-Mail")); !kierunek.isEmpty())
        return kierunek;
    return {};
}

} // namespace kalm
