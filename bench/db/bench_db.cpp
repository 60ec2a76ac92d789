// The data layer and the persons directory at the scale of a busy desk after years: 50,000
// persons and (by default) 1,000,000 parcels in an SQLite file, built on the first run and
// reused. Everything runs in one process on the program's own connection, and each figure
// stands beside its floor, the same work done with the SQLite C API stepping through that
// very connection (the Qt driver's handle, opened as the program opens it):
//
//   directory   the workstation's persons directory load (Stanowisko::WczytajOsoby);
//               floor: the same query stepped, every column read
//   open        the parcel register's statement opened with the register's five calculated
//               fields; floor: the same statement stepped, every column read
//   grid        open, then every cell of the register's ten grid columns read as the grid
//               reads it (the model's display text), once per date format;
//               floor: the same statement stepped and the same ten texts built directly
//               (names from a plain array by ID, dates reshuffled from the stored text)
//   peak memory of the whole process
//
// Times are the CPU time of the program's thread, the best of several runs; floor and data
// layer take turns. After the timed runs every grid text of both sides goes, in order, into a
// digest: the run fails when the program's texts are not the floor's.
//
//   bench_db [--rows N | --short] [FILE]   (default: kalm-bench-N.sqlite beside the program;
//                                           --short: 20,000 parcels in a scratch file, one run)

#include "BazaBenchmarku.h"
#include "Otoczenie.h"

#include "core/Stanowisko.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Script.h"
#include "platform/error/Error.h"
#include "platform/grid/DataSetModel.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>
#include <vector>

using namespace kalm::db;
using kalm::bench::sprawdz;

namespace {

constexpr int personCount = 50000;
constexpr int waitingCount = 300; // parcels not handed out yet

// The directory's own query, names in Polish order as the connection writes it.
QStringList personsSql(const Database& db)
{
    return {QStringLiteral("select ID, Imie, Nazwisko, NrRFID, EMail, Aktywny"), QStringLiteral("from Osoby"),
            QStringLiteral("order by %1, %2")
                .arg(db.polishOrder(QStringLiteral("Nazwisko")), db.polishOrder(QStringLiteral("Imie")))};
}
const QStringList registerSql{QStringLiteral("SELECT *"), QStringLiteral("FROM Paczki"),
                              QStringLiteral("ORDER BY ID")};
const QString dateFormat = QStringLiteral("dd-MM-yyyy");
const QString dateTimeFormat = QStringLiteral("dd-MM-yyyy  HH:mm");

// CPU time of this thread: the machine is shared, and time spent waiting for a processor is
// nobody's figure. Page faults count (as system time); the file is in the page cache.
double seconds(const std::function<void()>& work)
{
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    };
    const double start = now();
    work();
    return now() - start;
}

// The connection the program's data sets use: the Qt driver's own SQLite handle.
sqlite3* driverHandle(const Database& db)
{
    const QVariant v = db.connection().driver()->handle();
    if (qstrcmp(v.typeName(), "sqlite3*") != 0)
        throw kalm::Error(QStringLiteral("not an SQLite connection"));
    return *static_cast<sqlite3* const*>(v.constData());
}

// Steps a statement on the program's connection, handing every row to `row`.
void stepRaw(sqlite3* h, const QStringList& lines, const std::function<void(sqlite3_stmt*)>& row)
{
    const QByteArray sql = lines.join(QStringLiteral("\r\n")).toUtf8();
    sqlite3_stmt* st = nullptr;
    sprawdz(sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &st, nullptr), h, "prepare");
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        row(st);
    sprawdz(rc, h, "step");
    sqlite3_finalize(st);
}

// Every column of the current row read once, as the data set's open reads it.
qint64 readColumns(sqlite3_stmt* st)
{
    qint64 sum = 0;
    const int ncol = sqlite3_column_count(st);
    for (int c = 0; c < ncol; ++c) {
        switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER:
            sum += sqlite3_column_int64(st, c);
            break;
        case SQLITE_TEXT:
            sum += sqlite3_column_bytes(st, c) + sqlite3_column_text(st, c)[0];
            break;
        default:
            break;
        }
    }
    return sum;
}

// What the timed runs keep of a text, so that none of the work is left out.
inline qint64 textSum(const QString& s)
{
    return s.size() + (s.isEmpty() ? 0 : s.at(0).unicode());
}

// Every text, whole and in order, each after its length, so that no two lists of texts give the
// same bytes.
struct Digest {
    QCryptographicHash hash{QCryptographicHash::Sha256};
    qint64 texts = 0;
    void operator()(const QString& s)
    {
        const qint64 length = s.size();
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&length), sizeof length));
        hash.addData(
            QByteArrayView(reinterpret_cast<const char*>(s.utf16()), length * qint64(sizeof(char16_t))));
        ++texts;
    }
};

QString rawText(sqlite3_stmt* st, int c)
{
    if (sqlite3_column_type(st, c) == SQLITE_NULL)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                             sqlite3_column_bytes(st, c));
}

// "dd-MM-yyyy" or "dd-MM-yyyy  HH:mm" of a stored "yyyy-MM-dd HH:mm:ss.zzz", by moving characters.
QString rawDate(sqlite3_stmt* st, int c, bool withTime)
{
    if (sqlite3_column_type(st, c) == SQLITE_NULL)
        return QString();
    const char* s = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
    QString out(withTime ? 17 : 10, Qt::Uninitialized);
    QChar* o = out.data();
    const int from[] = {8, 9, -1, 5, 6, -1, 0, 1, 2, 3, -2, -2, 11, 12, 13, 14, 15};
    for (int i = 0; i < out.size(); ++i)
        o[i] = QLatin1Char(from[i] >= 0 ? s[from[i]] : from[i] == -1 ? '-' : ' ');
    return out;
}

QString rawName(sqlite3_stmt* st, int c, const std::vector<QString>& names)
{
    if (sqlite3_column_type(st, c) == SQLITE_NULL)
        return QString();
    const qint64 id = sqlite3_column_int64(st, c);
    return id >= 0 && id < qint64(names.size()) ? names[std::size_t(id)] : QString();
}

// The floor of the grid figure: the ten grid texts of every row, built straight from the engine
// and handed to `text` in the grid's order.
template <typename Text>
void rawGrid(sqlite3* h, const std::vector<QString>& names, bool withTime, Text&& text)
{
    qint64 row = 0;
    // SELECT *: ID, PKod, OperDostID, OperWydID, AdresatID, OdbiorcaID, DTDostawy, DTWydania, Opis
    stepRaw(h, registerSql, [&](sqlite3_stmt* st) {
        text(QString::number(++row));
        text(QString::number(sqlite3_column_int64(st, 0)));
        text(rawText(st, 1));
        text(rawDate(st, 6, withTime));
        text(rawName(st, 2, names));
        text(rawDate(st, 7, withTime));
        text(rawName(st, 3, names));
        text(rawName(st, 4, names));
        text(rawName(st, 5, names));
        text(rawText(st, 8));
    });
}

// The register's grid: its ten columns over its data set with the five calculated fields.
struct Register {
    DataSet ds;
    DataSetModel model;

    Register(Stanowisko& s) : ds(s.Polaczenie), model(&ds)
    {
        ds.setSql(registerSql);
        ds.setUpdateTable(QStringLiteral("Paczki"));
        ds.addCalculatedField(QStringLiteral("_Lp"),
                              [](const DataSet&, int row) { return QVariant(row + 1); });
        const KatalogOsob& katalog = s.Katalog();
        // A name field holds 100 characters.
        const auto name = [&katalog](qint64 id) {
            QString n = katalog.NazwaOsoby(id);
            if (n.size() > 100)
                n.truncate(100);
            return n;
        };
        ds.addLookupField(QStringLiteral("_OperDostawy"), QStringLiteral("OperDostID"), name);
        ds.addLookupField(QStringLiteral("_OperWydania"), QStringLiteral("OperWydID"), name);
        ds.addLookupField(QStringLiteral("_Adresat"), QStringLiteral("AdresatID"), name);
        ds.addLookupField(QStringLiteral("_Odbiorca"), QStringLiteral("OdbiorcaID"), name);
        const auto left = Qt::AlignLeft | Qt::AlignVCenter;
        model.setColumns({{QStringLiteral("L.p."), QStringLiteral("_Lp"), 40, Qt::AlignCenter},
                          {QStringLiteral("ID"), QStringLiteral("ID"), 40, Qt::AlignCenter},
                          {QStringLiteral("Kod paczki"), QStringLiteral("PKod"), 100, left},
                          {QStringLiteral("Data dostawy"), QStringLiteral("DTDostawy"), 110, left},
                          {QStringLiteral("Operator dostawy"), QStringLiteral("_OperDostawy"), 120, left},
                          {QStringLiteral("Data wydania"), QStringLiteral("DTWydania"), 110, left},
                          {QStringLiteral("Operator wydania"), QStringLiteral("_OperWydania"), 120, left},
                          {QStringLiteral("Adresat"), QStringLiteral("_Adresat"), 120, left},
                          {QStringLiteral("Odbiorca"), QStringLiteral("_Odbiorca"), 120, left},
                          {QStringLiteral("Opis"), QStringLiteral("Opis"), 250, left}});
    }

    void setDateFormat(const QString& format)
    {
        ds.setDisplayFormat(QStringLiteral("DTDostawy"), format);
        ds.setDisplayFormat(QStringLiteral("DTWydania"), format);
    }

    // Every cell's display text, as the grid asks for it, handed to `text` row by row.
    template <typename Text> void readAll(Text&& text) const
    {
        const int rows = model.rowCount();
        const int columns = model.columnCount();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                text(model.data(model.index(r, c)).toString());
    }
};

struct Figure {
    double ours = 1e9;
    double floor = 1e9;
    void print(const char* what) const
    {
        std::printf("%-44s %8.3f s   floor %8.3f s   ratio %5.2f\n", what, ours, floor, ours / floor);
    }
};

} // namespace

int main(int argc, char** argv)
{
    kalm::db::pinSystemTimeZone();
    QCoreApplication app(argc, argv);
    int parcelCount = 1000000;
    bool brief = false;
    QString file;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--rows") && i + 1 < args.size()) {
            parcelCount = args.at(++i).toInt();
        } else if (args.at(i) == QLatin1String("--short")) {
            brief = true;
            parcelCount = 20000;
        } else if (args.at(i).startsWith(QLatin1Char('-'))) {
            std::fprintf(stderr, "usage: bench_db [--rows N | --short] [FILE]\n");
            return 2;
        } else {
            file = args.at(i);
        }
    }
    if (parcelCount <= waitingCount) {
        std::fprintf(stderr, "bench_db: --rows needs more than %d\n", waitingCount);
        return 2;
    }
    QTemporaryDir scratch;
    if (file.isEmpty())
        file = brief ? scratch.filePath(QStringLiteral("kalm-bench.sqlite"))
                     : QCoreApplication::applicationDirPath() +
                           QStringLiteral("/kalm-bench-%1.sqlite").arg(parcelCount);
    const int runs = brief ? 1 : 5;
    const kalm::bench::Otoczenie otoczenie(false);
    try {
        if (!QFileInfo::exists(file))
            kalm::bench::zbudujBaze(file, {personCount, parcelCount, waitingCount});
        Stanowisko s;
        s.Polaczenie->open({Kind::SQLite, QString(), file, QString(), QString(), QString()});
        sqlite3* h = driverHandle(*s.Polaczenie);
        std::printf("file: %s, %d parcels, %d persons; rows read %s\n", qPrintable(file), parcelCount,
                    personCount,
                    s.Polaczenie->readsSqliteDirectly() ? "through the SQLite C API"
                                                        : "through Qt's generic interface");

        Figure directory;
        double firstLookups = 1e9;
        for (int i = 0; i < runs; ++i) {
            directory.floor =
                qMin(directory.floor, seconds([&] {
                         stepRaw(h, personsSql(*s.Polaczenie), [](sqlite3_stmt* st) { readColumns(st); });
                     }));
            directory.ours = qMin(directory.ours, seconds([&] { s.WczytajOsoby(); }));
            // The directory makes its lookup indexes when it is first asked.
            firstLookups = qMin(firstLookups, seconds([&] {
                                    s.IdOsoby(QStringLiteral("Nowak-7 Jan"));
                                    s.IdKarty(QStringLiteral("1000000008"));
                                    s.NazwaOsoby(QStringLiteral("7"));
                                }));
        }

        // The floor's names: a plain array by ID, straight from the engine.
        std::vector<QString> names;
        stepRaw(h, personsSql(*s.Polaczenie), [&](sqlite3_stmt* st) {
            const qint64 id = sqlite3_column_int64(st, 0);
            if (id >= qint64(names.size()))
                names.resize(std::size_t(id) + 1);
            names[std::size_t(id)] = (rawText(st, 2) + QLatin1Char(' ') + rawText(st, 1)).trimmed();
        });

        Register reg(s);
        qint64 rawSum = 0;
        stepRaw(h, registerSql, [&](sqlite3_stmt* st) { rawSum += readColumns(st); }); // warms the page cache
        const double firstOpen = seconds([&] { reg.ds.open(); });
        Figure open;
        for (int i = 0; i < runs; ++i) {
            open.floor =
                qMin(open.floor, seconds([&] {
                         stepRaw(h, registerSql, [&](sqlite3_stmt* st) { rawSum += readColumns(st); });
                     }));
            open.ours = qMin(open.ours, seconds([&] { reg.ds.open(); }));
        }

        Figure grid[2];
        qint64 gridSums[2][2] = {};
        for (int f = 0; f < 2; ++f) {
            reg.setDateFormat(f ? dateTimeFormat : dateFormat);
            for (int i = 0; i < std::min(runs, 4); ++i) {
                grid[f].floor =
                    qMin(grid[f].floor, seconds([&] {
                             gridSums[f][0] = 0;
                             rawGrid(h, names, f, [&](const QString& t) { gridSums[f][0] += textSum(t); });
                         }));
                grid[f].ours = qMin(grid[f].ours, seconds([&] {
                                        reg.ds.open();
                                        gridSums[f][1] = 0;
                                        reg.readAll([&](const QString& t) { gridSums[f][1] += textSum(t); });
                                    }));
            }
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);

        std::printf("%-44s %8.3f s   (%.2f us a person)\n", "persons directory load (WczytajOsoby)",
                    directory.ours, directory.ours * 1e6 / personCount);
        directory.print("  beside the persons query stepped");
        std::printf("%-44s %8.3f s\n", "  the first lookups after it (indexes made)", firstLookups);
        std::printf("%-44s %8.3f s\n", "register open, the first", firstOpen);
        open.print("register open, again");
        grid[0].print("open + every grid text, dd-MM-yyyy");
        grid[1].print("open + every grid text, dd-MM-yyyy  HH:mm");
        std::printf("%-44s %8.0f MB\n", "peak memory (resident)", double(usage.ru_maxrss) / 1024.0);
        // Outside the timed runs: every text of both sides, whole, in order.
        bool same = true;
        for (int f = 0; f < 2; ++f) {
            reg.setDateFormat(f ? dateTimeFormat : dateFormat);
            Digest floorTexts, ourTexts;
            rawGrid(h, names, f, floorTexts);
            reg.ds.open();
            reg.readAll(ourTexts);
            const QByteArray a = floorTexts.hash.result().toHex(), b = ourTexts.hash.result().toHex();
            // The timed runs' sums as well: those runs built the texts compared here.
            const bool match =
                a == b && floorTexts.texts == ourTexts.texts && gridSums[f][0] == gridSums[f][1];
            std::printf("grid texts, %s: %lld, SHA-256 %s...; floor %lld, %s...: %s\n",
                        qPrintable(f ? dateTimeFormat : dateFormat), static_cast<long long>(ourTexts.texts),
                        b.left(16).constData(), static_cast<long long>(floorTexts.texts),
                        a.left(16).constData(), match ? "the same" : "DIFFERENT");
            same = same && match;
        }
        if (!same) {
            std::printf("the grid's texts differ from the floor's\n");
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_db: %s\n", qPrintable(kalm::errorText(e)));
        return 1;
    }
    return 0;
}
