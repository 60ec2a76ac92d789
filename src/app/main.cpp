/*
 * Starts the program. It reads the command line before any Qt application object exists, and
 * answers help, version and wrong calls on the standard streams with their exit codes. Otherwise
 * it creates the application, its event filters and the Program, then runs the event loop. A
 * std::exception thrown while building or running the Program is shown and ends with KodBledu.
 */
#include "app/Aplikacja.h"
#include "app/Program.h"
#include "app/Unit_Glowne.h"
#include "app/WierszPolecen.h"
#include "core/Ustawienia.h"
#include "platform/db/Database.h"
#include "platform/error/Error.h"

#include <QStringList>
#include <csignal>
#include <cstdio>

using namespace kalm;

int main(int argc, char** argv)
{
    kalm::db::pinSystemTimeZone();
#ifdef SIGXFSZ
    // A file that may not grow (a size limit) fails its write, which is reported, instead of
    // ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // Read before the application object: help and version need no display.
    QStringList argumenty;
    // Arguments are decoded with the local 8-bit encoding. argv itself stays untouched for
    // Aplikacja, which reads Qt's options from it.
    for (int i = 0; i < argc; ++i)
        argumenty.append(QString::fromLocal8Bit(argv[i]));
    const WierszPolecen wiersz = CzytajWierszPolecen(argumenty);
    switch (wiersz.co) {
    case WierszPolecen::Co::Pomoc:
        std::fputs(TekstPomocy().toUtf8().constData(), stdout);
        return KodOk;
    case WierszPolecen::Co::Wersja:
        std::fputs(TekstWersji().toUtf8().constData(), stdout);
        return KodOk;
    case WierszPolecen::Co::Blad:
        std::fprintf(stderr, "kalm: %s\nkalm --help pokazuje opcje.\n", wiersz.blad.toUtf8().constData());
        return KodZlegoWywolania;
    case WierszPolecen::Co::Uruchom:
        break;
    }
    // The settings folder is set before the application and the Program exist.
    if (!wiersz.folderUstawien.isEmpty())
        kalm::UstawFolderUstawien(wiersz.folderUstawien);

    Aplikacja app(argc, argv);
    KolkoMyszy kolko;
    app.installEventFilter(&kolko);
    // Constructed every time, but installed only for --verbose.
    ZglaszanieOkien zglaszanie;
    if (wiersz.gadatliwie)
        app.installEventFilter(&zglaszanie);
    try {
        Program program;
        program.Form_Glowne->show();
        return app.exec();
    } catch (const std::exception& e) {
        PokazBladOgolny(e);
        return KodBledu;
    }
}
