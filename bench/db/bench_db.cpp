// The data layer at the scale of a busy desk after years: 50,000 persons, 1,000,000 parcels
// in an SQLite file (built on the first run, reused afterwards). Prints
//   (a) loading the persons the way the persons directory does,
//   (b) opening the whole parcel register through DataSet and reading every field of every
//       row, four calculated fields included,
//   (c) the same rows read with the SQLite C API alone, the floor for (b),
// the ratio b/c and the peak resident memory.
//
//   bench_db [FILE]      (default: kalm-bench.sqlite beside the program)

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Script.h"
#include "platform/error/Error.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>

using namespace kalm::db;

namespace {

constexpr int personCount = 50000;
constexpr int parcelCount = 1000000;

void check(int rc, sqlite3* db, const char* what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw kalm::Error(
            QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(db))));
}

// "yyyy-MM-dd HH:mm:ss.zzz" of msecs after 2021-01-04 00:00, without time-zone work.
QByteArray stamp(qint64 msecs)
{
    const QDate day = QDate(2021, 1, 4).addDays(msecs / 86400000);
    const int ms = int(msecs % 86400000);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", day.year(), day.month(), day.day(),
                  ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return QByteArray(buf);
}

void build(const QString& file)
{
    std::printf("building %s (50,000 persons, 1,000,000 parcels)...\n", qPrintable(file));
    std::fflush(stdout);
    const QString part = file + QStringLiteral(".part");
    QFile::remove(part);
    {
        QFile f(part);
        if (!f.open(QIODevice::WriteOnly))
            throw kalm::Error(QStringLiteral("cannot create %1").arg(part));
    }
    QFile schema(QStringLiteral(KALM_SOURCE_DIR "/db/schema-sqlite.sql"));
    if (!schema.open(QIODevice::ReadOnly))
        throw kalm::Error(QStringLiteral("no schema-sqlite.sql"));
    {
        Database db;
        db.open({Kind::SQLite, QString(), part, QString(), QString(), QString()});
        runScript(db, QString::fromUtf8(schema.readAll()));
    }

    sqlite3* h = nullptr;
    check(sqlite3_open(part.toUtf8().constData(), &h), h, "open");
    check(
        sqlite3_exec(h, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr),
        h, "begin");
    QRandomGenerator rng(1000000);
    static const char* const first[] = {"Jan",       "Anna",   "Piotr",      "Katarzyna", "Tomasz",
                                        "Agnieszka", "Paweł",  "Małgorzata", "Michał",    "Joanna",
                                        "Łukasz",    "Żaneta", "Grzegorz",   "Ewa"};
    static const char* const last[] = {"Kowalski",  "Nowak",    "Wiśniewski",  "Wójcik",
                                       "Kowalczyk", "Kamińska", "Lewandowski", "Zielińska",
                                       "Szymański", "Woźniak",  "Dąbrowski",   "Żak"};
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(h,
                             "insert into Osoby (Imie, Nazwisko, NrRFID, EMail, Operator, Aktywny) "
                             "values (?, ?, ?, ?, ?, ?)",
                             -1, &st, nullptr),
          h, "prepare");
    for (int i = 0; i < personCount; ++i) {
        const QByteArray imie = first[rng.bounded(14)];
        const QByteArray nazwisko = QByteArray(last[rng.bounded(12)]) + '-' + QByteArray::number(i);
        const QByteArray card = QByteArray::number(1000000000 + i);
        const QByteArray email = "osoba" + QByteArray::number(i) + "@example.com";
        sqlite3_bind_text(st, 1, imie.constData(), int(imie.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, nazwisko.constData(), int(nazwisko.size()), SQLITE_TRANSIENT);
        if (i % 4 == 0)
            sqlite3_bind_text(st, 3, card.constData(), int(card.size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(st, 3);
        sqlite3_bind_text(st, 4, email.constData(), int(email.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 5, i < 20 ? 1 : 0);
        sqlite3_bind_int(st, 6, i % 10 == 9 ? 0 : 1);
        check(sqlite3_step(st), h, "insert person");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);

    check(sqlite3_prepare_v2(
              h,
              "insert into Paczki (PKod, OperDostID, OperWydID, AdresatID, OdbiorcaID, DTDostawy, "
              "DTWydania, Opis) values (?, ?, ?, ?, ?, ?, ?, ?)",
              -1, &st, nullptr),
          h, "prepare");
    qint64 t = 8 * 3600000;
    for (int i = 0; i < parcelCount; ++i) {
        t += 100000 + qint64(rng.bounded(60000)); // about 600 parcels a day
        const QByteArray code = "JJD" + QByteArray::number(1000000000000ll + i * 7919ll);
        const QByteArray delivered = stamp(t);
        const bool handedOut = i < parcelCount - 300;
        const int adresat = 1 + int(rng.bounded(personCount));
        sqlite3_bind_text(st, 1, code.constData(), int(code.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, 1 + int(rng.bounded(20)));
        sqlite3_bind_int(st, 4, adresat);
        sqlite3_bind_text(st, 6, delivered.constData(), int(delivered.size()), SQLITE_TRANSIENT);
        if (handedOut) {
            const QByteArray out = stamp(t + 1800000 + qint64(rng.bounded(86400000u)));
            sqlite3_bind_int(st, 3, 1 + int(rng.bounded(20)));
            sqlite3_bind_int(st, 5, adresat);
            sqlite3_bind_text(st, 7, out.constData(), int(out.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(st, 3);
            sqlite3_bind_null(st, 5);
            sqlite3_bind_null(st, 7);
        }
        if (i % 5 == 0)
            sqlite3_bind_text(st, 8, "Karton, ostrożnie", -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(st, 8);
        check(sqlite3_step(st), h, "insert parcel");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    check(sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr), h, "commit");
    sqlite3_close(h);
    QFile::remove(file);
    if (!QFile::rename(part, file))
        throw kalm::Error(QStringLiteral("cannot rename %1").arg(part));
}

// (a): what the persons directory does with its query.
double loadPersons(Database& db, QHash<int, QString>* names)
{
    QElapsedTimer timer;
    timer.start();
    DataSet ds(&db);
    ds.setSql({QStringLiteral("select ID, Imie, Nazwisko, NrRFID, EMail, Aktywny"),
               QStringLiteral("from Osoby"), QStringLiteral("order by Nazwisko, Imie")});
    ds.open();
    names->clear();
    names->reserve(ds.recordCount());
    qint64 check = 0;
    for (int r = 0; r < ds.recordCount(); ++r) {
        const int id = ds.value(r, 0).toInt();
        const QString name =
            (ds.value(r, 2).toString() + QLatin1Char(' ') + ds.value(r, 1).toString()).trimmed();
        check += ds.value(r, 3).toString().size() + ds.value(r, 4).toString().size() + ds.value(r, 5).toInt();
        names->insert(id, name);
    }
    ds.close();
    const double s = timer.nsecsElapsed() / 1e9;
    if (check == 0)
        std::printf("(no persons)\n");
    return s;
}

// (b): the register through DataSet, every field of every row.
double readThroughDataSet(Database& db, const QHash<int, QString>& names, qint64* checksum, double* openTime)
{
    QElapsedTimer timer;
    timer.start();
    DataSet ds(&db);
    ds.setSql({QStringLiteral("select * from Paczki order by ID")});
    // A hot calculator finds its source field once, as a window showing a large register would.
    const auto name = [&names](const char* field) {
        return [&names, field = QString::fromLatin1(field), index = -1](const DataSet& s, int row) mutable {
            if (index < 0)
                index = s.fieldIndex(field);
            const QVariant id = s.value(row, index);
            return QVariant(id.isNull() ? QString() : names.value(id.toInt()));
        };
    };
    ds.addCalculatedField(QStringLiteral("_Lp"), [](const DataSet&, int row) { return QVariant(row + 1); });
    ds.addCalculatedField(QStringLiteral("_Adresat"), name("AdresatID"));
    ds.addCalculatedField(QStringLiteral("_OperDostawy"), name("OperDostID"));
    ds.addCalculatedField(QStringLiteral("_OperWydania"), name("OperWydID"));
    ds.open();
    *openTime = timer.nsecsElapsed() / 1e9;
    const int fields = int(ds.fieldNames().size());
    qint64 sum = 0;
    for (int r = 0; r < ds.recordCount(); ++r) {
        for (int f = 0; f < fields; ++f) {
            const QVariant v = ds.value(r, f);
            switch (v.metaType().id()) {
            case QMetaType::Int:
                sum += v.toInt();
                break;
            case QMetaType::QString:
                sum += v.toString().size();
                break;
            case QMetaType::QDateTime:
                sum += v.toDateTime().time().minute();
                break;
            default:
                break;
            }
        }
    }
    *checksum = sum + ds.recordCount();
    return timer.nsecsElapsed() / 1e9;
}

// (c): the floor, the SQLite C API reading the same rows and fields.
double readRaw(const QString& file, qint64* checksum)
{
    QElapsedTimer timer;
    timer.start();
    sqlite3* h = nullptr;
    check(sqlite3_open_v2(file.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr), h, "open");
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(h, "select * from Paczki order by ID", -1, &st, nullptr), h, "prepare");
    const int ncol = sqlite3_column_count(st);
    qint64 sum = 0, rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++rows;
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
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    *checksum = sum + rows;
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    kalm::db::pinSystemTimeZone();
    QCoreApplication app(argc, argv);
    const QString file = argc > 1
                             ? QString::fromLocal8Bit(argv[1])
                             : QCoreApplication::applicationDirPath() + QStringLiteral("/kalm-bench.sqlite");
    try {
        if (!QFileInfo::exists(file))
            build(file);
        Database db;
        db.open({Kind::SQLite, QString(), file, QString(), QString(), QString()});

        QHash<int, QString> names;
        double a = loadPersons(db, &names);
        a = qMin(a, loadPersons(db, &names));

        qint64 sumRaw = 0, sumDs = 0;
        readRaw(file, &sumRaw); // warms the page cache for both
        double c = 1e9, b = 1e9, bOpen = 0;
        for (int i = 0; i < 3; ++i) {
            c = qMin(c, readRaw(file, &sumRaw));
            double open = 0;
            const double t = readThroughDataSet(db, names, &sumDs, &open);
            if (t < b) {
                b = t;
                bOpen = open;
            }
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("file: %s\n", qPrintable(file));
        std::printf("(a) persons directory load, %d persons:          %8.3f s\n", int(names.size()), a);
        std::printf("(b) DataSet open + read all fields, %d parcels: %8.3f s\n", parcelCount, b);
        std::printf("    of which open: %.3f s, reading the fields: %.3f s\n", bOpen, b - bOpen);
        std::printf("(c) SQLite C API, same rows and fields:              %8.3f s\n", c);
        std::printf("    b/c: %.2f   (goal: at most 3)\n", b / c);
        std::printf("    peak RSS: %.0f MB   (goal: under 400)\n", double(usage.ru_maxrss) / 1024.0);
        std::printf("    checksums: %lld %lld\n", static_cast<long long>(sumRaw),
                    static_cast<long long>(sumDs));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_db: %s\n", qPrintable(kalm::errorText(e)));
        return 1;
    }
    return 0;
}
