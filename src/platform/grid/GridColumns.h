#pragma once

#include <QString>

class QAbstractItemView;
class QModelIndex;
class QTableView;

namespace kalm::grid {

// The longest parcel code a code column is made wide enough for at first; it grows for a
// longer code it shows (growToFit).
inline const QString widestCode = QStringLiteral("00000000000000000000");
// A date and time as the grids show them, for the width of a date column.
inline const QString widestDateTime = QStringLiteral("00-00-0000  00:00");

// The width for the view's font of a column that was drawn `designWidth` pixels wide for an
// 8 pt MS Sans Serif-like font: scaled by the font's average letter width against that font's,
// never narrower than drawn, nor than the header needs for `caption`, nor (when given) than a
// cell needs for `widestText`.
int columnWidth(const QTableView* view, int designWidth, const QString& caption,
                const QString& widestText = QString());

// The width a cell of the view needs to show `text` whole in one line.
int cellWidth(const QTableView* view, const QString& text);

// Widens `column` so that the widest text it shows in rows `first` to `last` (to the end when
// `last` is negative) fits whole; never narrows it, so a width the operator chose stays.
void growToFit(QTableView* view, int column, int first = 0, int last = -1);

// The last visible column takes the rest of the view's width (and no more: it starts as narrow
// as its caption); every column stays resizable.
void stretchLastColumn(QTableView* view);

// A cell that is too narrow (or too low) for its text shows the whole text as its tooltip;
// one that shows its text whole has none.
void showCutTextsAsTooltips(QAbstractItemView* view);

// The whole text of a cell the view cuts, or an empty text when the cell shows it whole.
QString cutText(const QAbstractItemView* view, const QModelIndex& index);

} // namespace kalm::grid
