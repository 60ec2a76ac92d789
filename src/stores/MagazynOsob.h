#pragma once

#include <QString>

namespace kalm::db {
class DataSet;
class Database;
} // namespace kalm::db

namespace kalm {

// Every statement the desk runs on persons and operators, as MagazynPaczek does for parcels.
class MagazynOsob
{
public:
    explicit MagazynOsob(db::Database& baza) : baza_(baza) {}

    // The workstation's directory: ID, Imie, Nazwisko, NrRFID, EMail and Aktywny of everybody,
    // in Polish order of surname, then first name.
    void UstawKatalog(db::DataSet& ds) const;
    // The login's operators: ID, Imie, Nazwisko, NrRFID, Login and Haslo, in Polish order of login.
    void UstawOperatorow(db::DataSet& ds) const;
    // One person's ID, Imie, Nazwisko and Haslo.
    void UstawOsobe(db::DataSet& ds, int id) const;
    // The persons list: every column, of the active persons only unless `nieaktywni`, sorted by
    // `kolumna` (names, addresses and logins in Polish order).
    void UstawListe(db::DataSet& ds, const QString& kolumna, bool nieaktywni) const;
    // Every person with every column, for rows appended and changed through the data set.
    void UstawWszystkich(db::DataSet& ds) const;

    // The person's card number. False, with nothing stored, when the person is gone.
    bool PrzypiszKarte(int id, const QString& nrKarty) const;
    // The person's password digest. False, with nothing stored, when the person is gone.
    bool ZmienHaslo(int id, const QString& skrot) const;

private:
    db::Database& baza_;
};

} // namespace kalm
