#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace kalm::db {
class Database;
enum class Kind;
} // namespace kalm::db

namespace kalm {

// The desk's figures: the database counts and groups, so that a window over years of parcels
// reads a few dozen rows. A period is whole days, `od` to `do_` both included.
class StatystykiPaczek
{
public:
    explicit StatystykiPaczek(db::Database& baza) : baza_(baza) {}

    struct Dzien {
        QDate dzien;
        int dostarczone = 0;
        int wydane = 0;
        bool operator==(const Dzien&) const = default;
    };
    // Parcels delivered and handed out on each day of the period, every day listed (a quiet one
    // with zeros).
    QList<Dzien> PoDniach(const QDate& od, const QDate& do_) const;

    struct Oczekujace {
        int dzis = 0;      // delivered today (or later: a desk whose clock ran ahead)
        int doTrzech = 0;  // 1 to 3 days ago
        int doSiedmiu = 0; // 4 to 7 days ago
        int starsze = 0;   // more than 7 days ago, or with no delivery time
        bool operator==(const Oczekujace&) const = default;
    };
    // The parcels still waiting by the calendar days since their delivery, counted on `dzis`.
    Oczekujace CzekajacePoWieku(const QDate& dzis) const;

    struct Tydzien {
        QDate poniedzialek;
        int wydane = 0;
        double medianaSekund = 0; // from delivery to handout
        bool operator==(const Tydzien&) const = default;
    };
    // The parcels handed out in the period, by the week (Monday to Sunday) of their handout:
    // how many and the median time they waited. Weeks without a handout are not listed.
    QList<Tydzien> MedianaPoTygodniach(const QDate& od, const QDate& do_) const;

    // The code of every parcel delivered in the period, for the program's own grouping.
    QStringList KodyDostarczonych(const QDate& od, const QDate& do_) const;

    // The statements, as each kind runs them. Their parameters are starts of days (texts in
    // PoczatekDnia's form): :Od and :Do the period's bounds, the end excluded; :Dzis, :Dni3 and
    // :Dni7 today and the days 3 and 7 days before it.
    struct Zapytania {
        QString dostawyPoDniach; // Dzien (yyyy-MM-dd), Ile; by day
        QString wydaniaPoDniach; // the same by handout
        QString wiek;            // Wiek (0 today .. 3 older), Ile
        QString mediana;         // Tydzien (Monday, yyyy-MM-dd), Ile, Mediana (milliseconds)
        QString kody;            // PKod
    };
    static Zapytania ZapytaniaDla(db::Kind kind);
    // Midnight at the start of `dzien` as the statements of `kind` take it.
    static QByteArray PoczatekDnia(db::Kind kind, const QDate& dzien);

private:
    db::Database& baza_;
};

} // namespace kalm
