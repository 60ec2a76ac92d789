/*
 * Appearance helpers. themeIcon takes an icon from the desktop theme and falls back to the style's
 * standard picture. selectionGradient gives an item view an event-filter object it owns, and that
 * object rewrites the view's highlight palette each time the view gains or loses the focus.
 */
#include "platform/ui/Wyglad.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QLinearGradient>

namespace kalm::ui {
namespace {

QBrush gradient(const QColor& top, const QColor& bottom)
{
    QLinearGradient g(0, 0, 0, 1);
    // ObjectMode maps 0 to 1 onto each painted rectangle, so every highlighted cell runs from top
    // colour to bottom colour whatever its height.
    g.setCoordinateMode(QGradient::ObjectMode);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return QBrush(g);
}

// Repaints the selection in the grid's palette whenever the grid gains or loses the focus.
class Zaznaczenie : public QObject
{
public:
    // The view is the parent, so the filter is deleted with it; it starts with the grey, unfocused
    // look.
    explicit Zaznaczenie(QAbstractItemView* view) : QObject(view), view(view) { ustaw(false); }

    bool eventFilter(QObject* obj, QEvent* event) override
    {
        if (obj == view && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            ustaw(event->type() == QEvent::FocusIn);
        return QObject::eventFilter(obj, event);
    }

private:
    void ustaw(bool fokus)
    {
        QPalette paleta = view->palette();
        const QBrush pedzel = fokus ? gradient(QColor(0xDB, 0xE9, 0xF9), QColor(0xA6, 0xCA, 0xF0))
                                    : gradient(QColor(0xE9, 0xE9, 0xE9), QColor(0xC0, 0xC0, 0xC0));
        // Active and Inactive get the same brush, so the grid's focus decides the colour whether
        // or not its window is active.
        for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
            paleta.setBrush(g, QPalette::Highlight, pedzel);
            paleta.setColor(g, QPalette::HighlightedText, Qt::black);
        }
        view->setPalette(paleta);
    }

    QAbstractItemView* view;
};

} // namespace

QIcon themeIcon(const char* themeName, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QString::fromLatin1(themeName), QApplication::style()->standardIcon(fallback));
}

void selectionGradient(QAbstractItemView* view)
{
    view->installEventFilter(new Zaznaczenie(view));
}

} // namespace kalm::ui
