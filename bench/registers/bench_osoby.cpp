// The persons list's search at the scale of a large organisation: 50,000 persons in an SQLite
// file (built on the first run, reused afterwards). The list is opened with the inactive
// persons shown, then texts are typed into the search box key by key; each line is one key:
// the filtering over the rows already read and the grid painted.
// KALM_ZRZUT=FILE.png keeps a picture of the window under a search.
//
//   bench_osoby [FILE]   (default: kalm-osoby.sqlite beside the program)

#include "BazaBenchmarku.h"
#include "KonsolaUi.h"
#include "Otoczenie.h"

#include "app/Program.h"
#include "core/Stanowisko.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/error/Error.h"
#include "platform/ui/Ui.h"
#include "registers/Unit_Osoby.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableView>
#include <cstdio>

int main(int argc, char** argv)
{
    kalm::db::pinSystemTimeZone();
    const kalm::bench::Otoczenie otoczenie;
    QApplication app(argc, argv);
    try {
        const QStringList args = app.arguments();
        const QString file =
            args.size() > 1 ? args.at(1)
                            : QCoreApplication::applicationDirPath() + QStringLiteral("/kalm-osoby.sqlite");
        if (!QFileInfo::exists(file))
            kalm::bench::zbudujBaze(file, {50000, 0, 0, 100000, 60000, 14, 12, false});
        kalm::ui::install(std::make_unique<kalm::bench::KonsolaUi>());

        Program program;
        Stanowisko& s = *program.Stan;
        s.Polaczenie->open({kalm::db::Kind::SQLite, QString(), file, QString(), QString(), QString()});
        s.WczytajOsoby();
        s.IdOperatora = 1;
        TForm_Osoby* lista = program.okna.Form_Osoby;
        auto* grid = lista->findChild<QTableView*>(QStringLiteral("grdOsoby"));
        auto* szukaj = lista->findChild<QLineEdit*>(QStringLiteral("edSzukaj"));
        lista->resize(1000, 700);
        lista->aPokazNieaktywne->setChecked(true);
        QElapsedTimer t;
        t.start();
        lista->show();
        QApplication::processEvents();
        grid->grab();
        std::printf("%-36s %8.3f s  %6d rows\n", "list opened and painted", t.nsecsElapsed() / 1e9,
                    lista->sqlOsoby->recordCount());

        // A surname growing key by key, a first name with a Polish letter, an e-mail, a card
        // typed with leading zeros, two words, nothing found; the box emptied after each.
        for (const QString& tekst :
             {QStringLiteral("wiśniewski-4"), QStringLiteral("łukasz"), QStringLiteral("osoba4999@"),
              QStringLiteral("0001000049"), QStringLiteral("ewa żak"), QStringLiteral("xyz")}) {
            double najdluzej = 0, razem = 0;
            for (int i = 1; i <= int(tekst.size()); ++i) {
                t.restart();
                szukaj->setText(tekst.left(i));
                grid->grab();
                const double s = t.nsecsElapsed() / 1e9;
                najdluzej = qMax(najdluzej, s);
                razem += s;
            }
            const int widoczne = grid->model()->rowCount();
            t.restart();
            szukaj->clear();
            grid->grab();
            std::printf("%-36s %8.3f s  slowest key, %.3f s mean; %6d rows shown; emptied %.3f s\n",
                        qPrintable(QStringLiteral("\"%1\"").arg(tekst)), najdluzej, razem / tekst.size(),
                        widoczne, t.nsecsElapsed() / 1e9);
        }
        // KALM_ZRZUT=FILE.png keeps a picture of the window under a search.
        if (const QString zrzut = qEnvironmentVariable("KALM_ZRZUT"); !zrzut.isEmpty()) {
            szukaj->setText(QStringLiteral("łukasz wiś"));
            lista->grab().save(zrzut);
        }
        lista->reject();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(kalm::errorText(e)));
        return 1;
    }
    return 0;
}
