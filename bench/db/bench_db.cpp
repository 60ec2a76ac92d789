// The parcel register and the persons directory at the scale of a busy desk after years:
// 50,000 persons and (by default) 1,000,000 parcels in an SQLite file, built on the first run
// and reused. The register is the program's own window (TForm_Paczki, shown offscreen on the
// workstation's connection); each figure stands beside its floor, the same work done with the
// SQLite C API stepping through that very connection (the Qt driver's handle):
//
//   directory   the workstation's persons directory load (Stanowisko::WczytajOsoby);
//               floor: the same query stepped, every column read
//   open        the window's filter run over every parcel (Filtruj, the delivery date filter
//               off), the first time and again with the same statement (a re-filter);
//               floor: the same statement stepped, every column read
//   grid        the filter run, then every cell of the grid's ten columns read through the
//               model the grid shows, as the grid asks for it (data(), display role), once
//               per date format of the column chooser; floor: the same statement stepped and
//               the same ten texts built directly (names from a plain array by ID, dates
//               reshuffled from the stored text); the grid's eleventh column, the carrier the
//               program works out from each code, is left out of it
//   carriers    the carrier of every parcel's code, worked out afresh after a filter run: every
//               carrier cell read through the model the grid shows, and the carrier filter's list
//               (every row's carrier and the count of each); and the carriers of 1,000,000
//               distinct codes of every shipped shape (a tenth of them unknown), as the filter
//               works each out; no floor, figures of their own
//   peak memory of the whole process
//
// Times are the CPU time of the program's thread; floor and window take turns, and each
// figure gives the min and the median of its runs (more runs where a floor varies by over
// 10 %). The floors run statements of their own. The grid's goal is a median at most 1.3 times
// the floor's, the peak memory's (at 1,000,000 parcels) 200 MB; the full form misses the grid
// goal when it is over by more than the floor's own spread (its median over its best run: the
// machine's noise). After the timed runs every grid text of both sides goes, in order, into a
// SHA-256 digest, and so do every column of every row the window's filter read and the floor's,
// and the directory's persons are compared with the floor's by ID: the run fails when the
// window's are not the floor's.
//
//   bench_db [--rows N | --short] [FILE]   (default: kalm-bench-N.sqlite beside the program;
//                                           --short: 20,000 parcels in a scratch file, three
//                                           runs; a missed goal is printed, not failed)

#include "BazaBenchmarku.h"
#include "KonsolaUi.h"
#include "Otoczenie.h"
#include "Werdykt.h"

#include "core/Przewoznik.h"
#include "core/Stanowisko.h"
#include "devices/Unit_DevScanerCOMM.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Script.h"
#include "platform/error/Error.h"
#include "platform/grid/DataSetModel.h"
#include "platform/ui/Ui.h"
#include "registers/Unit_Paczki.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <vector>

using namespace kalm::db;
using namespace kalm;
using kalm::bench::sprawdz;

namespace {

constexpr int personCount = 50000;
constexpr int waitingCount = 300; // parcels not handed out yet
constexpr double gridGoal = 1.3;
constexpr double memoryGoalMB = 200;

// The floors' statements, written here: a floor that took the program's own text could not
// tell a wrong statement. The persons as the directory holds them (sorted by surname and first
// name, without the program's Polish collation: the floor compares persons by ID).
const QStringList floorPersonsSql{QStringLiteral("select ID, Imie, Nazwisko, NrRFID, EMail, Aktywny"),
                                  QStringLiteral("from Osoby order by Nazwisko, Imie")};
// Every parcel, in the order of the register's columns in the table.
const QStringList floorRegisterSql{
    QStringLiteral(
        "select ID, PKod, OperDostID, OperWydID, AdresatID, OdbiorcaID, DTDostawy, DTWydania, Opis"),
    QStringLiteral("from Paczki order by ID")};
const QStringList registerFields{
    QStringLiteral("ID"),        QStringLiteral("PKod"),      QStringLiteral("OperDostID"),
    QStringLiteral("OperWydID"), QStringLiteral("AdresatID"), QStringLiteral("OdbiorcaID"),
    QStringLiteral("DTDostawy"), QStringLiteral("DTWydania"), QStringLiteral("Opis")};
// What the window runs with every filter off, checked as the program's statement.
const QStringList registerSql{QStringLiteral("SELECT *"), QStringLiteral("FROM Paczki"),
                              QStringLiteral("ORDER BY ID")};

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

double peakMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The run queue as uptime shows it, and what else ran: the machine is shared.
QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unknown\n");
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
        // The cell's value taken once, as the data layer takes it.
        sqlite3_value* v = sqlite3_column_value(st, c);
        switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            sum += sqlite3_value_int64(v);
            break;
        case SQLITE_TEXT:
            sum += sqlite3_value_bytes(v) + sqlite3_value_text(v)[0];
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
    // ID, PKod, OperDostID, OperWydID, AdresatID, OdbiorcaID, DTDostawy, DTWydania, Opis
    stepRaw(h, floorRegisterSql, [&](sqlite3_stmt* st) {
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

// Distinct codes of the shipped shapes, each with its right check digit, and unknown ones.
std::vector<std::string> generatedCodes(int count)
{
    std::vector<std::string> codes;
    codes.reserve(std::size_t(count));
    char b[40];
    for (int i = 0; i < count; ++i) {
        switch (i % 10) {
        case 0:
        case 1:
        case 2: {
            char serial[12]; // eight digits; room for what the compiler cannot rule out
            std::snprintf(serial, sizeof serial, "%08d", i % 100000000);
            const int digit = kalm::CyfraKontrolnaS10(QString::fromLatin1(serial));
            std::snprintf(b, sizeof b, "R%c%s%d%s", 'A' + i % 26, serial, digit, i % 3 ? "PL" : "DE");
            break;
        }
        case 3:
        case 4:
            std::snprintf(b, sizeof b, "5200000%017d", i);
            break;
        case 5:
            std::snprintf(b, sizeof b, "%013d%c", i, 'A' + i % 26);
            break;
        case 6:
            std::snprintf(b, sizeof b, "1Z%016d", i); // its digit mostly wrong: flagged
            break;
        case 7:
            std::snprintf(b, sizeof b, "%010d", i);
            break;
        case 8:
            std::snprintf(b, sizeof b, "JJD%018d", i);
            break;
        default:
            std::snprintf(b, sizeof b, "PKG-%d", i);
            break;
        }
        codes.emplace_back(b);
    }
    return codes;
}

// The register window as the program has it: built on the workstation, shown, every filter
// off, and its grid's columns as they are by default.
struct Register {
    TDevScanerCOMM scanner;
    TForm_Paczki window;
    QTableView* grid;

    explicit Register(Stanowisko& s) : window(s, scanner)
    {
        grid = window.findChild<QTableView*>(QStringLiteral("grdPaczki"));
        if (!grid)
            throw kalm::Error(QStringLiteral("the register has no grid"));
        window.resize(1280, 800);
        window.show(); // the current month: no parcels of this file
        QApplication::processEvents();
        window.cbxFiltrWgDatyDostawy->setChecked(false);
    }

    // The filter over every parcel, as the window runs it.
    void filter() { window.Filtruj(); }

    // Dates with or without the time, through the column chooser.
    void setTimeShown(bool shown)
    {
        window.cbxPokazDatyCzas->setChecked(shown);
        window.UstawKolumny();
    }

    // The carrier's column: the program's own, timed by itself.
    int carrierColumn() const { return window.modelPaczki->columnOf(TForm_Paczki::PolePrzewoznika); }

    // Every cell's display text from the database, through the model the grid shows, handed to
    // `text` row by row.
    template <typename Text> void readAll(Text&& text) const
    {
        const QAbstractItemModel* model = grid->model();
        const int rows = model->rowCount();
        const int columns = model->columnCount();
        const int carrier = carrierColumn();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                if (c != carrier)
                    text(model->data(model->index(r, c), Qt::DisplayRole).toString());
    }

    // Every carrier cell's text, as the grid asks for it.
    template <typename Text> void readCarriers(Text&& text) const
    {
        const QAbstractItemModel* model = grid->model();
        const int rows = model->rowCount();
        const int carrier = carrierColumn();
        for (int r = 0; r < rows; ++r)
            text(model->data(model->index(r, carrier), Qt::DisplayRole).toString());
    }
};

struct Runs {
    std::vector<double> t;
    void add(double s) { t.push_back(s); }
    double min() const { return t.empty() ? 0 : *std::min_element(t.begin(), t.end()); }
    double median() const
    {
        if (t.empty())
            return 0;
        std::vector<double> s = t;
        std::sort(s.begin(), s.end());
        const std::size_t n = s.size();
        return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }
};

struct Figure {
    Runs ours;
    Runs floor;
    double ratio() const { return ours.median() / floor.median(); }
    void print(const char* what) const
    {
        std::printf("%-42s %7.3f / %7.3f s   floor %7.3f / %7.3f s   ratio %5.2f (min %4.2f)\n", what,
                    ours.min(), ours.median(), floor.min(), floor.median(), ratio(),
                    ours.min() / floor.min());
    }
};

// A cell as text for the row comparison: NULL apart from every text, a time in its stored form.
const QString nullCell = QStringLiteral("\u2400");
QString floorCell(sqlite3_stmt* st, int c)
{
    switch (sqlite3_column_type(st, c)) {
    case SQLITE_NULL:
        return nullCell;
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(st, c));
    default:
        return rawText(st, c);
    }
}
QString ourCell(const QVariant& v)
{
    if (v.isNull())
        return nullCell;
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return v.toString();
}

// Outside the timed runs: the window's rows after a filter are the floor's, every column of
// every parcel in order. The re-filter's figure stands beside a floor that read the same rows.
bool sameRows(sqlite3* h, Register& reg)
{
    reg.filter();
    const DataSet& ds = *reg.window.sqlPaczki;
    Digest floorRows, ourRows;
    stepRaw(h, floorRegisterSql, [&](sqlite3_stmt* st) {
        for (int c = 0; c < int(registerFields.size()); ++c)
            floorRows(floorCell(st, c));
    });
    std::vector<int> fields;
    for (const QString& f : registerFields)
        fields.push_back(ds.fieldIndex(f));
    for (int r = 0; r < ds.recordCount(); ++r)
        for (const int f : fields)
            ourRows(f < 0 ? QStringLiteral("no such field") : ourCell(ds.value(r, f)));
    const bool same = floorRows.hash.result() == ourRows.hash.result() && floorRows.texts == ourRows.texts;
    std::printf("register rows: %d, every column the floor's: %s\n", ds.recordCount(),
                same ? "the same" : "DIFFERENT");
    return same;
}

// Outside the timed runs: the directory holds every person the floor reads, by ID with the name
// (surname, a blank, first name), an active person's card finding that person and an inactive
// one's not, and its list of everyone is the floor's names.
bool sameDirectory(sqlite3* h, const Stanowisko& s)
{
    QString wrong;
    QStringList floorNames;
    stepRaw(h, floorPersonsSql, [&](sqlite3_stmt* st) {
        const qint64 id = sqlite3_column_int64(st, 0);
        const QString name = (rawText(st, 2) + QLatin1Char(' ') + rawText(st, 1)).trimmed();
        const QString card = rawText(st, 3);
        const bool active = sqlite3_column_int(st, 5) != 0;
        floorNames << name;
        if (!wrong.isEmpty())
            return;
        if (s.NazwaOsoby(id) != name)
            wrong = QStringLiteral("person %1 is \"%2\" in the directory, \"%3\" in the table")
                        .arg(id)
                        .arg(s.NazwaOsoby(id), name);
        else if (!card.isEmpty() && (s.IdKarty(card) == id) != active)
            wrong = QStringLiteral("card %1 finds person %2, its holder is %3 (%4)")
                        .arg(card)
                        .arg(s.IdKarty(card))
                        .arg(id)
                        .arg(active ? QStringLiteral("active") : QStringLiteral("inactive"));
    });
    QStringList ours;
    s.ListaWszystkich(ours);
    floorNames.sort();
    ours.sort();
    if (wrong.isEmpty() && ours != floorNames)
        wrong = QStringLiteral("the list of everyone has %1 names, the table %2 persons")
                    .arg(ours.size())
                    .arg(floorNames.size());
    std::printf("persons directory: %lld persons, the floor's: %s\n",
                static_cast<long long>(floorNames.size()),
                wrong.isEmpty() ? "the same" : qPrintable(QStringLiteral("DIFFERENT: ") + wrong));
    return wrong.isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    kalm::db::pinSystemTimeZone();
    const kalm::bench::Otoczenie otoczenie;
    QApplication app(argc, argv);
    kalm::ui::install(std::make_unique<kalm::bench::KonsolaUi>());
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
    const int runs = brief ? 3 : 7;
    try {
        if (!QFileInfo::exists(file))
            kalm::bench::zbudujBaze(file, {personCount, parcelCount, waitingCount});
        Stanowisko s;
        s.Polaczenie()->open({Kind::SQLite, QString(), file, QString(), QString(), QString()});
        sqlite3* h = driverHandle(*s.Polaczenie());
        std::printf("file: %s, %d parcels, %d persons; rows read %s\n", qPrintable(file), parcelCount,
                    personCount,
                    s.Polaczenie()->readsSqliteDirectly() ? "through the SQLite C API"
                                                          : "through Qt's generic interface");

        std::printf(
            "times: min / median of %d runs (more where a floor varies), CPU time of this thread; ratio: "
            "of the medians\n",
            runs);

        Figure directory;
        Runs firstLookups;
        for (int i = 0; i < runs; ++i) {
            directory.floor.add(
                seconds([&] { stepRaw(h, floorPersonsSql, [](sqlite3_stmt* st) { readColumns(st); }); }));
            directory.ours.add(seconds([&] { s.WczytajOsoby(); }));
            // The directory makes its lookup indexes when it is first asked.
            firstLookups.add(seconds([&] {
                s.IdOsoby(QStringLiteral("Nowak-7 Jan"));
                s.IdKarty(QStringLiteral("1000000008"));
                s.NazwaOsoby(qint64(7));
            }));
        }

        // The floor's names: a plain array by ID, straight from the engine.
        std::vector<QString> names;
        stepRaw(h, floorPersonsSql, [&](sqlite3_stmt* st) {
            const qint64 id = sqlite3_column_int64(st, 0);
            if (id >= qint64(names.size()))
                names.resize(std::size_t(id) + 1);
            names[std::size_t(id)] = (rawText(st, 2) + QLatin1Char(' ') + rawText(st, 1)).trimmed();
        });

        Register reg(s);
        qint64 rawSum = 0;
        stepRaw(h, floorRegisterSql,
                [&](sqlite3_stmt* st) { rawSum += readColumns(st); }); // warms the page cache
        const double firstOpen = seconds([&] { reg.filter(); });
        if (reg.window.sqlPaczki->sql() != registerSql)
            throw kalm::Error(QStringLiteral("the window runs another statement: ") +
                              reg.window.sqlPaczki->sql().join(QLatin1Char(' ')));
        const double peakOpened = peakMB();

        // Floor and window take turns, each first every other run.
        const auto turns = [runs, brief](Figure& f, const std::function<void()>& floor,
                                         const std::function<void()>& ours) {
            for (int i = 0; i < runs || kalm::bench::jeszczeRaz(f.floor.t, runs, brief); ++i) {
                if (i % 2) {
                    f.ours.add(seconds(ours));
                    f.floor.add(seconds(floor));
                } else {
                    f.floor.add(seconds(floor));
                    f.ours.add(seconds(ours));
                }
            }
        };
        Figure refilter;
        turns(
            refilter,
            [&] { stepRaw(h, floorRegisterSql, [&](sqlite3_stmt* st) { rawSum += readColumns(st); }); },
            [&] { reg.filter(); });

        Figure grid[2];
        qint64 gridSums[2][2] = {};
        for (int f = 0; f < 2; ++f) {
            reg.setTimeShown(f);
            turns(
                grid[f],
                [&] {
                    gridSums[f][0] = 0;
                    rawGrid(h, names, f, [&](const QString& t) { gridSums[f][0] += textSum(t); });
                },
                [&] {
                    reg.filter();
                    gridSums[f][1] = 0;
                    reg.readAll([&](const QString& t) { gridSums[f][1] += textSum(t); });
                });
        }
        // The carriers: after each filter run nothing of them is known yet.
        Runs carrierCells, carrierList;
        qint64 carrierSum = 0;
        for (int i = 0; i < runs; ++i) {
            reg.filter();
            carrierCells.add(
                seconds([&] { reg.readCarriers([&](const QString& t) { carrierSum += textSum(t); }); }));
            reg.filter();
            carrierList.add(seconds([&] { reg.window.WypelnijPrzewoznikow(); }));
        }
        const int carriersFound = reg.window.cbPrzewoznik->count() - 1;
        // The window's memory: the generated codes below are the benchmark's own.
        const double peak = peakMB();
        const std::vector<std::string> codes = generatedCodes(1000000);
        Runs generated;
        qint64 generatedSum = 0;
        for (int i = 0; i < runs; ++i) {
            generated.add(seconds([&] {
                const kalm::Przewoznicy& table = kalm::Przewoznicy::Programu();
                for (const std::string& c : codes) {
                    const kalm::Przewoznicy::Numer n = table.RozpoznajNumer(c);
                    generatedSum += n.przewoznik + n.zlaCyfraKontrolna;
                }
            }));
        }

        std::printf("%-42s %7.3f / %7.3f s (min / median; %.2f us a person)\n", "persons directory load",
                    directory.ours.min(), directory.ours.median(),
                    directory.ours.median() * 1e6 / personCount);
        directory.print("  beside the persons query stepped");
        std::printf("%-42s %7.3f / %7.3f s\n", "  first lookups after it (indexes made)", firstLookups.min(),
                    firstLookups.median());
        std::printf("%-42s %7.3f s  (%d rows)\n", "register filter over every parcel, first", firstOpen,
                    reg.window.sqlPaczki->recordCount());
        refilter.print("register filter again (same statement)");
        grid[0].print("filter + every grid text, dd-MM-yyyy");
        grid[1].print("filter + every grid text, dd-MM-yyyy  HH:mm");
        std::printf("%-42s %7.3f / %7.3f s (%.3f us a code; check sum %lld)\n",
                    "carriers of every code, each grid cell", carrierCells.min(), carrierCells.median(),
                    carrierCells.median() * 1e6 / parcelCount, static_cast<long long>(carrierSum));
        std::printf("%-42s %7.3f / %7.3f s (%.3f us a code; %d carriers found)\n",
                    "carriers of every code, the filter's list", carrierList.min(), carrierList.median(),
                    carrierList.median() * 1e6 / parcelCount, carriersFound);
        std::printf("%-42s %7.3f / %7.3f s (%.3f us a code; check sum %lld)\n",
                    "carriers of 1,000,000 codes of every shape", generated.min(), generated.median(),
                    generated.median() * 1e6 / double(codes.size()), static_cast<long long>(generatedSum));
        std::printf("%-42s %7.0f MB  (%.0f MB after the first filter)\n", "peak memory (resident)", peak,
                    peakOpened);
        std::printf("machine load while measured (1, 5, 15 min): %s", loadAverage().constData());

        // Outside the timed runs: every text of both sides, whole, in order.
        bool same = true;
        for (int f = 0; f < 2; ++f) {
            reg.setTimeShown(f);
            Digest floorTexts, ourTexts;
            rawGrid(h, names, f, floorTexts);
            reg.filter();
            reg.readAll(ourTexts);
            const QByteArray a = floorTexts.hash.result().toHex(), b = ourTexts.hash.result().toHex();
            // The timed runs' sums as well: those runs built the texts compared here.
            const bool match =
                a == b && floorTexts.texts == ourTexts.texts && gridSums[f][0] == gridSums[f][1];
            std::printf("grid texts, %s: %lld, SHA-256 %s...; floor %lld, %s...: %s\n",
                        f ? "dd-MM-yyyy  HH:mm" : "dd-MM-yyyy", static_cast<long long>(ourTexts.texts),
                        b.left(16).constData(), static_cast<long long>(floorTexts.texts),
                        a.left(16).constData(), match ? "the same" : "DIFFERENT");
            same = same && match;
        }
        if (!same) {
            std::printf("the grid's texts differ from the floor's\n");
            return 1;
        }
        if (!sameRows(h, reg) || !sameDirectory(h, s))
            return 1;

        // The goals: over one by more than its floor's spread misses it.
        bool missed = false;
        for (int f = 0; f < 2; ++f)
            missed = !kalm::bench::cel(f ? "grid with times, median over the floor's"
                                         : "grid with dates, median over the floor's",
                                       grid[f].ratio(), gridGoal, kalm::bench::rozrzut(grid[f].floor.t), "x",
                                       brief) ||
                     missed;
        if (parcelCount == 1000000)
            missed = !kalm::bench::cel("peak memory", peak, memoryGoalMB, 0, " MB", brief) || missed;
        if (missed)
            return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_db: %s\n", qPrintable(kalm::errorText(e)));
        return 1;
    }
    return 0;
}
