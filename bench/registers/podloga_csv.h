#pragma once

/* The floor of the parcel register's CSV export: the same file written by plain C over the
   SQLite C API. */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PodlogaCSV PodlogaCSV;

/* Opens the SQLite file and reads every person's display name into an array by ID, as the
   workstation holds its directory before any export. NULL on a failure, which it prints. */
PodlogaCSV* podloga_otworz(const char* plik_bazy);

/* Writes the parcels delivered from `od` up to (not including) `do_` (texts as stored,
   "yyyy-MM-dd HH:mm:ss.zzz") to `plik` as the register's export does with every column shown:
   the byte-order mark, the header, the row's number, the ID, the code, the dates as
   "dd-MM-yyyy" (with "  HH:mm" when `czas`), the names instead of the IDs, the description;
   the same quoting and CR LF row ends. The bytes go to a temporary file beside `plik`, which
   is synced (fdatasync) and renamed into place. Returns the size of the file, -1 on a failure,
   which it prints. */
long long podloga_zapisz(PodlogaCSV* p, const char* od, const char* do_, int czas, const char* plik);

void podloga_zamknij(PodlogaCSV* p);

#ifdef __cplusplus
}
#endif
