#pragma once

#include <QEvent>
#include <QTest>
#include <QWidget>

namespace kalm::test {

// Minimises window `okno` and restores it, as the window system does when the program comes
// back from the task bar or "show desktop": the window gets a spontaneous hide and show, not
// a new showing. Fails the test when no spontaneous show arrived, so that a test relying on
// it cannot pass without one.
inline void przywroc(QWidget* okno)
{
    struct Obserwator : QObject {
        bool pokazane = false;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Show && e->spontaneous())
                pokazane = true;
            return false;
        }
    } obserwator;
    okno->installEventFilter(&obserwator);
    const Qt::WindowStates stan = okno->windowState() & ~Qt::WindowMinimized;
    okno->setWindowState(stan | Qt::WindowMinimized);
    okno->setWindowState(stan);
    okno->removeEventFilter(&obserwator);
    QVERIFY2(obserwator.pokazane, "the window got no spontaneous show");
    QVERIFY(okno->isVisible());
}

} // namespace kalm::test
