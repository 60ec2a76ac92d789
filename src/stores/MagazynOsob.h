#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>

namespace kalm::db {
class DataSet;
class Database;
class PreparedStatement;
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

    // The person's card number. False, with nothing stored, when the person is gone.
    bool PrzypiszKarte(int id, const QString& nrKarty) const;
    // The person's password digest. False, with nothing stored, when the person is gone.
    bool ZmienHaslo(int id, const QString& skrot) const;

private:
    db::Database& baza_;
};

// The persons import's statements, inside the caller's transaction: prepared once, texts bound
// as UTF-8 straight from the caller's buffers, no rows kept.
class ZapisOsob
{
public:
    explicit ZapisOsob(db::Database& baza);
    ~ZapisOsob();
    ZapisOsob(const ZapisOsob&) = delete;
    ZapisOsob& operator=(const ZapisOsob&) = delete;

    // The fields an import writes, in this order.
    enum Pole { Imie, Nazwisko, Telefon, NrRFID, Pol };
    using Pola = QByteArray[Pol];

    // Every person's ID and address, addresses that are NULL left out, in order of ID. The
    // address is valid during the call only.
    void Adresy(const std::function<void(int id, QByteArrayView email)>& osoba);
    // The person's imported fields; false when the person is gone.
    bool Zmien(int id, const Pola& pola);
    // A new person, neither operator nor inactive: its ID.
    int Dodaj(const QByteArray& email, const Pola& pola);

    // The persons import, in one transaction of its own: `wiersz` puts row `r` (0 to
    // `wierszy` - 1) into the buffers it is given (trimmed address, the fields in the order of
    // Pole; empty, never null); a row whose address a person has (the one of lowest ID) changes
    // that person, any other adds one. `postep` is called after each row. Imports at two desks
    // run one after the other, the second seeing the first's persons. Throws with nothing
    // stored; the row `wiersz` was last called for is the one that failed.
    struct Wynik {
        int nowe = 0;
        int zmienione = 0; // persons listed before, each counted once
    };
    using Wiersz = std::function<void(int r, QByteArray& adres, Pola& pola)>;
    static Wynik Importuj(db::Database& baza, int wierszy, const Wiersz& wiersz,
                          const std::function<void(int r)>& postep = {});

private:
    db::Database& baza_;
    std::unique_ptr<db::PreparedStatement> zmiana_;
    std::unique_ptr<db::PreparedStatement> nowa_;
};

} // namespace kalm
