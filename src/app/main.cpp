#include "app/Aplikacja.h"
#include "app/Program.h"
#include "app/Unit1.h"
#include "platform/db/Database.h"
#include "platform/error/Error.h"

#include <csignal>

int main(int argc, char** argv)
{
    kalm::db::pinSystemTimeZone();
#ifdef SIGXFSZ
    // A file that may not grow (a size limit) fails its write, which is reported, instead of
    // ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    Aplikacja app(argc, argv);
    KolkoMyszy kolko;
    app.installEventFilter(&kolko);
    try {
        Program program;
        program.Form1->show();
        return app.exec();
    } catch (const std::exception& e) {
        PokazBladOgolny(e);
        return 1;
    }
}
