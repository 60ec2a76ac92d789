#include "platform/grid/GridColumns.h"

#include "platform/ui/Guard.h"

#include <QAbstractItemDelegate>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace kalm::grid {

namespace {

// The letters whose mean width stands for a font's average character, and that mean for the
// 8 pt MS Sans Serif the designed widths were drawn with (its dialog base unit, 96 dpi).
const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
constexpr double referenceLetter = 6.0;

double averageLetter(const QFontMetrics& fm)
{
    return fm.horizontalAdvance(letters) / double(letters.size());
}

// Shows a cut cell's text when the mouse rests on it.
class CutTextTips : public QObject
{
public:
    explicit CutTextTips(QAbstractItemView* view) : QObject(view), view_(view) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || watched != view_->viewport())
            return false;
        bool handled = false;
        kalm::ui::guard([&] {
            const QPoint pos = static_cast<QHelpEvent*>(event)->pos();
            const QModelIndex index = view_->indexAt(pos);
            if (!index.isValid() || index.data(Qt::ToolTipRole).isValid())
                return; // no cell, or the model's own tooltip: the view shows that as usual
            const QString text = cutText(view_, index);
            if (text.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, view_->viewport(),
                                   view_->visualRect(index));
            handled = true;
        });
        return handled;
    }

private:
    QAbstractItemView* view_;
};

} // namespace

int columnWidth(const QTableView* view, int designWidth, const QString& caption, const QString& widestText)
{
    const QFontMetrics cells = view->fontMetrics();
    const double scale = std::max(1.0, averageLetter(cells) / referenceLetter);
    int width = std::max(designWidth, int(std::lround(designWidth * scale)));
    const QStyle* style = view->style();
    if (!caption.isEmpty()) {
        const QHeaderView* header = view->horizontalHeader();
        const int margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        width = std::max(width, header->fontMetrics().horizontalAdvance(caption) + 2 * margin + 4);
    }
    if (!widestText.isEmpty())
        width = std::max(width, cellWidth(view, widestText));
    return width;
}

int cellWidth(const QTableView* view, const QString& text)
{
    // The text's margins in a cell, the grid's line and a pixel for rounding.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return int(std::ceil(QFontMetricsF(view->font()).horizontalAdvance(text))) + 2 * margin + 3;
}

void growToFit(QTableView* view, int column, int first, int last)
{
    const QAbstractItemModel* model = view->model();
    if (!model || column < 0 || column >= model->columnCount())
        return;
    if (last < 0 || last >= model->rowCount())
        last = model->rowCount() - 1;
    QStringList texts;
    for (int row = std::max(first, 0); row <= last; ++row)
        texts << model->index(row, column).data(Qt::DisplayRole).toString();
    // The longest first: a text can be no wider than its length in the widest letters, so the
    // measuring stops long before the end of a long list.
    std::sort(texts.begin(), texts.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    const double widestLetter = QFontMetricsF(view->font()).maxWidth();
    const int margins = cellWidth(view, QString());
    int width = view->columnWidth(column);
    for (const QString& text : std::as_const(texts)) {
        if (std::ceil(text.size() * widestLetter) + margins <= width)
            break;
        width = std::max(width, cellWidth(view, text));
    }
    if (width > view->columnWidth(column))
        view->setColumnWidth(column, width);
}

void stretchLastColumn(QTableView* view)
{
    QHeaderView* header = view->horizontalHeader();
    // The stretched column only grows from its own width: it starts as narrow as its caption,
    // so that it fills the rest of the view and no more.
    for (int v = header->count() - 1; v >= 0; --v) {
        const int last = header->logicalIndex(v);
        if (header->isSectionHidden(last))
            continue;
        header->resizeSection(last, std::min(header->sectionSize(last), header->sectionSizeHint(last)));
        break;
    }
    header->setStretchLastSection(true);
}

void showCutTextsAsTooltips(QAbstractItemView* view)
{
    view->viewport()->installEventFilter(new CutTextTips(view));
}

QString cutText(const QAbstractItemView* view, const QModelIndex& index)
{
    if (!index.isValid())
        return QString();
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return QString();
    QRect cell = view->visualRect(index);
    if (const auto* table = qobject_cast<const QTableView*>(view); table && table->showGrid())
        cell.adjust(0, 0, -1, -1); // the grid's lines are drawn inside the cell
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.fontMetrics = view->fontMetrics();
    option.rect = cell;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    const QAbstractItemDelegate* delegate = view->itemDelegateForIndex(index);
    const QSize needed = delegate ? delegate->sizeHint(option, index) : QSize();
    // A line break shows only the first line in a one-line row.
    const bool lines = text.contains(QLatin1Char('\n')) || text.contains(QChar::LineSeparator);
    if (lines || needed.width() > cell.width())
        return text;
    return QString();
}

} // namespace kalm::grid
