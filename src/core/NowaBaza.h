#pragma once

#include "platform/db/Database.h"

#include <QString>

// Setting up a new KALM database: the tables and the first administrator. Used by the
// set-up tool and by the database window on a desk's first start.
namespace kalm {

// The first operator of a new database: the person with ID 1.
struct Administrator {
    QString login;
    QString haslo; // typed, stored as its digest
    QString imie;
    QString nazwisko = QStringLiteral("Administrator");
};

// The schema script of a kind of database, as built into the program.
QString SkryptSchematu(db::Kind kind);

// Whether the connection's database already has the tables Paczki or Osoby. Throws with the
// driver's reason when even that cannot be read (a locked file, a file that is no database).
bool MaTabeleKalm(db::Database& db);

// The upgrade of a database made by an earlier version: adds the table Upowaznienia (and its
// indexes) as the schema script makes it, in one transaction; no other table is touched.
// False, with nothing changed, when the table is there already. Throws for a database
// without the KALM tables.
bool DodajUpowaznienia(db::Database& db);

// Why the administrator cannot be stored, or an empty text when he can.
QString BladAdministratora(const Administrator& admin);

// Creates the tables and the administrator on an open connection, in one transaction: a
// failure leaves the database as it was. Refuses a database that has the tables already.
void UtworzTabeleIAdministratora(db::Database& db, const Administrator& admin);

// The file a new desk proposes for its own SQLite database: kalm.sqlite in the user's data
// folder ($XDG_DATA_HOME/Davrik/KALM/ on Linux).
QString ProponowanyPlikBazy();

// Why a new SQLite database cannot go into `plik` (it is there and not empty, or a folder), or an
// empty text when it can.
QString BladPlikuNowejBazy(const QString& plik);

// A new SQLite database in `plik`, for the desk's own use: the folders missing on the way are
// made for the user alone, and so is the file. A file that is there and not empty is never
// touched. On any failure nothing made here is left behind. Throws kalm::Error with a
// message for the user.
void UtworzNowaBazeSQLite(const QString& plik, const Administrator& admin);

// The tables and the administrator in the SQLite file `plik`, for the set-up tool: a file that
// is not there is made as UtworzNowaBazeSQLite makes it (the missing folders and the file for
// the user alone, nothing left behind on a failure); one that is there, empty or a database
// without the tables, gets them and keeps its permissions.
void UtworzTabeleSQLite(const QString& plik, const Administrator& admin);

} // namespace kalm
