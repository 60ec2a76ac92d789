/*
 * Checks the device error reporting. chron runs an action and passes what it throws to the current
 * sink as text. chronione wraps a callable so that it can serve as a slot taking the same
 * arguments. ZglosBlad sends a text straight to the sink, and UstawUjscieBledow replaces the sink
 * and returns the one it replaced. The sink is shared by all tests, so cleanup empties it after
 * each one.
 */
#include "core/BledyUrzadzen.h"
#include "platform/error/Error.h"

#include <QObject>
#include <QStringList>
#include <QTest>
#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace kalm::urzadzenia;
using namespace kalm;

class TestBledyUrzadzen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Without this, a sink lambda capturing a finished test's locals would still be called by the
    // next test.
    void cleanup() { UstawUjscieBledow({}); }
    void reportsThroughSink_data();
    void reportsThroughSink();
    void slotTakesSignalArguments();
    void previousSinkReturned();
    void withoutSinkNothingThrows();
};

void TestBledyUrzadzen::reportsThroughSink_data()
{
    QTest::addColumn<std::function<void()>>("dzialanie");
    QTest::addColumn<QStringList>("teksty");
    // A quiet action reports nothing; kalm::Error and std::exception report their own text; any
    // other thrown value reports one fixed text.
    QTest::newRow("runs quietly") << std::function<void()>([] {}) << QStringList();
    QTest::newRow("own error: its text") << std::function<void()>([] { throw kalm::Error(u"Port zajęty"_s); })
                                         << QStringList{u"Port zajęty"_s};
    QTest::newRow("standard exception: its text")
        << std::function<void()>([] { throw std::runtime_error("zły stan"); }) << QStringList{u"zły stan"_s};
    QTest::newRow("anything else") << std::function<void()>([] { throw 7; })
                                   << QStringList{u"Nieznany błąd."_s};
    QTest::newRow("reported directly")
        << std::function<void()>([] { ZglosBlad(u"Błąd portu COMM:\nbrak"_s); })
        << QStringList{u"Błąd portu COMM:\nbrak"_s};
}

void TestBledyUrzadzen::reportsThroughSink()
{
    QFETCH(std::function<void()>, dzialanie);
    QFETCH(QStringList, teksty);
    QStringList zgloszone;
    UstawUjscieBledow([&](const QString& t) { zgloszone << t; });
    // chron must not let the exception out; if it did, the test would fail on an uncaught
    // exception before the comparison.
    chron(dzialanie);
    QCOMPARE(zgloszone, teksty);
}

void TestBledyUrzadzen::slotTakesSignalArguments()
{
    QStringList zgloszone;
    UstawUjscieBledow([&](const QString& t) { zgloszone << t; });
    int suma = 0;
    // (2, 3) gives 5 and reports nothing; (6, 7) gives 13, which is over 10, so it throws, and the
    // wrapper reports the error instead of rethrowing it.
    auto slot = chronione([&](int a, int b) {
        suma = a + b;
        if (suma > 10)
            throw kalm::Error(u"za dużo"_s);
    });
    slot(2, 3);
    QCOMPARE(suma, 5);
    QVERIFY(zgloszone.isEmpty());
    slot(6, 7);
    QCOMPARE(zgloszone, QStringList{u"za dużo"_s});
}

void TestBledyUrzadzen::previousSinkReturned()
{
    QStringList pierwsze, drugie;
    UstawUjscieBledow([&](const QString& t) { pierwsze << t; });
    // poprzednie holds the first sink: "a" reaches the second sink, and after the first is put
    // back, "b" reaches the first.
    auto poprzednie = UstawUjscieBledow([&](const QString& t) { drugie << t; });
    ZglosBlad(u"a"_s);
    UstawUjscieBledow(std::move(poprzednie));
    ZglosBlad(u"b"_s);
    QCOMPARE(drugie, QStringList{u"a"_s});
    QCOMPARE(pierwsze, QStringList{u"b"_s});
}

void TestBledyUrzadzen::withoutSinkNothingThrows()
{
    // No sink, or one that fails itself: the text goes to the log and the device goes on.
    QTest::ignoreMessage(QtCriticalMsg, "Błąd: bez ujścia");
    chron([] { throw kalm::Error(u"bez ujścia"_s); });
    // This sink throws itself; ZglosBlad must catch that and log the text, with the same prefix as
    // the case without a sink.
    UstawUjscieBledow([](const QString&) { throw std::runtime_error("okno zamknięte"); });
    QTest::ignoreMessage(QtCriticalMsg, "Błąd: ujście zawiodło");
    ZglosBlad(u"ujście zawiodło"_s);
}

QTEST_GUILESS_MAIN(TestBledyUrzadzen)
#include "test_bledyurzadzen.moc"
