/*
 * Builds and runs the SQL a reception desk needs for parcels: the waiting list and its refresh,
 * saving a delivery, handing parcels out, editing a waiting parcel, and register and address
 * queries. The Ustaw methods only set a caller's DataSet's SQL and parameters, and the caller
 * opens it; the other public methods run their own statements. Every write runs in a transaction
 * that also calls OglosZmiane for the parcels it touched. When the commit's outcome is lost
 * (db::CommitLost), sprawdzPoUtracie reconnects and looks for the written rows by operator and
 * time, within tolerancjaCzasu, to decide whether the write was stored. Deliveries go in as one
 * statement on PostgreSQL and as one statement per parcel elsewhere.
 */
#include "stores/MagazynPaczek.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/error/Error.h"
#include "stores/ListaId.h"
#include "stores/ZmianyDanych.h"

#include <QHash>
#include <QMap>
#include <algorithm>

namespace kalm {

namespace {

// The IDs go into the statement's text as numbers, not as parameters, so one condition serves any
// count of IDs.
QString warunekId(const QList<qint64>& ids)
{
    return QStringLiteral("  ID in (") + ListaId(ids) + QStringLiteral(")");
}

// An empty description is stored as empty text, not NULL, on every kind.
QString opisDoZapisu(const QString& opis)
{
    // Only a null QString is replaced; an empty but non-null one is already stored as empty text.
    return opis.isNull() ? QString(QLatin1String("")) : opis;
}

// A PostgreSQL array literal of texts ({"a","b\"c"}), a null text as NULL: one parameter for
// the whole delivery, whatever the texts hold.
QString tablicaTekstow(const QList<MagazynPaczek::NowaPaczka>& paczki,
                       QString (*pole)(const MagazynPaczek::NowaPaczka&))
{
    // The text starts as "{", so a size above 1 means an element is already written and needs a
    // comma. Traced: texts `a`, `x\y` and a null give {"a","x\\y",NULL}. An empty non-null text
    // becomes "", not NULL.
    QString t = QStringLiteral("{");
    for (const MagazynPaczek::NowaPaczka& p : paczki) {
        if (t.size() > 1)
            t += QLatin1Char(',');
        const QString tekst = pole(p);
        if (tekst.isNull()) {
            t += QLatin1String("NULL");
            continue;
        }
        t += QLatin1Char('"');
        for (const QChar c : tekst) {
            if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
                t += QLatin1Char('\\');
            t += c;
        }
        t += QLatin1Char('"');
    }
    return t + QLatin1Char('}');
}

// Addressees in the parcels' order, e.g. {3,7,3}, so position n here matches position n of the
// text arrays built from the same list.
QString tablicaLiczb(const QList<MagazynPaczek::NowaPaczka>& paczki)
{
    QString t = QStringLiteral("{");
    for (const MagazynPaczek::NowaPaczka& p : paczki) {
        if (t.size() > 1)
            t += QLatin1Char(',');
        t += QString::number(p.adresat);
    }
    return t + QLatin1Char('}');
}

} // namespace

// A parcel waits while it has no recipient (OdbiorcaID NULL). No parameters are cleared here,
// because the statement has none.
void MagazynPaczek::UstawListeCzekajacych(db::DataSet& ds) const
{
    ds.setSql({QStringLiteral("select *"), QStringLiteral("from Paczki"),
               QStringLiteral("where OdbiorcaID is NULL"), QStringLiteral("order by ID")});
}

// Rows `ids` plus, when `adresat` is given, every waiting parcel of that addressee, even ones the
// desk has not listed yet.
void MagazynPaczek::UstawWierszeListy(db::DataSet& ds, const QList<qint64>& ids,
                                      std::optional<qint64> adresat) const
{
    QStringList zapytanie{QStringLiteral("select *"), QStringLiteral("from Paczki"), QStringLiteral("where"),
                          warunekId(ids)};
    // Cleared first, because AdresatID is bound only in one branch and a value left from an
    // earlier call must not remain.
    ds.clearParams();
    if (adresat) {
        zapytanie << QStringLiteral("  or (OdbiorcaID is NULL and AdresatID = :AdresatID)");
        ds.setParam(QStringLiteral("AdresatID"), *adresat);
    }
    zapytanie << QStringLiteral("order by ID");
    ds.setSql(zapytanie);
}

// The cause is kept apart from the prefixed message so that PrzyczynaBleduListy can give it bare.
MagazynPaczek::BladListy::BladListy(const QString& przyczyna)
    : Error(QStringLiteral("Nie można odczytać listy paczek na recepcji:\n") + przyczyna),
      przyczyna_(przyczyna)
{}

// A BladListy gives its bare cause. Any other exception gives its full errorText.
QString MagazynPaczek::PrzyczynaBleduListy(const std::exception& e)
{
    const auto* blad = dynamic_cast<const BladListy*>(&e);
    return blad ? blad->przyczyna() : errorText(e);
}

// The current parcel's ID is read only when the set is open and not empty; otherwise `id` stays
// invalid and no repositioning is attempted after the reopen. A failed open is rethrown as
// BladListy.
void MagazynPaczek::OdswiezListeCzekajacych(db::DataSet& ds)
{
    const QVariant id = ds.isActive() && !ds.isEmpty() ? ds.value(QStringLiteral("ID")) : QVariant();
    const int wiersz = ds.currentRow();
    ds.close();
    try {
        ds.open();
    } catch (const std::exception& e) {
        throw BladListy(errorText(e));
    }
    // A parcel gone from the list leaves its place current, as when the list is mended.
    if (id.isValid() && !ds.locate(QStringLiteral("ID"), id) && !ds.isEmpty())
        ds.setCurrentRow(std::min(wiersz, ds.recordCount() - 1));
}

namespace {

// A time as a database keeps it may differ from the one given by a few milliseconds (SQL
// Server's datetime counts 1/300 s): a stored time is looked for within this of it.
constexpr qint64 tolerancjaCzasu = 10;

} // namespace

// `co` and `czego` are the action's name in the two forms the messages need. If the check itself
// fails, the outcome stays unknown and ZapisNiepewny is thrown. If the check finds nothing, a
// plain Error says the save may be repeated. If it returns true, the function returns normally and
// the caller treats the write as stored.
void MagazynPaczek::sprawdzPoUtracie(const db::CommitLost& utrata, const QString& co, const QString& czego,
                                     const std::function<bool()>& zapisano) const
{
    bool jest = false;
    try {
        baza_.ensureOpen();
        jest = zapisano();
    } catch (const std::exception& e) {
        throw ZapisNiepewny(
            QStringLiteral(
                "Połączenie z bazą danych zerwało się w chwili zatwierdzania i nie można sprawdzić, "
                "czy %1 zapisano:\n%2\n(%3)")
                .arg(co, errorText(e), utrata.text()));
    }
    if (!jest)
        throw Error(
            QStringLiteral("%1 nie zapisano: połączenie z bazą danych zerwało się w chwili zatwierdzania. "
                           "Można zapisać ponownie.\n(%2)")
                .arg(czego, utrata.text()));
}

// Gives the codes from `kody` that this operator stored with a delivery time within ±10 ms of
// `kiedy`. For example, 12:00:00.000 searches 11:59:59.990 to 12:00:00.010. The operator's rows in
// that window are read, and the codes are matched in memory, so the statement keeps three
// parameters whatever the delivery's size.
QSet<QString> MagazynPaczek::kodyDostawy(const QStringList& kody, int operatorId,
                                         const QDateTime& kiedy) const
{
    db::DataSet zapisane(&baza_);
    zapisane.setSql(
        {QStringLiteral("select PKod from Paczki"),
         QStringLiteral("where OperDostID = :OperDostID and DTDostawy >= :Od and DTDostawy <= :Do")});
    zapisane.setParam(QStringLiteral("OperDostID"), operatorId);
    zapisane.setParam(QStringLiteral("Od"), kiedy.addMSecs(-tolerancjaCzasu));
    zapisane.setParam(QStringLiteral("Do"), kiedy.addMSecs(tolerancjaCzasu));
    zapisane.open();
    const QSet<QString> szukane(kody.begin(), kody.end());
    QSet<QString> wynik;
    for (int i = 0; i < zapisane.recordCount(); ++i) {
        const QString kod = zapisane.text(i, 0);
        if (szukane.contains(kod))
            wynik.insert(kod);
    }
    return wynik;
}

// `wczesniej` holds the times of earlier attempts whose outcome was unknown; codes already stored
// under those times are left out. The caller gets the new parcels' IDs, or an empty list after a
// lost commit that the check finds stored.
QList<qint64> MagazynPaczek::ZapiszDostawe(const QList<NowaPaczka>& paczki, int operatorId,
                                           const QDateTime& kiedy, const QList<QDateTime>& wczesniej) const
{
    QList<qint64> ids;
    QStringList kody;
    for (const NowaPaczka& p : paczki)
        kody << p.kod;
    try {
        baza_.runTransaction([&] {
            // A parcel an earlier save may have stored is stored once.
            QSet<QString> juz;
            for (const QDateTime& t : wczesniej)
                juz.unite(kodyDostawy(kody, operatorId, t));
            QList<NowaPaczka> nowe;
            for (const NowaPaczka& p : paczki)
                if (!juz.contains(p.kod))
                    nowe.append(p);
            ids = zapiszDostawe(nowe, operatorId, kiedy);
            // Called inside the transaction, so the change is announced only if the parcels are
            // committed.
            OglosZmiane(baza_, Tabela::Paczki, ids);
            return true;
        });
    } catch (const db::CommitLost& utrata) {
        // All of the delivery or none of it: the parcels are looked for by their operator and time.
        sprawdzPoUtracie(utrata, QStringLiteral("dostawę"), QStringLiteral("Dostawy"), [&] {
            QSet<QString> zapisane = kodyDostawy(kody, operatorId, kiedy);
            for (const QDateTime& t : wczesniej)
                zapisane.unite(kodyDostawy(kody, operatorId, t));
            // Compares distinct codes: a code scanned twice counts once. The delivery counts as
            // stored only when every distinct code is found, either under `kiedy` or under an
            // earlier attempt's time.
            return zapisane.size() == QSet<QString>(kody.begin(), kody.end()).size();
        });
        // The IDs taken during the lost transaction are not returned, even though the check found
        // the delivery stored.
        ids.clear();
    }
    return ids;
}

// Runs inside the caller's transaction. The three arrays and the count are bound from the same
// list, so their positions line up with the row_number positions.
QList<qint64> MagazynPaczek::zapiszDostawe(const QList<NowaPaczka>& paczki, int operatorId,
                                           const QDateTime& kiedy) const
{
    QList<qint64> ids;
    if (baza_.kind() == db::Kind::PostgreSQL && !paczki.isEmpty()) {
        // One statement for the whole delivery: a round trip to the server per parcel costs
        // more than the parcel. The IDs are taken from the identity's sequence first and given
        // out in ascending order by the parcels' positions (row_number over the IDs joined to
        // the positions WITH ORDINALITY numbers), so that the delivery keeps its scanned order
        // in ID whatever order the server evaluates the rows in. The sequence's values are
        // taken in a CTE, which runs once (a volatile function's CTE is never inlined), and
        // another desk's parcels meanwhile take values in between, never the same ones.
        db::DataSet wstawione(&baza_);
        wstawione.setSql(
            {QStringLiteral("with N as ("),
             QStringLiteral("  select ID, row_number() over (order by ID) as Poz"),
             QStringLiteral("  from (select nextval(pg_get_serial_sequence('paczki', 'id')) as ID"),
             QStringLiteral("        from generate_series(1, CAST(:Ile AS integer))) as S)"),
             QStringLiteral("insert into Paczki (ID, PKod, OperDostID, AdresatID, DTDostawy, Opis)"),
             QStringLiteral("overriding system value"),
             QStringLiteral("select N.ID, D.PKod, CAST(:OperDostID AS integer), D.AdresatID,"),
             QStringLiteral("  CAST(:DTDostawy AS timestamp(3)), D.Opis"),
             QStringLiteral("from N join unnest(CAST(:PKody AS text[]), CAST(:Adresaci AS integer[]),"),
             QStringLiteral("                   CAST(:Opisy AS text[]))"),
             QStringLiteral("  with ordinality as D(PKod, AdresatID, Opis, Poz) on D.Poz = N.Poz"),
             QStringLiteral("returning ID")});
        wstawione.setParam(QStringLiteral("Ile"), int(paczki.size()));
        wstawione.setParam(QStringLiteral("OperDostID"), operatorId);
        wstawione.setParam(QStringLiteral("DTDostawy"), kiedy);
        wstawione.setParam(QStringLiteral("PKody"),
                           tablicaTekstow(paczki, [](const NowaPaczka& p) { return p.kod; }));
        wstawione.setParam(QStringLiteral("Adresaci"), tablicaLiczb(paczki));
        wstawione.setParam(QStringLiteral("Opisy"),
                           tablicaTekstow(paczki, [](const NowaPaczka& p) { return opisDoZapisu(p.opis); }));
        wstawione.open();
        // Any row count other than one per parcel is an error thrown inside the transaction, so
        // the statement's rows are not committed.
        if (wstawione.recordCount() != paczki.size())
            throw Error(QStringLiteral("Baza danych przyjęła %1 z %2 paczek dostawy; nic nie zapisano.")
                            .arg(wstawione.recordCount())
                            .arg(paczki.size()));
        for (int r = 0; r < wstawione.recordCount(); ++r)
            ids.append(wstawione.number(r, 0));
        // RETURNING gives the rows in no promised order. The IDs were handed out ascending by
        // position, so sorting them restores the delivery's scanned order.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // SQLite writes locally, a statement costs little; SQL Server gives the identities of a
    // multi-row insert in no promised order: a statement per parcel, in order.
    // The dialect's INSERT gives each new ID back.
    db::DataSet nowa(&baza_);
    // The dialect names the parameters v0 to v4 in column order: PKod, OperDostID, AdresatID,
    // DTDostawy, Opis. The operator and the time are the same for every parcel, so they are bound
    // once before the loop.
    nowa.setSql({baza_.dialect().insertStatement(QStringLiteral("Paczki"),
                                                 {QStringLiteral("PKod"), QStringLiteral("OperDostID"),
                                                  QStringLiteral("AdresatID"), QStringLiteral("DTDostawy"),
                                                  QStringLiteral("Opis")})});
    nowa.setParam(QStringLiteral("v1"), operatorId);
    nowa.setParam(QStringLiteral("v3"), kiedy);
    for (const NowaPaczka& p : paczki) {
        nowa.setParam(QStringLiteral("v0"), p.kod);
        nowa.setParam(QStringLiteral("v2"), p.adresat);
        nowa.setParam(QStringLiteral("v4"), opisDoZapisu(p.opis));
        // Each open runs one insert, whose single returned row holds the new ID.
        nowa.open();
        if (nowa.recordCount() != 1)
            throw Error(QStringLiteral("Baza danych nie podała numeru zapisanej paczki; nic nie zapisano."));
        ids.append(nowa.number(0, 0));
    }
    return ids;
}

// Waiting parcels, of one addressee when `adresat` is given, in no order. Parameters are cleared
// first for the same reason as in UstawWierszeListy.
void MagazynPaczek::UstawCzekajaceDoWydania(db::DataSet& ds, std::optional<qint64> adresat) const
{
    QStringList zapytanie{QStringLiteral("select"),  QStringLiteral("  ID,"),
                          QStringLiteral("  PKod,"), QStringLiteral("  AdresatID,"),
                          QStringLiteral("  Opis,"), QStringLiteral("  DTDostawy"),
                          QStringLiteral("from"),    QStringLiteral("  Paczki"),
                          QStringLiteral("where"),   QStringLiteral("  OdbiorcaID is NULL")};
    ds.clearParams();
    if (adresat) {
        zapytanie << QStringLiteral("  and") << QStringLiteral("  AdresatID = :AdresatID");
        ds.setParam(QStringLiteral("AdresatID"), *adresat);
    }
    ds.setSql(zapytanie);
}

MagazynPaczek::WynikWydania MagazynPaczek::Wydaj(const QList<DoWydania>& paczki, int operatorId,
                                                 const QVariant& odbiorca, const QDateTime& kiedy) const
{
    // Only parcels still waiting and still addressed as the desk listed them: one handed out
    // meanwhile at another desk keeps its handout, one given another addressee there goes to
    // nobody who came for the old one. The parcels are grouped by that addressee: few groups,
    // and only numbers in the statement's text.
    QList<qint64> ids;
    QMap<qint64, QList<qint64>> wgAdresata;
    QList<qint64> bezAdresata;
    for (const DoWydania& p : paczki) {
        ids.append(p.id);
        if (p.adresat.isNull())
            bezAdresata.append(p.id);
        else
            wgAdresata[p.adresat.toLongLong()].append(p.id);
    }
    // Traced: parcels 1 and 2 for addressee 5 and parcel 3 with none give `(AdresatID = 5 and ID
    // in (...)) or (AdresatID is NULL and ID in (...))`, with 1,2 and 3 as the lists.
    QStringList warunek{QStringLiteral("  OdbiorcaID is NULL"), QStringLiteral("  and (")};
    QString lacznik = QStringLiteral("    ");
    for (auto it = wgAdresata.cbegin(); it != wgAdresata.cend(); ++it) {
        warunek
            << lacznik +
                   QStringLiteral("(AdresatID = %1 and ID in (%2))").arg(it.key()).arg(ListaId(it.value()));
        lacznik = QStringLiteral("    or ");
    }
    // The NULL-addressee clause is also added when there are no groups at all, so the parenthesis
    // never stays empty.
    if (!bezAdresata.isEmpty() || wgAdresata.isEmpty())
        warunek << lacznik + QStringLiteral("(AdresatID is NULL and ID in (%1))").arg(ListaId(bezAdresata));
    warunek << QStringLiteral("  )");
    const auto wydaj = [&] {
        const int zmienione =
            baza_.execute(QStringList{QStringLiteral("UPDATE Paczki"), QStringLiteral("SET"),
                                      QStringLiteral("  OperWydID = :OperWydID,"),
                                      QStringLiteral("  OdbiorcaID = :OdbiorcaID,"),
                                      QStringLiteral("  DTWydania = :DTWydania"), QStringLiteral("WHERE")} +
                              warunek,
                          {{QStringLiteral("OperWydID"), operatorId},
                           {QStringLiteral("OdbiorcaID"), odbiorca},
                           {QStringLiteral("DTWydania"), kiedy}});
        // All or nothing: the recipient takes none of them until the list is right.
        if (zmienione != paczki.size())
            return false;
        OglosZmiane(baza_, Tabela::Paczki, ids);
        return true;
    };
    bool zapisane = false;
    try {
        zapisane = baza_.runTransaction(wydaj);
    } catch (const db::CommitLost& utrata) {
        // Stored means every listed parcel now carries this recipient and operator, with a handout
        // time within the tolerance of `kiedy`.
        sprawdzPoUtracie(utrata, QStringLiteral("wydanie"), QStringLiteral("Wydania"), [&] {
            db::DataSet wydane(&baza_);
            wydane.setSql({QStringLiteral("select count(*) from Paczki"), QStringLiteral("where"),
                           warunekId(ids),
                           QStringLiteral("  and OdbiorcaID = :OdbiorcaID and OperWydID = :OperWydID"),
                           QStringLiteral("  and DTWydania >= :Od and DTWydania <= :Do")});
            wydane.setParam(QStringLiteral("OdbiorcaID"), odbiorca);
            wydane.setParam(QStringLiteral("OperWydID"), operatorId);
            wydane.setParam(QStringLiteral("Od"), kiedy.addMSecs(-tolerancjaCzasu));
            wydane.setParam(QStringLiteral("Do"), kiedy.addMSecs(tolerancjaCzasu));
            wydane.open();
            return wydane.number(0, 0) == paczki.size();
        });
        zapisane = true;
    }
    if (zapisane)
        return {true, {}, {}};
    // Each parcel is sorted by its state now. One no longer waiting goes to wydaneGdzieIndziej.
    // One whose addressee differs from the listed one (NULL against a number, or another number)
    // goes to zmienionyAdresat with its current addressee. One still waiting as listed appears in
    // neither list.
    db::DataSet czekajace(&baza_);
    czekajace.setSql({QStringLiteral("select ID, AdresatID from Paczki"), QStringLiteral("where"),
                      warunekId(ids), QStringLiteral("  and OdbiorcaID is NULL")});
    czekajace.open();
    QHash<qint64, QVariant> nadal;
    for (int i = 0; i < czekajace.recordCount(); ++i)
        nadal.insert(czekajace.number(i, 0), czekajace.value(i, 1));
    czekajace.close();
    WynikWydania wynik;
    for (const DoWydania& p : paczki) {
        const auto it = nadal.constFind(p.id);
        if (it == nadal.cend())
            wynik.wydaneGdzieIndziej.append(p.id);
        else if (it->isNull() != p.adresat.isNull() ||
                 (!it->isNull() && it->toLongLong() != p.adresat.toLongLong()))
            wynik.zmienionyAdresat.append({p.id, *it});
    }
    return wynik;
}

// The newest handout of the code: latest DTWydania, and on equal times the higher ID. Nothing when
// no parcel with the code was ever handed out.
std::optional<MagazynPaczek::Wydanie> MagazynPaczek::OstatnieWydanie(const QString& kod) const
{
    db::DataSet wydane(&baza_);
    wydane.setSql({QStringLiteral("select DTWydania, OdbiorcaID"), QStringLiteral("from Paczki"),
                   QStringLiteral("where PKod = :PKod and OdbiorcaID is not NULL"),
                   QStringLiteral("order by DTWydania desc, ID desc")});
    wydane.setParam(QStringLiteral("PKod"), kod);
    wydane.open();
    if (wydane.recordCount() == 0)
        return std::nullopt;
    return Wydanie{wydane.value(0, QStringLiteral("DTWydania")).toDateTime(),
                   wydane.value(0, QStringLiteral("OdbiorcaID")).toLongLong()};
}

std::optional<qint64> MagazynPaczek::AdresatCzekajacej(const QString& kod) const
{
    db::DataSet czekajace(&baza_);
    // The newest, should another desk have registered the code twice.
    czekajace.setSql({QStringLiteral("select AdresatID"), QStringLiteral("from Paczki"),
                      QStringLiteral("where PKod = :PKod and OdbiorcaID is NULL"),
                      QStringLiteral("order by ID desc")});
    czekajace.setParam(QStringLiteral("PKod"), kod);
    czekajace.open();
    // A waiting parcel with a NULL AdresatID gives 0 here, because a null QVariant converts to 0.
    if (czekajace.recordCount() == 0)
        return std::nullopt;
    return czekajace.value(0, QStringLiteral("AdresatID")).toLongLong();
}

// Only sets the statement and the ID. The caller opens the set.
void MagazynPaczek::UstawPaczke(db::DataSet& ds, const QVariant& id) const
{
    ds.setSql({QStringLiteral("select ID, PKod, DTDostawy, AdresatID, Opis"), QStringLiteral("from Paczki"),
               QStringLiteral("where ID = :ID")});
    ds.clearParams();
    ds.setParam(QStringLiteral("ID"), id);
}

// Without `opis`, the description is not touched. False when no waiting parcel has this ID,
// whether it was handed out or never existed.
bool MagazynPaczek::ZmienCzekajaca(const QVariant& id, const QVariant& adresat,
                                   const std::optional<QString>& opis) const
{
    // Only a parcel still waiting: one handed out meanwhile at another desk stays as it is.
    db::Params parametry{{QStringLiteral("AdresatID"), adresat}, {QStringLiteral("ID"), id}};
    QString zmiana = QStringLiteral("set AdresatID = :AdresatID");
    if (opis) {
        zmiana += QStringLiteral(", Opis = :Opis");
        parametry.append({QStringLiteral("Opis"), *opis});
    }
    try {
        return baza_.runTransaction([&] {
            if (baza_.execute({QStringLiteral("update Paczki"), zmiana,
                               QStringLiteral("where ID = :ID and OdbiorcaID is NULL")},
                              parametry) != 1)
                return false;
            OglosZmiane(baza_, Tabela::Paczki, {id.toLongLong()});
            return true;
        });
    } catch (const db::CommitLost& utrata) {
        sprawdzPoUtracie(utrata, QStringLiteral("zmianę paczki"), QStringLiteral("Zmiany paczki"), [&] {
            db::DataSet paczka(&baza_);
            paczka.setSql({QStringLiteral("select AdresatID, Opis from Paczki"),
                           QStringLiteral("where ID = :ID and OdbiorcaID is NULL")});
            paczka.setParam(QStringLiteral("ID"), id);
            paczka.open();
            // After a lost commit, the change counts as stored when the parcel is still waiting
            // with the new addressee, and with the new description if one was given. The function
            // then returns true.
            return paczka.recordCount() == 1 && paczka.value(0, 0).toLongLong() == adresat.toLongLong() &&
                   (!opis || paczka.value(0, 1).toString() == *opis);
        });
        return true;
    }
}

// The built query is returned as well, so the caller can reuse its lines and parameters.
ZapytanieFiltru MagazynPaczek::UstawRejestr(db::DataSet& ds, const WarunkiFiltru& warunki) const
{
    ZapytanieFiltru z = ZbudujZapytanie(warunki, baza_.dialect());
    ds.setSql(z.linie);
    ds.clearParams();
    for (const auto& [nazwa, wartosc] : z.parametry)
        ds.setParam(nazwa, wartosc);
    return z;
}

int MagazynPaczek::PoliczRejestr(const WarunkiFiltru& warunki) const
{
    ZapytanieFiltru z = ZbudujZapytanie(warunki, baza_.dialect());
    // The same conditions; the count instead of the rows, in no order.
    z.linie.first() = QStringLiteral("SELECT COUNT(*) AS N");
    z.linie.removeLast();
    db::DataSet ds(&baza_);
    ds.setSql(z.linie);
    for (const auto& [nazwa, wartosc] : z.parametry)
        ds.setParam(nazwa, wartosc);
    ds.open();
    return ds.value(QStringLiteral("N")).toInt();
}

// Each address of a person with a waiting parcel, listed once. Unlike UstawCzekajaceZAdresem, a
// NULL address is not filtered out.
void MagazynPaczek::UstawAdresyCzekajacych(db::DataSet& ds) const
{
    ds.setSql({QStringLiteral("select distinct O.EMail"), QStringLiteral("from"), QStringLiteral("Paczki P,"),
               QStringLiteral("Osoby O"), QStringLiteral("where"), QStringLiteral("P.OdbiorcaID is NULL"),
               QStringLiteral("and"), QStringLiteral("P.AdresatID = O.ID")});
}

// One row per waiting parcel whose addressee has an address, oldest delivery first, with ID
// breaking ties between equal times.
void MagazynPaczek::UstawCzekajaceZAdresem(db::DataSet& ds) const
{
    ds.setSql({QStringLiteral("select O.EMail, P.PKod, P.DTDostawy"), QStringLiteral("from"),
               QStringLiteral("Paczki P,"), QStringLiteral("Osoby O"), QStringLiteral("where"),
               QStringLiteral("P.OdbiorcaID is NULL"), QStringLiteral("and"),
               QStringLiteral("P.AdresatID = O.ID"), QStringLiteral("and"),
               QStringLiteral("O.EMail is not NULL"), QStringLiteral("order by P.DTDostawy, P.ID")});
    ds.clearParams();
}

QString MagazynPaczek::KluczAdresu(db::Kind kind, const QString& adres)
{
    if (kind != db::Kind::SQLServer)
        return adres;
    qsizetype n = adres.size();
    while (n > 0 && adres.at(n - 1) == QLatin1Char(' '))
        --n;
    return adres.first(n).toCaseFolded();
}

} // namespace kalm
