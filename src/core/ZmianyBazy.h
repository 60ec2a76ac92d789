#pragma once

#include "platform/db/Database.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class QTimer;

namespace kalm {

class WatekZmian;

// Tells the desk that parcels or persons changed in the database, written by another desk, a
// script or an administrator, without the desk asking.
//
// SQLite: the connection's data_version, looked at about once a second on the desk's own
// connection (a local read of a page held in memory). PostgreSQL: a connection of its own in a
// worker thread LISTENs for the announcements every store write sends at commit, and looks at
// the tables' write counts every SekundyZnacznika seconds for writers that announce nothing;
// where notifications do not come back (a pooler in transaction mode: the probe the worker
// sends itself never arrives) it looks at the counts every SekundyBezNasluchu seconds instead.
// SQL Server: the worker looks at the marker of the listed rows every SekundyBezNasluchu
// seconds. The interface thread never waits for any of it but SQLite's local read.
class ZmianyBazy : public QObject
{
    Q_OBJECT
public:
    explicit ZmianyBazy(db::Database& baza, QObject* parent = nullptr);
    ~ZmianyBazy() override;
    ZmianyBazy(const ZmianyBazy&) = delete;
    ZmianyBazy& operator=(const ZmianyBazy&) = delete;

    // Starts watching the database the desk's connection is open on (again, if it watched
    // another); stops.
    void Uruchom();
    void Zatrzymaj();
    bool Dziala() const;
    // Looks at once rather than at the next tick where the desk's own connection looks (SQLite):
    // the desk is back from a window in which anything may have happened.
    void SprawdzTeraz();

    static constexpr int MilisekundySQLite = 1000;
    static constexpr int SekundyZnacznika = 10;
    // Another period of that slow look for the watchers started from now on (0: the default),
    // so that a test can tell what the notifications alone bring.
    static void UstawSekundyZnacznika(int sekundy);
    static constexpr int SekundyBezNasluchu = 3;
    // How long the worker waits for its own probe before it stops relying on notifications.
    static constexpr int MilisekundyProby = 3000;

    // How changes are learnt now, for the status and the tests.
    enum class Sposob { Brak, WersjaDanych, Nasluch, Znacznik };
    Sposob Jak() const { return jak_; }

Q_SIGNALS:
    // Parcels changed: those named by ID (announced by a desk that knew them), or any when none
    // is named.
    void Paczki(const QList<qint64>& ktore);
    // Persons changed: those named by ID, or any when none is named.
    void Osoby(const QList<qint64>& ktore);
    // The way changes are learnt changed (the worker's probe came back, or did not).
    void SposobZmieniony(kalm::ZmianyBazy::Sposob jak);

private:
    void sprawdzWersje();
    void ustawSposob(Sposob jak);

    db::Database& baza_;
    QTimer* zegar_;
    QString wersja_;
    std::unique_ptr<WatekZmian> watek_;
    Sposob jak_ = Sposob::Brak;
};

} // namespace kalm
