/*
 * Counts, buckets and medians of parcels are computed inside the database, so only a few grouped
 * rows come back. ZapytaniaDla builds one set of statement texts for each database kind from the
 * shared helpers below, and PoczatekDnia gives the day-start texts those statements compare
 * against. Each public method takes the texts for baza_'s kind, binds day starts (through Okres
 * for a period), runs the statement and maps its rows onto the header's structs. An invalid or
 * reversed period gives an empty list before any statement runs.
 */
#include "stores/StatystykiPaczek.h"

#include "platform/db/Database.h"

#include <algorithm>

namespace kalm {

namespace {

// The age buckets' ladder is the same on every kind; only how a bound is cast differs.
QString wiek(const QString& dzis, const QString& dni3, const QString& dni7)
{
    // The buckets are tested from the newest bound down. With today 2026-03-10, a delivery at
    // 03-07 14:00 passes the 03-07 bound and counts as 1, one on 03-03 counts as 2, and one on
    // 03-02 falls to 3. A NULL DTDostawy makes every comparison not true, so it lands in 3 as
    // well.
    return QStringLiteral("select Wiek, count(*) as Ile from (\n"
                          "  select case when DTDostawy >= %1 then 0\n"
                          "              when DTDostawy >= %2 then 1\n"
                          "              when DTDostawy >= %3 then 2\n"
                          "              else 3 end as Wiek\n"
                          "  from Paczki where OdbiorcaID is NULL) as W\n"
                          "group by Wiek")
        .arg(dzis, dni3, dni7);
}

QString poDniach(const QString& dzien, const QString& kolumna, const QString& od, const QString& do_)
{
    // %2 appears twice, so both bounds test the same column. The range is half-open: a time equal
    // to the end bound belongs to the next day. Rows come back only for days that have at least
    // one parcel.
    return QStringLiteral("select %1 as Dzien, count(*) as Ile from Paczki\n"
                          "where %2 >= %3 and %2 < %4\n"
                          "group by %1 order by Dzien")
        .arg(dzien, kolumna, od, do_);
}

QString kody(const QString& od, const QString& do_)
{
    // The range is tested on the delivery time alone, so parcels already handed out are listed
    // too.
    return QStringLiteral("select PKod from Paczki where DTDostawy >= %1 and DTDostawy < %2").arg(od, do_);
}

// Only the first ten characters are read, so "2026-03-10 14:05:00.000" and "2026-03-10" both give
// 10 March. Text not in yyyy-MM-dd form gives an invalid date.
QDate data(QByteArrayView tekst)
{
    return QDate::fromString(QString::fromLatin1(tekst.first(std::min<qsizetype>(tekst.size(), 10))),
                             Qt::ISODate);
}

} // namespace

StatystykiPaczek::Zapytania StatystykiPaczek::ZapytaniaDla(db::Kind kind)
{
    switch (kind) {
    case db::Kind::SQLite: {
        // Times are text of one fixed form, so its first ten characters are the day. SQLite
        // has no median: each week's durations are numbered in order, and the middle one (the
        // mean of the two middle ones for an even count) is taken.
        const QString od = QStringLiteral(":Od"), do_ = QStringLiteral(":Do");
        // Worked median: a week of 5 waits keeps Nr in (3, 3), the 3rd alone; a week of 4 keeps Nr
        // in (2, 3) and averages them. For the week start, Wednesday 2026-03-11 moves forward to
        // Sunday 03-15 through 'weekday 0', then back 6 days to Monday 03-09.
        return {poDniach(QStringLiteral("substr(DTDostawy, 1, 10)"), QStringLiteral("DTDostawy"), od, do_),
                poDniach(QStringLiteral("substr(DTWydania, 1, 10)"), QStringLiteral("DTWydania"), od, do_),
                wiek(QStringLiteral(":Dzis"), QStringLiteral(":Dni3"), QStringLiteral(":Dni7")),
                QStringLiteral(
                    "with W as (\n"
                    "  select date(DTWydania, 'weekday 0', '-6 days') as Tydzien,\n"
                    "         round((julianday(DTWydania) - julianday(DTDostawy)) * 86400000) as Ms\n"
                    "  from Paczki\n"
                    "  where DTWydania >= :Od and DTWydania < :Do and DTDostawy is not NULL),\n"
                    "N as (\n"
                    "  select Tydzien, Ms, row_number() over (partition by Tydzien order by Ms) as Nr,\n"
                    "         count(*) over (partition by Tydzien) as Ile\n"
                    "  from W)\n"
                    "select Tydzien, Ile, avg(Ms) as Mediana from N\n"
                    "where Nr in ((Ile + 1) / 2, (Ile + 2) / 2)\n"
                    "group by Tydzien, Ile order by Tydzien"),
                kody(od, do_)};
    }
    case db::Kind::PostgreSQL: {
        // The bound texts are cast, so the comparisons run on timestamps rather than on text.
        const QString od = QStringLiteral("CAST(:Od AS timestamp(3))"),
                      do_ = QStringLiteral("CAST(:Do AS timestamp(3))");
        // percentile_cont(0.5) interpolates between the two middle waits when the count is even,
        // which matches the SQLite mean. Epoch seconds times 1000 give milliseconds.
        return {
            poDniach(QStringLiteral("to_char(DTDostawy, 'YYYY-MM-DD')"), QStringLiteral("DTDostawy"), od,
                     do_),
            poDniach(QStringLiteral("to_char(DTWydania, 'YYYY-MM-DD')"), QStringLiteral("DTWydania"), od,
                     do_),
            wiek(QStringLiteral("CAST(:Dzis AS timestamp(3))"), QStringLiteral("CAST(:Dni3 AS timestamp(3))"),
                 QStringLiteral("CAST(:Dni7 AS timestamp(3))")),
            // date_trunc's weeks begin on Monday.
            QStringLiteral("select to_char(date_trunc('week', DTWydania), 'YYYY-MM-DD') as Tydzien,\n"
                           "  count(*) as Ile,\n"
                           "  percentile_cont(0.5) within group\n"
                           "    (order by extract(epoch from (DTWydania - DTDostawy)) * 1000) as Mediana\n"
                           "from Paczki\n"
                           "where DTWydania >= %1 and DTWydania < %2 and DTDostawy is not NULL\n"
                           "group by 1 order by 1")
                .arg(od, do_),
            kody(od, do_)};
    }
    // SQL Server leaves the switch and takes the statements built after it, as does any kind the
    // switch does not return for.
    case db::Kind::SQLServer:
        break;
    }
    const QString od = QStringLiteral("CAST(:Od AS datetime)"), do_ = QStringLiteral("CAST(:Do AS datetime)");
    // Worked week start: with @@DATEFIRST 7, a Monday has weekday 2, and (2 + 7 + 5) % 7 = 0. A
    // Sunday has weekday 1, and (1 + 7 + 5) % 7 = 6, so it goes back six days. With @@DATEFIRST 1,
    // a Monday has weekday 1 and also gives 0. Style 23 writes yyyy-mm-dd, the form data() reads.
    return {
        poDniach(QStringLiteral("CONVERT(char(10), DTDostawy, 23)"), QStringLiteral("DTDostawy"), od, do_),
        poDniach(QStringLiteral("CONVERT(char(10), DTWydania, 23)"), QStringLiteral("DTWydania"), od, do_),
        wiek(QStringLiteral("CAST(:Dzis AS datetime)"), QStringLiteral("CAST(:Dni3 AS datetime)"),
             QStringLiteral("CAST(:Dni7 AS datetime)")),
        // PERCENTILE_CONT is a window function here: one row per week through DISTINCT.
        // (weekday + @@DATEFIRST + 5) % 7 is the days since Monday whatever the server's
        // first day of the week. DATEDIFF_BIG: the milliseconds of a wait over 24 days
        // overflow DATEDIFF's int.
        QStringLiteral(
            "select distinct Tydzien, count(*) over (partition by Tydzien) as Ile,\n"
            "  PERCENTILE_CONT(0.5) WITHIN GROUP (ORDER BY Ms) OVER (PARTITION BY Tydzien) as Mediana\n"
            "from (\n"
            "  select CONVERT(char(10),\n"
            "           DATEADD(day, -((DATEPART(weekday, DTWydania) + @@DATEFIRST + 5) % 7),\n"
            "                   CAST(DTWydania AS date)), 23) as Tydzien,\n"
            "         CAST(DATEDIFF_BIG(millisecond, DTDostawy, DTWydania) AS float) as Ms\n"
            "  from Paczki\n"
            "  where DTWydania >= %1 and DTWydania < %2 and DTDostawy is not NULL) as W\n"
            "order by Tydzien")
            .arg(od, do_),
        kody(od, do_)};
}

// For 2026-03-10 this gives "2026-03-10 00:00:00.000", or "2026-03-10T00:00:00.000" on SQL Server.
QByteArray StatystykiPaczek::PoczatekDnia(db::Kind kind, const QDate& dzien)
{
    // SQL Server reads the form with "T" the same whatever the session's language.
    return dzien.toString(Qt::ISODate).toLatin1() +
           (kind == db::Kind::SQLServer ? "T00:00:00.000" : " 00:00:00.000");
}

namespace {

// A period's bounds as the statements take them: the first day's start and the start of the day
// after the last. Kept while the statement runs, which reads them then.
struct Okres {
    QByteArray poczatek;
    QByteArray koniec;

    // The end is the start of the day after do_, which keeps do_ itself in the period. For
    // example, od 2026-03-01 and do_ 2026-03-07 bind 03-01 00:00 and 03-08 00:00.
    Okres(db::Kind kind, const QDate& od, const QDate& do_)
        : poczatek(StatystykiPaczek::PoczatekDnia(kind, od)),
          koniec(StatystykiPaczek::PoczatekDnia(kind, do_.addDays(1)))
    {}
    // Positions 0 and 1 match :Od and :Do in the order that every period statement above names
    // them, each once.
    void zwiaz(db::PreparedStatement& st) const
    {
        st.bindText(0, poczatek);
        st.bindText(1, koniec);
    }
};

} // namespace

QList<StatystykiPaczek::Dzien> StatystykiPaczek::PoDniach(const QDate& od, const QDate& do_) const
{
    QList<Dzien> dni;
    if (!od.isValid() || !do_.isValid() || od > do_)
        return dni;
    // Every day is listed first with zeros, so a day with no row from the database still appears.
    // The index of a day is its distance from od.
    for (QDate d = od; d <= do_; d = d.addDays(1))
        dni.append({d, 0, 0});
    const Zapytania z = ZapytaniaDla(baza_.kind());
    const Okres okres(baza_.kind(), od, do_);
    for (const bool wydania : {false, true}) {
        db::PreparedStatement st(baza_, wydania ? z.wydaniaPoDniach : z.dostawyPoDniach);
        okres.zwiaz(st);
        st.start();
        while (st.next()) {
            // A row whose day falls outside the listed days is skipped rather than written out of
            // range.
            const qint64 i = od.daysTo(data(st.textValue(0)));
            if (i < 0 || i >= dni.size())
                continue;
            (wydania ? dni[i].wydane : dni[i].dostarczone) = int(st.intValue(1));
        }
    }
    return dni;
}

StatystykiPaczek::Oczekujace StatystykiPaczek::CzekajacePoWieku(const QDate& dzis) const
{
    db::PreparedStatement st(baza_, ZapytaniaDla(baza_.kind()).wiek);
    // For today 2026-03-10, the bounds are the starts of 03-10, 03-07 and 03-03. They are bound in
    // the order that :Dzis, :Dni3 and :Dni7 appear in the statement.
    const QByteArray d0 = PoczatekDnia(baza_.kind(), dzis), d3 = PoczatekDnia(baza_.kind(), dzis.addDays(-3)),
                     d7 = PoczatekDnia(baza_.kind(), dzis.addDays(-7));
    st.bindText(0, d0);
    st.bindText(1, d3);
    st.bindText(2, d7);
    st.start();
    Oczekujace o;
    // The bucket number from the row indexes this table of fields. A number outside 0..3 is
    // ignored, and a bucket without a row stays 0.
    int* kosze[] = {&o.dzis, &o.doTrzech, &o.doSiedmiu, &o.starsze};
    while (st.next()) {
        const qint64 w = st.intValue(0);
        if (w >= 0 && w < 4)
            *kosze[w] = int(st.intValue(1));
    }
    return o;
}

QList<StatystykiPaczek::Tydzien> StatystykiPaczek::MedianaPoTygodniach(const QDate& od,
                                                                       const QDate& do_) const
{
    QList<Tydzien> tygodnie;
    if (!od.isValid() || !do_.isValid() || od > do_)
        return tygodnie;
    db::PreparedStatement st(baza_, ZapytaniaDla(baza_.kind()).mediana);
    const Okres okres(baza_.kind(), od, do_);
    okres.zwiaz(st);
    st.start();
    while (st.next())
        tygodnie.append({data(st.textValue(0)), int(st.intValue(1)), st.textValue(2).toDouble() / 1000.0});
    return tygodnie;
}

QStringList StatystykiPaczek::KodyDostarczonych(const QDate& od, const QDate& do_) const
{
    QStringList kody;
    if (!od.isValid() || !do_.isValid() || od > do_)
        return kody;
    db::PreparedStatement st(baza_, ZapytaniaDla(baza_.kind()).kody);
    const Okres okres(baza_.kind(), od, do_);
    okres.zwiaz(st);
    st.start();
    while (st.next())
        kody.append(QString::fromUtf8(st.textValue(0)));
    return kody;
}

} // namespace kalm
