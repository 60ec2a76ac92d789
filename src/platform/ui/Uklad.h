#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QVariant>

class QWidget;

namespace kalm::ui {

// The layout this workstation remembers: where its windows stood and how big they were, the
// register's columns, the folder of the last export. It lives in a file of its own beside the
// settings file, whose keys and format other copies of the program rely on. Nothing is kept
// until the file is set; a layout that cannot be written is simply not remembered.
class Uklad
{
public:
    // The file, set once at start-up; an empty name keeps nothing.
    static void ustawPlik(const QString& plik);
    static QString plik();

    static QVariant odczytaj(const QString& klucz, const QVariant& domyslna = QVariant());
    static void zapisz(const QString& klucz, const QVariant& wartosc);

    // A window's geometry, keyed by its object name.
    static void zapiszOkno(QWidget* okno);
    // False when nothing was kept for the window; it then stays where it was put.
    static bool przywrocOkno(QWidget* okno);

    // The folder the last export was written to (empty when none), and remembering it (the
    // settings are written only when the folder is another).
    static QString ostatniFolder();
    static void zapamietajFolder(const QString& plikWFolderze);

    // `ramka` moved (and shrunk when it must) onto the screen whose available area it overlaps
    // most, or onto the first one when it overlaps none.
    static QRect naEkranie(const QRect& ramka, const QList<QRect>& ekrany);
};

// Restores every top-level window with an object name when it is first shown and remembers it
// each time it is hidden, so that no window needs code of its own for it.
class StrazUkladu : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The save dialog started in the last export folder (with `initialName` there); the chosen
// file's folder is remembered. Arguments and result as Ui::saveFileName.
QString saveFileNameInLastFolder(QWidget* parent, const QString& caption, const QString& filter,
                                 const QString& defaultSuffix, const QString& initialName);

} // namespace kalm::ui
