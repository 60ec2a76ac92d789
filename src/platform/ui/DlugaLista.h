#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

namespace kalm::ui {

// A drop-down list of tens of thousands of names (every active person) that opens as fast as
// a short one. The list drops down below the box, as a plain list, instead of the menu-like
// popup some styles use: that popup measures every item's text before it shows, a quarter of
// a second or more for 45,000 names, at every showing. The items are taken as being of one
// height, and the drop-down is made as wide as the widest-looking names (the longest ones,
// measured once after the items change), at least as wide as the box. Typing a name goes to
// it whether or not it is typed with its Polish letters (kalm::ui::SzukanieWpisywaniem); Enter
// and Esc are the combo box's own.
//
// Made editable, the box completes what is typed with the first name that begins with it (the
// same way): the rest of the name is selected after the cursor, so that typing on replaces it,
// and Enter accepts it (a second Enter goes on to the window's default button). The drop-down
// (F4, Alt+Down) opens at the name the typed text begins.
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
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void obserwuj();
    // Completion of an editable box: set up once its line edit is there.
    void podlaczEdycje();
    void uzupelnij(const QString& tekst);
    // What the operator typed, without the completion selected after it.
    QString wpisane() const;

    QStyle* styl_;
    QPointer<QAbstractItemModel> obserwowany_;
    QMetaObject::Connection polaczenia_[6];
    int szerokosc_ = -1;
    QPointer<QLineEdit> edycja_;
    // The key being handled typed a character: only such an edit is completed, not a deletion.
    bool znak_ = false;
};

} // namespace kalm::ui
