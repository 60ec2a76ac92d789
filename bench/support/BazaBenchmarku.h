#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;

// The SQLite file of a busy desk after years, built once and reused by the benchmarks:
// persons with names, cards (every fourth) and addresses, the first 20 operators, every tenth
// inactive; parcels from 2021-01-04 on, the last `oczekujacych` still waiting.
namespace kalm::bench {

struct RozmiarBazy {
    int osob = 50000;
    int paczek = 1000000;
    int oczekujacych = 300;
    // Time between two deliveries: `odstepMs` plus a random part below `rozrzutMs`.
    int odstepMs = 100000;
    int rozrzutMs = 60000;
    // How many first names and surnames are drawn from (at most 14 and 12).
    int imion = 14;
    int nazwisk = 12;
    // One addressee in a thousand no longer in the directory.
    bool nieznaniAdresaci = true;
};

// Throws with the connection's message unless `rc` is a success code of SQLite.
void sprawdz(int rc, sqlite3* db, const char* co);

// Builds `plik` beside itself and renames it into place only when complete.
void zbudujBaze(const QString& plik, const RozmiarBazy& r);

} // namespace kalm::bench
