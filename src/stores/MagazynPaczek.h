#pragma once

#include "platform/error/Error.h"
#include "stores/FiltrPaczek.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

namespace kalm::db {
class CommitLost;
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
    // Reads that list again: the current parcel stays current where it is still listed (one
    // gone leaves its place current). A
    // failed read throws BladListy, worded for the clerk.
    static void OdswiezListeCzekajacych(db::DataSet& ds);
    // Rows of that list's columns for parcels `ids`, waiting or not, and with `adresat` every
    // parcel waiting for that addressee as well, in order of ID: what a list
    // known to be out of date in only these rows reads instead of the whole list.
    void UstawWierszeListy(db::DataSet& ds, const QList<qint64>& ids,
                           std::optional<qint64> adresat = std::nullopt) const;
    // The reception list could not be read: the text says so, `przyczyna()` is the database's
    // own reason, for a message that says what was done before it.
    class BladListy : public Error
    {
    public:
        explicit BladListy(const QString& przyczyna);
        const QString& przyczyna() const { return przyczyna_; }

    private:
        QString przyczyna_;
    };
    // Why reading the list failed: the reason alone for BladListy, the whole text otherwise.
    static QString PrzyczynaBleduListy(const std::exception& e);
    struct NowaPaczka {
        QString kod;
        int adresat = 0;
        QString opis;
    };
    // A delivery: every parcel with operator `operatorId` and the one time `kiedy`, all in one
    // transaction or none. `wczesniej`: the times of this delivery's earlier saves whose outcome
    // could not be learnt (ZapisNiepewny); a parcel stored by one of them is not stored again.
    //
    // When the connection goes with the commit's answer, the store connects again and looks for
    // what it wrote before saying anything (so for a handout and an edit): found, the work is
    // saved and the call returns as if nothing happened; not found, it throws saying so, and
    // the work can be saved again; when it cannot look, it throws ZapisNiepewny.
    //
    // Returns the IDs of the parcels stored, empty when they are not known (a save found
    // after a lost answer).
    QList<qint64> ZapiszDostawe(const QList<NowaPaczka>& paczki, int operatorId, const QDateTime& kiedy,
                                const QList<QDateTime>& wczesniej = {}) const;
    // Whether the work of a commit whose answer was lost was kept could not be learnt (the
    // connection cannot be made again): said for the clerk.
    class ZapisNiepewny : public Error
    {
    public:
        using Error::Error;
    };

    // The handout's list: ID, PKod, AdresatID, Opis and DTDostawy of the waiting parcels, of
    // one addressee when given.
    void UstawCzekajaceDoWydania(db::DataSet& ds, std::optional<qint64> adresat) const;

    // A parcel to hand out, with the addressee the desk listed it under (null: none).
    struct DoWydania {
        qint64 id = 0;
        QVariant adresat;
    };
    struct WynikWydania {
        bool zapisane = false;
        // When not stored: the parcels another desk took, and those it gave another addressee
        // (with that addressee, null for none).
        QList<qint64> wydaneGdzieIndziej;
        QList<QPair<qint64, QVariant>> zmienionyAdresat;
    };
    // Gives the parcels to `odbiorca`, handed out by `operatorId` at `kiedy`, all of them or none:
    // while one was handed out at another desk meanwhile, or is no longer addressed as listed,
    // nothing is stored, and the result says which ones.
    WynikWydania Wydaj(const QList<DoWydania>& paczki, int operatorId, const QVariant& odbiorca,
                       const QDateTime& kiedy) const;

    struct Wydanie {
        QDateTime kiedy;
        qint64 odbiorca = 0;
    };
    // The latest handout of a parcel with this code, if there was one.
    std::optional<Wydanie> OstatnieWydanie(const QString& kod) const;
    // The addressee of the waiting parcel with this code (0 when it has none), if one waits.
    std::optional<qint64> AdresatCzekajacej(const QString& kod) const;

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
    QList<qint64> zapiszDostawe(const QList<NowaPaczka>& paczki, int operatorId,
                                const QDateTime& kiedy) const;
    // The codes of `kody` stored by operator `operatorId` at `kiedy`.
    QSet<QString> kodyDostawy(const QStringList& kody, int operatorId, const QDateTime& kiedy) const;
    // After a commit whose answer was lost: connects again and asks `zapisano` whether the work
    // is there. Returns when it is; throws, worded for the clerk, when it is not (`czego`: what
    // was not saved, "dostawy") or cannot be looked for (`co`: "dostawę").
    void sprawdzPoUtracie(const db::CommitLost& utrata, const QString& co, const QString& czego,
                          const std::function<bool()>& zapisano) const;

    db::Database& baza_;
};

} // namespace kalm
