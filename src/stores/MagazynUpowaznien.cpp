/*
 * Stores authorizations by which one person lets another collect their parcels. Each one holds
 * from DTOd up to, but not including, DTDo, and a null DTDo means it has no end. BladUpowaznienia
 * checks the input that Dodaj stores, KoniecDnia turns a last day into that exclusive end, and
 * Wazne tests one record against a moment the same way the SQL here does. Reads go through
 * readRetrying, while Dodaj and Wycofaj each run in a transaction of their own. Zalozone reports
 * whether the Upowaznienia table exists.
 */
#include "stores/MagazynUpowaznien.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/error/Error.h"

#include <QTime>

namespace kalm {

using db::DataSet;
using db::Kind;

// Half-open: the authorization holds at `od` itself but not at `do_`, and an invalid `do_` never
// ends it.
bool Upowaznienie::Wazne(const QDateTime& kiedy) const
{
    return od <= kiedy && (!do_.isValid() || kiedy < do_);
}

// Returns the first problem found, worded for the clerk, or an empty string when the record may be
// stored; Dodaj throws that text.
QString BladUpowaznienia(qint64 osoba, qint64 upowazniony, const QDateTime& od, const QDateTime& do_)
{
    if (osoba == 0 || upowazniony == 0)
        return QStringLiteral("Wybierz osobę upoważnioną do odbioru.");
    if (osoba == upowazniony)
        return QStringLiteral("Osoba nie może upoważnić samej siebie; swoje paczki odbiera zawsze.");
    if (!od.isValid())
        return QStringLiteral("Podaj datę początku upoważnienia.");
    if (do_.isValid() && do_ <= od)
        return QStringLiteral("Upoważnienie nie może kończyć się (%1) przed swoim początkiem (%2).")
            .arg(do_.addMSecs(-1).toString(QStringLiteral("dd-MM-yyyy")),
                 od.toString(QStringLiteral("dd-MM-yyyy")));
    return QString();
}

// Exclusive end: midnight starting the next day, so an authorization ending on a day still holds
// during that day's last minute. An invalid day gives an invalid QDateTime, which means no end.
QDateTime KoniecDnia(const QDate& dzien)
{
    return dzien.isValid() ? QDateTime(dzien.addDays(1), QTime(0, 0)) : QDateTime();
}

bool MagazynUpowaznien::Zalozone() const
{
    DataSet tabela(&baza_);
    // Both paths compare table names in lower case, so the table is found whatever letter case it
    // was created with. On other kinds, the PostgreSQL system schemas are left out.
    if (baza_.kind() == Kind::SQLite)
        tabela.setSql({QStringLiteral("select count(*) as N from sqlite_master"),
                       QStringLiteral("where type = 'table' and lower(name) = 'upowaznienia'")});
    else
        tabela.setSql({QStringLiteral("select count(*) as N from INFORMATION_SCHEMA.TABLES"),
                       QStringLiteral("where lower(TABLE_NAME) = 'upowaznienia'"),
                       QStringLiteral("and TABLE_SCHEMA not in ('pg_catalog', 'information_schema')")});
    baza_.readRetrying([&] { tabela.open(); });
    return tabela.value(QStringLiteral("N")).toInt() > 0;
}

namespace {

// Field order must match Upowaznienie's members; a null DTDo reads as an invalid QDateTime, the
// open end that Wazne expects.
Upowaznienie upowaznienie(const DataSet& ds, int r)
{
    return {ds.value(r, QStringLiteral("ID")).toLongLong(),
            ds.value(r, QStringLiteral("OsobaID")).toLongLong(),
            ds.value(r, QStringLiteral("UpowaznionyID")).toLongLong(),
            ds.value(r, QStringLiteral("DTOd")).toDateTime(),
            ds.value(r, QStringLiteral("DTDo")).toDateTime(),
            ds.value(r, QStringLiteral("OperWpisuID")).toLongLong(),
            ds.value(r, QStringLiteral("DTWpisu")).toDateTime()};
}

// Distinct values of column `szukana` over authorizations whose `dana` is `id` and that hold at
// `kiedy`, using the same half-open test as Wazne. Both column names are pasted into the SQL text,
// so only fixed column names belong here.
QList<qint64> identyfikatory(db::Database& baza, const QString& szukana, const QString& dana, qint64 id,
                             const QDateTime& kiedy)
{
    DataSet ds(&baza);
    ds.setSql({QStringLiteral("select distinct %1 as X from Upowaznienia").arg(szukana),
               QStringLiteral("where %1 = :ID and DTOd <= :Od").arg(dana),
               QStringLiteral("and (DTDo is NULL or DTDo > :Do)"), QStringLiteral("order by X")});
    ds.setParam(QStringLiteral("ID"), id);
    ds.setParam(QStringLiteral("Od"), kiedy);
    ds.setParam(QStringLiteral("Do"), kiedy);
    baza.readRetrying([&] { ds.open(); });
    QList<qint64> wynik;
    for (int r = 0; r < ds.recordCount(); ++r)
        wynik.append(ds.value(r, 0).toLongLong());
    return wynik;
}

} // namespace

// Every authorization `osoba` gave, ended ones last: a record whose end is at or before `kiedy`
// goes to the back, while one not yet begun stays in front. Within each part the SQL order is
// kept.
QList<Upowaznienie> MagazynUpowaznien::Udzielone(qint64 osoba, const QDateTime& kiedy) const
{
    DataSet ds(&baza_);
    ds.setSql({QStringLiteral("select ID, OsobaID, UpowaznionyID, DTOd, DTDo, OperWpisuID, DTWpisu"),
               QStringLiteral("from Upowaznienia"), QStringLiteral("where OsobaID = :OsobaID"),
               QStringLiteral("order by UpowaznionyID, DTOd, ID")});
    ds.setParam(QStringLiteral("OsobaID"), osoba);
    baza_.readRetrying([&] { ds.open(); });
    QList<Upowaznienie> wazne;
    QList<Upowaznienie> dawne;
    for (int r = 0; r < ds.recordCount(); ++r) {
        const Upowaznienie u = upowaznienie(ds, r);
        (u.do_.isValid() && u.do_ <= kiedy ? dawne : wazne).append(u);
    }
    return wazne + dawne;
}

QList<qint64> MagazynUpowaznien::Upowazniajacy(qint64 upowazniony, const QDateTime& kiedy) const
{
    return identyfikatory(baza_, QStringLiteral("OsobaID"), QStringLiteral("UpowaznionyID"), upowazniony,
                          kiedy);
}

QList<qint64> MagazynUpowaznien::Upowaznieni(qint64 osoba, const QDateTime& kiedy) const
{
    return identyfikatory(baza_, QStringLiteral("UpowaznionyID"), QStringLiteral("OsobaID"), osoba, kiedy);
}

// Pairs of a grantor's EMail and one person they authorize at `kiedy`, only for grantors with a
// non-empty address. A grantor with several authorized people gives one pair per person, in
// consecutive rows.
QList<QPair<QString, qint64>> MagazynUpowaznien::UpowaznieniWgAdresu(const QDateTime& kiedy) const
{
    DataSet ds(&baza_);
    ds.setSql({QStringLiteral("select o.EMail, u.UpowaznionyID"), QStringLiteral("from Upowaznienia u"),
               QStringLiteral("join Osoby o on o.ID = u.OsobaID"),
               QStringLiteral("where u.DTOd <= :Od and (u.DTDo is NULL or u.DTDo > :Do)"),
               QStringLiteral("and o.EMail is not NULL and o.EMail <> ''"),
               QStringLiteral("order by u.OsobaID, u.UpowaznionyID")});
    ds.setParam(QStringLiteral("Od"), kiedy);
    ds.setParam(QStringLiteral("Do"), kiedy);
    baza_.readRetrying([&] { ds.open(); });
    QList<QPair<QString, qint64>> wynik;
    for (int r = 0; r < ds.recordCount(); ++r)
        wynik.append({ds.value(r, 0).toString(), ds.value(r, 1).toLongLong()});
    return wynik;
}

qint64 MagazynUpowaznien::Dodaj(qint64 osoba, qint64 upowazniony, const QDateTime& od, const QDateTime& do_,
                                int operatorWpisu, const QDateTime& kiedy) const
{
    // Invalid input throws before the transaction begins, so nothing is written.
    if (const QString blad = BladUpowaznienia(osoba, upowazniony, od, do_); !blad.isEmpty())
        throw Error(blad);
    qint64 id = 0;
    baza_.runTransaction([&] {
        DataSet ds(&baza_);
        // The query only gives the data set its columns to append into; the new ID is read back
        // after post.
        ds.setSql({QStringLiteral("select ID, OsobaID, UpowaznionyID, DTOd, DTDo, OperWpisuID, DTWpisu"),
                   QStringLiteral("from Upowaznienia where ID = 0")});
        ds.setUpdateTable(QStringLiteral("Upowaznienia"));
        ds.open();
        ds.append();
        ds.setValue(QStringLiteral("OsobaID"), osoba);
        ds.setValue(QStringLiteral("UpowaznionyID"), upowazniony);
        ds.setValue(QStringLiteral("DTOd"), od);
        ds.setValue(QStringLiteral("DTDo"), do_.isValid() ? QVariant(do_) : QVariant());
        // Operator 0 is stored as NULL.
        ds.setValue(QStringLiteral("OperWpisuID"), operatorWpisu == 0 ? QVariant() : QVariant(operatorWpisu));
        ds.setValue(QStringLiteral("DTWpisu"), kiedy);
        ds.post();
        id = ds.value(QStringLiteral("ID")).toLongLong();
        return true;
    });
    return id;
}

// Ends authorization `id` as of `kiedy`, with both updates in one transaction. Returns false when
// neither update changes exactly one row, as for an unknown ID or one already ended by `kiedy`.
bool MagazynUpowaznien::Wycofaj(qint64 id, const QDateTime& kiedy) const
{
    return baza_.runTransaction([&] {
        // First case: the authorization holds at `kiedy`, so it ends exactly then, and Wazne turns
        // false from that moment.
        if (baza_.execute({QStringLiteral("update Upowaznienia set DTDo = :Kiedy"),
                           QStringLiteral("where ID = :ID and DTOd <= :Od and (DTDo is NULL or DTDo > :Do)")},
                          {{QStringLiteral("Kiedy"), kiedy},
                           {QStringLiteral("ID"), id},
                           {QStringLiteral("Od"), kiedy},
                           {QStringLiteral("Do"), kiedy}}) == 1)
            return true;
        // One not begun yet ends at its start: it never counts, and no end comes before a start.
        return baza_.execute(
                   {QStringLiteral("update Upowaznienia set DTDo = DTOd"),
                    QStringLiteral("where ID = :ID and DTOd > :Od and (DTDo is NULL or DTDo > DTOd)")},
                   {{QStringLiteral("ID"), id}, {QStringLiteral("Od"), kiedy}}) == 1;
    });
}

} // namespace kalm
