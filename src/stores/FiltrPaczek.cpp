/*
 * Turns the filter's values into the lines of one SELECT and its named parameters. Each active
 * condition becomes a group of lines, and the groups are joined by AND in the order they are
 * checked. The code and the dates are bound as parameters, while person IDs are written into the
 * text through ListaId.
 */
#include "stores/FiltrPaczek.h"

#include "platform/db/Dialect.h"
#include "stores/ListaId.h"

#include <QDateTime>

namespace kalm {

namespace {

// Midnight at the start of the day, in local time, as QDateTime takes a date and time without a
// zone.
QDateTime polnoc(const QDate& d)
{
    return QDateTime(d, QTime(0, 0));
}

} // namespace

ZapytanieFiltru ZbudujZapytanie(const WarunkiFiltru& w, const kalm::db::Dialect& dialekt)
{
    ZapytanieFiltru z;
    QList<QStringList> warunki;
    if (!w.kod.isEmpty()) {
        const QString kod = QStringLiteral("PKod");
        // Both LIKE modes share one condition text and differ only in the bound pattern. Code "AB"
        // binds "%AB%" or "AB%", and PelnyKod binds "AB" as it is.
        switch (w.dopasowanie) {
        case DopasowanieKodu::Dopasuj:
            warunki.append({dialekt.likeIgnoringCase(kod, kod, w.kod)});
            z.parametry.append({kod, QStringLiteral("%") + w.kod + QStringLiteral("%")});
            break;
        case DopasowanieKodu::DopasujPoczatek:
            warunki.append({dialekt.likeIgnoringCase(kod, kod, w.kod)});
            z.parametry.append({kod, w.kod + QStringLiteral("%")});
            break;
        case DopasowanieKodu::PelnyKod:
            warunki.append({dialekt.equalIgnoringCase(kod, kod, w.kod)});
            z.parametry.append({kod, w.kod});
            break;
        }
    }
    // Days 3 to 5 of a month bind midnight of day 3 and midnight of day 6, so the whole of day 5
    // is included.
    if (w.wgDatyDostawy) {
        warunki.append({QStringLiteral("DTDostawy >= :DTDostawy1"), QStringLiteral("AND"),
                        QStringLiteral("DTDostawy < :DTDostawy2")});
        z.parametry.append({QStringLiteral("DTDostawy1"), polnoc(w.dostawaOd)});
        // The next calendar day, not 24 hours on: the autumn clock change has a 25-hour day.
        z.parametry.append({QStringLiteral("DTDostawy2"), polnoc(w.dostawaDo.addDays(1))});
    }
    if (w.operDostawy)
        warunki.append(
            {QStringLiteral("OperDostID IN (") + kalm::ListaId(*w.operDostawy) + QLatin1Char(')')});
    // Waiting parcels have no handout date, so a handout range could match none of them; the range
    // is skipped in that case.
    if (w.tylkoNiewydane) {
        warunki.append({QStringLiteral("DTWydania is NULL")});
    } else if (w.wgDatyWydania) {
        warunki.append({QStringLiteral("DTWydania >= :DTWydania1"), QStringLiteral("AND"),
                        QStringLiteral("DTWydania < :DTWydania2")});
        z.parametry.append({QStringLiteral("DTWydania1"), polnoc(w.wydanieOd)});
        z.parametry.append({QStringLiteral("DTWydania2"), polnoc(w.wydanieDo.addDays(1))});
    }
    if (w.operWydania)
        warunki.append({QStringLiteral("OperWydID IN (") + kalm::ListaId(*w.operWydania) + QLatin1Char(')')});
    if (w.adresat)
        warunki.append({QStringLiteral("AdresatID IN (") + kalm::ListaId(*w.adresat) + QLatin1Char(')')});
    if (w.odbiorca)
        warunki.append({QStringLiteral("OdbiorcaID IN (") + kalm::ListaId(*w.odbiorca) + QLatin1Char(')')});
    // A NULL addressee passes through the OR's first branch. A parcel not yet handed out has a
    // NULL recipient and is dropped by the first line.
    if (w.innyOdbiorca)
        // A parcel without an addressee (NULL, or 0 as the delivery saves it) went to somebody else too.
        warunki.append({QStringLiteral("OdbiorcaID is not NULL"), QStringLiteral("AND"),
                        QStringLiteral("(AdresatID is NULL OR OdbiorcaID <> AdresatID)")});

    z.linie << QStringLiteral("SELECT *") << QStringLiteral("FROM Paczki");
    if (!warunki.isEmpty()) {
        z.linie << QStringLiteral("WHERE");
        // A date range carries its own "AND" inside its group; the loop adds "  AND" only between
        // groups.
        for (qsizetype i = 0; i < warunki.size(); ++i) {
            if (i > 0)
                z.linie << QStringLiteral("  AND");
            for (const QString& l : warunki.at(i))
                z.linie << QStringLiteral("  ") + l;
        }
    }
    z.linie << QStringLiteral("ORDER BY ID");
    return z;
}

} // namespace kalm
