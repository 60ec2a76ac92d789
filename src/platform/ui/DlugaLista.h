#pragma once

#include <QComboBox>
#include <QPointer>

namespace kalm::ui {

// A drop-down list of tens of thousands of names (every active person) that opens as fast as
// a short one. The list drops down below the box, as a plain list, instead of the menu-like
// popup some styles use: that popup measures every item's text before it shows, a quarter of
// a second or more for 45,000 names, at every showing. The items are taken as being of one
// height, and the drop-down is made as wide as the widest-looking names (the longest ones,
// measured once after the items change), at least as wide as the box. Choosing by keyboard
// (typing a name, Enter, Esc) is the combo box's own.
class DlugaLista : public QComboBox
{
    Q_OBJECT
public:
    explicit DlugaLista(QWidget* parent = nullptr);
    ~DlugaLista() override;

    void showPopup() override;

    // The width the drop-down takes for the current items; measured when first asked after
    // the items changed.
    int szerokoscListy();

protected:
    void changeEvent(QEvent* event) override;

private:
    void obserwuj();

    QStyle* styl_;
    QPointer<QAbstractItemModel> obserwowany_;
    QMetaObject::Connection polaczenia_[6];
    int szerokosc_ = -1;
};

} // namespace kalm::ui
