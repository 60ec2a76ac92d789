#pragma once

#include "stores/FiltrPaczek.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace kalm::db {
class DataSet;
class Database;
enum class Kind;
} // namespace kalm::db

namespace kalm {

// Every statement the desk runs on parcels. Windows keep their data sets and what they show of
// them; the store says what a data set reads and writes what the desk stores, each write in a
// transaction of its own.
class MagazynPaczek
{
public:
    explicit MagazynPaczek(db::Database& baza) : baza_(baza) {}

    // The reception list: every parcel not handed out, in the order it came.
    void UstawListeCzekajacych(db::DataSet& ds) const;
    // Reads that list again: the current parcel stays current where it is still listed. A
    // failed read throws, worded for the clerk.
    static void OdswiezListeCzekajacych(db::DataSet& ds);
    struct NowaPaczka {
        QString kod;
        int adresat = 0;
        QString opis;
    };
    // A delivery: every parcel with operator `operatorId` and the one time `kiedy`, all in one
    // transaction or none.
    void ZapiszDostawe(const QList<NowaPaczka>& paczki, int operatorId, const QDateTime& kiedy) const;

    // The handout's list: ID, PKod, AdresatID, Opis and DTDostawy of the waiting parcels, of
    // one addressee when given.
    void UstawCzekajaceDoWydania(db::DataSet& ds, std::optional<qint64> adresat) const;

    struct WynikWydania {
        bool zapisane = false;
        QList<qint64> wydaneGdzieIndziej; // when not stored: the parcels another desk took
    };
    // Gives the parcels to `odbiorca`, handed out by `operatorId` at `kiedy`, all of them or none:
    // while one was handed out at another desk meanwhile nothing is stored, and the result says
    // which ones went.
    WynikWydania Wydaj(const QList<qint64>& paczki, int operatorId, const QVariant& odbiorca,
                       const QDateTime& kiedy) const;

    struct Wydanie {
        QDateTime kiedy;
        qint64 odbiorca = 0;
    };
    // The latest handout of a parcel with this code, if there was one.
    std::optional<Wydanie> OstatnieWydanie(const QString& kod) const;

    // One parcel's ID, PKod, DTDostawy, AdresatID and Opis.
    void UstawPaczke(db::DataSet& ds, const QVariant& id) const;
    // A waiting parcel's addressee and, when given, its description. False, with nothing
    // stored, when the parcel was handed out (or deleted) at another desk meanwhile.
    bool ZmienCzekajaca(const QVariant& id, const QVariant& adresat,
                        const std::optional<QString>& opis) const;

    // The register's statement for a filter, set on the data set with its parameters; returned
    // so that a refusal can show it.
    ZapytanieFiltru UstawRejestr(db::DataSet& ds, const WarunkiFiltru& warunki) const;
    // How many parcels of the register match the filter, counted by the database.
    int PoliczRejestr(const WarunkiFiltru& warunki) const;

    // EMail of every addressee with a waiting parcel, each address once.
    void UstawAdresyCzekajacych(db::DataSet& ds) const;
    // EMail, PKod and DTDostawy of every waiting parcel whose addressee has an address, oldest
    // delivery first (ties in the order they came): one read for the lists of many addresses,
    // each parcel going to the address that matches `KluczAdresu` of its EMail.
    void UstawCzekajaceZAdresem(db::DataSet& ds) const;
    // An address as the kind's `=` compares it with a stored EMail: as it is on SQLite and
    // PostgreSQL; on SQL Server, whose default collation ignores letter case and trailing
    // spaces, case-folded and without them.
    static QString KluczAdresu(db::Kind kind, const QString& adres);

private:
    void zapiszDostawe(const QList<NowaPaczka>& paczki, int operatorId, const QDateTime& kiedy) const;

    db::Database& baza_;
};

} // namespace kalm
