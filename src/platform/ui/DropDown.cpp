/*
 * Implements a control made of a read-only summary line and a drop button, which opens a popup
 * frame holding a panel the caller supplies above an OK button. dropDown() emits aboutToDropDown,
 * then sizes and places the popup on the screen and focuses the panel. Every closing ends in
 * Popup::hideEvent and then popupHidden(), which emits okClicked when OK caused it and
 * closedWithoutOk otherwise. An event filter on the summary opens the popup on Alt+Down or F4, and
 * one on the panel, its children and OK closes it on Esc.
 */
#include "platform/ui/DropDown.h"

#include "platform/ui/Guard.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace kalm::ui {

// The dropped-down window: a popup that tells its owner when it goes away.
class DropDown::Popup : public QFrame
{
public:
    // Qt::Popup with the DropDown as parent makes the frame a separate popup window, which Qt
    // closes on a click outside it and which is deleted with its owner.
    explicit Popup(DropDown* owner) : QFrame(owner, Qt::Popup), owner_(owner)
    {
        setFrameStyle(QFrame::Box | QFrame::Plain);
    }

protected:
    void hideEvent(QHideEvent* event) override
    {
        // OK, Esc, the drop button and a click outside all end in a hide, so this is the one place
        // the owner tells the two outcomes apart.
        QFrame::hideEvent(event);
        owner_->popupHidden();
    }

private:
    DropDown* owner_;
};

DropDown::DropDown(QWidget* parent) : QWidget(parent)
{
    summary_ = new QLineEdit(this);
    summary_->setObjectName(QStringLiteral("summary"));
    summary_->setReadOnly(true);
    button_ = new QToolButton(this);
    button_->setObjectName(QStringLiteral("dropButton"));
    button_->setArrowType(Qt::DownArrow);
    button_->setText(QStringLiteral("Rozwiń"));
    button_->setAccessibleName(QStringLiteral("Rozwiń"));
    button_->setFocusPolicy(Qt::NoFocus); // the summary takes the keyboard (Alt+Down, F4)
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(summary_, 1);
    row->addWidget(button_);
    setFocusProxy(summary_);
    setFocusPolicy(Qt::StrongFocus);
    // This filter is where the summary gets its opening keys (see eventFilter).
    summary_->installEventFilter(this);

    popup_ = new Popup(this);
    popup_->setObjectName(QStringLiteral("popup"));
    popupLayout_ = new QVBoxLayout(popup_);
    popupLayout_->setContentsMargins(4, 4, 4, 4);
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    ok_ = new QPushButton(QStringLiteral("OK"), popup_);
    ok_->setObjectName(QStringLiteral("btnOK"));
    ok_->setAutoDefault(false);
    footer->addWidget(ok_);
    popupLayout_->addLayout(footer);
    // OK is watched too, so Esc closes the popup while OK has the focus.
    watch(ok_);

    // The drop button toggles: it closes an open popup and opens a closed one.
    connect(button_, &QToolButton::clicked, this, guarded([this](bool) {
                if (isDroppedDown())
                    closeUp();
                else
                    dropDown();
            }));
    connect(ok_, &QPushButton::clicked, this, guarded([this](bool) {
                // The flag is set before the hide, because the hide is what emits the signal and
                // popupHidden() reads this flag.
                byOk_ = true;
                popup_->hide();
            }));
}

DropDown::~DropDown() = default;

QString DropDown::text() const
{
    return summary_->text();
}

void DropDown::setText(const QString& text)
{
    summary_->setText(text);
    summary_->setCursorPosition(0);
}

void DropDown::setTextBackground(const QColor& color)
{
    background_ = color;
    QPalette p = summary_->palette();
    // An invalid colour restores the application palette's base colour for the summary instead of
    // keeping the last colour set.
    p.setColor(QPalette::Base,
               color.isValid() ? color : QApplication::palette(summary_).color(QPalette::Base));
    summary_->setPalette(p);
}

QColor DropDown::textBackground() const
{
    // This reads the palette rather than background_, so it gives the base colour actually in use,
    // even when none was set.
    return summary_->palette().color(QPalette::Base);
}

void DropDown::setPanel(QWidget* panel)
{
    // A panel set before is handed to deleteLater, so it goes once control returns to the event
    // loop.
    if (panel_)
        panel_->deleteLater();
    panel_ = panel;
    // Index 0 puts the panel above the footer with OK, stretch 1 gives it the spare height, and
    // insertWidget makes the popup its parent.
    popupLayout_->insertWidget(0, panel, 1);
    watch(panel);
    // Children that exist now are watched here; children added later are caught by the ChildAdded
    // branch of eventFilter.
    for (QWidget* w : panel->findChildren<QWidget*>())
        watch(w);
}

QWidget* DropDown::panel() const
{
    return panel_;
}

QPushButton* DropDown::okButton() const
{
    return ok_;
}

QLineEdit* DropDown::summary() const
{
    return summary_;
}

QToolButton* DropDown::dropButton() const
{
    return button_;
}

QFrame* DropDown::popup() const
{
    return popup_;
}

bool DropDown::isDroppedDown() const
{
    return popup_->isVisible();
}

void DropDown::dropDown()
{
    if (isDroppedDown())
        return;
    Q_EMIT aboutToDropDown();
    // Cleared at each opening, so any closing not caused by OK reports closedWithoutOk.
    byOk_ = false;
    popup_->adjustSize();
    // The popup is never narrower than the control; its height comes from its own size hint.
    QSize size = popup_->sizeHint().expandedTo(QSize(width(), 0));
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen* screen = this->screen()) {
        // Kept on the screen: above the control when there is no room below.
        const QRect area = screen->availableGeometry();
        size = size.boundedTo(area.size());
        // Example: the control's bottom is at y=1000, the area's bottom is 1079 and the popup is
        // 200 high. Since 1200 > 1079, the popup is placed so that it ends at the control's top
        // edge.
        if (at.y() + size.height() > area.bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - size.height());
        // Clamped so the right edge stays inside the area, then so the top never rises above it.
        at.setX(qBound(area.left(), at.x(), area.right() - size.width()));
        at.setY(qMax(area.top(), at.y()));
    }
    popup_->setGeometry(QRect(at, size));
    popup_->show();
    if (panel_)
        panel_->setFocus();
    // Focus moves on to the first widget after the panel in the focus chain, but only if it lies
    // inside the panel, so the keyboard lands on the panel's first control.
    QWidget* first = panel_ ? panel_->nextInFocusChain() : nullptr;
    if (first && panel_->isAncestorOf(first))
        first->setFocus(Qt::PopupFocusReason);
}

void DropDown::closeUp()
{
    popup_->hide();
}

void DropDown::popupHidden()
{
    // The flag is read and cleared before emitting, so a slot that reopens the popup starts with
    // it false.
    const bool ok = byOk_;
    byOk_ = false;
    if (ok)
        Q_EMIT okClicked();
    else
        Q_EMIT closedWithoutOk();
}

void DropDown::watch(QWidget* w)
{
    w->installEventFilter(this);
}

bool DropDown::eventFilter(QObject* watched, QEvent* event)
{
    // The summary is left out because its children are not part of the panel. Each new widget gets
    // the filter itself, so controls nested deeper are caught as they are added.
    if (event->type() == QEvent::ChildAdded && watched != summary_) {
        // Controls added to the panel later are watched for Esc as well.
        if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            watch(w);
    }
    // ShortcutOverride is handled as well as KeyPress, because at that stage a shortcut of the
    // window could otherwise take the key first.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == summary_) {
        const bool opens = (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)) ||
                           (key->key() == Qt::Key_F4 && key->modifiers() == Qt::NoModifier);
        // Only the KeyPress opens the popup; the ShortcutOverride of the same key falls through
        // unaccepted.
        if (opens && event->type() == QEvent::KeyPress) {
            guard([this] { dropDown(); });
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    // When the popup is closed, Esc passes on as usual.
    if (key->key() == Qt::Key_Escape && isDroppedDown()) {
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // no shortcut of the window behind takes it
            return true;
        }
        // The hide goes through hideEvent, and since byOk_ is false, Esc reports closedWithoutOk.
        closeUp();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kalm::ui
