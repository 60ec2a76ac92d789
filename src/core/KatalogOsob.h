#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalm {

// The in-memory directory of persons: names by ID, active persons by name, cards and
// e-mail addresses of active persons. Persons keep the database's order (surname, then
// first name); the lists are in Polish alphabetical order of the display names; each lookup finds the first
// person with the key. Names and cards are compared without letter case, cards also without their leading
// zeros (the reader gives none); a person without a card is found by no card number. IDs
// are kept as integers: a lookup by ID text finds what the decimal text of the ID finds,
// nothing for any other spelling.
class KatalogOsob
{
public:
    // Display name: surname, a blank, first name, trimmed.
    static QString NazwaWyswietlana(const QString& imie, const QString& nazwisko);

    void Wyczysc();
    // Room for `ile` persons, so that loading a known number never moves the directory.
    void Rezerwuj(std::size_t ile) { osoby.reserve(ile); }
    void Dodaj(int id, const QString& imie, const QString& nazwisko, QString nrRFID, QString email,
               bool aktywny);
    // Persons read again by ID: every person with an ID of `ids` goes, and `nowi` (added with
    // Dodaj to a directory of their own, each of them of an ID in `ids`; a person deleted from the
    // database is in `ids` only) come in where the Polish order of names puts them.
    void Podmien(const QSet<qint64>& ids, KatalogOsob&& nowi);
    // Makes the lookups' indexes now rather than at the first lookup: a directory loaded in a
    // worker thread comes with them made.
    void Przygotuj() const
    {
        if (!zaindeksowany)
            indeksuj();
    }

    QStringList ListaAktywnych() const;
    QStringList ListaWszystkich() const;
    QString NazwaOsoby(const QString& id) const;
    QString IdOsoby(const QString& nazwa) const;
    // The ID of the first person of that display name, active or not; empty when none.
    QString IdOsobyWszystkich(const QString& nazwa) const;
    QString EMailOsoby(const QString& id) const;
    int IdKarty(const QString& nrKarty) const;
    QString NazwaKarty(const QString& nrKarty) const;
    QString KartaOsoby(const QString& id) const;

    // The same by the ID as a number, for code that holds IDs as numbers (the name columns
    // of the grids): no text is made or parsed.
    QString NazwaOsoby(qint64 id) const;
    // The same without a copy, for a grid that asks for a million names: valid until the
    // directory changes.
    const QString& NazwaOsobyRef(qint64 id) const;
    // The same name in UTF-8, made with the indexes (in the worker that reads the directory),
    // for writers of many rows; valid until the directory changes.
    std::string_view NazwaOsobyUtf8(qint64 id) const;
    QString EMailOsoby(qint64 id) const;
    QString KartaOsoby(qint64 id) const;

private:
    struct Osoba {
        int id;
        bool aktywny;
        QString nazwa;
        QString karta;
        QString email;
    };
    // Where the persons with one ID stand in `osoby`; -1 when nowhere.
    struct Miejsca {
        int pierwsza = -1; // the first person with the ID
        int aktywna = -1;  // the first active one
        int zKarta = -1;   // the first active one that is the first active holder of its card
    };

    // The lookups' indexes are made at the first lookup after a change, in one pass sized
    // for the whole directory: loading is only reading.
    void indeksuj() const;
    const Miejsca* miejsca(qint64 id) const;
    // Puts a list of names taken from `osoby` in Polish order, unless `osoby` already is.
    void PoPolsku(QStringList& lista) const;

    std::vector<Osoba> osoby;
    mutable bool zaindeksowany = false;
    // Whether `osoby` already stands in Polish order of names (as a connection with a Polish
    // collation loads it): checked once after a change, not at every list.
    mutable std::optional<bool> poPolsku;
    // By ID: a plain array while the IDs stay near their count (as identities do), a hash for
    // the others.
    mutable std::vector<Miejsca> wedlugId;
    mutable std::vector<QString> nazwyWedlugId; // beside `wedlugId`: a grid asks for names most
    // Every person's name in UTF-8 (an export asks for them by the hundred thousand): where
    // each stands in `nazwyUtf8`, by position in `osoby` and beside `wedlugId`.
    struct Utf8 {
        std::uint32_t od = 0;
        std::uint32_t dlugosc = 0;
    };
    mutable std::string nazwyUtf8;
    mutable std::vector<Utf8> utf8Osob;
    mutable std::vector<Utf8> utf8WedlugId;
    mutable QHash<int, Miejsca> wedlugIdRzadkich;

    // The first active person with each text (a display name, a card number), the text
    // compared without letter case (a card number also without leading zeros, an empty one
    // left out): open addressing over positions in `osoby`, so that no lower-case copy of a
    // text is ever made.
    class Indeks
    {
    public:
        using Pole = QString Osoba::*;
        explicit Indeks(Pole pole, bool karty = false) : pole(pole), karty(karty) {}
        void przygotuj(std::size_t ile);
        // Adds person `p` under its text unless an earlier person has the text; true when added.
        bool dodaj(const std::vector<Osoba>& osoby, int p);
        // The person with the text, or -1.
        int znajdz(const std::vector<Osoba>& osoby, const QString& tekst) const;

    private:
        // The text as compared: a card number without its leading zeros.
        QStringView klucz(QStringView tekst) const;
        QStringView klucz(const Osoba& o) const;

        Pole pole;
        bool karty;
        std::vector<std::uint32_t> skroty; // per slot: hash of the text
        std::vector<int> miejsca;          // per slot: person + 1, 0 when free
    };
    mutable Indeks aktywniWedlugNazwy{&Osoba::nazwa};
    mutable Indeks wszyscyWedlugNazwy{&Osoba::nazwa}; // everybody, active or not
    mutable Indeks aktywniWedlugKarty{&Osoba::karta, true};
};

// Which persons a directory must read again after changes: those the changes named, while every
// change not read yet named its persons and they are not too many; else every person.
class OsobyNieaktualne
{
public:
    // A change of persons `ktore` (none named: of any).
    void Zglos(const QList<qint64>& ktore);
    // Whether a change is not read yet.
    bool Sa() const { return sa; }
    // Takes what is to be read: the persons named, none for every person; nothing stays.
    QSet<qint64> Wez();
    void Wyczysc() { Wez(); }
    // More persons than this named make the whole directory read instead.
    static constexpr int Najwiecej = 1000;

private:
    bool sa = false;
    QSet<qint64> ktore_; // while `sa`: empty for every person
};

} // namespace kalm
