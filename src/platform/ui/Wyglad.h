#pragma once

#include <QIcon>
#include <QStyle>

class QAbstractItemView;

namespace kalm::ui {

// The desktop theme's icon of that name, or the style's own picture where the theme has none.
QIcon themeIcon(const char* themeName, QStyle::StandardPixmap fallback);

// The selected cells of an editable grid: a gradient, blue while the grid has the focus and
// grey while it has not.
void selectionGradient(QAbstractItemView* view);

} // namespace kalm::ui
