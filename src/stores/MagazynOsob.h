#pragma once

#include "platform/error/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kalm::db {
class DataSet;
class Database;
class PreparedStatement;
} // namespace kalm::db

namespace kalm {

// A person as the card and operator rules need them.
struct StanOsoby {
    int id = 0;
    QString imie;
    QString nazwisko;
    QString nrRFID; // as stored; empty for none
    bool operatorOsoba = false;
    bool aktywny = false;
};

// Every statement the desk runs on persons and operators, as MagazynPaczek does for parcels.
class MagazynOsob
{
public:
    explicit MagazynOsob(db::Database& baza) : baza_(baza) {}

    // The workstation's directory: ID, Imie, Nazwisko, NrRFID, EMail and Aktywny of everybody,
    // in Polish order of surname, then first name.
    void UstawKatalog(db::DataSet& ds) const;
    // The login's operators: ID, Imie, Nazwisko, NrRFID, Login, Haslo and Aktywny, in Polish
    // order of login; inactive ones too, so that the login can say why it refuses them.
    void UstawOperatorow(db::DataSet& ds) const;
    // One person's ID, Imie, Nazwisko and Haslo.
    void UstawOsobe(db::DataSet& ds, int id) const;
    // The persons list: every column, of the active persons only unless `nieaktywni`, sorted by
    // `kolumna` (names, addresses and logins in Polish order).
    void UstawListe(db::DataSet& ds, const QString& kolumna, bool nieaktywni) const;

    // The person as stored now; nothing when the person is gone.
    std::optional<StanOsoby> Osoba(int id) const;
    // Every person who has a card number (not NULL, not empty), in order of ID.
    void Karty(const std::function<void(const StanOsoby&)>& osoba) const;

    // The person's card number, in one transaction with `sprawdz`, which runs first and may
    // refuse by throwing. False, with nothing stored, when the person is gone.
    bool PrzypiszKarte(int id, const QString& nrKarty, const std::function<void()>& sprawdz = {}) const;
    // The person's password digest. False, with nothing stored, when the person is gone.
    bool ZmienHaslo(int id, const QString& skrot) const;

private:
    db::Database& baza_;
};

// What the persons import does with card numbers (ZapisOsob::Importuj).
struct KartyImportu {
    // Puts the key of a card number in UTF-8 into its second argument: equal for two numbers
    // exactly when they name one card; unset: numbers are not compared.
    std::function<void(QByteArrayView, std::string&)> klucz;
    // Whether operators' cards change with the file (the administrator imports).
    bool operatorow = true;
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

    // Every person's ID, address, card number (NULL as null) and operator flag, in order of ID.
    // The texts are valid during the call only.
    void Osoby(const std::function<void(int id, QByteArrayView email, QByteArrayView nrRFID,
                                        bool operatorOsoba)>& osoba);
    // The first person in order of ID, other than `pomin`, whose card number `ten` takes; for
    // a refusal's message.
    StanOsoby PierwszyPosiadacz(int pomin, const std::function<bool(QByteArrayView nrRFID)>& ten);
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
    //
    // `karty` says what happens to card numbers: with `klucz` set, a row that gives a person a
    // card another person holds (a person listed before or one an earlier row gave it to)
    // throws KartaZajeta; a row that keeps a person's card as it was is never refused, so
    // that cards already held twice stay as they are. Without `operatorow`, operators keep
    // the cards they have whatever the file says.
    struct Wynik {
        int nowe = 0;
        int zmienione = 0;       // persons listed before, each counted once
        int kartyOperatorow = 0; // operators whose card the file would have changed, each once
    };
    using Karty = KartyImportu;
    // The card a row would give a person is another person's: `posiadacz` as stored.
    class KartaZajeta : public Error
    {
    public:
        KartaZajeta(const QString& nrKarty, StanOsoby posiadacz);
        QString nrKarty;
        StanOsoby posiadacz;
    };
    using Wiersz = std::function<void(int r, QByteArray& adres, Pola& pola)>;
    static Wynik Importuj(db::Database& baza, int wierszy, const Wiersz& wiersz,
                          const std::function<void(int r)>& postep = {}, const Karty& karty = {});

private:
    db::Database& baza_;
    std::unique_ptr<db::PreparedStatement> zmiana_;
    std::unique_ptr<db::PreparedStatement> nowa_;
};

} // namespace kalm
