#pragma once

#include <QApplication>
#include <QObject>

namespace kalm {

// The application object: title, icon, and the general error display, which shows the
// text of an error that escapes an event handler and lets the program go on.
class Aplikacja : public QApplication
{
    Q_OBJECT
public:
    Aplikacja(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows an error that no window handled.
void PokazBladOgolny(const std::exception& e);

// Turns each notch of the mouse wheel into an Up (away from the user) or Down arrow key
// for the focused control, so a grid or a list moves by one row per notch in every window.
class KolkoMyszy : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    int reszta = 0; // part of a notch left over from fine-grained wheels
};

// With --verbose: writes one line to standard error for each window shown (WierszOkna), so that
// a script can wait for a window, the login window above all.
class ZglaszanieOkien : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
};

} // namespace kalm
