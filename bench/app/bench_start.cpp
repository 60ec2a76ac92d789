// Start-up with a large persons directory: the program started as a process (offscreen, with
// --verbose, its settings folder naming an SQLite file), timed by the wall clock from the start
// of the process to the line on its standard error that says the login window was shown.
// The same start on a file with 50,000 persons and on one with 6 persons (the same parcels),
// the two taking turns, several runs each after one unmeasured start of each (the program's
// and the libraries' pages read from disk); min and median of each and the ratio of the
// medians, whose goal is 1.1. Each run must come up to the login window with no other window
// (a message) shown before it, or the benchmark fails.
//
// With KALM_PG_HOST/PORT/USER/PASSWORD set (tools/pg-server), it also times what the delivery
// window's save waits for in the store on PostgreSQL: a delivery of 50 parcels written by
// MagazynPaczek::ZapiszDostawe (one statement), beside the same rows written as the store wrote
// them before (a statement per parcel through the data layer, in one transaction) and the
// floor, 50 prepared INSERTs run straight through Qt Sql in one transaction. The three take
// turns in a fresh database; after each the rows are read back, and the three tables must be
// the same (codes in the delivery's order by ID, one time stamp) or the benchmark fails.
//
// The full form fails when a ratio misses its goal by more than the noise it measured (how
// far the median of the floor's runs lies above their best): start-up 1.1, the store's
// delivery 1.0 (one statement against the floor's 50). --short (the test suite's form: 10,000
// persons, 3 runs) prints a missed goal and still passes.
//
//   bench_start [--short] [--runs N] [--persons N] [--program PATH]
//   (the files are built once beside this program and reused)

#include "BazaBenchmarku.h"
#include "Postgres.h"

#include "core/Konfiguracja.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Script.h"
#include "platform/db/Transaction.h"
#include "platform/error/Error.h"
#include "stores/MagazynPaczek.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace kalm;

namespace {

constexpr double goal = 1.1;
const QString loginLine = u"kalm: okno: Logowanie"_s;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double best(const std::vector<double>& v)
{
    return *std::min_element(v.begin(), v.end());
}

// One desk: its database file and a settings folder whose kalm.ini names it.
struct Desk {
    int persons = 0;
    QString file;
    QString settings;
    std::vector<double> ms;
};

void prepare(Desk& d, const QString& folder, const QString& scratch)
{
    d.file = folder + u"/kalm-start-%1.sqlite"_s.arg(d.persons);
    if (!QFileInfo::exists(d.file)) {
        kalm::bench::RozmiarBazy r;
        r.osob = d.persons;
        r.paczek = 1000;
        r.oczekujacych = 300;
        kalm::bench::zbudujBaze(d.file, r);
    }
    d.settings = scratch + u"/ustawienia-%1"_s.arg(d.persons);
    QDir().mkpath(d.settings);
    kalm::Konfiguracja k(d.settings + u"/kalm.ini"_s);
    k.UstawBaze({kalm::db::Kind::SQLite, QString(), d.file, QString(), QString()});
    k.Zapisz();
}

// Starts the program on the desk and returns the milliseconds until it reported the login
// window; throws with what it wrote when the login window does not come, or comes after
// another window.
double startToLogin(const QString& program, const Desk& d, const QString& home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, home);
    p.setProcessEnvironment(env);
    p.setReadChannel(QProcess::StandardError);
    QElapsedTimer t;
    t.start();
    p.start(program, {u"--verbose"_s, u"--settings"_s, d.settings});
    QByteArray err;
    QByteArray all; // for the message when it fails
    double ms = -1;
    QStringList windows;
    while (ms < 0 && t.elapsed() < 60000) {
        if (!p.waitForReadyRead(int(60000 - t.elapsed())))
            break;
        const QByteArray more = p.readAllStandardError();
        err += more;
        all += more;
        while (ms < 0 && err.contains('\n')) {
            const qsizetype end = err.indexOf('\n');
            const QString line = QString::fromUtf8(err.left(end));
            err.remove(0, end + 1);
            if (line == loginLine)
                ms = double(t.nsecsElapsed()) / 1e6;
            else if (line.startsWith(u"kalm: okno: "_s))
                windows << line;
        }
    }
    p.kill();
    p.waitForFinished();
    all += p.readAllStandardError();
    // Before the login only the main window shows; a message would mean a start that failed.
    const bool onlyMain = windows.size() == 1 && windows[0].startsWith(u"kalm: okno: KALM"_s);
    if (ms < 0 || !onlyMain)
        throw kalm::Error(u"%1 persons: %2 (%3)"_s.arg(d.persons).arg(
            ms < 0 ? u"no login window"_s : u"other windows before the login"_s,
            QString::fromUtf8(all).trimmed()));
    return ms;
}

// Whether a ratio met its goal; prints the verdict. False only when it missed by more than the
// noise measured.
bool verdict(double ratio, double goal, double noise)
{
    if (ratio <= goal) {
        std::printf("  goal met\n");
        return true;
    }
    std::printf("  goal missed%s\n", ratio > goal + noise ? "" : " (within the noise)");
    return ratio <= goal + noise;
}

// The delivery on PostgreSQL.
const QString pgDatabase = u"kalm_bench_start"_s;
constexpr int deliveryCount = 50;

kalm::db::ConnectionParams pgParams(const QString& database)
{
    return {kalm::db::Kind::PostgreSQL,
            qEnvironmentVariable("KALM_PG_HOST") + u':' + qEnvironmentVariable("KALM_PG_PORT"),
            database,
            qEnvironmentVariable("KALM_PG_USER"),
            qEnvironmentVariable("KALM_PG_PASSWORD"),
            {}};
}

void pgAdmin(const QString& sql)
{
    kalm::db::Database admin;
    admin.open(pgParams(u"postgres"_s));
    admin.execute({sql});
}

// Each row of a statement's result, its columns joined by "|".
QStringList rows(kalm::db::Database& db, const QString& sql)
{
    kalm::db::DataSet ds(&db);
    ds.setSql({sql});
    ds.open();
    QStringList out;
    for (int r = 0; r < ds.recordCount(); ++r) {
        QStringList c;
        for (int f = 0; f < ds.fieldNames().size(); ++f)
            c << ds.text(r, f);
        out << c.join(u'|');
    }
    return out;
}

// Times the three ways of writing a delivery of 50; false when the store misses its goal.
bool deliveryOnPostgres(int runs, bool krotko)
{
    pgAdmin(u"drop database if exists %1 with (force)"_s.arg(pgDatabase));
    pgAdmin(u"create database %1 encoding 'UTF8'"_s.arg(pgDatabase));
    bool met = true;
    {
        kalm::db::Database db;
        db.open(pgParams(pgDatabase));
        QFile schema(QStringLiteral(KALM_SOURCE_DIR "/db/schema-postgresql.sql"));
        if (!schema.open(QIODevice::ReadOnly))
            throw kalm::Error(u"no schema-postgresql.sql"_s);
        kalm::db::runScript(db, QString::fromUtf8(schema.readAll()));
        db.execute(
            {u"insert into Osoby (Imie, Nazwisko, Operator, Aktywny)"_s,
             u"select 'Jan', 'Kowalski-' || I, 0, 1 from generate_series(1, %1) as I"_s.arg(deliveryCount)});
        QList<kalm::MagazynPaczek::NowaPaczka> paczki;
        for (int i = 0; i < deliveryCount; ++i)
            paczki.append({u"JJD%1"_s.arg(1000000000000ll + (i * 7919ll) % 1000, 0, 10),
                           1 + i % deliveryCount, i % 5 ? QString() : u"Karton, \"ostrożnie\""_s});
        const QDateTime kiedy(QDate(2026, 12, 3), QTime(11, 30, 15, 250));
        const QString kiedyTekst = kiedy.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s);
        const QStringList insert = {u"insert into Paczki (PKod, OperDostID, AdresatID, DTDostawy, Opis)"_s,
                                    u"values (:PKod, :OperDostID, :AdresatID, :DTDostawy, :Opis)"_s};

        const auto store = [&] { kalm::MagazynPaczek(db).ZapiszDostawe(paczki, 1, kiedy); };
        // As the store wrote a delivery before: a statement per parcel, each in its savepoint.
        const auto perRow = [&] {
            kalm::db::Transaction t(db);
            for (const auto& p : paczki)
                db.execute(insert, {{u"PKod"_s, p.kod},
                                    {u"OperDostID"_s, 1},
                                    {u"AdresatID"_s, p.adresat},
                                    {u"DTDostawy"_s, kiedy},
                                    {u"Opis"_s, p.opis.isNull() ? u""_s : p.opis}});
            t.commit();
        };
        const auto floor = [&] {
            QSqlDatabase c = db.connection();
            if (!c.transaction())
                throw kalm::Error(c.lastError().text());
            QSqlQuery q(c);
            if (!q.prepare(
                    u"insert into Paczki (PKod, OperDostID, AdresatID, DTDostawy, Opis) values (?, ?, ?, "
                    "CAST(? AS timestamp(3)), ?)"_s))
                throw kalm::Error(q.lastError().text());
            for (const auto& p : paczki) {
                q.addBindValue(p.kod);
                q.addBindValue(1);
                q.addBindValue(p.adresat);
                q.addBindValue(kiedyTekst);
                q.addBindValue(p.opis.isNull() ? u""_s : p.opis);
                if (!q.exec())
                    throw kalm::Error(q.lastError().text());
            }
            if (!c.commit())
                throw kalm::Error(c.lastError().text());
        };
        struct Way {
            const char* name;
            std::function<void()> run;
            std::vector<double> ms;
            QStringList table;
        };
        std::vector<Way> ways = {{"the store, one statement (MagazynPaczek::ZapiszDostawe)", store, {}, {}},
                                 {"the store's path before, a statement per parcel", perRow, {}, {}},
                                 {"floor: 50 prepared INSERTs straight through Qt Sql", floor, {}, {}}};
        const QString readBack =
            u"select PKod, OperDostID, AdresatID, to_char(DTDostawy, 'YYYY-MM-DD HH24:MI:SS.MS'), "
            "Opis from Paczki order by ID"_s;
        // One unmeasured round first: the statements' first preparation, the server's caches.
        for (int r = -1; r < runs; ++r) {
            for (Way& w : ways) {
                db.execute({u"delete from Paczki"_s});
                QElapsedTimer t;
                t.start();
                w.run();
                const double ms = double(t.nsecsElapsed()) / 1e6;
                if (r >= 0)
                    w.ms.push_back(ms);
                w.table = rows(db, readBack);
            }
        }
        QStringList expected;
        for (const auto& p : paczki)
            expected << u"%1|1|%2|%3|%4"_s.arg(p.kod).arg(p.adresat).arg(kiedyTekst, p.opis);
        for (const Way& w : ways)
            if (w.table != expected)
                throw kalm::Error(u"%1 wrote another table"_s.arg(QLatin1String(w.name)));
        std::printf("\nPostgreSQL, a delivery of %d parcels, %d runs each, wall clock:\n", deliveryCount,
                    runs);
        for (const Way& w : ways)
            std::printf("  %-58s min %6.2f ms, median %6.2f ms\n", w.name, best(w.ms), median(w.ms));
        const double floorMedian = median(ways[2].ms);
        const double ratio = median(ways[0].ms) / floorMedian;
        const double noise = floorMedian / best(ways[2].ms) - 1;
        std::printf(
            "the store against the floor: %.2f (medians), goal 1.00; the path before: %.2f; noise %.1f %%\n",
            ratio, median(ways[1].ms) / floorMedian, 100 * noise);
        std::printf("each wrote the same table: codes in the delivery's order by ID, one time stamp\n");
        met = verdict(ratio, 1.0, noise) || krotko;
    }
    pgAdmin(u"drop database if exists %1 with (force)"_s.arg(pgDatabase));
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool krotko = false;
    int runs = 9;
    int persons = 50000;
    QString program = QStringLiteral(KALM_PROGRAM);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--short"_s) {
            krotko = true;
            runs = 3;
            persons = 10000;
        } else if (args[i] == u"--runs"_s && i + 1 < args.size()) {
            runs = std::max(1, args[++i].toInt());
        } else if (args[i] == u"--persons"_s && i + 1 < args.size()) {
            persons = std::max(7, args[++i].toInt());
        } else if (args[i] == u"--program"_s && i + 1 < args.size()) {
            program = args[++i];
        } else {
            std::fprintf(stderr, "usage: bench_start [--short] [--runs N] [--persons N] [--program PATH]\n");
            return 2;
        }
    }
    try {
        QTemporaryDir scratch;
        if (!scratch.isValid())
            throw kalm::Error(u"no scratch folder"_s);
        const QString home = scratch.filePath(u"home"_s);
        Desk small;
        small.persons = 6;
        Desk large;
        large.persons = persons;
        prepare(small, app.applicationDirPath(), scratch.path());
        prepare(large, app.applicationDirPath(), scratch.path());
        std::printf("start to the login window: %s, %d persons against 6, %d runs each\n",
                    qPrintable(program), persons, runs);
        // Unmeasured: the first start reads the program and its libraries from disk.
        startToLogin(program, small, home);
        startToLogin(program, large, home);
        for (int r = 0; r < runs; ++r) {
            // Turns in both orders, so that neither side always follows the other.
            Desk& first = r % 2 ? large : small;
            Desk& second = r % 2 ? small : large;
            first.ms.push_back(startToLogin(program, first, home));
            second.ms.push_back(startToLogin(program, second, home));
        }
        for (const Desk* d : {&small, &large})
            std::printf("  %6d persons: min %7.1f ms, median %7.1f ms\n", d->persons, best(d->ms),
                        median(d->ms));
        const double ratio = median(large.ms) / median(small.ms);
        const double noise = median(small.ms) / best(small.ms) - 1;
        std::printf("ratio of the medians %.3f (of the minima %.3f), goal %.2f; noise measured %.1f %%\n",
                    ratio, best(large.ms) / best(small.ms), goal, 100 * noise);
        std::printf("every run showed the main window, then the login window\n");
        bool met = verdict(ratio, goal, noise) || krotko;
        if (kalm::bench::mamyPostgres())
            met = deliveryOnPostgres(krotko ? 5 : 30, krotko) && met;
        else
            met = kalm::bench::bezPostgres("bench_start", kalm::bench::bezSerwera) && met;
        return met ? 0 : 1;
    } catch (const std::exception& e) {
        std::printf("FAILED: %s\n", qPrintable(kalm::errorText(e)));
        return 1;
    }
}
