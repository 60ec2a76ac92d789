/*
 * Builds the benchmark's SQLite file. An empty ".part" file is created, and the platform's
 * Database runs the shipped schema script into it. The file is then reopened through the SQLite C
 * API, and one transaction inserts persons and parcels drawn from a fixed-seed generator before
 * the file is renamed into place. stempel turns a millisecond offset into the stored text form,
 * and sprawdz turns any non-success return into kalm::Error.
 */
#include "BazaBenchmarku.h"

#include "platform/db/Database.h"
#include "platform/db/Script.h"
#include "platform/error/Error.h"

#include <QDate>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace kalm::bench {
namespace {

// "yyyy-MM-dd HH:mm:ss.zzz" of msecs after 2021-01-04 00:00, without time-zone work.
QByteArray stempel(qint64 msecs)
{
    // Whole days move the date and the remainder gives the clock. For example, 90,000,000 ms is
    // one day (2021-01-05) plus 3,600,000 ms, which gives "2021-01-05 01:00:00.000".
    const QDate day = QDate(2021, 1, 4).addDays(msecs / 86400000);
    const int ms = int(msecs % 86400000);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", day.year(), day.month(), day.day(),
                  ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return QByteArray(buf);
}

} // namespace

// SQLITE_DONE and SQLITE_ROW count as success too, so the results of sqlite3_step can be passed
// here as well as those of open, prepare and exec.
void sprawdz(int rc, sqlite3* db, const char* co)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw kalm::Error(
            QStringLiteral("%1: %2").arg(QLatin1String(co), QString::fromUtf8(sqlite3_errmsg(db))));
}

void zbudujBaze(const QString& plik, const RozmiarBazy& r)
{
    std::printf("building %s (%d persons, %d parcels)...\n", qPrintable(plik), r.osob, r.paczek);
    std::fflush(stdout);
    // The file is built under ".part", and a leftover from an interrupted build is removed first,
    // so `plik` only ever holds a finished file.
    const QString part = plik + QStringLiteral(".part");
    QFile::remove(part);
    {
        QFile f(part);
        if (!f.open(QIODevice::WriteOnly))
            throw kalm::Error(QStringLiteral("cannot create %1").arg(part));
    }
    QFile schemat(QStringLiteral(KALM_SOURCE_DIR "/db/schema-sqlite.sql"));
    if (!schemat.open(QIODevice::ReadOnly))
        throw kalm::Error(QStringLiteral("no schema-sqlite.sql"));
    {
        // The scope closes the platform connection before the raw handle below opens the same
        // file.
        db::Database baza;
        baza.open({db::Kind::SQLite, QString(), part, QString(), QString(), QString()});
        db::runScript(baza, QString::fromUtf8(schemat.readAll()));
    }

    sqlite3* h = nullptr;
    sprawdz(sqlite3_open(part.toUtf8().constData(), &h), h, "open");
    // With no journal, no syncing and a single transaction, the inserts are fast. A crash leaves
    // only the ".part" file, which the next build removes.
    sprawdz(
        sqlite3_exec(h, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr),
        h, "begin");
    // A fixed seed makes equal sizes give equal names, times and addressees on every build.
    QRandomGenerator rng(1000000);
    static const char* const first[] = {"Jan",       "Anna",   "Piotr",      "Katarzyna", "Tomasz",
                                        "Agnieszka", "Paweł",  "Małgorzata", "Michał",    "Joanna",
                                        "Łukasz",    "Żaneta", "Grzegorz",   "Ewa"};
    static const char* const last[] = {"Kowalski",  "Nowak",    "Wiśniewski",  "Wójcik",
                                       "Kowalczyk", "Kamińska", "Lewandowski", "Zielińska",
                                       "Szymański", "Woźniak",  "Dąbrowski",   "Żak"};
    // Clamping keeps the draws inside the name tables. For example, imion = 20 draws from the 14
    // first names, and 0 draws from the first name only.
    const quint32 imion = quint32(std::clamp(r.imion, 1, 14));
    const quint32 nazwisk = quint32(std::clamp(r.nazwisk, 1, 12));
    sqlite3_stmt* st = nullptr;
    sprawdz(sqlite3_prepare_v2(h,
                               "insert into Osoby (Imie, Nazwisko, NrRFID, EMail, Operator, Aktywny) "
                               "values (?, ?, ?, ?, ?, ?)",
                               -1, &st, nullptr),
            h, "prepare");
    for (int i = 0; i < r.osob; ++i) {
        const QByteArray imie = first[rng.bounded(imion)];
        // The "-i" suffix makes every surname distinct.
        const QByteArray nazwisko = QByteArray(last[rng.bounded(nazwisk)]) + '-' + QByteArray::number(i);
        const QByteArray karta = QByteArray::number(1000000000 + i);
        const QByteArray email = "osoba" + QByteArray::number(i) + "@example.com";
        sqlite3_bind_text(st, 1, imie.constData(), int(imie.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, nazwisko.constData(), int(nazwisko.size()), SQLITE_TRANSIENT);
        // Only persons 0, 4, 8, ... get a card. Below, persons 0 to 19 are operators, and every
        // person with i % 10 == 9 is inactive.
        if (i % 4 == 0)
            sqlite3_bind_text(st, 3, karta.constData(), int(karta.size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(st, 3);
        sqlite3_bind_text(st, 4, email.constData(), int(email.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 5, i < 20 ? 1 : 0);
        sqlite3_bind_int(st, 6, i % 10 == 9 ? 0 : 1);
        sprawdz(sqlite3_step(st), h, "insert person");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);

    sprawdz(sqlite3_prepare_v2(
                h,
                "insert into Paczki (PKod, OperDostID, OperWydID, AdresatID, OdbiorcaID, DTDostawy, "
                "DTWydania, Opis) values (?, ?, ?, ?, ?, ?, ?, ?)",
                -1, &st, nullptr),
            h, "prepare");
    // Deliveries start at 08:00 on the first day, and each one adds odstepMs plus a random part
    // below rozrzutMs. With the defaults that is 100,000 to 159,999 ms.
    qint64 t = 8 * 3600000;
    for (int i = 0; i < r.paczek; ++i) {
        t += r.odstepMs + qint64(rng.bounded(quint32(r.rozrzutMs)));
        const QByteArray kod = "JJD" + QByteArray::number(1000000000000ll + i * 7919ll);
        const QByteArray dostawa = stempel(t);
        // The last `oczekujacych` parcels stay waiting. With 1,000,000 parcels and 300 waiting,
        // parcels from i = 999,700 on get no hand-out operator, recipient or date.
        const bool wydana = i < r.paczek - r.oczekujacych;
        // Every parcel with i % 1000 == 999 gets addressee r.osob + 1 + i, above the range
        // 1..r.osob drawn for the others.
        const int adresat =
            r.nieznaniAdresaci && i % 1000 == 999 ? r.osob + 1 + i : 1 + int(rng.bounded(quint32(r.osob)));
        sqlite3_bind_text(st, 1, kod.constData(), int(kod.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, 1 + int(rng.bounded(20)));
        sqlite3_bind_int(st, 4, adresat);
        sqlite3_bind_text(st, 6, dostawa.constData(), int(dostawa.size()), SQLITE_TRANSIENT);
        if (wydana) {
            // A hand-out comes 30 minutes to just under 30.5 hours after delivery, and the
            // recipient is the addressee.
            const QByteArray wydanie = stempel(t + 1800000 + qint64(rng.bounded(86400000u)));
            sqlite3_bind_int(st, 3, 1 + int(rng.bounded(20)));
            sqlite3_bind_int(st, 5, adresat);
            sqlite3_bind_text(st, 7, wydanie.constData(), int(wydanie.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(st, 3);
            sqlite3_bind_null(st, 5);
            sqlite3_bind_null(st, 7);
        }
        // Every fifth parcel carries a description, bound as static text because it is a literal.
        if (i % 5 == 0)
            sqlite3_bind_text(st, 8, "Karton, ostrożnie", -1, SQLITE_STATIC);
        else
            sqlite3_bind_null(st, 8);
        sprawdz(sqlite3_step(st), h, "insert parcel");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sprawdz(sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr), h, "commit");
    sqlite3_close(h);
    // QFile::rename does not overwrite an existing file, so the old one is removed first.
    QFile::remove(plik);
    if (!QFile::rename(part, plik))
        throw kalm::Error(QStringLiteral("cannot rename %1").arg(part));
}

} // namespace kalm::bench
