#pragma once

#include "ScriptedUi.h"

#include "platform/db/Database.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <optional>

class QWidget;

namespace kalm::test {

// A person row for test databases.
struct Osoba {
    QString imie;
    QString nazwisko;
    QString login;
    std::optional<QString> haslo; // plain password, stored as its digest; nullopt = NULL
    bool operatorOsoba = false;
    bool aktywny = true;
    QString nrRFID;
    QString email;
};

// What every window test needs: a private settings folder (XDG_CONFIG_HOME) and data folder
// (XDG_DATA_HOME, the "dane" folder inside, not made), the scripted
// dialogs, and an SQLite database file made from the project's schema.
class Srodowisko
{
public:
    Srodowisko();
    ~Srodowisko();

    QString folder() const { return dir.path(); }
    QString folderUstawien() const;
    QString plikUstawien() const;
    QString plikBazy() const;
    // The connection values of that file, as a workstation opens it.
    db::ConnectionParams parametryBazy() const;

    // Creates the database file from db/schema-sqlite.sql and opens `baza` on it.
    void utworzBaze();
    // Writes a settings file pointing at the test database.
    void ustawBazeWUstawieniach();
    int dodajOsobe(const Osoba& o);
    int dodajPaczke(const QString& kod, int adresatId, const QDateTime& dostawa,
                    const QString& opis = QString(), std::optional<int> odbiorcaId = std::nullopt);

    db::Database& baza();
    ScriptedUi& ui() { return *uiGuard; }

private:
    QTemporaryDir dir;
    ScriptedUiGuard uiGuard;
    db::Database* baza_ = nullptr;
};

// Adds a person to any test database (SQLite or PostgreSQL); the new person's ID.
int dodajOsobe(db::Database& baza, const Osoba& o);

// Runs `akcja` as soon as `okno` (found by `znajdz` each time) is visible and active in a
// modal loop; gives up after a few seconds.
void gdyWidoczne(const std::function<QWidget*()>& znajdz, const std::function<void()>& akcja);

} // namespace kalm::test
