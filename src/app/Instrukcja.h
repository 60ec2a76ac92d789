#pragma once

#include <QAction>
#include <QObject>
#include <QPointer>
#include <QString>

namespace kalm {

// The clerks' manual the program ships. The desk opens "Instrukcja.pdf" from its settings
// folder; at start the shipped copy is put there unless someone put a manual of their own.

// The shipped manual: installed beside bin/ in share/kalm/, or in the build tree's docs/manual/
// when the program runs from there. Empty when there is none.
QString ZnajdzInstrukcje(const QString& folderProgramu);

// Copies `zrodlo` to `folderUstawien` + "Instrukcja.pdf" when that file is missing or is the
// very copy this program put there before (its SHA-256 is kept in the workstation's layout
// file), so that a newer program brings its newer manual; any other file is left alone. The
// copy is atomic. Never throws: true when it copied. When the copy was due and could not be
// made (a full disk, a folder that cannot be written), `blad` gets why, so that the desk can
// say so once and open the shipped copy instead.
bool OdswiezInstrukcje(const QString& zrodlo, const QString& folderUstawien, QString* blad = nullptr);

// F1 in any window of the program does what "Pomoc → Instrukcja" does.
class KlawiszPomocy : public QObject
{
public:
    KlawiszPomocy(QAction* instrukcja, QObject* parent = nullptr) : QObject(parent), akcja(instrukcja) {}

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    QPointer<QAction> akcja;
};

} // namespace kalm
