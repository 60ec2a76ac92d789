/*
 * Holds the two process-wide sinks, one for device errors and one for lease refusals, and the
 * calls that report into them. Each sink is a function-local static made on first use. The setters
 * swap in a new sink and return the old one; Ujscia does this for both sinks in its constructor
 * and undoes it in its destructor, so nested Ujscia must end in reverse order to restore the right
 * sinks. Reporting does not throw: a missing or throwing sink sends the text to the Qt log
 * instead.
 */
#include "core/BledyUrzadzen.h"

#include "platform/error/Error.h"

#include <QDebug>

namespace kalm::urzadzenia {

namespace {

UjscieBledow& ujscieBledow()
{
    static UjscieBledow u;
    return u;
}

UjscieOdmow& ujscieOdmow()
{
    static UjscieOdmow u;
    return u;
}

std::function<void(const QString&)> zamien(std::function<void(const QString&)>& ujscie,
                                           std::function<void(const QString&)> nowe)
{
    // Moving out first leaves the returned function holding the old target, whatever the new one
    // is.
    auto poprzednie = std::move(ujscie);
    ujscie = std::move(nowe);
    return poprzednie;
}

// False when there is no sink or it failed itself: then only the log is left.
bool przekaz(const std::function<void(const QString&)>& ujscie, const QString& tekst) noexcept
{
    try {
        if (ujscie) {
            ujscie(tekst);
            return true;
        }
    } catch (...) {
    }
    return false;
}

} // namespace

UjscieBledow UstawUjscieBledow(UjscieBledow nowe)
{
    return zamien(ujscieBledow(), std::move(nowe));
}

void ZglosBlad(const QString& tekst) noexcept
{
    if (!przekaz(ujscieBledow(), tekst))
        qCritical("Błąd: %s", qUtf8Printable(tekst));
}

UjscieOdmow UstawUjscieOdmow(UjscieOdmow nowe)
{
    return zamien(ujscieOdmow(), std::move(nowe));
}

void ZglosOdmowe(const QString& tekst) noexcept
{
    if (!przekaz(ujscieOdmow(), tekst))
        qWarning("Odmowa: %s", qUtf8Printable(tekst));
}

void ZglosWyjatek(const std::exception& e) noexcept
{
    QString tekst;
    // Building the text may itself throw. In that case the exception's own what() goes to the log
    // and no sink is called.
    try {
        tekst = errorText(e);
    } catch (...) {
        qCritical("Błąd: %s", e.what());
        return;
    }
    ZglosBlad(tekst);
}

void ZglosNieznanyWyjatek() noexcept
{
    ZglosBlad(QStringLiteral("Nieznany błąd."));
}

Ujscia::Ujscia(UjscieBledow bledy, UjscieOdmow odmowy)
    : poprzednieBledy(UstawUjscieBledow(std::move(bledy))),
      poprzednieOdmowy(UstawUjscieOdmow(std::move(odmowy)))
{}

Ujscia::~Ujscia()
{
    UstawUjscieBledow(std::move(poprzednieBledy));
    UstawUjscieOdmow(std::move(poprzednieOdmowy));
}

} // namespace kalm::urzadzenia
