#pragma once

#include "platform/ui/Guard.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QShortcut>
#include <QString>

namespace kalm::ui {

// The key that saves, in every window that saves.
inline QKeySequence klawiszZapisu()
{
    return QKeySequence(Qt::CTRL | Qt::Key_S);
}

// The button that saves (an "OK" that stores and closes) answers Ctrl+S anywhere in its window
// too, and its tooltip names the key. A shortcut of its own, not the button's: the button's is
// cleared whenever its text is set.
inline void zapisKlawiszem(QAbstractButton* przycisk,
                           const QString& podpowiedz = QStringLiteral("Zapisz i zamknij"))
{
    auto* skrot = new QShortcut(klawiszZapisu(), przycisk->window());
    QObject::connect(skrot, &QShortcut::activated, przycisk, [przycisk] {
        guard([przycisk] {
            if (przycisk->isEnabled() && przycisk->isVisible())
                przycisk->click();
        });
    });
    przycisk->setToolTip(podpowiedz + QStringLiteral(" (") +
                         klawiszZapisu().toString(QKeySequence::NativeText) + QLatin1Char(')'));
}

} // namespace kalm::ui
