#pragma once

#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class QListWidget;
class QToolButton;

namespace kalm::ui {

// A list of texts, each with a check box, under a header row of tool buttons that the owner
// adds (check every item, invert every check, ...). Space toggles the current item.
class CheckList : public QWidget
{
    Q_OBJECT
public:
    explicit CheckList(QWidget* parent = nullptr);
    ~CheckList() override;

    // Replaces every item; all unchecked.
    void setItems(const QStringList& texts);
    void addItem(const QString& text, bool checked);
    void clear();
    int count() const;
    QString itemText(int i) const;
    bool isChecked(int i) const;
    void setChecked(int i, bool checked);
    void checkAll();
    void invertChecks();
    int checkedCount() const;
    // Texts of the checked items, in list order.
    QStringList checkedTexts() const;

    // A button at the right end of the header; its text is also its tool tip and accessible name.
    QToolButton* addHeaderButton(const QString& text, const QString& objectName);
    QListWidget* list() const { return list_; }

private:
    QHBoxLayout* header_;
    QListWidget* list_;
};

} // namespace kalm::ui
