// The persons import and the persons list at the scale of a large organisation, on SQLite:
//   (a) a 50,000-row CSV file read into the import window and imported (check and Importuj)
//       into a table of 50,000 persons: half the rows update a person found by address, half
//       add one, all in one transaction;
//   (b) the same INSERT and UPDATE statements run directly through the SQLite C API in one
//       transaction (prepared once, rows known in advance): the floor for (a);
//   (c) the persons list opened over 50,000 persons, then sorted by surname.
// Prints the times, the ratio a/b and the peak resident memory.
//
//   bench_import [FOLDER]   (default: a temporary folder)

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
#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>

using namespace kalm::db;

namespace {

// The persons list reports to the main window, which the benchmark does without.
class BezOknaGlownego final : public OknoGlowne
{
public:
    void UstawAkcje() override {}
    void PokazStatus() override {}
    kalm::db::DataSet& ListaPaczek() override { return lista; }
    void OdswiezListe() override {}
    void PokazNotatke(const QString&) override {}

private:
    kalm::db::DataSet lista;
};

constexpr int osob = 50000;
constexpr int wierszyCSV = 50000;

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

// The table: person i (ID i + 1) has the address p<i>@example.com.
void zbudujBaze(const QString& plik)
{
    {
        QFile f(plik);
        if (!f.open(QIODevice::WriteOnly))
            throw kalm::Error(QStringLiteral("cannot create %1").arg(plik));
    }
    QFile schemat(QStringLiteral(KALM_SOURCE_DIR "/db/schema-sqlite.sql"));
    if (!schemat.open(QIODevice::ReadOnly))
        throw kalm::Error(QStringLiteral("no schema-sqlite.sql"));
    {
        Database db;
        db.open({Kind::SQLite, QString(), plik, QString(), QString(), QString()});
        runScript(db, QString::fromUtf8(schemat.readAll()));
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
        const QByteArray imie = imiona[i % 8];
        const QByteArray nazwisko = QByteArray(nazwiska[i % 12]) + '-' + QByteArray::number(i);
        const QByteArray karta = QByteArray::number(100000 + i, 16).toUpper();
        const QByteArray email = "p" + QByteArray::number(i) + "@example.com";
        const QByteArray telefon = "+48 600 " + QByteArray::number(100000 + i);
        sqlite3_bind_text(st, 1, imie.constData(), int(imie.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, nazwisko.constData(), int(nazwisko.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, karta.constData(), int(karta.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, email.constData(), int(email.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, telefon.constData(), int(telefon.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 6, 1);
        sprawdz(sqlite3_step(st), h, "insert");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sprawdz(sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr), h, "commit");
    sqlite3_close(h);
}

struct Wiersz {
    QByteArray imie, nazwisko, email, telefon, karta;
    int id = 0; // the person an updating row finds; 0 for a new one
};

// Even rows update person 2k (found by address), odd rows add a person.
std::vector<Wiersz> wiersze()
{
    std::vector<Wiersz> w;
    for (int i = 0; i < wierszyCSV; ++i) {
        Wiersz r;
        r.imie = imiona[(i + 3) % 8];
        r.nazwisko = QByteArray(nazwiska[(i + 5) % 12]) + "-i" + QByteArray::number(i);
        if (i % 2 == 0) {
            r.email = "p" + QByteArray::number(i) + "@example.com";
            r.id = i + 1;
        } else {
            r.email = "nowy" + QByteArray::number(i) + "@example.com";
        }
        r.telefon = "+48 700 " + QByteArray::number(200000 + i);
        r.karta = QByteArray::number(900000 + i, 16).toUpper();
        w.push_back(r);
    }
    return w;
}

void zapiszCSV(const QString& plik, const std::vector<Wiersz>& w)
{
    QFile f(plik);
    if (!f.open(QIODevice::WriteOnly))
        throw kalm::Error(QStringLiteral("cannot create %1").arg(plik));
    QByteArray dane;
    for (const Wiersz& r : w)
        dane += r.imie + ';' + r.nazwisko + ';' + r.email + ';' + r.telefon + ';' + r.karta + "\r\n";
    f.write(dane);
}

double bezposrednio(const QString& plik, const std::vector<Wiersz>& w)
{
    sqlite3* h = nullptr;
    sprawdz(sqlite3_open(plik.toUtf8().constData(), &h), h, "open");
    QElapsedTimer t;
    t.start();
    sprawdz(sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr), h, "begin");
    if (qEnvironmentVariableIsSet("SKAN")) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(h, "select * from Osoby", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
        }
        sqlite3_finalize(s);
    }
    sqlite3_stmt* zmiana = nullptr;
    sqlite3_stmt* nowy = nullptr;
    sprawdz(
        sqlite3_prepare_v2(h, "UPDATE Osoby SET Imie = ?, Nazwisko = ?, Telefon = ?, NrRFID = ? WHERE ID = ?",
                           -1, &zmiana, nullptr),
        h, "prepare");
    sprawdz(
        sqlite3_prepare_v2(h,
                           "INSERT INTO Osoby (EMail, Imie, Nazwisko, Telefon, NrRFID, Operator, Aktywny) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING ID",
                           -1, &nowy, nullptr),
        h, "prepare");
    for (const Wiersz& r : w) {
        const auto tekst = [](sqlite3_stmt* st, int i, const QByteArray& b) {
            sqlite3_bind_text(st, i, b.constData(), int(b.size()), SQLITE_STATIC);
        };
        if (r.id) {
            tekst(zmiana, 1, r.imie);
            tekst(zmiana, 2, r.nazwisko);
            tekst(zmiana, 3, r.telefon);
            tekst(zmiana, 4, r.karta);
            sqlite3_bind_int(zmiana, 5, r.id);
            sprawdz(sqlite3_step(zmiana), h, "update");
            sqlite3_reset(zmiana);
        } else {
            tekst(nowy, 1, r.email);
            tekst(nowy, 2, r.imie);
            tekst(nowy, 3, r.nazwisko);
            tekst(nowy, 4, r.telefon);
            tekst(nowy, 5, r.karta);
            sqlite3_bind_int(nowy, 6, 0);
            sqlite3_bind_int(nowy, 7, 1);
            sprawdz(sqlite3_step(nowy), h, "insert");
            sqlite3_reset(nowy);
        }
    }
    sqlite3_finalize(zmiana);
    sqlite3_finalize(nowy);
    sprawdz(sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr), h, "commit");
    const double ms = double(t.nsecsElapsed()) / 1e6;
    sqlite3_close(h);
    return ms;
}

int liczba(const QString& plik, const char* zapytanie)
{
    sqlite3* h = nullptr;
    sqlite3_open(plik.toUtf8().constData(), &h);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, zapytanie, -1, &st, nullptr);
    sqlite3_step(st);
    const int n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(h);
    return n;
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kalm::db::pinSystemTimeZone();
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    try {
        const QString wzor = folder + QStringLiteral("/osoby-wzor.sqlite");
        const QString csv = folder + QStringLiteral("/import.csv");
        std::printf("building 50,000 persons and a 50,000-row CSV file in %s...\n", qPrintable(folder));
        QFile::remove(wzor);
        zbudujBaze(wzor);
        const std::vector<Wiersz> w = wiersze();
        zapiszCSV(csv, w);

        // The machine may be shared: each side runs three times on fresh copies of the table,
        // alternately, and the best time of each counts.
        Stanowisko stan;
        TDevRUD3 czytnik;
        double b = 1e12, odczyt = 0, zapis = 0, a = 1e12, czytnikCSV = 1e12, siatka = 1e12;
        QElapsedTimer t;
        for (int runda = 0; runda < 3; ++runda) {
            // (b) the floor.
            const QString bazaB = folder + QStringLiteral("/osoby-b.sqlite");
            QFile::remove(bazaB);
            QFile::copy(wzor, bazaB);
            b = std::min(b, bezposrednio(bazaB, w));

            // (a) the window.
            const QString bazaA = folder + QStringLiteral("/osoby-a.sqlite");
            QFile::remove(bazaA);
            QFile::copy(wzor, bazaA);
            stan.Polaczenie->open({Kind::SQLite, QString(), bazaA, QString(), QString(), QString()});
            TForm_OsobyImport import(stan);
            import.PolaImportu = {{QStringLiteral("Imie"), QStringLiteral("0")},
                                  {QStringLiteral("Nazwisko"), QStringLiteral("1")},
                                  {QStringLiteral("EMail"), QStringLiteral("2")},
                                  {QStringLiteral("Telefon"), QStringLiteral("3")},
                                  { QStringLiteral("NrRFID"),
                                    QStringLiteral("4") }};
            import.show();
            {
                // The two parts of reading, apart.
                QFile f(csv);
                f.open(QIODevice::ReadOnly);
                const QByteArray bajty = f.readAll();
                t.start();
                const kalm::TabelaCSV tabela = kalm::CzytajCSV(bajty);
                czytnikCSV = std::min(czytnikCSV, double(t.nsecsElapsed()) / 1e6);
                t.restart();
                import.WczytajWiersze(tabela.Wiersze);
                siatka = std::min(siatka, double(t.nsecsElapsed()) / 1e6);
            }
            t.restart();
            import.WczytajPlik(csv);
            const double o = double(t.nsecsElapsed()) / 1e6;
            t.restart();
            if (!import.SprawdzDane() || !import.Importuj())
                throw kalm::Error(QStringLiteral("the import failed"));
            const double z = double(t.nsecsElapsed()) / 1e6;
            import.hide();
            if (o + z < a) {
                a = o + z;
                odczyt = o;
                zapis = z;
            }
            stan.Polaczenie->close();
            const int poA = liczba(bazaA, "select count(*) from Osoby");
            const int poB = liczba(bazaB, "select count(*) from Osoby");
            if (poA != osob + wierszyCSV / 2 || poB != poA)
                throw kalm::Error(QStringLiteral("unexpected row counts %1 and %2").arg(poA).arg(poB));
        }

        std::printf("(a) import window: reading %.0f ms + check and Importuj %.0f ms = %.0f ms\n", odczyt,
                    zapis, a);
        std::printf("    reading apart: the CSV reader %.0f ms, filling the grid %.0f ms\n", czytnikCSV,
                    siatka);
        std::printf("(b) same statements through the SQLite C API: %.0f ms\n", b);
        std::printf("    ratio a/b: %.2f\n", a / b);

        // (c) the persons list.
        stan.Polaczenie->open({Kind::SQLite, QString(), wzor, QString(), QString(), QString()});
        BezOknaGlownego glowne;
        TForm_OsobyEdycja edycja(stan, czytnik);
        TForm_OsobyImport importListy(stan);
        TForm_Osoby lista(stan, glowne, czytnik, edycja, importListy);
        t.restart();
        lista.show();
        QCoreApplication::processEvents();
        const double otwarcie = double(t.nsecsElapsed()) / 1e6;
        t.restart();
        lista.grdOsoby_OnFixedCellClick(3);
        QCoreApplication::processEvents();
        const double sortowanie = double(t.nsecsElapsed()) / 1e6;
        std::printf("(c) persons list, %d persons: opening %.0f ms, sorting by surname %.0f ms\n",
                    lista.sqlOsoby->recordCount(), otwarcie, sortowanie);
        lista.hide();
        std::printf("peak resident memory: %ld MB\n", szczytPamieciMB());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_import: %s\n", e.what());
        return 1;
    }
    return 0;
}
