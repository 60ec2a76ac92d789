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

namespace {
UjscieOdmow& ujscieOdmow()
{
    static UjscieOdmow u;
    return u;
}
} // namespace

UjscieOdmow UstawUjscieOdmow(UjscieOdmow nowe)
{
    auto poprzednie = std::move(ujscieOdmow());
    ujscieOdmow() = std::move(nowe);
    return poprzednie;
}

void ZglosOdmowe(const QString& tekst) noexcept
{
    try {
        if (ujscieOdmow()) {
            ujscieOdmow()(tekst);
            return;
        }
    } catch (...) {
        // As for errors: the log is what is left.
    }
    qWarning("Odmowa: %s", qUtf8Printable(tekst));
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
