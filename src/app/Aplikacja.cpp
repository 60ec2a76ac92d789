#include "app/Aplikacja.h"

#include "app/Unit_OProgramie.h"
#include "app/WierszPolecen.h"
#include "platform/error/Error.h"
#include "platform/locale/Polski.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Ui.h"

#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWheelEvent>
#include <QWidget>
#include <cstdio>

namespace kalm {

Aplikacja::Aplikacja(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("KALM"));
    // No display name: X11 and Wayland would add it to every window's title, and each
    // window's title is exactly its caption.
    setOrganizationName(QStringLiteral("Davrik"));
    setWindowIcon(IkonaAplikacji());
    // Ties the windows to the installed desktop entry (its name and icon on Wayland).
    setDesktopFileName(QStringLiteral("com.example.kalm"));
    // Dates, numbers and calendars in Polish too, whatever the machine's language.
    kalm::usePolishLocale();
    // The desk speaks Polish whatever the system's language: Qt's own texts (the buttons of
    // question boxes, the standard dialogs) in Polish too, when the translations are there.
    auto* qt = new QTranslator(this);
    if (qt->load(QLocale(QLocale::Polish, QLocale::Poland), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qt);
    else
        delete qt;
}

void PokazBladOgolny(const std::exception& e)
{
    kalm::ui::showError(e);
}

bool Aplikacja::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        // The last net: handlers run inside kalm::ui::guard, so only an event Qt itself
        // delivers (painting, a key) can get here.
        PokazBladOgolny(e);
    } catch (...) {
        kalm::ui::showUnknownError();
    }
    return false;
}

bool KolkoMyszy::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() != QEvent::Wheel)
        return QObject::eventFilter(obj, event);
    const auto* kolko = static_cast<QWheelEvent*>(event);
    QWidget* cel = QApplication::focusWidget();
    if (!cel)
        cel = qobject_cast<QWidget*>(obj);
    if (!cel)
        return false;
    reszta += kolko->angleDelta().y();
    while (reszta >= 120 || reszta <= -120) {
        const bool wGore = reszta > 0;
        reszta += wGore ? -120 : 120;
        const int klawisz = wGore ? Qt::Key_Up : Qt::Key_Down;
        QKeyEvent nacisniecie(QEvent::KeyPress, klawisz, Qt::NoModifier);
        QApplication::sendEvent(cel, &nacisniecie);
        QKeyEvent zwolnienie(QEvent::KeyRelease, klawisz, Qt::NoModifier);
        QApplication::sendEvent(cel, &zwolnienie);
    }
    return true;
}

bool ZglaszanieOkien::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::Show && obj->isWidgetType()) {
        const auto* okno = static_cast<QWidget*>(obj);
        if (okno->isWindow()) {
            const QString tytul = okno->windowTitle().isEmpty() ? okno->objectName() : okno->windowTitle();
            std::fputs(WierszOkna(tytul).toUtf8().constData(), stderr);
            std::fflush(stderr);
        }
    }
    return QObject::eventFilter(obj, event);
}

} // namespace kalm
