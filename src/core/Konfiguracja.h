#pragma once

#include "core/Typy.h"
#include "platform/db/Database.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kalm {

// Section `BazaDanych`: the database this desk works against.
struct UstawieniaBazy {
    db::Kind Typ = db::Kind::SQLServer;
    QString Host;
    QString Nazwa;
    QString Uzytkownik;
    QString Haslo; // in plain text

    // Whether the values name a database at all (a server or a database's name or file): a desk
    // whose settings name none has never been given one.
    bool Wskazana() const { return !Host.trimmed().isEmpty() || !Nazwa.trimmed().isEmpty(); }

    bool operator==(const UstawieniaBazy&) const = default;
};

// Section `CzytnikRFID`.
struct UstawieniaCzytnika {
    bool ObslugaRUD3 = false;

    bool operator==(const UstawieniaCzytnika&) const = default;
};

// Sections `PowiadomienieEMail`, `TrescPowiadomienia` (the body, one line a key) and `SMTP`.
struct UstawieniaPowiadomien {
    bool DoAdresata = false;
    bool PoStarcie = false;
    bool Cyklicznie = false;
    int CoGodz = 5;
    bool PrzezSMTP = false;
    // Each addressee gets a message of their own that lists their waiting parcels (SMTP only).
    bool ListaPaczek = false;
    TEMail EMail{QStringLiteral("Powiadomienie o paczce"),
                 QStringLiteral("Powiadomienie o paczce do odbioru w recepcji.")};
    TSMTP SMTP;
    // Each addressee's message also names who may collect for them (SMTP only).
    bool Upowaznieni = false;

    bool operator==(const UstawieniaPowiadomien&) const = default;
};

// Keys of section `Inne`: the handover receipt. Each key is in the file only while it differs
// from its default, so a desk that never used the receipt keeps its usual file.
struct UstawieniaPotwierdzenia {
    enum class Szablon { A4DwieKopie, Waski80mm };
    // Printed after every handout, without asking.
    bool PoWydaniu = false;
    Szablon Rodzaj = Szablon::A4DwieKopie;
    // Where the automatic receipt goes: PDF files in this folder; empty for the system's
    // default printer.
    QString FolderPDF;

    bool operator==(const UstawieniaPotwierdzenia&) const = default;
};

// Section `PolaImportu`: person field = zero-based column of the last import in decimal, "-1"
// for no column, "-" while nothing is known; in the order of PolaImportuOsob(), a field read
// as empty left out.
using PolaImportu = QList<QPair<QString, QString>>;
// The person fields an import column can go into, in their fixed order (the section's keys).
const QStringList& PolaImportuOsob();

// Why `wartosc` cannot go into kalm.ini, which holds only the characters of Windows-1250: any
// other would come back as "?" at the next start (a database file no longer found). `pole`
// says where it was typed ("Pole „Host”", "Opcja --name"); the first such character is named.
// Empty when the value can be kept.
QString BladZnakuUstawien(const QString& pole, const QString& wartosc);

// The workstation's settings file, kalm.ini: the one place that knows its sections and keys.
// Wczytaj reads the whole file into typed sections; windows and devices take their values
// from here and hand changed ones back. Zapisz writes the sections handed back since the
// object was made (any others stay as the file has them): into the file as it is on the disk
// then, so keys and sections this program does not know, and their order, survive; a key
// keeps its place, a new one goes to the end of its section. The file is replaced atomically:
// a failure (a full disk too) throws kalm::Error with the reason and leaves the old file whole.
class Konfiguracja
{
public:
    explicit Konfiguracja(const QString& plik);

    QString Plik() const { return plik; }

    // A missing or unreadable file gives the defaults. Returns itself, so that a value can be
    // read straight from a fresh object.
    Konfiguracja& Wczytaj();
    void Zapisz() const;
    // Every section, whether handed back or not (the desk's file holds them all, for whoever
    // edits it by hand); the database's only while the values name one or were handed back.
    void ZapiszWszystko();

    const UstawieniaBazy& Baza() const { return baza; }
    // Values that name no database are kept but not written over settings that name none
    // either: the file gets no connection nobody chose.
    void UstawBaze(const UstawieniaBazy& u);
    // Section `ScanerCOMM`.
    const TCommParam& Skaner() const { return skaner; }
    void UstawSkaner(const TCommParam& u);
    // Section `Inne`: whether the handout window adds a scanned parcel to the list on its own.
    bool WydanieDodaj() const { return wydanieDodaj; }
    void UstawWydanieDodaj(bool u);
    const UstawieniaPotwierdzenia& Potwierdzenie() const { return potwierdzenie; }
    void UstawPotwierdzenie(const UstawieniaPotwierdzenia& u);
    const UstawieniaCzytnika& Czytnik() const { return czytnik; }
    void UstawCzytnik(const UstawieniaCzytnika& u);
    const kalm::PolaImportu& PolaImportu() const { return polaImportu; }
    void UstawPolaImportu(const kalm::PolaImportu& u);
    const UstawieniaPowiadomien& Powiadomienia() const { return powiadomienia; }
    void UstawPowiadomienia(const UstawieniaPowiadomien& u);

private:
    // The sections handed back, which Zapisz writes.
    enum Sekcja : unsigned {
        SekcjaBazy = 1,
        SekcjaSkanera = 2,
        SekcjaInne = 4,
        SekcjaCzytnika = 8,
        SekcjaPolImportu = 16,
        SekcjaPowiadomien = 32,
    };

    QString plik;
    unsigned doZapisu = 0;
    UstawieniaBazy baza;
    TCommParam skaner;
    bool wydanieDodaj = true;
    UstawieniaPotwierdzenia potwierdzenie;
    UstawieniaCzytnika czytnik;
    kalm::PolaImportu polaImportu;
    UstawieniaPowiadomien powiadomienia;
};

} // namespace kalm
