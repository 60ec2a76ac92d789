#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// The in-memory directory of persons: names by ID, active persons by name, cards and
// e-mail addresses of active persons. Entries keep the database's order (surname, then
// first name); each lookup finds the first entry with the key, compared without letter
// case, through a hash beside the ordered list.
class KatalogOsob
{
public:
    // Display name: surname, a blank, first name, trimmed.
    static QString NazwaWyswietlana(const QString& imie, const QString& nazwisko);

    void Wyczysc();
    void Dodaj(int id, const QString& imie, const QString& nazwisko, const QString& nrRFID,
               const QString& email, bool aktywny);

    QStringList ListaAktywnych() const;
    QStringList ListaWszystkich() const;
    QString NazwaOsoby(const QString& id) const;
    QString IdOsoby(const QString& nazwa) const;
    QString EMailOsoby(const QString& id) const;
    int IdKarty(const QString& nrKarty) const;
    QString NazwaKarty(const QString& nrKarty) const;
    QString KartaOsoby(const QString& id) const;

private:
    // One list of name=value entries with a first-match index over the names.
    struct Lista {
        QVector<QPair<QString, QString>> wpisy;
        QHash<QString, int> pierwszy; // lower-case name -> position of its first entry

        void dodaj(const QString& nazwa, const QString& wartosc);
        // The value of the first entry with this name, or null when none.
        const QString* znajdz(const QString& nazwa) const;
        void wyczysc();
        // Whether the entry added last is the first one with its name.
        bool ostatniJestPierwszy() const;
    };

    Lista OsobyNazwy;   // ID -> display name, everybody
    Lista AktywniId;    // display name -> ID, active persons
    Lista KartyId;      // card number -> ID, active persons (also those without a card)
    Lista AktywniEMail; // ID -> e-mail address, active persons
    // ID -> card number, for the first active holder of each number only: a card shared
    // with an earlier person in the list belongs to that person.
    QHash<QString, QString> KartyOsob;
};
