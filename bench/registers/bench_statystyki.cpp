// The figures window at the scale of a busy desk after years: 1,000,000 parcels in an SQLite
// file (built on the first run, reused afterwards; the register's benchmark builds the same
// file). The clock stands on the day of the last delivery, so that the window's default
// period, the last 30 days, holds about 20,000 parcels. Each run opens the window (its figures
// read, four charts drawn) and paints it. Beside it the floor: statements of its own stepped
// through the SQLite C API on a connection of its own, its own day bounds, ages and medians,
// and the codes grouped by carrier by its own reading of the carriers' table. The window's
// numbers must be the floor's, or the run fails. Goal: the window opens in at most 1 s
// (median); the full form fails above it by more than the floor's own spread (median over its
// best run; more runs while that is over 10 %), the short form only reports.
//
// KALM_ZRZUT=FILE.png keeps a picture of the window.
//
//   bench_statystyki [FILE | --short]   (default: kalm-paczki.sqlite beside the program;
//                                         --short: 20,000 parcels in a scratch file)

#include "BazaBenchmarku.h"
#include "KonsolaUi.h"
#include "Otoczenie.h"
#include "Werdykt.h"

#include "app/Program.h"
#include "core/Przewoznik.h"
#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "platform/db/Database.h"
#include "platform/error/Error.h"
#include "platform/ui/Ui.h"
#include "registers/Unit_Statystyki.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <sqlite3.h>

using namespace kalm;

namespace {

using Tabela = QList<QStringList>;

// A table as one line of text, for a message.
QString tekstTabeli(const Tabela& t)
{
    QStringList wiersze;
    for (const QStringList& w : t)
        wiersze << w.join(u'|');
    return wiersze.join(QStringLiteral("; ")).left(600);
}

// The floor's own carrier table: the shipped file read here, each line "Nazwa;Wzorzec;Kontrola",
// a code compared with its blanks removed and its letters capital; the first rule that fits with
// a right check digit wins, else the first that fits.
class TabelaPodlogi
{
public:
    explicit TabelaPodlogi(const QString& plik)
    {
        QFile f(plik);
        if (!f.open(QIODevice::ReadOnly))
            throw kalm::Error(QStringLiteral("no carriers' table %1").arg(plik));
        for (QString linia : QString::fromUtf8(f.readAll()).split(u'\n')) {
            linia = linia.trimmed();
            if (linia.startsWith(QChar::ByteOrderMark))
                linia.remove(0, 1);
            const QStringList pola = linia.split(u';');
            if (linia.isEmpty() || linia.startsWith(u'#') || pola.size() < 2 ||
                pola.at(0).trimmed() == u"Nazwa")
                continue;
            reguly.append({pola.at(0).trimmed(),
                           QRegularExpression(QRegularExpression::anchoredPattern(pola.at(1).trimmed())),
                           pola.value(2).trimmed().toUpper()});
        }
    }

    QString przewoznik(const QString& kod) const
    {
        QString k;
        for (const QChar c : kod)
            if (!c.isSpace())
                k.append(c.toUpper());
        QString pierwszy;
        for (const Regula& r : reguly) {
            if (!r.wzorzec.match(k).hasMatch())
                continue;
            if (cyfraZgodna(r.kontrola, k))
                return r.nazwa;
            if (pierwszy.isEmpty())
                pierwszy = r.nazwa;
        }
        return pierwszy;
    }

private:
    struct Regula {
        QString nazwa;
        QRegularExpression wzorzec;
        QString kontrola;
    };
    QList<Regula> reguly;

    static int cyfra(QChar c) { return c >= u'0' && c <= u'9' ? c.unicode() - u'0' : -1; }

    // S10: two letters, eight digits weighed 8 6 4 2 3 5 9 7, the check digit (11 less the
    // sum mod 11; 10 is 0, 11 is 5), two letters. UPS: "1Z", fifteen characters (a letter
    // counts as its place from A plus 2, mod 10; every second one twice), the digit that
    // makes the sum a multiple of 10.
    static bool cyfraZgodna(const QString& kontrola, const QString& k)
    {
        if (kontrola == u"S10") {
            if (k.size() != 13)
                return false;
            static const int wagi[] = {8, 6, 4, 2, 3, 5, 9, 7};
            int suma = 0;
            for (int i = 0; i < 8; ++i) {
                if (cyfra(k.at(2 + i)) < 0)
                    return false;
                suma += cyfra(k.at(2 + i)) * wagi[i];
            }
            const int c = 11 - suma % 11;
            return cyfra(k.at(10)) == (c == 10 ? 0 : c == 11 ? 5 : c);
        }
        if (kontrola == u"UPS") {
            if (k.size() != 18)
                return false;
            int suma = 0;
            for (int i = 0; i < 15; ++i) {
                const QChar c = k.at(2 + i);
                const int w = cyfra(c) >= 0            ? cyfra(c)
                              : c >= u'A' && c <= u'Z' ? (c.unicode() - u'A' + 2) % 10
                                                       : -1;
                if (w < 0)
                    return false;
                suma += i % 2 ? 2 * w : w;
            }
            return cyfra(k.at(17)) == (10 - suma % 10) % 10;
        }
        return true;
    }
};

// The floor: the window's four tables from statements of its own, stepped through the C API on a
// connection of its own, with its own day bounds (times are stored as "yyyy-MM-dd HH:mm:ss.zzz"),
// its own ages, medians and carrier table. A wrong statement of the store shows as a difference.
struct Podloga {
    sqlite3* h = nullptr;
    explicit Podloga(const QString& plik)
    {
        kalm::bench::sprawdz(sqlite3_open_v2(plik.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr), h,
                             "open");
    }
    ~Podloga() { sqlite3_close(h); }

    // Runs `sql` with the day starts `dni` bound in order (?1, ?2); `wiersz` gets each row.
    template <typename F> void uruchom(const char* sql, const QList<QDate>& dni, F wiersz)
    {
        sqlite3_stmt* st = nullptr;
        kalm::bench::sprawdz(sqlite3_prepare_v2(h, sql, -1, &st, nullptr), h, "prepare");
        QList<QByteArray> wartosci;
        for (const QDate& dzien : dni) {
            wartosci << dzien.toString(QStringLiteral("yyyy-MM-dd 00:00:00.000")).toLatin1();
            sqlite3_bind_text(st, int(wartosci.size()), wartosci.last().constData(),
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
    static qint64 ms(const QString& t)
    {
        return QDateTime(QDate::fromString(t.left(10), Qt::ISODate),
                         QTime::fromString(t.mid(11, 12), QStringLiteral("HH:mm:ss.zzz")), Qt::UTC)
            .toMSecsSinceEpoch();
    }

    QList<Tabela> tabele(const QDate& od, const QDate& do_, const QDate& dzis,
                         const TabelaPodlogi& przewoznicy)
    {
        const QList<QDate> okres = {od, do_.addDays(1)};
        QList<Tabela> t(4);
        QHash<QString, QPair<int, int>> dni;
        uruchom(
            "select substr(DTDostawy, 1, 10), count(*) from Paczki where DTDostawy >= ?1 and DTDostawy < ?2 "
            "group by 1",
            okres, [&](sqlite3_stmt* st) { dni[tekst(st, 0)].first = sqlite3_column_int(st, 1); });
        uruchom(
            "select substr(DTWydania, 1, 10), count(*) from Paczki where DTWydania >= ?1 and DTWydania < ?2 "
            "group by 1",
            okres, [&](sqlite3_stmt* st) { dni[tekst(st, 0)].second = sqlite3_column_int(st, 1); });
        for (QDate d = od; d <= do_; d = d.addDays(1)) {
            const auto p = dni.value(d.toString(Qt::ISODate));
            t[0].append({d.toString(Qt::ISODate), QString::number(p.first), QString::number(p.second)});
        }
        // Waiting parcels by calendar days since their delivery: today (or later), 1-3, 4-7, older
        // or never stamped.
        int wiek[4] = {};
        uruchom("select DTDostawy from Paczki where OdbiorcaID is null", {}, [&](sqlite3_stmt* st) {
            const QDate d = sqlite3_column_type(st, 0) == SQLITE_NULL
                                ? QDate()
                                : QDate::fromString(tekst(st, 0).left(10), Qt::ISODate);
            const qint64 dni = d.isValid() ? d.daysTo(dzis) : 1000;
            ++wiek[dni <= 0 ? 0 : dni <= 3 ? 1 : dni <= 7 ? 2 : 3];
        });
        const QStringList kosze = {QStringLiteral("dziś"), QStringLiteral("1–3 dni"),
                                   QStringLiteral("4–7 dni"), QStringLiteral("starsze")};
        for (int i = 0; i < 4; ++i)
            t[1].append({kosze[i], QString::number(wiek[i])});
        // Handouts of the period by the Monday of their week: how many, and the median wait.
        std::map<QDate, std::vector<qint64>> tygodnie;
        uruchom("select DTWydania, DTDostawy from Paczki where DTWydania >= ?1 and DTWydania < ?2 "
                "and DTDostawy is not null",
                okres, [&](sqlite3_stmt* st) {
                    const QString wydanie = tekst(st, 0);
                    const QDate d = QDate::fromString(wydanie.left(10), Qt::ISODate);
                    tygodnie[d.addDays(1 - d.dayOfWeek())].push_back(ms(wydanie) - ms(tekst(st, 1)));
                });
        const QLocale polski(QLocale::Polish, QLocale::Poland);
        for (auto& [poniedzialek, czasy] : tygodnie) {
            std::sort(czasy.begin(), czasy.end());
            const std::size_t n = czasy.size();
            const double mediana =
                n % 2 ? double(czasy[n / 2]) : (double(czasy[n / 2 - 1]) + double(czasy[n / 2])) / 2;
            t[2].append({poniedzialek.toString(Qt::ISODate), QString::number(n),
                         polski.toString(mediana / 1000.0 / 3600.0, 'f', 1)});
        }
        QHash<QString, int> ile;
        uruchom("select PKod from Paczki where DTDostawy >= ?1 and DTDostawy < ?2", okres,
                [&](sqlite3_stmt* st) {
                    const QString p = przewoznicy.przewoznik(tekst(st, 0));
                    ++ile[p.isEmpty() ? QStringLiteral("Nierozpoznany") : p];
                });
        for (auto it = ile.cbegin(); it != ile.cend(); ++it)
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
    p.uruchom("select max(DTDostawy) from Paczki", {},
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
        s.Polaczenie()->open({kalm::db::Kind::SQLite, QString(), file, QString(), QString(), QString()});
        s.Zaloguj(1);
        TForm_Statystyki* okno = program.okna.Form_Statystyki;
        okno->resize(1200, 800);
        // The carriers' table is read once per program, before any window needs it.
        kalm::Przewoznicy::Programu();

        // The same table the program reads: the administrator's file where there is one, else
        // the shipped one.
        QString plikTabeli = kalm::Przewoznicy::PlikTabeli(QCoreApplication::applicationDirPath());
        if (plikTabeli.isEmpty())
            plikTabeli = QStringLiteral(KALM_SOURCE_DIR "/templates/przewoznicy.csv");
        const TabelaPodlogi tabelaPodlogi(plikTabeli);

        const int biegi = krotko ? 3 : 7;
        QList<double> okna, podlogi;
        QList<Tabela> wOknie, wPodlodze;
        QElapsedTimer t;
        for (int i = 0; i < biegi || kalm::bench::jeszczeRaz(podlogi, biegi, krotko); ++i) {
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
            wPodlodze = p.tabele(dzis.addDays(-29), dzis, dzis, tabelaPodlogi);
            podlogi << t.nsecsElapsed() / 1e9;
        }
        qsizetype dostaw = 0;
        for (const QStringList& w : wOknie.at(0))
            dostaw += w.at(1).toInt();
        std::printf("%-44s min %6.3f s  median %6.3f s  (%lld parcels delivered in the 30 days; %lld runs)\n",
                    "window opened, four charts painted", kalm::bench::najlepszy(okna),
                    kalm::bench::mediana(okna), qlonglong(dostaw), qlonglong(okna.size()));
        // The carriers' table tells each code once and keeps the answer: the first opening
        // tells them all, the later ones find them.
        std::printf("%-44s %6.3f s\n", "the first opening", okna.first());
        std::printf("%-44s min %6.3f s  median %6.3f s  (the window's is %.2f x it)\n",
                    "C floor: statements and grouping of its own", kalm::bench::najlepszy(podlogi),
                    kalm::bench::mediana(podlogi),
                    kalm::bench::mediana(okna) / kalm::bench::mediana(podlogi));
        const bool cel = kalm::bench::cel("the window's opening, median", kalm::bench::mediana(okna), 1.0,
                                          kalm::bench::rozrzut(podlogi), " s", krotko);
        if (const QString zrzut = qEnvironmentVariable("KALM_ZRZUT"); !zrzut.isEmpty()) {
            okno->show();
            QApplication::processEvents();
            okno->grab().save(zrzut);
            okno->hide();
        }
        if (wOknie != wPodlodze) {
            std::printf("the window's numbers are not the floor's\n");
            for (int w = 0; w < int(wOknie.size()); ++w)
                if (wOknie.at(w) != wPodlodze.value(w))
                    std::printf("  chart %d: window %s\n           floor  %s\n", w,
                                qPrintable(tekstTabeli(wOknie.at(w))),
                                qPrintable(tekstTabeli(wPodlodze.value(w))));
            return 1;
        }
        std::printf("every chart's numbers are the floor's\n");
        if (!cel)
            return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(kalm::errorText(e)));
        return 1;
    }
    return 0;
}
