/*
 * Keeps one process-wide Ui behind a function-local static. ui() makes a QtUi when nothing has
 * been installed, and install() swaps in another implementation. The free functions forward to
 * whichever one is current.
 */
#include "platform/ui/Ui.h"
#include "platform/ui/QtUi.h"

namespace kalm::ui {

namespace {
std::unique_ptr<Ui>& installed()
{
    static std::unique_ptr<Ui> impl;
    return impl;
}
} // namespace

QString applicationTitle()
{
    return QStringLiteral("KALM - Skadrel");
}

Ui& ui()
{
    auto& impl = installed();
    if (!impl)
        impl = std::make_unique<QtUi>();
    return *impl;
}

std::unique_ptr<Ui> install(std::unique_ptr<Ui> impl)
{
    // Returns the previous implementation, which is null if ui() was never called and nothing was
    // installed.
    auto previous = std::move(installed());
    installed() = std::move(impl);
    return previous;
}

void message(const QString& text)
{
    ui().message(text);
}

void soundSuccess()
{
    ui().soundSuccess();
}

void soundFailure()
{
    ui().soundFailure();
}

bool shellOpen(const QString& target)
{
    return ui().shellOpen(target);
}

void refusal(const QString& text)
{
    // The sound is started first; the modal box that follows blocks until the clerk dismisses it.
    soundFailure();
    message(text);
}

} // namespace kalm::ui
