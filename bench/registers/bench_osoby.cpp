// The persons list's search at the scale of a large organisation: 50,000 persons in an SQLite
// file (built on the first run, reused afterwards). The list is opened with the inactive
// persons shown, then texts are typed into the search box key by key; each line is one key:
// the filtering over the rows already read and the grid painted. Beside it the floor: the same
// rule (every word in the surname, first name, e-mail or card, letter case ignored; a word
// with leading zeros also the start of the card without them) applied in a plain loop to the
// persons read through the SQLite C API. After each text the persons shown must be the floor's
// (their IDs compared), or the run fails.
// KALM_ZRZUT=FILE.png keeps a picture of the window under a search.
//
//   bench_osoby [--short] [FILE]   (default: kalm-osoby.sqlite beside the program; --short:
//                                   2,000 persons in a scratch file, for the test suite)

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
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

using namespace kalm;

namespace {

struct Osoba {
    qint64 id;
    QString tekst; // surname, first name, e-mail and card, case-folded, each ended by a line break
    QString karta; // without leading zeros
};

QString bezZer(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() && s.at(i) == u'0')
        ++i;
    return s.mid(i);
}

std::vector<Osoba> wczytaj(const QString& plik)
{
    sqlite3* h = nullptr;
    kalm::bench::sprawdz(sqlite3_open_v2(plik.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr), h,
                         "open");
    sqlite3_stmt* st = nullptr;
    kalm::bench::sprawdz(
        sqlite3_prepare_v2(h, "select ID, Nazwisko, Imie, EMail, NrRFID from Osoby", -1, &st, nullptr), h,
        "prepare");
    std::vector<Osoba> osoby;
    while (sqlite3_step(st) == SQLITE_ROW) {
        Osoba o{sqlite3_column_int64(st, 0), {}, {}};
        for (int c = 1; c <= 4; ++c)
            o.tekst +=
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c))).toCaseFolded() +
                u'\n';
        o.karta = bezZer(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 4))));
        osoby.push_back(std::move(o));
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return osoby;
}

// The IDs of the persons the text finds, in ascending order.
std::vector<qint64> znajdz(const std::vector<Osoba>& osoby, const QString& tekst)
{
    const QStringList slowa = tekst.toCaseFolded().simplified().split(u' ', Qt::SkipEmptyParts);
    std::vector<qint64> ids;
    for (const Osoba& o : osoby) {
        bool wszystkie = true;
        for (const QString& s : slowa)
            wszystkie = wszystkie && (o.tekst.contains(s) || (s.startsWith(u'0') && !o.karta.isEmpty() &&
                                                              o.karta.startsWith(bezZer(s))));
        if (wszystkie)
            ids.push_back(o.id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace

int main(int argc, char** argv)
{
    kalm::db::pinSystemTimeZone();
    const kalm::bench::Otoczenie otoczenie;
    QApplication app(argc, argv);
    try {
        QStringList args = app.arguments();
        args.removeFirst();
        const bool krotko = !args.isEmpty() && args.at(0) == QStringLiteral("--short");
        if (krotko)
            args.removeFirst();
        QTemporaryDir scratch;
        const QString file =
            !args.isEmpty() ? args.at(0)
            : krotko        ? scratch.filePath(QStringLiteral("kalm-osoby-short.sqlite"))
                            : QCoreApplication::applicationDirPath() + QStringLiteral("/kalm-osoby.sqlite");
        if (!QFileInfo::exists(file))
            kalm::bench::zbudujBaze(file, {krotko ? 2000 : 50000, 0, 0, 100000, 60000, 14, 12, false});
        const std::vector<Osoba> osoby = wczytaj(file);
        int bledne = 0;
        kalm::ui::install(std::make_unique<kalm::bench::KonsolaUi>());

        Program program;
        Stanowisko& s = *program.Stan;
        s.Polaczenie()->open({kalm::db::Kind::SQLite, QString(), file, QString(), QString(), QString()});
        s.WczytajOsoby();
        s.Zaloguj(1);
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
             {QStringLiteral("wiśniewski-4"), QStringLiteral("łukasz"), QStringLiteral("osoba1999@"),
              QStringLiteral("000100000004"), QStringLiteral("ewa żak"), QStringLiteral("xyz")}) {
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
            std::vector<qint64> pokazane;
            for (int w = 0; w < widoczne; ++w)
                pokazane.push_back(grid->model()->index(w, 1).data().toLongLong());
            std::sort(pokazane.begin(), pokazane.end());
            t.restart();
            szukaj->clear();
            grid->grab();
            const double oproznienie = t.nsecsElapsed() / 1e9;
            // The floor: the whole text, then every prefix as typed.
            t.restart();
            std::vector<qint64> oczekiwane;
            double podloga = 0;
            for (int i = 1; i <= int(tekst.size()); ++i) {
                QElapsedTimer k;
                k.start();
                oczekiwane = znajdz(osoby, tekst.left(i));
                podloga = qMax(podloga, k.nsecsElapsed() / 1e9);
            }
            const bool dobrze = pokazane == oczekiwane;
            bledne += dobrze ? 0 : 1;
            std::printf(
                "%-36s %8.3f s  slowest key, %.3f s mean (floor's slowest %.3f s); %6d rows shown%s; emptied "
                "%.3f s\n",
                qPrintable(QStringLiteral("\"%1\"").arg(tekst)), najdluzej, razem / tekst.size(), podloga,
                widoczne,
                dobrze ? ", the floor's"
                       : qPrintable(QStringLiteral(", WRONG: the floor finds %1").arg(oczekiwane.size())),
                oproznienie);
        }
        // KALM_ZRZUT=FILE.png keeps a picture of the window under a search.
        if (const QString zrzut = qEnvironmentVariable("KALM_ZRZUT"); !zrzut.isEmpty()) {
            szukaj->setText(QStringLiteral("łukasz wiś"));
            lista->grab().save(zrzut);
        }
        lista->reject();
        if (bledne) {
            std::printf("%d searches showed other persons than the floor finds\n", bledne);
            return 1;
        }
        std::printf("every search showed the persons the floor finds\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(kalm::errorText(e)));
        return 1;
    }
    return 0;
}
