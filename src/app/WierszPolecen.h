#pragma once

#include <QString>
#include <QStringList>

namespace kalm {

// What the command line asks of the program. It is read before the application object exists,
// so that --help and --version answer without a display; Qt's own options (-platform, -style,
// ...) are passed over here and left to Qt.
struct WierszPolecen {
    enum class Co { Uruchom, Pomoc, Wersja, Blad };
    Co co = Co::Uruchom;
    QString folderUstawien;  // --settings; empty: the usual folder
    bool gadatliwie = false; // --verbose: each window shown is reported on standard error
    QString blad;            // for Co::Blad: what is wrong, in Polish
};

// `argumenty` as given to main(), the program's name first.
WierszPolecen CzytajWierszPolecen(const QStringList& argumenty);
QString TekstPomocy();
QString TekstWersji();

// The line --verbose writes for a window shown (with its line end).
QString WierszOkna(const QString& tytul);

// Exit codes: done, failed, called wrongly.
constexpr int KodOk = 0;
constexpr int KodBledu = 1;
constexpr int KodZlegoWywolania = 2;

} // namespace kalm
