#include "platform/ui/Notatka.h"

#include <QAccessible>
#include <QSizePolicy>

namespace kalm::ui {

Notatka::Notatka(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("Notatka"));
    // A long note must not widen its window: it is cut, and its whole text is the tooltip.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMinimumWidth(0);
    setContentsMargins(4, 1, 4, 1);
    setTextFormat(Qt::PlainText);
}

void Notatka::odmowa(const QString& tekst)
{
    pokaz(tekst, true);
}

void Notatka::informacja(const QString& tekst)
{
    pokaz(tekst, false);
}

void Notatka::ukrywajPusta(bool ukrywaj)
{
    ukrywana = ukrywaj;
    if (ukrywana)
        setVisible(!text().isEmpty());
}

void Notatka::wyczysc()
{
    pokaz(QString(), false);
}

void Notatka::pokaz(const QString& tekst, bool odmowa)
{
    odmowaPokazana = odmowa && !tekst.isEmpty();
    setStyleSheet(odmowaPokazana ? QStringLiteral("QLabel { background-color: #FFDDDD; color: #800000; }")
                                 : QString());
    setText(tekst);
    setToolTip(tekst);
    setAccessibleName(tekst);
    if (ukrywana)
        setVisible(!tekst.isEmpty());
    if (odmowaPokazana) {
        // Announced at once, as a sound would have been.
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

} // namespace kalm::ui
