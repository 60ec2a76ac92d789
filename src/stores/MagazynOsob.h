#pragma once

#include "platform/error/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    // The same columns of persons `ids` alone, in no order.
    void UstawOsobyKatalogu(db::DataSet& ds, const QList<qint64>& ids) const;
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

struct PlanImportu;
struct WierszeImportu;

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
    // Pole; empty, null only for a NULL written back as it was); a row whose address a person
    // has (the one of lowest ID) changes that person, any other adds one. `postep` is called
    // after each row. Imports at two desks run one after the other, the second seeing the
    // first's persons. Throws with nothing stored; the row `wiersz` was last called for is the
    // one that failed.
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
    // `sprawdz` runs inside the transaction once the import's lock is held, before anything is
    // written, and may refuse by throwing.
    static Wynik Importuj(db::Database& baza, int wierszy, const Wiersz& wiersz,
                          const std::function<void(int r)>& postep = {}, const Karty& karty = {},
                          const std::function<void()>& sprawdz = {});

    // What importing the file's rows would do to the persons stored now, nothing written (see
    // PlanImportu).
    static PlanImportu Planuj(db::Database& baza, const WierszeImportu& wiersze, bool pusteCzyszcza,
                              const Karty& karty = {});
    // Writes what `plan` shows, in one transaction, and nothing else: the new and changed
    // persons with their fields as planned. When the persons the plan was made from changed
    // since (another desk), throws PlanNieaktualny with nothing stored. `wiersz` is told the
    // file's row of each person as it is written (the one a failure is about).
    class PlanNieaktualny : public Error
    {
    public:
        PlanNieaktualny();
    };
    static Wynik Zapisz(db::Database& baza, const PlanImportu& plan,
                        const std::function<void(int wiersz)>& wiersz,
                        const std::function<void(int r)>& postep = {}, const Karty& karty = {});

private:
    db::Database& baza_;
    std::unique_ptr<db::PreparedStatement> zmiana_;
    std::unique_ptr<db::PreparedStatement> nowa_;
};

// A person as the persons import compares them with a file.
struct OsobaImportu {
    int id = 0;
    QString email;                            // as stored
    std::array<QString, ZapisOsob::Pol> pola; // in the order of ZapisOsob::Pole; NULL as a null text
    bool operatorOsoba = false;
};

// The rows of a file to import.
struct WierszeImportu {
    int wierszy = 0;
    // Which fields (in the order of ZapisOsob::Pole) the file has a column for; a field
    // without one keeps what is stored.
    std::array<bool, ZapisOsob::Pol> kolumny{};
    // Row `r`, 0 to `wierszy` - 1: its address, trimmed, and its cells of the fields with a
    // column.
    std::function<void(int r, QString& adres, std::array<QString, ZapisOsob::Pol>& pola)> wiersz;
};

// What a persons import will do, person by person and field by field, worked out before
// anything is written so that the operator sees it first. A row whose address a person has
// (the one of lowest ID) changes that person, any other adds one; rows of one address act on
// one person, one after the other. An empty cell (or blanks only) keeps the field as it is
// unless empty cells clear fields; a card number that names the card the person holds (leading
// zeros and letter case aside) is no change, and the stored form stays. Without
// KartyImportu::operatorow, operators keep their cards.
struct PlanImportu {
    enum class Rodzaj : quint8 { Nowa, Zmieniona, BezZmian };
    struct Osoba {
        Rodzaj rodzaj = Rodzaj::Nowa;
        int id = 0;                                // 0 for a new person
        QString email;                             // trimmed, as looked up and stored
        std::array<QString, ZapisOsob::Pol> przed; // as stored; empty for a new person
        std::array<QString, ZapisOsob::Pol> po;    // as the import leaves them
        bool operatorOsoba = false;
        // An operator whose card the file would change, kept as it is.
        bool kartaZostawiona = false;
        // The card the file gives is another person's (as stored, or given to a person of an
        // earlier row): the import would refuse it, so nothing can be written. Its holder,
        // with the card as stored.
        std::optional<StanOsoby> posiadaczKarty;
        int wiersz = 0; // the file's last row of this person
    };
    std::vector<Osoba> osoby; // in the order of each person's first row
    int nowe = 0;
    int zmienione = 0;
    int bezZmian = 0;
    int kartyOperatorow = 0;
    int kartyZajete = 0; // persons whose card another holds

    // Every stored person's card (not empty): its key (KartyImportu::klucz) and the person's ID,
    // in order of ID.
    using KartyZapisane = std::vector<std::pair<std::string, int>>;

    // The plan (as ZapisOsob::Planuj makes it) from persons already read, in order of ID: with
    // `kartyZapisane`, `osoby` may be the file's persons only; without, `osoby` are everybody
    // and the cards are counted from them. A holder not among `osoby` is named by ID only.
    static PlanImportu Oblicz(const std::vector<OsobaImportu>& osoby, const WierszeImportu& wiersze,
                              bool pusteCzyszcza, const KartyImportu& karty,
                              const KartyZapisane* kartyZapisane = nullptr);

private:
    // Marks the persons whose card another holds, as the write would refuse them.
    void sprawdzKarty(const std::vector<OsobaImportu>& zapisane, const KartyZapisane* kartyZapisane,
                      const KartyImportu& karty);
};

// Every person as the persons import compares them, in order of ID; with `adresy`, only those
// whose address (in UTF-8) it holds.
std::vector<OsobaImportu> OsobyImportu(db::Database& baza,
                                       const std::function<bool(QByteArrayView email)>& adresy = {});

} // namespace kalm
