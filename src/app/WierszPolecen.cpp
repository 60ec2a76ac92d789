/*
 * Reads main()'s arguments into a WierszPolecen before Qt starts, and gives the texts printed for
 * help, version and --verbose. Arguments are read left to right from the second one. Help or
 * version returns at once, the program's own options set fields, and Qt's options are recognised
 * and skipped together with their values. Anything else ends the reading with an error text. The
 * first decisive argument wins: "--help --foo" asks for help, while "--foo --help" is an error.
 */
#include "app/WierszPolecen.h"

#include "app/Wersja.h"

namespace kalm {

namespace {

// Qt's options that take a value (given as the next argument) and those that take none; Qt
// reads them with one dash or two.
const QStringList opcjeQtZWartoscia{QStringLiteral("platform"),
                                    QStringLiteral("platformpluginpath"),
                                    QStringLiteral("platformtheme"),
                                    QStringLiteral("plugin"),
                                    QStringLiteral("qwindowgeometry"),
                                    QStringLiteral("qwindowicon"),
                                    QStringLiteral("qwindowtitle"),
                                    QStringLiteral("display"),
                                    QStringLiteral("geometry"),
                                    QStringLiteral("style"),
                                    QStringLiteral("stylesheet"),
                                    QStringLiteral("session"),
                                    QStringLiteral("name"),
                                    QStringLiteral("title"),
                                    QStringLiteral("visual"),
                                    QStringLiteral("qwindowcolormap")};
const QStringList opcjeQtBezWartosci{QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                     QStringLiteral("nograb"),  QStringLiteral("dograb"),
                                     QStringLiteral("sync"),    QStringLiteral("testability"),
                                     QStringLiteral("cmap")};

} // namespace

WierszPolecen CzytajWierszPolecen(const QStringList& argumenty)
{
    WierszPolecen w;
    // Marks the result as an error and returns a copy of it, so each failing branch can simply
    // return blad(...).
    auto blad = [&w](const QString& tekst) {
        w.co = WierszPolecen::Co::Blad;
        w.blad = tekst;
        return w;
    };
    // Index 0 is the program's name and is never looked at.
    for (qsizetype i = 1; i < argumenty.size(); ++i) {
        const QString& a = argumenty.at(i);
        if (a == QLatin1String("-h") || a == QLatin1String("--help") || a == QLatin1String("-?")) {
            w.co = WierszPolecen::Co::Pomoc;
            return w;
        }
        if (a == QLatin1String("-v") || a == QLatin1String("--version")) {
            w.co = WierszPolecen::Co::Wersja;
            return w;
        }
        if (a == QLatin1String("--verbose")) {
            w.gadatliwie = true;
            continue;
        }
        // Accepts both "--settings=DIR" and "--settings DIR". In the second form the next argument
        // is taken whatever it is, so "--settings --verbose" names a folder called "--verbose".
        if (a == QLatin1String("--settings") || a.startsWith(QLatin1String("--settings="))) {
            QString folder;
            if (a.contains(QLatin1Char('=')))
                folder = a.mid(a.indexOf(QLatin1Char('=')) + 1);
            else if (i + 1 < argumenty.size())
                folder = argumenty.at(++i);
            // Both "--settings=" and a trailing "--settings" leave the folder empty and end in an
            // error. A later --settings replaces an earlier one.
            if (folder.isEmpty())
                return blad(QStringLiteral("opcja --settings wymaga nazwy folderu."));
            w.folderUstawien = folder;
            continue;
        }
        // A bare "-" and anything that does not start with a dash are not options.
        if (!a.startsWith(QLatin1Char('-')) || a.size() < 2)
            return blad(QStringLiteral("nieoczekiwany argument: %1.").arg(a));
        // Drops one or two dashes, so "-style" and "--style" both give "style".
        const QString nazwa = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
        // qmljsdebugger carries its value after "=" in the same argument, so nothing more is
        // skipped.
        if (opcjeQtBezWartosci.contains(nazwa) || nazwa.startsWith(QLatin1String("qmljsdebugger=")))
            continue;
        // For a value option the next argument is skipped unread. For example, ["kalm",
        // "-platform", "offscreen"] steps i from 1 to 2 and ends with Co::Uruchom, while
        // "-platform" as the last argument is an error.
        if (opcjeQtZWartoscia.contains(nazwa)) {
            if (i + 1 >= argumenty.size())
                return blad(QStringLiteral("opcja %1 wymaga wartości.").arg(a));
            ++i;
            continue;
        }
        return blad(QStringLiteral("nieznana opcja: %1.").arg(a));
    }
    return w;
}

QString TekstPomocy()
{
    return QStringLiteral(
        "Użycie: kalm [opcje]\n"
        "KALM: recepcja i biuro podawcze (przyjmowanie paczek, powiadomienia e-mail,\n"
        "wydawanie paczek z potwierdzeniem kartą RFID).\n"
        "\n"
        "Opcje:\n"
        "  -h, --help           pokazuje tę pomoc i kończy\n"
        "  -v, --version        pokazuje wersję programu i kończy\n"
        "  --settings FOLDER    folder ustawień stanowiska (kalm.ini, uklad.ini) zamiast\n"
        "                       $XDG_CONFIG_HOME/Davrik/KALM/ (~/.config/Davrik/KALM/)\n"
        "  --verbose            każde pokazane okno zgłasza na standardowym wyjściu błędów\n"
        "                       wierszem \"kalm: okno: TYTUŁ\", np. \"kalm: okno: Logowanie\"\n"
        "  -platform NAZWA      wtyczka platformy Qt (xcb, wayland, offscreen ...); tę\n"
        "                       i inne opcje Qt (-style, -display ...) dostaje Qt\n"
        "\n"
        "Kod wyjścia: 0 gdy wszystko się udało, 1 po błędzie, 2 przy złym wywołaniu.\n");
}

QString TekstWersji()
{
    // The macros are string literals, joined at compile time into one line.
    return QStringLiteral(KALM_PRODUCT_NAME " " KALM_PRODUCT_VERSION "\n");
}

QString WierszOkna(const QString& tytul)
{
    return QStringLiteral("kalm: okno: %1\n").arg(tytul);
}

} // namespace kalm
