/*
 * Checks the guarded wrapper for signal handlers, and the password mask. A scripted UI guard
 * collects the messages the wrapper shows. A small sender emits a signal whose guarded handler
 * throws a kalm::Error, a standard exception or a plain int. The test checks that exactly one text
 * is shown and that a second handler connected to the same signal still runs. A member function
 * that takes fewer arguments than the signal, and a zero-delay timer's timeout, go through the
 * same wrapper.
 */
#include "ScriptedUi.h"
#include "platform/error/Error.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Pola.h"

#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <stdexcept>

using namespace Qt::StringLiterals;
using kalm::test::ScriptedUiGuard;

namespace {

// Signal source for these tests: wyslij emits sygnal, dalej counts the calls of a handler
// connected after the guarded one, and zlyHandler always throws the kalm::Error whose text the
// tests expect to see shown.
class Nadawca : public QObject
{
    Q_OBJECT
public:
    void wyslij(int n) { Q_EMIT sygnal(n); }
    int dalej = 0;
    void zlyHandler() { throw kalm::Error(u"Błąd w handlerze"_s); }
Q_SIGNALS:
    void sygnal(int n);
};

} // namespace

// The one error boundary: whatever a handler throws is shown once and the caller goes on.
class TestGuard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void thrownErrorIsShownOnceAndTheSignalReturns_data()
    {
        QTest::addColumn<int>("rodzaj");
        QTest::addColumn<QString>("komunikat");
        QTest::newRow("kalm::Error") << 0 << u"Błąd w handlerze"_s;
        QTest::newRow("std::exception") << 1 << u"zły argument"_s;
        // Row 2 throws an int, which is no exception class, so the expected text is the generic
        // one and nothing of the thrown value appears.
        QTest::newRow("anything else") << 2 << u"Nieznany błąd."_s;
    }

    void thrownErrorIsShownOnceAndTheSignalReturns()
    {
        QFETCH(int, rodzaj);
        QFETCH(QString, komunikat);
        ScriptedUiGuard ui;
        Nadawca n;
        int argument = 0;
        // rodzaj is captured by value and the rest by reference; argument shows that the signal's
        // int reached the handler before it threw.
        QObject::connect(&n, &Nadawca::sygnal, &n, kalm::ui::guarded([&, rodzaj](int a) {
            argument = a;
            if (rodzaj == 0)
                throw kalm::Error(u"Błąd w handlerze"_s);
            if (rodzaj == 1)
                throw std::invalid_argument("zły argument");
            throw 42;
        }));
        // Connected second, so it runs only if the throw in the first handler did not end the
        // emission.
        QObject::connect(&n, &Nadawca::sygnal, &n, [&n] { ++n.dalej; });
        n.wyslij(7);
        QCOMPARE(argument, 7);
        // takeMessages also empties the list, so the comparison proves one message for one throw.
        QCOMPARE(ui->takeMessages(), QStringList{komunikat});
        // The next handler of the same signal still ran.
        QCOMPARE(n.dalej, 1);
    }

    void memberHandlerAndTimerTick()
    {
        ScriptedUiGuard ui;
        Nadawca n;
        // A member function that takes fewer arguments than the signal gives.
        QObject::connect(&n, &Nadawca::sygnal, &n, kalm::ui::guarded(&n, &Nadawca::zlyHandler));
        n.wyslij(1);
        QCOMPARE(ui->takeMessages(), QStringList{u"Błąd w handlerze"_s});

        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &n, kalm::ui::guarded(&n, &Nadawca::zlyHandler));
        // A zero-delay single shot fires only from the event loop, which QTRY_VERIFY spins while
        // it waits for the message.
        timer.start(0);
        QTRY_VERIFY(!ui->messages.isEmpty());
        QCOMPARE(ui->takeMessages(), QStringList{u"Błąd w handlerze"_s});
    }

    void passwordFieldsMaskWithAsterisks()
    {
        QLineEdit edit;
        kalm::ui::maskPassword(&edit);
        QCOMPARE(edit.echoMode(), QLineEdit::Password);
        // The style hint is an int, so it is compared with the character code of '*'.
        QCOMPARE(edit.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, &edit), int('*'));
    }
};

QTEST_MAIN(TestGuard)
#include "test_guard.moc"
