#include "platform/ui/Guard.h"

#include "platform/error/Error.h"
#include "platform/ui/Ui.h"

#include <QDebug>

namespace kalm::ui {

void showError(const std::exception& e) noexcept
{
    try {
        message(errorText(e));
    } catch (...) {
        // A display that fails itself has nowhere left to report to but the log.
        qCritical("Błąd: %s", e.what());
    }
}

void showUnknownError() noexcept
{
    try {
        message(QStringLiteral("Nieznany błąd."));
    } catch (...) {
        qCritical("Nieznany błąd.");
    }
}

} // namespace kalm::ui
