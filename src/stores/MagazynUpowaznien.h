#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

namespace kalm::db {
class Database;
}

namespace kalm {

// Who may collect whose parcels: table Upowaznienia. Person `osoba` authorises person
// `upowazniony` from `od` until `do_` (not included; invalid: until withdrawn). A withdrawal
// ends the row and keeps it, so that past handouts stay explainable.
struct Upowaznienie {
    qint64 id = 0;
    qint64 osoba = 0;
    qint64 upowazniony = 0;
    QDateTime od;
    QDateTime do_;
    qint64 operatorWpisu = 0;
    QDateTime wpisano;

    // Whether it counts at `kiedy`.
    bool Wazne(const QDateTime& kiedy) const;
};

// Why an authorisation from `od` until `do_` (invalid: none) of `osoba` for `upowazniony`
// cannot be stored, or an empty text when it can.
QString BladUpowaznienia(qint64 osoba, qint64 upowazniony, const QDateTime& od, const QDateTime& do_);

// The end a date typed as "until, inclusive" stands for: the start of the next day; invalid
// for an invalid date (none given).
QDateTime KoniecDnia(const QDate& dzien);

// Every statement on authorisations. A database made before the table existed has none: the
// desk asks Zalozone() and works as before without them.
class MagazynUpowaznien
{
public:
    explicit MagazynUpowaznien(db::Database& baza) : baza_(baza) {}

    // Whether the database has the table Upowaznienia. Throws with the driver's reason when
    // even that cannot be read.
    bool Zalozone() const;

    // The authorisations person `osoba` gave, ended ones too: those not ended at `kiedy` first,
    // each group by the authorised person's ID, then by start.
    QList<Upowaznienie> Udzielone(qint64 osoba, const QDateTime& kiedy) const;
    // The persons who authorised `upowazniony` at `kiedy`, in order of ID, each once.
    QList<qint64> Upowazniajacy(qint64 upowazniony, const QDateTime& kiedy) const;
    // The persons `osoba` authorised at `kiedy`, in order of ID, each once.
    QList<qint64> Upowaznieni(qint64 osoba, const QDateTime& kiedy) const;

    // Every authorisation that counts at `kiedy`, as the e-mail address of the person who
    // gave it (not empty) and the authorised person.
    QList<QPair<QString, qint64>> UpowaznieniWgAdresu(const QDateTime& kiedy) const;

    // A new authorisation entered by operator `operatorWpisu` at `kiedy`; its ID. Throws
    // kalm::Error with BladUpowaznienia's text when it is refused, nothing stored.
    qint64 Dodaj(qint64 osoba, qint64 upowazniony, const QDateTime& od, const QDateTime& do_,
                 int operatorWpisu, const QDateTime& kiedy) const;
    // Ends authorisation `id` at `kiedy` (at its start, when it has not begun yet). False,
    // with nothing changed, when it had ended already or is gone.
    bool Wycofaj(qint64 id, const QDateTime& kiedy) const;

private:
    db::Database& baza_;
};

} // namespace kalm
