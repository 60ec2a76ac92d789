#include "Dostepnosc.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

namespace kalm::test {

namespace {

QString nazwaKontrolki(const QWidget* c)
{
    return c->objectName().isEmpty() ? QString::fromLatin1(c->metaObject()->className()) : c->objectName();
}

// A label showing words rather than a picture.
bool etykietaTekstu(const QWidget* c, const QWidget* okno)
{
    const auto* l = qobject_cast<const QLabel*>(c);
    return l && l->pixmap().isNull() && !l->movie() && c->isVisibleTo(okno) && c->window() == okno;
}

// The text a label shows, as a person reads it: without markup, and without the "&" that
// marks the key of its buddy.
QString tekstEtykiety(const QLabel* l)
{
    QString tekst = l->text();
    if (l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(tekst))) {
        QTextDocument dokument;
        dokument.setHtml(tekst);
        tekst = dokument.toPlainText();
    }
    if (!l->buddy())
        return tekst;
    QString bez;
    for (int i = 0; i < tekst.size(); ++i) {
        if (tekst[i] == QLatin1Char('&') && ++i >= tekst.size())
            break;
        bez += tekst[i];
    }
    return bez;
}

// Pairs of a caption (a label ending in ":") and the label beside it that shows its value:
// in a form's row, or next in a row or column of a box layout (status bars included).
QList<QPair<QLabel*, QLabel*>> podpisyWartosci(QWidget* okno)
{
    QList<QPair<QLabel*, QLabel*>> pary;
    const auto dodaj = [&](QWidget* a, QWidget* b) {
        if (!etykietaTekstu(a, okno) || !etykietaTekstu(b, okno))
            return;
        auto* podpis = static_cast<QLabel*>(a);
        if (tekstEtykiety(podpis).trimmed().endsWith(QLatin1Char(':')))
            pary.append(qMakePair(podpis, static_cast<QLabel*>(b)));
    };
    for (QLayout* uklad : okno->findChildren<QLayout*>()) {
        if (auto* formularz = qobject_cast<QFormLayout*>(uklad)) {
            for (int r = 0; r < formularz->rowCount(); ++r) {
                QLayoutItem* podpis = formularz->itemAt(r, QFormLayout::LabelRole);
                QLayoutItem* pole = formularz->itemAt(r, QFormLayout::FieldRole);
                if (podpis && pole && podpis->widget() && pole->widget())
                    dodaj(podpis->widget(), pole->widget());
            }
        } else if (qobject_cast<QBoxLayout*>(uklad)) {
            QWidget* poprzedni = nullptr;
            for (int i = 0; i < uklad->count(); ++i) {
                QWidget* biezacy = uklad->itemAt(i)->widget();
                if (biezacy && !biezacy->isVisibleTo(okno))
                    continue;
                if (poprzedni && biezacy)
                    dodaj(poprzedni, biezacy);
                poprzedni = biezacy;
            }
        }
    }
    return pary;
}

} // namespace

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
        const QString nazwa = nazwaKontrolki(c);
        auto* przycisk = qobject_cast<QAbstractButton*>(c);
        const bool klawisz = przycisk && przycisk->text().contains(QLatin1Char('&'));
        if (!wKolejce.contains(c) && !klawisz)
            braki << nazwa + QStringLiteral(": not reached by Tab");
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
        if (!a || a->text(QAccessible::Name).isEmpty())
            braki << nazwa + QStringLiteral(": no accessible name");
    }
    // A label read aloud is read by its name: one that shows a value must be named by that
    // value, not by the caption beside it, or the value is never heard. Only while it shows
    // nothing does Qt name it after the caption that labels it, as it names an empty field.
    for (QWidget* c : okno->findChildren<QWidget*>()) {
        if (!etykietaTekstu(c, okno) || pominiete.contains(c->objectName()))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
        const QString nazwa = a ? a->text(QAccessible::Name) : QString();
        const QString tekst = tekstEtykiety(static_cast<QLabel*>(c));
        bool zPodpisu = false;
        if (a && tekst.isEmpty())
            for (const auto& [podpis, relacja] : a->relations(QAccessible::Label))
                zPodpisu = zPodpisu || podpis->text(QAccessible::Name) == nazwa;
        if (nazwa != tekst && !zPodpisu)
            braki << nazwaKontrolki(c) + QStringLiteral(": accessible name \"%1\" instead of its text \"%2\"")
                                             .arg(nazwa, tekst);
    }
    // The caption of a value is found from the value through the relation Qt reports.
    for (const auto& [podpis, wartosc] : podpisyWartosci(okno)) {
        if (pominiete.contains(wartosc->objectName()))
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(wartosc);
        QAccessibleInterface* p = QAccessible::queryAccessibleInterface(podpis);
        bool powiazana = false;
        if (a)
            for (const auto& [inny, relacja] : a->relations(QAccessible::Label))
                powiazana = powiazana || inny == p;
        if (!powiazana)
            braki << nazwaKontrolki(wartosc) +
                         QStringLiteral(": not labelled by its caption \"%1\"").arg(tekstEtykiety(podpis));
    }
    if (sprawdzone)
        *sprawdzone = ile;
    return braki;
}

} // namespace kalm::test
