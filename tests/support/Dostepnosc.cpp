#include "Dostepnosc.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTextEdit>
#include <QWidget>

namespace kalm::test {

QStringList brakiDostepnosci(QWidget* okno, const QStringList& pominiete, int* sprawdzone)
{
    QSet<QWidget*> wKolejce;
    for (QWidget* n = okno->nextInFocusChain(); n && n != okno; n = n->nextInFocusChain())
        if (n->focusPolicy() & Qt::TabFocus)
            wKolejce.insert(n->focusProxy() ? n->focusProxy() : n);
    QStringList braki;
    int ile = 0;
    for (QWidget* c : okno->findChildren<QWidget*>()) {
        const bool kontrolka = qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) ||
                               qobject_cast<QAbstractItemView*>(c) || qobject_cast<QComboBox*>(c) ||
                               qobject_cast<QAbstractSpinBox*>(c) || qobject_cast<QPlainTextEdit*>(c) ||
                               qobject_cast<QTextEdit*>(c);
        // Parts of other controls (a combo box's edit, a grid's cell editor, a spin box's
        // field, the tool bar's overflow button) are reached through their owner.
        QWidget* rodzic = c->parentWidget();
        const bool czesc = qobject_cast<QAbstractItemView*>(rodzic) || qobject_cast<QComboBox*>(rodzic) ||
                           qobject_cast<QAbstractSpinBox*>(rodzic) ||
                           (rodzic && qobject_cast<QAbstractItemView*>(rodzic->parentWidget())) ||
                           c->objectName() == QLatin1String("qt_toolbar_ext_button");
        if (!kontrolka || czesc || !c->isVisibleTo(okno) || c->window() != okno ||
            pominiete.contains(c->objectName()))
            continue;
        ++ile;
        const QString nazwa =
            c->objectName().isEmpty() ? QString::fromLatin1(c->metaObject()->className()) : c->objectName();
        auto* przycisk = qobject_cast<QAbstractButton*>(c);
        const bool klawisz = przycisk && przycisk->text().contains(QLatin1Char('&'));
        if (!wKolejce.contains(c) && !klawisz)
            braki << nazwa + QStringLiteral(": not reached by Tab");
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
        if (!a || a->text(QAccessible::Name).isEmpty())
            braki << nazwa + QStringLiteral(": no accessible name");
    }
    if (sprawdzone)
        *sprawdzone = ile;
    return braki;
}

} // namespace kalm::test
