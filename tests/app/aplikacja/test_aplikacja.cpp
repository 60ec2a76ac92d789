#include "ScriptedUi.h"

#include "app/Aplikacja.h"
#include "platform/error/Error.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QDate>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

using namespace kalm::test;
using namespace kalm;

namespace {
// An object whose handler fails, as a window's action may.
class Wadliwy : public QObject
{
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw kalm::Error(QStringLiteral("Zbiór danych jest zamknięty"));
        return QObject::event(e);
    }
};
} // namespace

class TestAplikacja : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void errorInAHandlerIsShownAndTheProgramGoesOn()
    {
        ScriptedUiGuard ui;
        Wadliwy w;
        QCoreApplication::postEvent(&w, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&w, new QEvent(QEvent::User));
        bool dalej = false;
        QTimer::singleShot(0, [&] { dalej = true; });
        QTRY_VERIFY(dalej);
        QCOMPARE(ui->takeMessages(), (QStringList{QStringLiteral("Zbiór danych jest zamknięty"),
                                                  QStringLiteral("Zbiór danych jest zamknięty")}));
        ui->verifyDone();
    }

    void titleAndIcon()
    {
        // Without a display name of its own the desktop adds nothing to the windows' titles
        // ("Logowanie", not "Logowanie — KALM - Skadrel").
        QCOMPARE(QApplication::applicationDisplayName(), QApplication::applicationName());
        QVERIFY(!QApplication::windowIcon().isNull());
        // The desktop entry's icon, drawn for the small and the large sizes alike.
        const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
        for (int size : {16, 32, 48, 256})
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
    }

    // Qt's own texts speak the desk's language: a question box answers "Tak" or "Nie".
    void qtTextsInPolish()
    {
        QMessageBox pytanie(QMessageBox::Question, u"Dostawa"_s, u"Czy zamknąć bez zapisu?"_s,
                            QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(pytanie.button(QMessageBox::Yes)->text().remove(u'&'), u"Tak"_s);
        QCOMPARE(pytanie.button(QMessageBox::No)->text().remove(u'&'), u"Nie"_s);
    }

    // The machine's language is another (see main): dates, numbers and calendars are Polish.
    void datesAndCalendarsInPolish()
    {
        QCOMPARE(QLocale::system().language(), QLocale::C);
        QCOMPARE(QLocale().toString(QDate(2026, 12, 1), QLocale::ShortFormat), u"1.12.2026"_s);
        QCOMPARE(QLocale().toString(1234.5, 'f', 1), u"1234,5"_s);
        QCalendarWidget kalendarz;
        kalendarz.setCurrentPage(2026, 12);
        const auto* miesiac = kalendarz.findChild<QToolButton*>(u"qt_calendar_monthbutton"_s);
        QVERIFY(miesiac);
        QCOMPARE(miesiac->text(), u"grudzień"_s);
        QCOMPARE(kalendarz.firstDayOfWeek(), Qt::Monday);
    }
};

// The program's own application object, so that its error display is the one under test.
int main(int argc, char** argv)
{
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("LANG", "C.UTF-8");
    QLocale::setDefault(QLocale::c());
    Aplikacja app(argc, argv);
    TestAplikacja t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_aplikacja.moc"
