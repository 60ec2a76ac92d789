#pragma once

#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace kalm {

namespace db {
class Dialect;
}

// The parcel register's filter as values, and the statement it becomes.

enum class DopasowanieKodu { Dopasuj, DopasujPoczatek, PelnyKod };

struct WarunkiFiltru {
    QString kod; // trimmed; empty: no condition on the code
    DopasowanieKodu dopasowanie = DopasowanieKodu::Dopasuj;
    bool wgDatyDostawy = false;
    QDate dostawaOd, dostawaDo; // first and last day, both whole
    bool tylkoNiewydane = false;
    bool wgDatyWydania = false; // enabled and checked
    QDate wydanieOd, wydanieDo;
    // Person conditions: the IDs of the checked persons; nullopt when the condition is off.
    std::optional<QList<int>> operDostawy, operWydania, adresat, odbiorca;
    // Only parcels handed out to somebody other than their addressee.
    bool innyOdbiorca = false;
};

struct ZapytanieFiltru {
    QStringList linie;
    QList<QPair<QString, QVariant>> parametry; // names without the colon
};

// SELECT * FROM Paczki, the conditions joined by AND under WHERE (each line indented by two
// spaces), ORDER BY ID. The code is a bound parameter; a "%" or "_" in it stays a wildcard of
// the two LIKE modes; letter case does not count in any mode, on every kind of database (the
// condition as `dialekt` writes it). A range ends at midnight of the calendar day after its
// last day.
ZapytanieFiltru ZbudujZapytanie(const WarunkiFiltru& w, const kalm::db::Dialect& dialekt);

} // namespace kalm
