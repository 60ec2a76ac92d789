#pragma once

#include <QColor>
#include <QIcon>
#include <QStyle>

class QAbstractItemView;

namespace kalm::ui {

// The desktop theme's icon of that name, or the style's own picture where the theme has none.
QIcon themeIcon(const char* themeName, QStyle::StandardPixmap fallback);

// The selected cells of an editable grid: a gradient, blue while the grid has the focus and
// grey while it has not.
void selectionGradient(QAbstractItemView* view);

// The ground of a cell that warns without refusing (a code whose check digit is wrong).
inline QColor warningColor()
{
    return QColor(0xFF, 0xE0, 0x99);
}

} // namespace kalm::ui
