#pragma once

#include <QColor>
#include <QFrame>
#include <QString>
#include <QWidget>

class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kalm::ui {

// A read-only summary text with a button that drops a panel down under it. The panel ends
// in a footer with the button "OK": "OK" closes the panel and reports okClicked(); closing it
// any other way (Esc, a click outside, the drop button again) reports closedWithoutOk().
// Esc pressed anywhere inside the panel closes it and never reaches the control it was
// pressed in. Alt+Down or F4 on the summary opens the panel.
class DropDown : public QWidget
{
    Q_OBJECT
public:
    explicit DropDown(QWidget* parent = nullptr);
    ~DropDown() override;

    QString text() const;
    void setText(const QString& text);
    // Background of the summary; an invalid colour gives the window's normal base colour back.
    void setTextBackground(const QColor& color);
    QColor textBackground() const;

    // The panel's content; the drop-down takes it over.
    void setPanel(QWidget* panel);
    QWidget* panel() const;
    QPushButton* okButton() const;
    QLineEdit* summary() const;
    QToolButton* dropButton() const;
    // The window the panel and its footer live in.
    QFrame* popup() const;

    bool isDroppedDown() const;

public Q_SLOTS:
    void dropDown();
    void closeUp();

Q_SIGNALS:
    // Before the panel shows: its content may be refilled.
    void aboutToDropDown();
    // "OK" was pressed; the panel is closed already.
    void okClicked();
    // The panel closed without "OK".
    void closedWithoutOk();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Popup;
    void popupHidden();
    void watch(QWidget* w);

    QLineEdit* summary_;
    QToolButton* button_;
    Popup* popup_;
    QVBoxLayout* popupLayout_;
    QWidget* panel_ = nullptr;
    QPushButton* ok_;
    QColor background_;
    bool byOk_ = false;
};

} // namespace kalm::ui
