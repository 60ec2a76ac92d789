#include "app/Aplikacja.h"
#include "app/Program.h"
#include "app/Unit1.h"
#include "platform/db/Database.h"
#include "platform/error/Error.h"

int main(int argc, char** argv)
{
    kalm::db::pinSystemTimeZone();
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
