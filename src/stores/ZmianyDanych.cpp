/*
 * Announces a desk's writes to Paczki and Osoby and reads cheap markers of change for them.
 * OglosZmiane first signals the OgloszeniaZmian object that is a child of the Database, made on
 * first need. On PostgreSQL it then sends a pg_notify payload such as "paczki:4,7" on
 * KanalZmian(), and TabelaZmiany parses such a payload back. CzytajZnacznik reads a marker for
 * each kind through the one-row helper wiersz.
 */
#include "stores/ZmianyDanych.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"

namespace kalm {

namespace {

QString nazwa(Tabela tabela)
{
    // Every value other than Paczki gives "osoby". These words are what OglosZmiane writes and
    // what TabelaZmiany matches.
    return tabela == Tabela::Paczki ? QStringLiteral("paczki") : QStringLiteral("osoby");
}

// The first row's columns of a one-row statement, as text.
QStringList wiersz(db::Database& baza, const QStringList& zapytanie)
{
    db::DataSet ds(&baza);
    ds.setSql(zapytanie);
    ds.open();
    // An empty result leaves the list empty, so the callers' value(0) yields an empty string.
    QStringList wynik;
    for (int k = 0; k < ds.fieldNames().size() && !ds.isEmpty(); ++k)
        wynik << ds.value(0, k).toString();
    return wynik;
}

} // namespace

QString KanalZmian()
{
    return QStringLiteral("kalm_zmiany");
}

QString TrescProby()
{
    return QStringLiteral("proba");
}

bool TabelaZmiany(const QString& tresc, Tabela& tabela, QList<qint64>* ktore)
{
    if (ktore)
        ktore->clear();
    // Worked: "paczki:4,7" gives Paczki and [4, 7], and "osoby" gives Osoby with no IDs.
    // "paczki:4,x" and "paczki:" give Paczki with the list cleared. "proba" returns false and
    // leaves tabela untouched.
    const qsizetype dwukropek = tresc.indexOf(QLatin1Char(':'));
    const QStringView nazwaTabeli = QStringView(tresc).left(dwukropek < 0 ? tresc.size() : dwukropek);
    bool znana = false;
    for (const Tabela t : {Tabela::Paczki, Tabela::Osoby}) {
        if (nazwaTabeli == nazwa(t)) {
            tabela = t;
            znana = true;
        }
    }
    // An unknown name, a payload with no colon, or no list asked for ends here.
    if (!znana || dwukropek < 0 || !ktore)
        return znana;
    // A list that does not read whole names no rows: everything is read again.
    for (const QStringView s : QStringView(tresc).mid(dwukropek + 1).split(QLatin1Char(','))) {
        bool liczba = false;
        const qint64 id = s.toLongLong(&liczba);
        if (!liczba) {
            ktore->clear();
            break;
        }
        ktore->append(id);
    }
    return true;
}

OgloszeniaZmian& OgloszeniaZmian::Dla(db::Database& baza)
{
    // Only direct children are searched. The first call makes the object with baza as its parent,
    // so later calls find it and it is deleted with the connection.
    auto* o = baza.findChild<OgloszeniaZmian*>(QString(), Qt::FindDirectChildrenOnly);
    return o ? *o : *new OgloszeniaZmian(&baza);
}

void OglosZmiane(db::Database& baza, Tabela tabela, const QList<qint64>& ktore)
{
    // The local signal goes out on every kind, before any notification.
    Q_EMIT OgloszeniaZmian::Dla(baza).Zmiana(tabela, ktore);
    if (baza.kind() != db::Kind::PostgreSQL)
        return;
    // The server refuses a payload of 8000 bytes or more: a longer list names no rows.
    constexpr qsizetype najdluzsza = 7900;
    QString tresc = nazwa(tabela);
    if (!ktore.isEmpty()) {
        QString lista;
        for (const qint64 id : ktore) {
            lista += (lista.isEmpty() ? QLatin1Char(':') : QLatin1Char(',')) + QString::number(id);
            // Once the list passes 7900 characters, the loop stops. The check below then drops the
            // whole list, so the payload names only the table, meaning any row.
            if (lista.size() > najdluzsza)
                break;
        }
        if (lista.size() <= najdluzsza)
            tresc += lista;
    }
    baza.execute({QStringLiteral("select pg_notify(:Kanal, :Tresc)")},
                 {{QStringLiteral("Kanal"), KanalZmian()}, {QStringLiteral("Tresc"), tresc}});
}

void WyslijProbe(db::Database& baza)
{
    baza.execute({QStringLiteral("select pg_notify(:Kanal, :Tresc)")},
                 {{QStringLiteral("Kanal"), KanalZmian()}, {QStringLiteral("Tresc"), TrescProby()}});
}

ZnacznikZmian CzytajZnacznik(db::Database& baza)
{
    switch (baza.kind()) {
    case db::Kind::SQLite: {
        // SQLite gives the connection one data_version, used for both tables.
        const QString wersja = wiersz(baza, {QStringLiteral("pragma data_version")}).value(0);
        return {wersja, wersja};
    }
    case db::Kind::PostgreSQL: {
        const QStringList w = wiersz(
            baza,
            {QStringLiteral("select"),
             QStringLiteral(
                 "  coalesce(sum(n_tup_ins + n_tup_upd + n_tup_del) filter (where relname = 'paczki'), 0),"),
             QStringLiteral(
                 "  coalesce(sum(n_tup_ins + n_tup_upd + n_tup_del) filter (where relname = 'osoby'), 0)"),
             QStringLiteral("from pg_stat_all_tables"),
             QStringLiteral("where schemaname = current_schema() and relname in ('paczki', 'osoby')")});
        // coalesce turns a table with no statistics row into 0.
        return {w.value(0), w.value(1)};
    }
    case db::Kind::SQLServer: {
        const QStringList w = wiersz(
            baza, {QStringLiteral("select"),
                   QStringLiteral("  (select count_big(*) from Paczki where OdbiorcaID is NULL),"),
                   QStringLiteral("  (select checksum_agg(binary_checksum(ID, AdresatID, PKod, Opis))"),
                   QStringLiteral("     from Paczki where OdbiorcaID is NULL),"),
                   QStringLiteral("  (select count_big(*) from Osoby),"),
                   QStringLiteral("  (select checksum_agg(binary_checksum(ID, Imie, Nazwisko, NrRFID, "
                                  "EMail, Aktywny)) from Osoby)")});
        // Each marker joins the row count and the checksum with "/".
        return {w.value(0) + QLatin1Char('/') + w.value(1), w.value(2) + QLatin1Char('/') + w.value(3)};
    }
    }
    // Reached only by a kind for which no case returned; both markers are empty.
    return {};
}

} // namespace kalm
