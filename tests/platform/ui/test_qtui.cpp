#include "platform/ui/Busy.h"
#include "platform/ui/QtUi.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

using kalm::ui::Button;

namespace {

// Waits for the next modal box of type T, hands it to `akcja`, all inside the box's own loop.
template <typename T> void nextBox(const std::function<void(T*)>& akcja)
{
    QTimer::singleShot(0, [akcja] {
        T* box = nullptr;
        QTRY_VERIFY((box = qobject_cast<T*>(QApplication::activeModalWidget())) != nullptr);
        akcja(box);
    });
}

} // namespace

// The real dialogs: titles, buttons, defaults and answers as the windows rely on them.
class TestQtUi : public QObject
{
    Q_OBJECT

    kalm::ui::QtUi ui;

private Q_SLOTS:
    void messageIsTitledWithTheApplication()
    {
        QString title;
        QString text;
        int width = 0;
        nextBox<QMessageBox>([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            width = box->width();
            QCOMPARE(box->buttons().size(), 1);
            box->button(QMessageBox::Ok)->click();
        });
        ui.message(QStringLiteral("Brak pliku:\nx"));
        // A short text makes no box so narrow that a title bar would cut the title.
        QFont bold = QApplication::font("QMdiSubWindowTitleBar");
        bold.setBold(true);
        QVERIFY2(width > QFontMetrics(bold).horizontalAdvance(title) + 100,
                 qPrintable(QString::number(width)));
        QCOMPARE(title, QStringLiteral("KALM - Skadrel"));
        QCOMPARE(text, QStringLiteral("Brak pliku:\nx"));
    }

    void questionButtonsAndDefault_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("pressed"); // 0 = Esc
        QTest::addColumn<int>("answer");
        const int yn = int(Button::Yes) | int(Button::No);
        const int ync = yn | int(Button::Cancel);
        QTest::newRow("Yes/No, Enter takes the default No")
            << yn << int(Button::No) << int(Qt::Key_Return) << int(Button::No);
        QTest::newRow("Yes/No, Enter takes the default Yes")
            << yn << int(Button::Yes) << int(Qt::Key_Return) << int(Button::Yes);
        QTest::newRow("Yes/No, Esc is No")
            << yn << int(Button::Yes) << int(Qt::Key_Escape) << int(Button::No);
        QTest::newRow("Yes/No/Cancel, Esc is Cancel")
            << ync << int(Button::Yes) << int(Qt::Key_Escape) << int(Button::Cancel);
    }

    void questionButtonsAndDefault()
    {
        QFETCH(int, buttons);
        QFETCH(int, defaultButton);
        QFETCH(int, pressed);
        QFETCH(int, answer);
        QWidget parent;
        parent.setWindowTitle(QStringLiteral("Dostawa"));
        QString title;
        nextBox<QMessageBox>([&](QMessageBox* box) {
            title = box->windowTitle();
            QTest::keyClick(box, Qt::Key(pressed));
        });
        const Button b = ui.question(&parent, parent.windowTitle(), QStringLiteral("Czy zamknąć bez zapisu?"),
                                     buttons, Button(defaultButton));
        QCOMPARE(int(b), answer);
        QCOMPARE(title, QStringLiteral("Dostawa"));
    }

    void inputBox()
    {
        nextBox<QInputDialog>([](QInputDialog* box) {
            QCOMPARE(box->windowTitle(), QStringLiteral("Szukanie paczki"));
            QCOMPARE(box->labelText(), QStringLiteral("Kod paczki:"));
            QTest::keyClicks(box->findChild<QLineEdit*>(), QStringLiteral("ABC"));
            box->accept();
        });
        QCOMPARE(
            ui.input(nullptr, QStringLiteral("Szukanie paczki"), QStringLiteral("Kod paczki:"), QString()),
            std::optional<QString>(QStringLiteral("ABC")));
        nextBox<QInputDialog>([](QInputDialog* box) { box->reject(); });
        QCOMPARE(
            ui.input(nullptr, QStringLiteral("Szukanie paczki"), QStringLiteral("Kod paczki:"), QString()),
            std::nullopt);
    }

    void soundsNeverBlock()
    {
        // Playing returns at once, with or without an audio output, and runs no event loop of its
        // own to wait in: an event queued before is still waiting when the six sounds have been
        // started.
        bool obsluzone = false;
        QTimer::singleShot(0, [&obsluzone] { obsluzone = true; });
        for (int i = 0; i < 3; ++i) {
            ui.soundSuccess();
            ui.soundFailure();
        }
        QVERIFY(!obsluzone);
        QTRY_VERIFY(obsluzone);
    }

    void busyCursorNests()
    {
        ui.setBusy(true);
        ui.setBusy(true);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        ui.setBusy(false);
        QVERIFY(QApplication::overrideCursor());
        ui.setBusy(false);
        QVERIFY(!QApplication::overrideCursor());
    }

    // The program's own layer (installed on first use) is the one the scope goes through.
    void busyCursorEndsWithItsScope()
    {
        try {
            kalm::ui::BusyCursor zajety;
            QVERIFY(QApplication::overrideCursor());
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
            throw std::runtime_error("przerwane");
        } catch (const std::runtime_error&) {
        }
        QVERIFY(!QApplication::overrideCursor());
    }
};

QTEST_MAIN(TestQtUi)
#include "test_qtui.moc"
