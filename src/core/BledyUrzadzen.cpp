#include "core/BledyUrzadzen.h"

#include "platform/error/Error.h"

#include <QDebug>

namespace kalm::urzadzenia {

namespace {
UjscieBledow& ujscie()
{
    static UjscieBledow u;
    return u;
}
} // namespace

UjscieBledow UstawUjscieBledow(UjscieBledow nowe)
{
    auto poprzednie = std::move(ujscie());
    ujscie() = std::move(nowe);
    return poprzednie;
}

void ZglosBlad(const QString& tekst) noexcept
{
    try {
        if (ujscie()) {
            ujscie()(tekst);
            return;
        }
    } catch (...) {
        // A sink that fails itself has nowhere left to report to but the log.
    }
    qCritical("Błąd: %s", qUtf8Printable(tekst));
}

void ZglosWyjatek(const std::exception& e) noexcept
{
    QString tekst;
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

} // namespace kalm::urzadzenia
