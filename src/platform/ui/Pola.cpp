#include "platform/ui/Pola.h"

#include <QLineEdit>

namespace kalm::ui {

void maskPassword(QLineEdit* edit)
{
    edit->setEchoMode(QLineEdit::Password);
    // The style sheet is the one per-widget way to choose the mask character.
    edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
}

} // namespace kalm::ui
