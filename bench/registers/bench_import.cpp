// The persons import at the scale of a large organisation, and the persons list after it:
//   (a) the import as the window runs it: the CSV file read into the grid (WczytajPlik),
//       then "Zapisz" (the check, the changes worked out and previewed, Importuj in one
//       transaction, the window closing), of a file of 50,000 rows into a table of 50,000
//       persons: half the rows update a person found by address, half add one;
//   (b) its floor, a plain C program's work: the same file read and split at its bytes,
//       everybody's address and card and the file's persons' fields read once, the import's
//       rules applied (a blank cell keeps the field, a card equal but for leading zeros and
//       letter case is no change, a card another holds is refused), and the same UPDATE and
//       INSERT statements for the new and changed persons only, prepared once, in one
//       transaction, through the SQLite C API (on PostgreSQL through libpq);
//   (c) the persons list opened over the persons, then sorted by surname.
// After each side the persons table is read back, ordered by ID, and its digest compared with
// the other side's: a difference fails the run. Each side runs several times, the two taking
// turns, the table restored before each; min and median are printed, with the ratio of the
// medians against the goal (1.3). On PostgreSQL too when KALM_PG_HOST, KALM_PG_PORT,
// KALM_PG_USER and KALM_PG_PASSWORD are set (tools/pg-server start sets them).
//
//   bench_import [--short] [--runs N] [FOLDER]   (default: a temporary folder)
//
// --short: 2,000 persons and rows, for the test suite: wrong output fails, a missed goal
// only prints. Otherwise a median ratio above the goal by more than the floor's own spread
// (its median over its best run) fails; a floor that varies by more than 10 % gets more runs.

#include "KonsolaUi.h"
#include "Otoczenie.h"
#include "Postgres.h"
#include "Werdykt.h"
#include "core/OknoGlowne.h"
#include "core/Stanowisko.h"
#include "devices/Unit_DevRUD3.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Script.h"
#include "platform/error/Error.h"
#include "registers/CzytnikCSV.h"
#include "registers/Unit_Osoby.h"
#include "registers/Unit_OsobyEdycja.h"
#include "registers/Unit_OsobyImport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <time.h>
#include <unordered_map>
#include <vector>
#ifdef KALM_BENCH_LIBPQ
#include <libpq-fe.h>

using namespace kalm;
#endif

using namespace kalm::db;

namespace {

// The persons list reports to the main window, which the benchmark does without.
class BezOknaGlownego final : public OknoGlowne
{
public:
    void UstawAkcje() override {}
    void PokazStatus() override {}
    void PokazNotatke(const QString&) override {}
};

int osob = 50000;
int wierszyCSV = 50000;
constexpr double cel = 1.3;

void sprawdz(int rc, sqlite3* db, const char* co)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw kalm::Error(
            QStringLiteral("%1: %2").arg(QLatin1String(co), QString::fromUtf8(sqlite3_errmsg(db))));
}

const char* const imiona[] = {"Jan", "Anna", "Piotr", "Katarzyna", "Paweł", "Małgorzata", "Łukasz", "Żaneta"};
const char* const nazwiska[] = {"Nowak",     "Kowalski", "Wiśniewska",  "Wójcik",
                                "Kowalczyk", "Kamińska", "Lewandowski", "Zieliński",
                                "Szymańska", "Woźniak",  "Dąbrowski",   "Kozłowska"};

// Person i (ID i + 1) has the address p<i>@example.com.
struct Osoba {
    QByteArray imie, nazwisko, karta, email, telefon;
};
Osoba osoba(int i)
{
    return {imiona[i % 8], QByteArray(nazwiska[i % 12]) + '-' + QByteArray::number(i),
            QByteArray::number(100000 + i, 16).toUpper(), "p" + QByteArray::number(i) + "@example.com",
            "+48 600 " + QByteArray::number(100000 + i)};
}

QByteArray schemat(const char* nazwa)
{
    QFile f(QStringLiteral(KALM_SOURCE_DIR "/db/") + QLatin1String(nazwa));
    if (!f.open(QIODevice::ReadOnly))
        throw kalm::Error(QStringLiteral("no %1").arg(QLatin1String(nazwa)));
    return f.readAll();
}

void zbudujBaze(const QString& plik)
{
    {
        QFile f(plik);
        if (!f.open(QIODevice::WriteOnly))
            throw kalm::Error(QStringLiteral("cannot create %1").arg(plik));
    }
    {
        Database db;
        db.open({Kind::SQLite, QString(), plik, QString(), QString(), QString()});
        runScript(db, QString::fromUtf8(schemat("schema-sqlite.sql")));
    }
    sqlite3* h = nullptr;
    sprawdz(sqlite3_open(plik.toUtf8().constData(), &h), h, "open");
    sprawdz(sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr), h, "begin");
    sqlite3_stmt* st = nullptr;
    sprawdz(
        sqlite3_prepare_v2(h,
                           "insert into Osoby (Imie, Nazwisko, NrRFID, EMail, Telefon, Operator, Aktywny) "
                           "values (?, ?, ?, ?, ?, 0, ?)",
                           -1, &st, nullptr),
        h, "prepare");
    for (int i = 0; i < osob; ++i) {
        const Osoba o = osoba(i);
        const QByteArray* pola[] = {&o.imie, &o.nazwisko, &o.karta, &o.email, &o.telefon};
        for (int p = 0; p < 5; ++p)
            sqlite3_bind_text(st, p + 1, pola[p]->constData(), int(pola[p]->size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 6, 1);
        sprawdz(sqlite3_step(st), h, "insert");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sprawdz(sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr), h, "commit");
    sqlite3_close(h);
}

// Even rows update person i (found by address), odd rows add a person; every 1000th row
// repeats the address of the row before it, a person this import added. Of the rows that
// update, one in ten leaves the person as stored, one in ten gives the card as stored with
// leading zeros and in lower case (no change either), one in ten has the telephone and the
// card empty (kept as stored); one new person in ten has no telephone.
void zapiszCSV(const QString& plik)
{
    QByteArray dane;
    for (int i = 0; i < wierszyCSV; ++i) {
        QByteArray imie = imiona[(i + 3) % 8];
        QByteArray nazwisko = QByteArray(nazwiska[(i + 5) % 12]) + "-i" + QByteArray::number(i);
        const int adres = i % 1000 == 999 ? i - 2 : i;
        const QByteArray email = adres % 2 == 0 ? "p" + QByteArray::number(adres) + "@example.com"
                                                : "nowy" + QByteArray::number(adres) + "@example.com";
        QByteArray telefon = "+48 700 " + QByteArray::number(200000 + i);
        QByteArray karta = QByteArray::number(900000 + i, 16).toUpper();
        if (adres == i && i % 10 == 0) {
            const Osoba o = osoba(i);
            imie = o.imie;
            nazwisko = o.nazwisko;
            telefon = o.telefon;
            karta = o.karta;
        } else if (adres == i && i % 10 == 2) {
            const Osoba o = osoba(i);
            imie = o.imie;
            nazwisko = o.nazwisko;
            telefon = o.telefon;
            karta = "00" + o.karta.toLower();
        } else if (adres == i && i % 10 == 4) {
            telefon = " ";
            karta.clear();
        } else if (i % 10 == 5) {
            telefon.clear();
        }
        dane += imie + ';' + nazwisko + ';' + email + ';' + telefon + ';' + karta + "\r\n";
    }
    QFile f(plik);
    if (!f.open(QIODevice::WriteOnly) || f.write(dane) != dane.size())
        throw kalm::Error(QStringLiteral("cannot write %1").arg(plik));
}

double msOd(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// CPU time of the whole process (every thread), in ms: on a loaded machine steadier than the
// clock on the wall, though blind to waiting for the disk or the server.
double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}
double ostatnieCpu = 0; // the CPU time of the side's last run

// The floor's reading: the file's bytes split at CR LF and ';' in place, each field ended by a
// NUL (libpq reads C strings); the address trimmed of blanks.
struct WierszC {
    const char* pole[5];
    int dlugosc[5];
};
std::vector<WierszC> podzielC(std::vector<char>& dane, const char* plik)
{
    FILE* f = std::fopen(plik, "rb");
    if (!f)
        throw kalm::Error(QStringLiteral("cannot read %1").arg(QString::fromLocal8Bit(plik)));
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    dane.resize(std::size_t(n) + 1);
    const std::size_t przeczytane = std::fread(dane.data(), 1, std::size_t(n), f);
    std::fclose(f);
    if (przeczytane != std::size_t(n))
        throw kalm::Error(QStringLiteral("short read"));
    dane[std::size_t(n)] = '\0';
    std::vector<WierszC> wiersze;
    char* p = dane.data();
    char* const koniec = p + n;
    while (p < koniec) {
        WierszC w{};
        for (int i = 0; i < 5; ++i) {
            char* poczatek = p;
            while (p < koniec && *p != ';' && *p != '\r' && *p != '\n')
                ++p;
            char* k = p;
            if (i == 2) {
                while (poczatek < k && *poczatek == ' ')
                    ++poczatek;
                while (k > poczatek && k[-1] == ' ')
                    --k;
            }
            w.pole[i] = poczatek;
            w.dlugosc[i] = int(k - poczatek);
            const char c = p < koniec ? *p : '\0';
            *k = '\0';
            if (p < koniec)
                ++p;
            if (c == '\r' && p < koniec && *p == '\n')
                ++p;
            if (c != ';')
                break;
        }
        wiersze.push_back(w);
    }
    return wiersze;
}

// 64-bit FNV-1a over the table's rows in order of ID.
struct Skrot {
    std::uint64_t h = 1469598103934665603ULL;
    long wierszy = 0;
    void dodaj(const char* p, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ std::uint8_t(p[i])) * 1099511628211ULL;
    }
    void pole(const char* p, std::size_t n)
    {
        if (p)
            dodaj(p, n);
        dodaj(p ? "\x1f" : "\x01", 1);
    }
    bool operator==(const Skrot& o) const { return h == o.h && wierszy == o.wierszy; }
};
const char* const tabelaOsob =
    "select ID, Imie, Nazwisko, NrRFID, EMail, Telefon, Login, Haslo, Operator, Aktywny "
    "from Osoby order by ID";

// The same statements the import runs.
const char* const zmianaSql = "UPDATE Osoby SET Imie = ?, Nazwisko = ?, Telefon = ?, NrRFID = ? WHERE ID = ?";
const char* const nowaSql = "INSERT INTO Osoby (EMail, Imie, Nazwisko, Telefon, NrRFID, Operator, Aktywny) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING ID";
// Everybody's address and card (to find persons and guard cards), and the fields the import
// compares of the file's persons.
const char* const osobySql =
    "SELECT ID, EMail, Imie, Nazwisko, Telefon, NrRFID, Operator FROM Osoby ORDER BY ID";

// The floor's rules, those of the import: a row whose address a person has (the first in order
// of ID) changes that person, any other adds one, rows of one address acting on one person; a
// cell of blanks keeps the field; a card number equal but for leading zeros and letter case is
// no change; a person left as stored is not written; a card another person holds is refused.
// The file is ASCII here, so the keys and blanks are ASCII's.
using Widok = std::string_view;
constexpr int pol = 4;                         // Imie, Nazwisko, Telefon, NrRFID
constexpr int kolumnaPola[pol] = {0, 1, 3, 4}; // their columns in the file
constexpr int karta = 3;
struct PoleC {
    Widok t;
    bool null = false;
};
struct Stara {
    int id = 0;
    std::string pola[pol];
    bool null[pol]{};
    bool operatorOsoba = false;
};
struct WpisC {
    const Stara* stara = nullptr; // none: a new person
    Widok email;
    PoleC po[pol];
};
void kluczC(Widok nr, std::string& k)
{
    std::size_t zera = 0;
    while (zera + 1 < nr.size() && nr[zera] == '0')
        ++zera;
    k.assign(nr.substr(zera));
    for (char& c : k)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
}
bool tenSamC(Widok a, Widok b)
{
    if (a == b)
        return true;
    if (a.empty() || b.empty())
        return false;
    std::string ka, kb;
    kluczC(a, ka);
    kluczC(b, kb);
    return ka == kb;
}
bool pusteC(Widok t)
{
    for (const char c : t)
        if (c != ' ' && c != '\t')
            return false;
    return true;
}
struct PlanC {
    std::vector<WierszC> wiersze;
    std::unordered_map<Widok, int> stara; // the file's addresses: index in `stare`, -1 for none
    std::vector<Stara> stare;
    std::unordered_map<std::string, int> posiadaczy; // card key: how many persons hold it
    std::vector<WpisC> wpisy;
    std::string k;

    explicit PlanC(std::vector<WierszC> w) : wiersze(std::move(w))
    {
        stara.reserve(wiersze.size());
        for (const WierszC& r : wiersze)
            stara.try_emplace(Widok(r.pole[2], std::size_t(r.dlugosc[2])), -1);
        stare.reserve(stara.size()); // never moves: the plan points into it
        posiadaczy.reserve(std::size_t(osob) + wiersze.size());
    }
    // A person as read, in order of ID; a null pointer for NULL.
    void osoba(int id, const char* email, int dlEmail, const char* const* pola, const int* dl,
               bool operatorOsoba)
    {
        if (pola[karta] && dl[karta] > 0) {
            kluczC(Widok(pola[karta], std::size_t(dl[karta])), k);
            ++posiadaczy[k];
        }
        if (!email)
            return;
        const auto it = stara.find(Widok(email, std::size_t(dlEmail)));
        if (it == stara.end() || it->second >= 0)
            return;
        Stara& s = stare.emplace_back();
        s.id = id;
        s.operatorOsoba = operatorOsoba;
        for (int p = 0; p < pol; ++p) {
            s.null[p] = !pola[p];
            if (pola[p])
                s.pola[p].assign(pola[p], std::size_t(dl[p]));
        }
        it->second = int(stare.size()) - 1;
    }
    // The rows applied person by person; then only the new and changed persons kept, in the
    // order of each one's first row.
    void oblicz()
    {
        std::unordered_map<Widok, int> wpisPoAdresie;
        wpisPoAdresie.reserve(wiersze.size());
        wpisy.reserve(stara.size());
        for (const WierszC& r : wiersze) {
            const Widok adres(r.pole[2], std::size_t(r.dlugosc[2]));
            auto [it, nowy] = wpisPoAdresie.try_emplace(adres, int(wpisy.size()));
            if (nowy) {
                WpisC& w = wpisy.emplace_back();
                w.email = adres;
                const int s = stara.find(adres)->second;
                if (s >= 0)
                    w.stara = &stare[std::size_t(s)];
                // A new person's fields start empty, not NULL.
                for (int p = 0; p < pol; ++p)
                    w.po[p] = w.stara ? PoleC{w.stara->pola[p], w.stara->null[p]} : PoleC{"", false};
            }
            WpisC& w = wpisy[std::size_t(it->second)];
            for (int p = 0; p < pol; ++p) {
                const Widok komorka(r.pole[kolumnaPola[p]], std::size_t(r.dlugosc[kolumnaPola[p]]));
                if (pusteC(komorka) || (p == karta && tenSamC(komorka, w.po[p].t)))
                    continue;
                w.po[p] = {komorka, false};
            }
        }
        std::size_t n = 0;
        for (WpisC& w : wpisy) {
            if (const Stara* s = w.stara) {
                // The benchmark's operator is no administrator: operators keep their cards.
                if (s->operatorOsoba && !tenSamC(w.po[karta].t, s->pola[karta]))
                    w.po[karta] = {s->pola[karta], s->null[karta]};
                bool zmiana = false;
                for (int p = 0; p < pol && !zmiana; ++p)
                    zmiana = w.po[p].t != Widok(s->pola[p]);
                if (!zmiana)
                    continue;
            }
            wpisy[n++] = w;
        }
        wpisy.resize(n);
    }
    // Before the person of `w` is written: the card it gets, unless it holds it already, is
    // refused when somebody holds it.
    void karta_(const WpisC& w)
    {
        const Widok stary = w.stara ? Widok(w.stara->pola[karta]) : Widok();
        const Widok nowy = w.po[karta].t;
        if (tenSamC(stary, nowy) || (stary.empty() && nowy.empty()))
            return;
        k.clear();
        if (!nowy.empty()) {
            kluczC(nowy, k);
            if (posiadaczy[k] > 0)
                throw kalm::Error(QStringLiteral("the floor: card %1 is taken").arg(QString::fromUtf8(k)));
            ++posiadaczy[k];
        }
        if (!stary.empty()) {
            kluczC(stary, k);
            --posiadaczy[k];
        }
    }
};

// ---- SQLite ----

Skrot skrotSqlite(const QString& plik)
{
    sqlite3* h = nullptr;
    sprawdz(sqlite3_open(plik.toUtf8().constData(), &h), h, "open");
    sqlite3_stmt* st = nullptr;
    sprawdz(sqlite3_prepare_v2(h, tabelaOsob, -1, &st, nullptr), h, "prepare");
    Skrot s;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        for (int c = 0; c < 10; ++c)
            s.pole(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                   std::size_t(sqlite3_column_bytes(st, c)));
        ++s.wierszy;
    }
    sprawdz(rc, h, "read back");
    sqlite3_finalize(st);
    sqlite3_close(h);
    return s;
}

double podlogaSqlite(const QString& baza, const QString& csv)
{
    sqlite3* h = nullptr;
    sprawdz(sqlite3_open(baza.toUtf8().constData(), &h), h, "open");
    const QByteArray plik = csv.toLocal8Bit();
    const double cpu = cpuMs();
    QElapsedTimer t;
    t.start();
    std::vector<char> dane;
    PlanC plan(podzielC(dane, plik.constData()));
    sprawdz(sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), h, "begin");
    sqlite3_stmt* osoby = nullptr;
    sprawdz(sqlite3_prepare_v2(h, osobySql, -1, &osoby, nullptr), h, "prepare");
    int rc;
    while ((rc = sqlite3_step(osoby)) == SQLITE_ROW) {
        const char* pola[pol];
        int dl[pol];
        for (int p = 0; p < pol; ++p) {
            pola[p] = reinterpret_cast<const char*>(sqlite3_column_text(osoby, 2 + p));
            dl[p] = sqlite3_column_bytes(osoby, 2 + p);
        }
        const char* email = reinterpret_cast<const char*>(sqlite3_column_text(osoby, 1));
        plan.osoba(sqlite3_column_int(osoby, 0), email, sqlite3_column_bytes(osoby, 1), pola, dl,
                   sqlite3_column_int(osoby, 6) != 0);
    }
    sprawdz(rc, h, "persons");
    sqlite3_finalize(osoby);
    plan.oblicz();
    sqlite3_stmt* zmiana = nullptr;
    sqlite3_stmt* nowa = nullptr;
    sprawdz(sqlite3_prepare_v2(h, zmianaSql, -1, &zmiana, nullptr), h, "prepare");
    sprawdz(sqlite3_prepare_v2(h, nowaSql, -1, &nowa, nullptr), h, "prepare");
    sqlite3_bind_int(nowa, 6, 0);
    sqlite3_bind_int(nowa, 7, 1);
    const auto wiaz = [](sqlite3_stmt* st, int i, const PoleC& p) {
        if (p.null)
            sqlite3_bind_null(st, i);
        else
            sqlite3_bind_text(st, i, p.t.data(), int(p.t.size()), SQLITE_STATIC);
    };
    for (const WpisC& w : plan.wpisy) {
        plan.karta_(w);
        if (w.stara) {
            for (int i = 0; i < pol; ++i)
                wiaz(zmiana, i + 1, w.po[i]);
            sqlite3_bind_int(zmiana, 5, w.stara->id);
            sprawdz(sqlite3_step(zmiana), h, "update");
            sqlite3_reset(zmiana);
        } else {
            sqlite3_bind_text(nowa, 1, w.email.data(), int(w.email.size()), SQLITE_STATIC);
            for (int i = 0; i < pol; ++i)
                wiaz(nowa, i + 2, w.po[i]);
            if (sqlite3_step(nowa) != SQLITE_ROW)
                sprawdz(SQLITE_ERROR, h, "insert");
            sqlite3_reset(nowa);
        }
    }
    sqlite3_finalize(zmiana);
    sqlite3_finalize(nowa);
    sprawdz(sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr), h, "commit");
    const double ms = msOd(t);
    ostatnieCpu = cpuMs() - cpu;
    sqlite3_close(h);
    return ms;
}

// ---- PostgreSQL ----

#ifdef KALM_BENCH_LIBPQ
const char* const pgBaza = "kalm_bench_import";

struct Pg {
    PGconn* c = nullptr;
    explicit Pg(const char* baza)
    {
        const QByteArray host = qgetenv("KALM_PG_HOST"), port = qgetenv("KALM_PG_PORT"),
                         user = qgetenv("KALM_PG_USER"), haslo = qgetenv("KALM_PG_PASSWORD");
        const char* klucze[] = {"host", "port", "user", "password", "dbname", nullptr};
        const char* wartosci[] = {
            host.constData(), port.constData(), user.constData(), haslo.constData(), baza, nullptr};
        c = PQconnectdbParams(klucze, wartosci, 0);
        if (PQstatus(c) != CONNECTION_OK)
            throw kalm::Error(QStringLiteral("PostgreSQL: %1").arg(QString::fromUtf8(PQerrorMessage(c))));
    }
    ~Pg() { PQfinish(c); }
    Pg(const Pg&) = delete;
    Pg& operator=(const Pg&) = delete;
    void exec(const char* sql) const
    {
        PGresult* r = PQexec(c, sql);
        const ExecStatusType s = PQresultStatus(r);
        PQclear(r);
        if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK)
            throw kalm::Error(QStringLiteral("%1: %2").arg(QString::fromUtf8(sql).left(60),
                                                           QString::fromUtf8(PQerrorMessage(c))));
    }
};

kalm::db::ConnectionParams pgParametry()
{
    return {Kind::PostgreSQL,
            qEnvironmentVariable("KALM_PG_HOST") + u':' + qEnvironmentVariable("KALM_PG_PORT"),
            QString::fromLatin1(pgBaza),
            qEnvironmentVariable("KALM_PG_USER"),
            qEnvironmentVariable("KALM_PG_PASSWORD"),
            {}};
}

// A fresh database with the persons, and a copy of them to restore from.
void zbudujPg()
{
    {
        Pg admin("postgres");
        admin.exec(QByteArray("drop database if exists ").append(pgBaza).append(" with (force)").constData());
        admin.exec(QByteArray("create database ").append(pgBaza).append(" encoding 'UTF8'").constData());
    }
    {
        Database db;
        db.open(pgParametry());
        runScript(db, QString::fromUtf8(schemat("schema-postgresql.sql")));
    }
    Pg pg(pgBaza);
    pg.exec("BEGIN");
    PGresult* r = PQprepare(pg.c, "osoba",
                            "insert into Osoby (Imie, Nazwisko, NrRFID, EMail, Telefon, Operator, Aktywny) "
                            "values ($1, $2, $3, $4, $5, 0, 1)",
                            5, nullptr);
    PQclear(r);
    for (int i = 0; i < osob; ++i) {
        const Osoba o = osoba(i);
        const char* w[] = {o.imie.constData(), o.nazwisko.constData(), o.karta.constData(),
                           o.email.constData(), o.telefon.constData()};
        r = PQexecPrepared(pg.c, "osoba", 5, w, nullptr, nullptr, 0);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok)
            throw kalm::Error(QString::fromUtf8(PQerrorMessage(pg.c)));
    }
    pg.exec("COMMIT");
    pg.exec("create table OsobyWzor as select * from Osoby");
}

void przywrocPg()
{
    Pg pg(pgBaza);
    pg.exec("truncate Osoby restart identity cascade");
    pg.exec("insert into Osoby overriding system value select * from OsobyWzor");
    pg.exec(QByteArray("alter table Osoby alter column ID restart with ")
                .append(QByteArray::number(osob + 1))
                .constData());
    pg.exec("vacuum analyze Osoby");
}

Skrot skrotPg()
{
    Pg pg(pgBaza);
    PGresult* r = PQexec(pg.c, tabelaOsob);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        PQclear(r);
        throw kalm::Error(QString::fromUtf8(PQerrorMessage(pg.c)));
    }
    Skrot s;
    for (int w = 0; w < PQntuples(r); ++w) {
        for (int c = 0; c < 10; ++c)
            s.pole(PQgetisnull(r, w, c) ? nullptr : PQgetvalue(r, w, c), std::size_t(PQgetlength(r, w, c)));
        ++s.wierszy;
    }
    PQclear(r);
    return s;
}

double podlogaPg(const QString& csv)
{
    Pg pg(pgBaza);
    const QByteArray plik = csv.toLocal8Bit();
    const auto blad = [&] { return kalm::Error(QString::fromUtf8(PQerrorMessage(pg.c))); };
    const double cpu = cpuMs();
    QElapsedTimer t;
    t.start();
    std::vector<char> dane;
    PlanC plan(podzielC(dane, plik.constData()));
    pg.exec("BEGIN");
    PGresult* r = PQexec(pg.c, osobySql);
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
        throw blad();
    for (int w = 0; w < PQntuples(r); ++w) {
        const char* pola[pol];
        int dl[pol];
        for (int p = 0; p < pol; ++p) {
            pola[p] = PQgetisnull(r, w, 2 + p) ? nullptr : PQgetvalue(r, w, 2 + p);
            dl[p] = PQgetlength(r, w, 2 + p);
        }
        plan.osoba(std::atoi(PQgetvalue(r, w, 0)), PQgetisnull(r, w, 1) ? nullptr : PQgetvalue(r, w, 1),
                   PQgetlength(r, w, 1), pola, dl, PQgetvalue(r, w, 6)[0] != '0');
    }
    PQclear(r);
    plan.oblicz();
    r = PQprepare(pg.c, "zmiana",
                  "UPDATE Osoby SET Imie = $1, Nazwisko = $2, Telefon = $3, NrRFID = $4 WHERE ID = $5", 5,
                  nullptr);
    PQclear(r);
    r = PQprepare(pg.c, "nowa",
                  "INSERT INTO Osoby (EMail, Imie, Nazwisko, Telefon, NrRFID, Operator, Aktywny) "
                  "VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING ID",
                  7, nullptr);
    PQclear(r);
    // Every text ends in a NUL: the file's in the split buffer, the stored ones in strings.
    const auto tekst = [](const PoleC& p) { return p.null ? nullptr : p.t.data(); };
    char id[16];
    for (const WpisC& w : plan.wpisy) {
        plan.karta_(w);
        if (w.stara) {
            std::snprintf(id, sizeof id, "%d", w.stara->id);
            const char* v[] = {tekst(w.po[0]), tekst(w.po[1]), tekst(w.po[2]), tekst(w.po[3]), id};
            r = PQexecPrepared(pg.c, "zmiana", 5, v, nullptr, nullptr, 0);
            if (PQresultStatus(r) != PGRES_COMMAND_OK)
                throw blad();
        } else {
            const char* v[] = {
                w.email.data(), tekst(w.po[0]), tekst(w.po[1]), tekst(w.po[2]), tekst(w.po[3]), "0", "1"};
            r = PQexecPrepared(pg.c, "nowa", 7, v, nullptr, nullptr, 0);
            if (PQresultStatus(r) != PGRES_TUPLES_OK)
                throw blad();
        }
        PQclear(r);
    }
    pg.exec("COMMIT");
    ostatnieCpu = cpuMs() - cpu;
    return msOd(t);
}
#endif

// ---- the program ----

// The window shown, as the persons list opens it, with the mapping of the last import
// remembered: the file's five columns in order.
void pokazOkno(Stanowisko& stan, TForm_OsobyImport& import)
{
    stan.Ustawienia().UstawPolaImportu({{QStringLiteral("Imie"), QStringLiteral("0")},
                                        {QStringLiteral("Nazwisko"), QStringLiteral("1")},
                                        {QStringLiteral("EMail"), QStringLiteral("2")},
                                        {QStringLiteral("Telefon"), QStringLiteral("3")},
                                        {QStringLiteral("NrRFID"), QStringLiteral("4")}});
    import.show();
    QCoreApplication::processEvents();
}

// The time from the file chosen to the window closed; `odczyt`: of it, reading the file into
// the grid.
double program(Stanowisko& stan, const ConnectionParams& params, const QString& csv, double& odczyt)
{
    stan.Polaczenie()->open(params);
    TForm_OsobyImport import(stan);
    pokazOkno(stan, import);
    const double cpu = cpuMs();
    QElapsedTimer t;
    t.start();
    // What "Otwórz" does once the file is chosen, then the "Zapisz" button.
    import.WczytajPlik(csv);
    odczyt = msOd(t);
    import.aZapiszExecute();
    const double ms = msOd(t);
    ostatnieCpu = cpuMs() - cpu;
    if (import.isVisible() || import.result() != QDialog::Accepted)
        throw kalm::Error(QStringLiteral("the import window did not import the file"));
    stan.Polaczenie()->close();
    return ms;
}

// Where the window's time goes, once, on a fresh table: the CSV reader, filling the grid, the
// check, the plan, the preview and the write apart, each as the clock and as CPU time.
void rozklad(Stanowisko& stan, const ConnectionParams& params, const QString& csv)
{
    stan.Polaczenie()->open(params);
    TForm_OsobyImport import(stan);
    pokazOkno(stan, import);
    QFile f(csv);
    if (!f.open(QIODevice::ReadOnly))
        throw kalm::Error(QStringLiteral("cannot read %1").arg(csv));
    const QByteArray bajty = f.readAll();
    QString czesci;
    QElapsedTimer t;
    double cpu = 0;
    const auto czesc = [&](const char* nazwa, const auto& praca) {
        t.start();
        cpu = cpuMs();
        const auto wynik = praca();
        czesci += QStringLiteral("%1%2 %3 ms (CPU %4)")
                      .arg(czesci.isEmpty() ? QString() : QStringLiteral(", "), QLatin1String(nazwa))
                      .arg(msOd(t), 0, 'f', 0)
                      .arg(cpuMs() - cpu, 0, 'f', 0);
        return wynik;
    };
    const kalm::TabelaCSV tabela = czesc("the CSV reader", [&] { return kalm::CzytajCSV(bajty); });
    czesc("filling the grid", [&] {
        import.WczytajWiersze(tabela.Wiersze);
        return true;
    });
    if (!czesc("the check", [&] { return import.SprawdzDane(); }) ||
        !czesc("the plan", [&] { return import.Zaplanuj(); }) ||
        !czesc("the preview", [&] { return import.PotwierdzPlan(); }) ||
        !czesc("the write (the plan checked in it)", [&] { return import.Importuj(); }))
        throw kalm::Error(QStringLiteral("the import failed"));
    std::printf("  apart, once: %s\n", qPrintable(czesci));
    stan.Polaczenie()->close();
}

struct Wyniki {
    std::vector<double> a, b, odczyt, cpuA, cpuB;
    bool pg = false;
    void okno(double ms, double czytanie)
    {
        a.push_back(ms);
        odczyt.push_back(czytanie);
        cpuA.push_back(ostatnieCpu);
    }
    void podloga(double ms)
    {
        b.push_back(ms);
        cpuB.push_back(ostatnieCpu);
    }
};

using kalm::bench::mediana;
double minimum(const std::vector<double>& v)
{
    return kalm::bench::najlepszy(v);
}

// Prints the figures; false when the full form's median ratio misses the goal by more than the
// floor's spread.
bool wypisz(const char* rodzaj, const Wyniki& w, bool krotki)
{
    const double ma = mediana(w.a), mb = mediana(w.b);
    std::printf("%s, %d rows into %d persons, %zu runs each, taking turns:\n", rodzaj, wierszyCSV, osob,
                w.a.size());
    std::printf(
        "  (a) import window (read, check, plan, preview, write, close): min %.0f ms, median %.0f ms\n",
        minimum(w.a), ma);
    std::printf("      of which reading the file into the grid: median %.0f ms\n", mediana(w.odczyt));
    std::printf("  (b) floor (byte split, persons read once, same rules and statements, %s): min %.0f ms, "
                "median %.0f ms\n",
                w.pg ? "libpq" : "SQLite C API", minimum(w.b), mb);
    std::printf("  ratio a/b: median %.2f, min %.2f\n", ma / mb, minimum(w.a) / minimum(w.b));
    std::printf("  CPU time of the process: (a) median %.0f ms, (b) median %.0f ms, ratio %.2f%s\n",
                mediana(w.cpuA), mediana(w.cpuB), mediana(w.cpuA) / mediana(w.cpuB),
                w.pg ? " (the server's work not counted)" : "");
    std::printf("  the persons table read back after every run of each side: identical (digest over the rows "
                "ordered by ID)\n");
    const bool met = kalm::bench::cel(w.pg ? "PostgreSQL import, median over the floor's"
                                           : "SQLite import, median over the floor's",
                                      ma / mb, cel, kalm::bench::rozrzut(w.b), "x", krotki);
    std::fflush(stdout);
    return met;
}

void porownaj(const Skrot& a, const Skrot& b, const char* rodzaj, int runda)
{
    if (!(a == b))
        throw kalm::Error(
            QStringLiteral("%1, run %2: the import window left a different persons table than the "
                           "floor (%3 rows, digest %4; floor %5 rows, digest %6)")
                .arg(QLatin1String(rodzaj))
                .arg(runda + 1)
                .arg(a.wierszy)
                .arg(a.h, 16, 16, QLatin1Char('0'))
                .arg(b.wierszy)
                .arg(b.h, 16, 16, QLatin1Char('0')));
    const long oczekiwane = osob + wierszyCSV / 2 - wierszyCSV / 1000;
    if (a.wierszy != oczekiwane)
        throw kalm::Error(QStringLiteral("%1: %2 persons after the import, %3 expected")
                              .arg(QLatin1String(rodzaj))
                              .arg(a.wierszy)
                              .arg(oczekiwane));
}

long szczytPamieciMB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char** argv)
{
    kalm::bench::Otoczenie otoczenie;
    kalm::db::pinSystemTimeZone();
    QApplication app(argc, argv);
    bool krotki = false;
    int rund = 5;
    QString folder;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a == "--short")
            krotki = true;
        else if (a == "--runs" && i + 1 < argc)
            rund = std::max(1, std::atoi(argv[++i]));
        else
            folder = QString::fromLocal8Bit(a);
    }
    if (krotki) {
        osob = 2000;
        wierszyCSV = 2000;
        rund = 3;
    }
    QTemporaryDir tmp;
    if (folder.isEmpty())
        folder = tmp.path();
    auto* konsola = new kalm::bench::KonsolaUi;
    // The preview of the changes is answered "Zapisz", as the operator would.
    konsola->okno = [](QDialog&) { return int(QDialog::Accepted); };
    kalm::ui::install(std::unique_ptr<kalm::ui::Ui>(konsola));
    bool cele = true;
    try {
        const QString wzor = folder + QStringLiteral("/osoby-wzor.sqlite");
        const QString csv = folder + QStringLiteral("/import.csv");
        std::printf("building %d persons and a %d-row CSV file in %s...\n", osob, wierszyCSV,
                    qPrintable(folder));
        std::fflush(stdout);
        QFile::remove(wzor);
        zbudujBaze(wzor);
        zapiszCSV(csv);

        Stanowisko stan;
        {
            Wyniki w;
            const QString bazaA = folder + QStringLiteral("/osoby-a.sqlite");
            const QString bazaB = folder + QStringLiteral("/osoby-b.sqlite");
            const auto przywroc = [&](const QString& baza) {
                QFile::remove(baza);
                if (!QFile::copy(wzor, baza))
                    throw kalm::Error(QStringLiteral("cannot copy %1").arg(wzor));
            };
            for (int runda = 0; runda < rund || kalm::bench::jeszczeRaz(w.b, rund, krotki); ++runda) {
                const auto strona = [&](bool okno) {
                    if (okno) {
                        przywroc(bazaA);
                        double odczyt = 0;
                        const double ms =
                            program(stan, {Kind::SQLite, QString(), bazaA, QString(), QString(), QString()},
                                    csv, odczyt);
                        w.okno(ms, odczyt);
                    } else {
                        przywroc(bazaB);
                        w.podloga(podlogaSqlite(bazaB, csv));
                    }
                };
                // Taking turns: which side goes first alternates.
                strona(runda % 2 == 0);
                strona(runda % 2 != 0);
                porownaj(skrotSqlite(bazaA), skrotSqlite(bazaB), "SQLite", runda);
            }
            cele = wypisz("SQLite", w, krotki) && cele;
            przywroc(bazaA);
            rozklad(stan, {Kind::SQLite, QString(), bazaA, QString(), QString(), QString()}, csv);
        }

        if (kalm::bench::mamyPostgres()) {
#ifdef KALM_BENCH_LIBPQ
            zbudujPg();
            Wyniki w;
            w.pg = true;
            for (int runda = 0; runda < rund || kalm::bench::jeszczeRaz(w.b, rund, krotki); ++runda) {
                Skrot a, b;
                const auto strona = [&](bool okno) {
                    przywrocPg();
                    if (okno) {
                        double odczyt = 0;
                        const double ms = program(stan, pgParametry(), csv, odczyt);
                        w.okno(ms, odczyt);
                        a = skrotPg();
                    } else {
                        w.podloga(podlogaPg(csv));
                        b = skrotPg();
                    }
                };
                strona(runda % 2 == 0);
                strona(runda % 2 != 0);
                porownaj(a, b, "PostgreSQL", runda);
            }
            cele = wypisz("PostgreSQL", w, krotki) && cele;
            przywrocPg();
            rozklad(stan, pgParametry(), csv);
#else
            if (!kalm::bench::bezPostgres("bench_import", "it was built without libpq"))
                return 1;
#endif
        } else if (!kalm::bench::bezPostgres("bench_import", kalm::bench::bezSerwera)) {
            return 1;
        }
        if (!konsola->komunikaty.isEmpty())
            throw kalm::Error(QStringLiteral("the import showed a message"));

        // (c) the persons list.
        stan.Polaczenie()->open({Kind::SQLite, QString(), wzor, QString(), QString(), QString()});
        BezOknaGlownego glowne;
        TDevRUD3 czytnik;
        TForm_OsobyEdycja edycja(stan, czytnik);
        TForm_OsobyImport importListy(stan);
        TForm_Osoby lista(stan, glowne, czytnik, edycja, importListy);
        QElapsedTimer t;
        t.start();
        lista.show();
        QCoreApplication::processEvents();
        const double otwarcie = msOd(t);
        t.restart();
        lista.grdOsoby_OnFixedCellClick(3);
        QCoreApplication::processEvents();
        const double sortowanie = msOd(t);
        std::printf("(c) persons list, %d persons: opening %.0f ms, sorting by surname %.0f ms\n",
                    lista.sqlOsoby->recordCount(), otwarcie, sortowanie);
        lista.hide();
        std::printf("peak resident memory: %ld MB\n", szczytPamieciMB());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_import: FAILED: %s\n", e.what());
        return 1;
    }
    if (!cele) {
        std::fprintf(stderr, "bench_import: a speed goal was missed by more than the floor's spread\n");
        return 2;
    }
    return 0;
}
