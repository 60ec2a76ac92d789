/*
 * Writes the parcels delivered in a date range from an SQLite file to a CSV file, with every
 * person ID replaced by a name. podloga_otworz opens the file read-only and loads all names from
 * Osoby into an array indexed by ID, and podloga_zapisz steps a SELECT over Paczki. It formats
 * each row into a growing buffer, flushes that to "<plik>.tmp" in chunks, then syncs and renames
 * the temporary file over the target. Call podloga_otworz first, podloga_zapisz any number of
 * times, and podloga_zamknij last, which frees the names and closes the connection.
 */
#include "podloga_csv.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* nazwy and dlugosci are parallel arrays of ile entries, so a name's byte length is known without
   strlen. */
struct PodlogaCSV {
    sqlite3* db;
    char** nazwy; /* by ID; NULL where nobody has the ID */
    size_t* dlugosci;
    long long ile; /* the highest ID + 1 */
};

/* Holds n pending bytes in a block of pojemnosc bytes, destined for fd; blad stays set after the
   first failed write. */
typedef struct {
    char* b;
    size_t n, pojemnosc;
    int fd;
    int blad;
} Bufor;

/* A row's bytes go out once the buffer holds at least this many; the buffer starts at twice this
   size, so ordinary rows never need it to grow. */
enum { porcja = 256 * 1024 };

/* Doubles the capacity until ile more bytes fit; e.g. with n 500,000, capacity 524,288 and ile
   30,000, the capacity becomes 1,048,576. */
static void rezerwuj(Bufor* o, size_t ile)
{
    if (o->n + ile <= o->pojemnosc)
        return;
    while (o->n + ile > o->pojemnosc)
        o->pojemnosc *= 2;
    o->b = realloc(o->b, o->pojemnosc);
    if (!o->b)
        abort();
}

/* Retries partial writes; after an error the rest is dropped, and n is reset either way, so the
   buffer is empty afterwards. */
static void oproznij(Bufor* o)
{
    size_t z = 0;
    while (z < o->n && !o->blad) {
        const ssize_t w = write(o->fd, o->b + z, o->n - z);
        if (w <= 0)
            o->blad = 1;
        else
            z += (size_t)w;
    }
    o->n = 0;
}

static void dopisz(Bufor* o, const char* s, size_t n)
{
    rezerwuj(o, n);
    memcpy(o->b + o->n, s, n);
    o->n += n;
}

/* A value: empty as "", with a comma or LF in quotes (CR LF as VT), with a quote in quotes
   (CR dropped), quotes doubled. */
static void pole(Bufor* o, const char* s, size_t n)
{
    size_t i;
    int przecinek = 0, linia = 0, cudzyslow = 0;
    if (n == 0) {
        dopisz(o, "\"\"", 2);
        return;
    }
    for (i = 0; i < n; ++i) {
        przecinek |= s[i] == ',';
        linia |= s[i] == '\n';
        cudzyslow |= s[i] == '"';
    }
    if (!przecinek && !linia && !cudzyslow) {
        dopisz(o, s, n);
        return;
    }
    /* The worst case is every byte a quote, which is doubled, plus the two enclosing quotes; a CR
       LF pair shrinks to one VT, so it fits too. */
    rezerwuj(o, 2 * n + 2);
    o->b[o->n++] = '"';
    for (i = 0; i < n; ++i) {
        if (s[i] == '"') {
            o->b[o->n++] = '"';
            o->b[o->n++] = '"';
        } else if (s[i] == '\r') {
            /* CRs survive (or become VT) only when a comma or LF forced the quoting; a value
               quoted just for a quote loses them. */
            if (!(przecinek || linia))
                continue;
            if (i + 1 < n && s[i + 1] == '\n') {
                o->b[o->n++] = '\v';
                ++i;
            } else {
                o->b[o->n++] = '\r';
            }
        } else {
            o->b[o->n++] = s[i];
        }
    }
    o->b[o->n++] = '"';
}

static void liczba(Bufor* o, long long v)
{
    char t[24];
    int i = 24;
    const int ujemna = v < 0;
    /* Negating in unsigned arithmetic handles the most negative value: 0 minus 2^63 as unsigned is
       2^63. */
    unsigned long long u = ujemna ? 0ull - (unsigned long long)v : (unsigned long long)v;
    /* Digits are written backwards from the end of t; 20 digits and a sign fit in 24 bytes. */
    do {
        t[--i] = (char)('0' + u % 10);
        u /= 10;
    } while (u);
    if (ujemna)
        t[--i] = '-';
    dopisz(o, t + i, (size_t)(24 - i));
}

/* Each cell is read through its value, taken once: as the program's data layer reads it. */
static sqlite3_value* komorka(sqlite3_stmt* st, int k)
{
    return sqlite3_column_value(st, k);
}

/* "yyyy-MM-dd HH:mm..." as "dd-MM-yyyy" or "dd-MM-yyyy  HH:mm"; NULL as "". */
static void data(Bufor* o, sqlite3_stmt* st, int k, int czas)
{
    sqlite3_value* v = komorka(st, k);
    const char* t = (const char*)sqlite3_value_text(v);
    const int n = sqlite3_value_bytes(v);
    char* w;
    /* Text shorter than the date (10 bytes) or date and minutes (16 bytes) counts as empty. */
    if (!t || n < (czas ? 16 : 10)) {
        dopisz(o, "\"\"", 2);
        return;
    }
    rezerwuj(o, 17);
    w = o->b + o->n;
    /* "2024-03-05 14:07:..." becomes "05-03-2024", or "05-03-2024  14:07" with two blanks when
       czas is set. */
    w[0] = t[8], w[1] = t[9], w[2] = '-', w[3] = t[5], w[4] = t[6], w[5] = '-';
    memcpy(w + 6, t, 4);
    if (czas) {
        w[10] = w[11] = ' ';
        memcpy(w + 12, t + 11, 5);
    }
    o->n += czas ? 17 : 10;
}

static void nazwa(Bufor* o, const PodlogaCSV* p, sqlite3_stmt* st, int k)
{
    sqlite3_value* v = komorka(st, k);
    const long long id = sqlite3_value_int64(v);
    /* A NULL, an ID outside 0..ile-1 or an ID without a person all give an empty quoted field. */
    if (sqlite3_value_type(v) == SQLITE_NULL || id < 0 || id >= p->ile || !p->nazwy[id])
        dopisz(o, "\"\"", 2);
    else
        pole(o, p->nazwy[id], p->dlugosci[id]);
}

/* Surname, a blank, first name; without the characters up to the blank at either end; at most
   100 UTF-16 units. */
static char* zlozNazwe(const char* imie, size_t ni, const char* nazwisko, size_t nn, size_t* dlugosc)
{
    /* The buffer is one byte larger than the joined text; bytes at or below 32 count as blanks
       when trimming. */
    char* s = malloc(ni + nn + 2);
    size_t b = 0, e = ni + nn + 1, i, jednostki = 0;
    memcpy(s, nazwisko, nn);
    s[nn] = ' ';
    memcpy(s + nn + 1, imie, ni);
    while (b < e && (unsigned char)s[b] <= 32)
        ++b;
    while (e > b && (unsigned char)s[e - 1] <= 32)
        --e;
    for (i = b; i < e; ++i) {
        const unsigned char c = (unsigned char)s[i];
        /* UTF-8 continuation bytes add nothing; a four-byte lead adds 2, as a surrogate pair does
           in UTF-16. The cut falls before the character that would pass 100, so none is split. */
        if ((c & 0xC0) == 0x80)
            continue;
        jednostki += c >= 0xF0 ? 2 : 1;
        if (jednostki > 100) {
            e = i;
            break;
        }
    }
    memmove(s, s + b, e - b);
    *dlugosc = e - b;
    return s;
}

PodlogaCSV* podloga_otworz(const char* plik_bazy)
{
    PodlogaCSV* p = calloc(1, sizeof *p);
    sqlite3_stmt* st = NULL;
    if (sqlite3_open_v2(plik_bazy, &p->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, NULL) != SQLITE_OK ||
        sqlite3_prepare_v2(p->db, "SELECT max(ID) FROM Osoby", -1, &st, NULL) != SQLITE_OK ||
        sqlite3_step(st) != SQLITE_ROW) {
        fprintf(stderr, "floor: %s\n", sqlite3_errmsg(p->db));
        sqlite3_finalize(st);
        podloga_zamknij(p);
        return NULL;
    }
    /* With an empty Osoby, max(ID) is NULL, read as 0, so ile is 1. */
    p->ile = sqlite3_column_int64(st, 0) + 1;
    sqlite3_finalize(st);
    p->nazwy = calloc((size_t)p->ile, sizeof *p->nazwy);
    p->dlugosci = calloc((size_t)p->ile, sizeof *p->dlugosci);
    if (sqlite3_prepare_v2(p->db, "SELECT ID, Imie, Nazwisko FROM Osoby", -1, &st, NULL) != SQLITE_OK) {
        fprintf(stderr, "floor: %s\n", sqlite3_errmsg(p->db));
        podloga_zamknij(p);
        return NULL;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        const long long id = sqlite3_column_int64(st, 0);
        const char* imie = (const char*)sqlite3_column_text(st, 1);
        const size_t ni = (size_t)sqlite3_column_bytes(st, 1);
        const char* nazwisko = (const char*)sqlite3_column_text(st, 2);
        const size_t nn = (size_t)sqlite3_column_bytes(st, 2);
        /* A repeated ID keeps its first name; negative IDs are skipped. */
        if (id >= 0 && id < p->ile && !p->nazwy[id])
            p->nazwy[id] = zlozNazwe(imie ? imie : "", ni, nazwisko ? nazwisko : "", nn, &p->dlugosci[id]);
    }
    sqlite3_finalize(st);
    return p;
}

long long podloga_zapisz(PodlogaCSV* p, const char* od, const char* do_, int czas, const char* plik)
{
    /* The two named parameters are bound by position, od as 1 and do_ as 2, so the range includes
       od and excludes do_. */
    static const char* const sql = "SELECT *\r\nFROM Paczki\r\nWHERE\r\n  DTDostawy >= :DTDostawy1\r\n"
                                   "  AND\r\n  DTDostawy < :DTDostawy2\r\nORDER BY ID";
    enum { ID, PKod, DTDostawy, OperDostID, DTWydania, OperWydID, AdresatID, OdbiorcaID, Opis, kolumn };
    static const char* const nazwyKolumn[kolumn] = {
        "ID", "PKod", "DTDostawy", "OperDostID", "DTWydania", "OperWydID", "AdresatID", "OdbiorcaID", "Opis"};
    const char* const naglowek =
        czas ? "\xEF\xBB\xBFL.p.,ID,Kod paczki,Data i czas dostawy,Operator dostawy,"
               "Data i czas wydania,Operator wydania,Adresat,Odbiorca,Opis\r\n"
             : "\xEF\xBB\xBFL.p.,ID,Kod paczki,Data dostawy,Operator dostawy,Data wydania,"
               "Operator wydania,Adresat,Odbiorca,Opis\r\n";
    int k[kolumn], i, c;
    long long lp = 0, rozmiar;
    char tymczasowy[4096];
    sqlite3_stmt* st = NULL;
    sqlite3_value* v;
    Bufor o = {malloc(2 * porcja), 0, 2 * porcja, -1, 0};
    snprintf(tymczasowy, sizeof tymczasowy, "%s.tmp", plik);
    o.fd = open(tymczasowy, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o.fd < 0 || sqlite3_prepare_v2(p->db, sql, -1, &st, NULL) != SQLITE_OK) {
        fprintf(stderr, "floor: cannot start: %s\n", o.fd < 0 ? plik : sqlite3_errmsg(p->db));
        free(o.b);
        return -1;
    }
    sqlite3_bind_text(st, 1, od, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, do_, -1, SQLITE_STATIC);
    /* SELECT * gives no fixed order, so each needed column's position is found by its name. */
    for (i = 0; i < kolumn; ++i) {
        k[i] = -1;
        for (c = 0; c < sqlite3_column_count(st); ++c)
            if (strcmp(sqlite3_column_name(st, c), nazwyKolumn[i]) == 0)
                k[i] = c;
    }
    dopisz(&o, naglowek, strlen(naglowek));
    /* Each row starts with a running number from 1, has its fields separated by commas and ends
       with CR LF. */
    while (sqlite3_step(st) == SQLITE_ROW) {
        liczba(&o, ++lp);
        dopisz(&o, ",", 1);
        liczba(&o, sqlite3_value_int64(komorka(st, k[ID])));
        dopisz(&o, ",", 1);
        v = komorka(st, k[PKod]);
        pole(&o, (const char*)sqlite3_value_text(v), (size_t)sqlite3_value_bytes(v));
        dopisz(&o, ",", 1);
        data(&o, st, k[DTDostawy], czas);
        dopisz(&o, ",", 1);
        nazwa(&o, p, st, k[OperDostID]);
        dopisz(&o, ",", 1);
        data(&o, st, k[DTWydania], czas);
        dopisz(&o, ",", 1);
        nazwa(&o, p, st, k[OperWydID]);
        dopisz(&o, ",", 1);
        nazwa(&o, p, st, k[AdresatID]);
        dopisz(&o, ",", 1);
        nazwa(&o, p, st, k[OdbiorcaID]);
        dopisz(&o, ",", 1);
        v = komorka(st, k[Opis]);
        pole(&o, (const char*)sqlite3_value_text(v), (size_t)sqlite3_value_bytes(v));
        dopisz(&o, "\r\n", 2);
        /* Flushing only between rows keeps the buffer near porcja bytes, however many rows there
           are. */
        if (o.n >= porcja)
            oproznij(&o);
    }
    oproznij(&o);
    /* The offset after the last flush is the file's size; any failure below turns the result into
       -1. */
    rozmiar = (long long)lseek(o.fd, 0, SEEK_CUR);
    /* The target is replaced only after the statement has finished, every write has succeeded and
       the data is synced and closed. */
    if (sqlite3_finalize(st) != SQLITE_OK || o.blad || fdatasync(o.fd) != 0 || close(o.fd) != 0 ||
        rename(tymczasowy, plik) != 0) {
        fprintf(stderr, "floor: writing %s failed\n", plik);
        rozmiar = -1;
    }
    free(o.b);
    return rozmiar;
}

void podloga_zamknij(PodlogaCSV* p)
{
    long long i;
    /* Accepts NULL and a half-built value from a failed podloga_otworz, whose nazwy may still be
       NULL. */
    if (!p)
        return;
    for (i = 0; p->nazwy && i < p->ile; ++i)
        free(p->nazwy[i]);
    free(p->nazwy);
    free(p->dlugosci);
    sqlite3_close(p->db);
    free(p);
}
