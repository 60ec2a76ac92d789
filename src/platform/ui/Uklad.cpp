/*
 * Keeps this workstation's layout in an INI file named once at start-up: odczytaj and zapisz read
 * and write one key at a time, window geometry goes under "Okna/" plus the window's object name,
 * and the last export folder under "Eksport/Folder". StrazUkladu, installed as an event filter,
 * restores a named top-level window on its first non-spontaneous show and saves it on each later
 * hide. A dynamic property on the window records that the first show has happened. przywrocOkno
 * pulls a restored frame back onto the screens through naEkranie. saveFileNameInLastFolder opens
 * the save dialog in the remembered folder and stores the chosen file's folder.
 */
#include "platform/ui/Uklad.h"

#include "platform/ui/Ui.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <algorithm>

namespace kalm::ui {

namespace {

QString& plikUkladu()
{
    // A function-local static, so every call shares one name; it stays empty until ustawPlik sets
    // it.
    static QString plik;
    return plik;
}

// The name of a dynamic property set on a window at its first show; a hide before that saves
// nothing.
const char* const przywroconeOkno = "_kalmUkladPrzywrocony";

QString kluczOkna(const QWidget* okno)
{
    return QStringLiteral("Okna/") + okno->objectName();
}

// Only the clerk's own windows; menus, drop-down panels and tooltips come and go on their own.
bool oknoUkladu(const QObject* o)
{
    // Without an object name a window has no key of its own.
    if (!o->isWidgetType() || o->objectName().isEmpty())
        return false;
    const auto* w = static_cast<const QWidget*>(o);
    if (!w->isWindow())
        return false;
    const Qt::WindowType typ = w->windowType();
    // Only these two exact types pass; popups, tooltips and the other window types are left alone.
    return typ == Qt::Window || typ == Qt::Dialog;
}

} // namespace

void Uklad::ustawPlik(const QString& plik)
{
    plikUkladu() = plik;
}

QString Uklad::plik()
{
    return plikUkladu();
}

QVariant Uklad::odczytaj(const QString& klucz, const QVariant& domyslna)
{
    // With no file named, or none on disk yet, the default comes back and no settings object is
    // opened.
    if (plik().isEmpty() || !QFileInfo::exists(plik()))
        return domyslna;
    const QSettings s(plik(), QSettings::IniFormat);
    return s.value(klucz, domyslna);
}

void Uklad::zapisz(const QString& klucz, const QVariant& wartosc)
{
    const QString nazwa = plik();
    if (nazwa.isEmpty())
        return;
    // Made private before anything is written: the replacing write keeps the file's mode.
    const bool nowy = !QFileInfo::exists(nazwa);
    // NewOnly fails if the file appeared in the meantime or cannot be created, and then nothing is
    // written.
    if (nowy) {
        QFile pusty(nazwa);
        if (!pusty.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return;
        pusty.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    QSettings s(nazwa, QSettings::IniFormat);
    s.setValue(klucz, wartosc);
    // sync writes now, so status() below reports how the write went.
    s.sync();
    // A full disk leaves no empty file behind.
    if (s.status() != QSettings::NoError && nowy && QFileInfo(nazwa).size() == 0)
        QFile::remove(nazwa);
}

void Uklad::zapiszOkno(QWidget* okno)
{
    if (!okno || okno->objectName().isEmpty())
        return;
    zapisz(kluczOkna(okno), okno->saveGeometry());
}

bool Uklad::przywrocOkno(QWidget* okno)
{
    if (!okno || okno->objectName().isEmpty())
        return false;
    const QByteArray geometria = odczytaj(kluczOkna(okno)).toByteArray();
    // An empty array means nothing was kept; restoreGeometry also refuses data it cannot read.
    if (geometria.isEmpty() || !okno->restoreGeometry(geometria))
        return false;
    // A maximized or full-screen window already fits its screen, so it is not clamped.
    if (okno->isMaximized() || okno->isFullScreen())
        return true;
    QList<QRect> ekrany;
    for (const QScreen* e : QGuiApplication::screens())
        ekrany << e->availableGeometry();
    // The frame is what must be seen, the title bar above all; its margins stay as they are.
    const QRect ramka = okno->frameGeometry();
    const QRect nowa = naEkranie(ramka, ekrany);
    if (nowa != ramka) {
        // resize takes the inner size, so the frame's shrink is taken from it. Example: a
        // 1000-wide frame on an 800-wide screen becomes 800, and the inner width loses 200.
        okno->resize(okno->width() - (ramka.width() - nowa.width()),
                     okno->height() - (ramka.height() - nowa.height()));
        // For a top-level window, move places the frame's top-left corner, which is where
        // naEkranie put it.
        okno->move(nowa.topLeft());
    }
    return true;
}

QRect Uklad::naEkranie(const QRect& ramka, const QList<QRect>& ekrany)
{
    if (ekrany.isEmpty() || ramka.isEmpty())
        return ramka;
    // With no overlap anywhere, the area stays 0 and the strict comparison keeps this first
    // screen.
    const QRect* najlepszy = &ekrany.first();
    qint64 najwiecej = 0;
    for (const QRect& e : ekrany) {
        if (e.contains(ramka))
            return ramka;
        const QRect czesc = e.intersected(ramka);
        // The product is taken in 64 bits so that two large int sides cannot overflow.
        const qint64 pole = qint64(czesc.width()) * czesc.height();
        if (pole > najwiecej) {
            najwiecej = pole;
            najlepszy = &e;
        }
    }
    const QRect& e = *najlepszy;
    // Example: screen (0,0,1920×1080), frame (1800,−30,400×300): w=400, h=300,
    // x=clamp(1800,0,1520)=1520, y=clamp(−30,0,780)=0, giving (1520,0,400×300). Because w and h
    // never exceed the screen, the low bound never passes the high one.
    const int w = std::min(ramka.width(), e.width());
    const int h = std::min(ramka.height(), e.height());
    const int x = std::clamp(ramka.x(), e.left(), e.left() + e.width() - w);
    const int y = std::clamp(ramka.y(), e.top(), e.top() + e.height() - h);
    return QRect(x, y, w, h);
}

QString Uklad::ostatniFolder()
{
    const QString folder = odczytaj(QStringLiteral("Eksport/Folder")).toString();
    // A folder that no longer exists counts as none.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void Uklad::zapamietajFolder(const QString& plikWFolderze)
{
    if (plikWFolderze.isEmpty())
        return;
    const QString klucz = QStringLiteral("Eksport/Folder");
    const QString folder = QFileInfo(plikWFolderze).absolutePath();
    // Saving the settings syncs them to the disk: not again for every export to the same folder.
    if (odczytaj(klucz).toString() != folder)
        zapisz(klucz, folder);
}

bool StrazUkladu::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type typ = event->type();
    // Spontaneous show and hide events come from the window system, not from the program's own
    // show() and hide().
    if ((typ == QEvent::Show || typ == QEvent::Hide) && oknoUkladu(watched) && !event->spontaneous()) {
        auto* okno = static_cast<QWidget*>(watched);
        if (typ == QEvent::Show) {
            if (!okno->property(przywroconeOkno).toBool()) {
                // The property is set before the restore runs, so a later show does not restore
                // again.
                okno->setProperty(przywroconeOkno, true);
                Uklad::przywrocOkno(okno);
            }
        } else if (okno->property(przywroconeOkno).toBool()) {
            Uklad::zapiszOkno(okno);
        }
    }
    // The event is passed on, never swallowed.
    return QObject::eventFilter(watched, event);
}

QString saveFileNameInLastFolder(QWidget* parent, const QString& caption, const QString& filter,
                                 const QString& defaultSuffix, const QString& initialName)
{
    const QString folder = Uklad::ostatniFolder();
    QString poczatek = initialName;
    // The folder alone, with a trailing slash, opens the dialog in it with no name filled in. A
    // relative name is placed in the folder, and an absolute one is kept as given.
    if (!folder.isEmpty() && initialName.isEmpty())
        poczatek = folder + QLatin1Char('/');
    else if (!folder.isEmpty() && QFileInfo(initialName).isRelative())
        poczatek = QDir(folder).filePath(initialName);
    const QString wybrany = ui().saveFileName(parent, caption, filter, defaultSuffix, poczatek);
    // An empty result leaves the remembered folder as it was, because zapamietajFolder ignores an
    // empty name.
    Uklad::zapamietajFolder(wybrany);
    return wybrany;
}

} // namespace kalm::ui
