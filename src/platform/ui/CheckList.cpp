/*
 * Builds a widget that stacks a header row of tool buttons above a QListWidget of user-checkable
 * items, and answers every query and change through the items' check states. Items are addressed
 * by row index. None of the accessors checks the index, so callers keep it within 0..count()-1.
 * The list's type-ahead is replaced by SzukanieWpisywaniem.
 */
#include "platform/ui/CheckList.h"

#include "platform/ui/Wyszukiwanie.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kalm::ui {

namespace {

// Typing a name goes to it, with or without its Polish letters.
class ListaZaznaczen : public QListWidget
{
public:
    using QListWidget::QListWidget;
    // Replaces the list's own prefix search: given the model, the current row and the typed text,
    // it returns a row, or a negative value when nothing matches, and then the current item stays
    // as it is.
    void keyboardSearch(const QString& search) override
    {
        const int w = szukanie_.szukaj(*model(), currentRow(), search);
        if (w >= 0)
            setCurrentIndex(model()->index(w, 0));
    }

private:
    SzukanieWpisywaniem szukanie_;
};

} // namespace

CheckList::CheckList(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // The stretch goes in first, so buttons added later by addHeaderButton line up at the right
    // end of the header.
    header_ = new QHBoxLayout;
    header_->setSpacing(2);
    header_->addStretch(1);
    column->addLayout(header_);
    list_ = new ListaZaznaczen(this);
    list_->setObjectName(QStringLiteral("lista"));
    list_->setUniformItemSizes(true); // long person lists lay out at once
    column->addWidget(list_, 1);
    // Focus given to the widget goes on to the list, which is where Space toggles the current
    // item's check.
    setFocusProxy(list_);
}

CheckList::~CheckList() = default;

void CheckList::setItems(const QStringList& texts)
{
    // Repaints are held off while the items are rebuilt, so a long list is not redrawn once per
    // item.
    list_->setUpdatesEnabled(false);
    list_->clear();
    for (const QString& t : texts)
        addItem(t, false);
    list_->setUpdatesEnabled(true);
    // The first row becomes current without being selected (NoUpdate), so the keyboard starts at
    // the top while no item shows as highlighted; an empty list gets no current row.
    if (list_->count() > 0)
        list_->setCurrentRow(0, QItemSelectionModel::NoUpdate);
}

void CheckList::addItem(const QString& text, bool checked)
{
    auto* item = new QListWidgetItem(text, list_);
    // Without ItemIsEditable the text cannot be edited in place; only the check can be toggled.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void CheckList::clear()
{
    list_->clear();
}

int CheckList::count() const
{
    return list_->count();
}

QString CheckList::itemText(int i) const
{
    // item(i) gives null for a row out of range, so i must lie in 0..count()-1 here and in the
    // accessors below.
    return list_->item(i)->text();
}

bool CheckList::isChecked(int i) const
{
    return list_->item(i)->checkState() == Qt::Checked;
}

void CheckList::setChecked(int i, bool checked)
{
    list_->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void CheckList::checkAll()
{
    for (int i = 0; i < list_->count(); ++i)
        setChecked(i, true);
}

void CheckList::invertChecks()
{
    for (int i = 0; i < list_->count(); ++i)
        setChecked(i, !isChecked(i));
}

int CheckList::checkedCount() const
{
    int n = 0;
    for (int i = 0; i < list_->count(); ++i)
        n += isChecked(i);
    return n;
}

QStringList CheckList::checkedTexts() const
{
    QStringList out;
    for (int i = 0; i < list_->count(); ++i)
        if (isChecked(i))
            out << itemText(i);
    return out;
}

QToolButton* CheckList::addHeaderButton(const QString& text, const QString& objectName)
{
    auto* b = new QToolButton(this);
    b->setObjectName(objectName);
    b->setText(text);
    b->setToolTip(text);
    b->setAccessibleName(text);
    // With TabFocus, a click on the button does not take the focus away from the list.
    b->setFocusPolicy(Qt::TabFocus);
    header_->addWidget(b);
    return b;
}

} // namespace kalm::ui
