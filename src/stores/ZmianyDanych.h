#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace kalm::db {
class Database;
}

namespace kalm {

// What desks tell each other about their writes, and the cheap markers by which a desk sees a
// change nobody told it about.
enum class Tabela { Paczki, Osoby };

// The PostgreSQL channel the announcements go on.
QString KanalZmian();
// The table an announcement's payload names, and into `ktore` the rows it names by ID (none
// when it names none: any row may have changed); false when it names no table of ours.
bool TabelaZmiany(const QString& tresc, Tabela& tabela, QList<qint64>* ktore = nullptr);

// Inside a write's transaction: the other desks learn that `tabela` changed when, and only
// when, it commits (on PostgreSQL a NOTIFY, which the server delivers at commit). Elsewhere
// nothing is sent: the other desks look at the markers below. This desk learns it at once,
// through the connection's OgloszeniaZmian. `ktore`: the rows written, by ID, when the writer
// knows them all, so that the other desks read only those again; none: any row may have changed.
void OglosZmiane(db::Database& baza, Tabela tabela, const QList<qint64>& ktore = {});

// This desk's own announcements on one connection, said as they are made (inside the write's
// transaction, which may still roll back): a listener marks what it holds as out of date and
// reads it once the transaction is over.
class OgloszeniaZmian : public QObject
{
    Q_OBJECT
public:
    // The connection's own, made at the first need and going with it.
    static OgloszeniaZmian& Dla(db::Database& baza);

Q_SIGNALS:
    // `ktore`: the rows named, none when any may have changed.
    void Zmiana(kalm::Tabela tabela, const QList<qint64>& ktore);

private:
    using QObject::QObject;
};
// A notification a listening connection sends to itself, to learn whether notifications
// reach it (through a pooler in transaction mode they do not).
void WyslijProbe(db::Database& baza);
QString TrescProby();

// A cheap marker of each table: a marker that differs from the one read before means that the
// table (may have) changed. On SQLite one number for both (the connection's data_version,
// which every other connection's commit changes, the sqlite3 tool's too); on PostgreSQL the
// server's counts of rows written to each table (kept by the statistics collector, so they
// show a change a second or up to about ten seconds after its commit); on SQL Server the count
// and the checksum of the rows the desk lists (the waiting parcels through their index, and
// every person).
struct ZnacznikZmian {
    QString paczki;
    QString osoby;
};
ZnacznikZmian CzytajZnacznik(db::Database& baza);

} // namespace kalm
