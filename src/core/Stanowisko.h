#pragma once

#include "core/KatalogOsob.h"
#include "core/Konfiguracja.h"
#include "core/Typy.h"
#include "platform/db/Database.h"

#include <QObject>
#include <QStringList>

namespace kalm::db {
class DataSet;
}

// The state every window of this workstation shares: the database connection and the values
// it was opened with, the logged-in operator, the scanner's parameters, the folders, the
// settings file and the persons directory. Created once at start-up and given to each window
// that uses it.
class Stanowisko : public QObject
{
    Q_OBJECT
public:
    explicit Stanowisko(QObject* parent = nullptr);
    ~Stanowisko() override;

    QString PlikUstawien() const;
    // The settings file kalm.ini in the settings folder.
    kalm::Konfiguracja& Ustawienia() { return ustawienia; }
    const kalm::Konfiguracja& Ustawienia() const { return ustawienia; }
    // The connection, scanner and handout fields below from the settings as last read, and
    // back into them for the next save.
    void PrzyjmijUstawienia();
    void OddajUstawienia();

    // Persons directory: read again from the database, and its lookups.
    void WczytajOsoby();
    void ListaAktywnych(QStringList& lista) const;
    void ListaWszystkich(QStringList& lista) const;
    QString NazwaOsoby(const QString& id) const;
    // The same by the ID as a number (a grid's name column): no text is made or parsed.
    QString NazwaOsoby(qint64 id) const;
    QString IdOsoby(const QString& nazwa) const;
    QString IdOsobyWszystkich(const QString& nazwa) const;
    QString EMailOsoby(const QString& id) const;
    int IdKarty(const QString& nrKarty) const;
    QString NazwaKarty(const QString& nrKarty) const;
    QString KartaOsoby(const QString& id) const;
    const KatalogOsob& Katalog() const { return katalog; }

    kalm::db::Database* Polaczenie;
    kalm::db::Kind BazaTyp = kalm::db::Kind::SQLServer;
    QString BazaHost;
    QString BazaNazwa;
    QString BazaUzytkownik;
    QString BazaHaslo;
    int IdOperatora = 0;
    TCommParam ParamSkanera;
    bool WydanieDodaj = true;
    QString FolderProgramu;
    QString FolderUstawien;

private:
    kalm::Konfiguracja ustawienia;
    kalm::db::DataSet* sqlOsoby;
    KatalogOsob katalog;
};
