// The figures window at the scale of a busy desk after years: 1,000,000 parcels in an SQLite
// file (built on the first run, reused afterwards; the register's benchmark builds the same
// file). The clock stands on the day of the last delivery, so that the window's default
// period, the last 30 days, holds about 20,000 parcels. Each run opens the window (its figures
// read, four charts drawn) and paints it. Beside it the floor: the same statements stepped
// through the SQLite C API on a connection of its own, and the codes grouped by carrier by the
// same table. The window's numbers must be the floor's, or the run fails. Goal: the window
// opens in at most 1 s (median).
//
// KALM_ZRZUT=FILE.png keeps a picture of the window.
//
//   bench_statystyki [FILE | --short]   (default: kalm-paczki.sqlite beside the program;
//                                         --short: 20,000 parcels in a scratch file)

#include "BazaBenchmarku.h"
#include "KonsolaUi.h"
#include "Otoczenie.h"

#include "app/Program.h"
#include "core/Przewoznik.h"
#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "platform/db/Database.h"
#include "platform/error/Error.h"
#include "platform/ui/Ui.h"
#include "registers/Unit_Statystyki.h"
#include "stores/StatystykiPaczek.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

using kalm::StatystykiPaczek;
using Tabela = QList<QStringList>;

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
}

// The floor: the window's four tables from the same statements through the C API.
struct Podloga {
    sqlite3* h = nullptr;
    explicit Podloga(const QString& plik)
    {
        kalm::bench::sprawdz(sqlite3_open_v2(plik.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr), h,
                             "open");
    }
    ~Podloga() { sqlite3_close(h); }

    // Runs `sql` with the named day starts bound; `wiersz` gets each row's statement.
    template <typename F>
    void uruchom(const QString& sql, const QList<QPair<const char*, QDate>>& dni, F wiersz)
    {
        sqlite3_stmt* st = nullptr;
        const QByteArray tekst = sql.toUtf8();
        kalm::bench::sprawdz(sqlite3_prepare_v2(h, tekst.constData(), int(tekst.size()), &st, nullptr), h,
                             "prepare");
        QList<QByteArray> wartosci;
        for (const auto& [nazwa, dzien] : dni) {
            wartosci << StatystykiPaczek::PoczatekDnia(kalm::db::Kind::SQLite, dzien);
            sqlite3_bind_text(st, sqlite3_bind_parameter_index(st, nazwa), wartosci.last().constData(),
                              int(wartosci.last().size()), SQLITE_STATIC);
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            wiersz(st);
        kalm::bench::sprawdz(rc == SQLITE_DONE ? SQLITE_OK : rc, h, "step");
        sqlite3_finalize(st);
    }

    static QString tekst(sqlite3_stmt* st, int k)
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, k)));
    }

    QList<Tabela> tabele(const QDate& od, const QDate& do_, const QDate& dzis)
    {
        const auto z = StatystykiPaczek::ZapytaniaDla(kalm::db::Kind::SQLite);
        const QList<QPair<const char*, QDate>> okres = {{":Od", od}, {":Do", do_.addDays(1)}};
        QList<Tabela> t(4);
        QHash<QString, QPair<int, int>> dni;
        uruchom(z.dostawyPoDniach, okres,
                [&](sqlite3_stmt* st) { dni[tekst(st, 0)].first = sqlite3_column_int(st, 1); });
        uruchom(z.wydaniaPoDniach, okres,
                [&](sqlite3_stmt* st) { dni[tekst(st, 0)].second = sqlite3_column_int(st, 1); });
        for (QDate d = od; d <= do_; d = d.addDays(1)) {
            const auto p = dni.value(d.toString(Qt::ISODate));
            t[0].append({d.toString(Qt::ISODate), QString::number(p.first), QString::number(p.second)});
        }
        int wiek[4] = {};
        uruchom(z.wiek, {{":Dzis", dzis}, {":Dni3", dzis.addDays(-3)}, {":Dni7", dzis.addDays(-7)}},
                [&](sqlite3_stmt* st) { wiek[sqlite3_column_int(st, 0)] = sqlite3_column_int(st, 1); });
        const QStringList kosze = {QStringLiteral("dziś"), QStringLiteral("1–3 dni"),
                                   QStringLiteral("4–7 dni"), QStringLiteral("starsze")};
        for (int i = 0; i < 4; ++i)
            t[1].append({kosze[i], QString::number(wiek[i])});
        const QLocale polski(QLocale::Polish, QLocale::Poland);
        uruchom(z.mediana, okres, [&](sqlite3_stmt* st) {
            t[2].append({tekst(st, 0), QString::number(sqlite3_column_int(st, 1)),
                         polski.toString(sqlite3_column_double(st, 2) / 1000.0 / 3600.0, 'f', 1)});
        });
        QHash<QString, int> przewoznicy;
        const kalm::Przewoznicy& tabela = kalm::Przewoznicy::Programu();
        uruchom(z.kody, okres, [&](sqlite3_stmt* st) {
            const QString p = tabela.Przewoznik(tekst(st, 0));
            ++przewoznicy[p.isEmpty() ? QStringLiteral("Nierozpoznany") : p];
        });
        for (auto it = przewoznicy.cbegin(); it != przewoznicy.cend(); ++it)
            t[3].append({it.key(), QString::number(it.value())});
        std::sort(t[3].begin(), t[3].end(), [](const QStringList& a, const QStringList& b) {
            return a.at(1).toInt() != b.at(1).toInt() ? a.at(1).toInt() > b.at(1).toInt()
                                                      : a.at(0).localeAwareCompare(b.at(0)) < 0;
        });
        return t;
    }
};

QDate dzienOstatniejDostawy(const QString& plik)
{
    Podloga p(plik);
    QDate d;
    p.uruchom(QStringLiteral("select max(DTDostawy) from Paczki"), {},
              [&](sqlite3_stmt* st) { d = QDate::fromString(Podloga::tekst(st, 0).left(10), Qt::ISODate); });
    return d;
}

} // namespace

int main(int argc, char** argv)
{
    kalm::db::pinSystemTimeZone();
    const kalm::bench::Otoczenie otoczenie;
    QApplication app(argc, argv);
    try {
        const QStringList args = app.arguments();
        const bool krotko = args.size() > 1 && args.at(1) == QStringLiteral("--short");
        QTemporaryDir brudnopis;
        const QString file = krotko            ? brudnopis.filePath(QStringLiteral("kalm-statystyki.sqlite"))
                             : args.size() > 1 ? args.at(1)
                                               : QCoreApplication::applicationDirPath() +
                                                     QStringLiteral("/kalm-paczki.sqlite");
        // The register's benchmark's file: about 720 deliveries a day; the short form's span
        // the same dates, about 20 a day.
        if (krotko)
            kalm::bench::zbudujBaze(file, {2000, 20000, 300, 4400000, 100000, 12, 10, false});
        else if (!QFileInfo::exists(file))
            kalm::bench::zbudujBaze(file, {50000, 1000000, 300, 120000, 24000, 12, 10, false});
        const QDate dzis = dzienOstatniejDostawy(file);
        static QDateTime teraz;
        teraz = QDateTime(dzis, QTime(18, 0));
        kalm::UstawZegar([] { return teraz; });
        kalm::ui::install(std::make_unique<kalm::bench::KonsolaUi>());

        Program program;
        Stanowisko& s = *program.Stan;
        s.Polaczenie->open({kalm::db::Kind::SQLite, QString(), file, QString(), QString(), QString()});
        s.IdOperatora = 1;
        TForm_Statystyki* okno = program.okna.Form_Statystyki;
        okno->resize(1200, 800);
        // The carriers' table is read once per program, before any window needs it.
        kalm::Przewoznicy::Programu();

        const int biegi = krotko ? 3 : 7;
        QList<double> okna, podlogi;
        QList<Tabela> wOknie, wPodlodze;
        QElapsedTimer t;
        for (int i = 0; i < biegi; ++i) {
            t.start();
            okno->show();
            QApplication::processEvents();
            okno->grab();
            okna << t.nsecsElapsed() / 1e9;
            wOknie.clear();
            for (int w = 0; w < TForm_Statystyki::IleWykresow; ++w)
                wOknie << okno->TabelaWykresu(TForm_Statystyki::Wykres(w)).wiersze;
            okno->hide();

            t.restart();
            Podloga p(file);
            wPodlodze = p.tabele(dzis.addDays(-29), dzis, dzis);
            podlogi << t.nsecsElapsed() / 1e9;
        }
        qsizetype dostaw = 0;
        for (const QStringList& w : wOknie.at(0))
            dostaw += w.at(1).toInt();
        std::printf("%-44s min %6.3f s  median %6.3f s  (%lld parcels delivered in the 30 days)\n",
                    "window opened, four charts painted", *std::min_element(okna.begin(), okna.end()),
                    median(okna), qlonglong(dostaw));
        // The carriers' table tells each code once and keeps the answer: the first opening
        // tells them all, the later ones find them.
        std::printf("%-44s %6.3f s\n", "the first opening", okna.first());
        std::printf("%-44s min %6.3f s  median %6.3f s\n", "C floor: the same statements, the same grouping",
                    *std::min_element(podlogi.begin(), podlogi.end()), median(podlogi));
        constexpr double cel = 1.0;
        std::printf("%-44s %6.2f x the floor; goal %.1f s: %s\n", "the window",
                    median(okna) / median(podlogi), cel, median(okna) <= cel ? "met" : "MISSED");
        if (const QString zrzut = qEnvironmentVariable("KALM_ZRZUT"); !zrzut.isEmpty()) {
            okno->show();
            QApplication::processEvents();
            okno->grab().save(zrzut);
            okno->hide();
        }
        if (wOknie != wPodlodze) {
            std::printf("the window's numbers are not the floor's\n");
            return 1;
        }
        std::printf("every chart's numbers are the floor's\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(kalm::errorText(e)));
        return 1;
    }
    return 0;
}
