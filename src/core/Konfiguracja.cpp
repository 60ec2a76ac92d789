/*
 * Reads and writes the desk's INI settings file one section at a time. Each czytaj* helper turns
 * one section's keys into a typed value, with defaults for missing keys; each zapisz* helper
 * writes one back. Wczytaj runs every reader over a single IniFile. The Ustaw* setters store a
 * value and set that section's bit in doZapisu, and Zapisz writes only the sections whose bits are
 * set, then saves once. BladZnakuUstawien checks, character by character, that a value survives
 * the Windows-1250 code page before it is kept.
 */
#include "core/Konfiguracja.h"

#include "core/Ustawienia.h"
#include "platform/codepage/CodePage.h"
#include "platform/ini/IniFile.h"

namespace kalm {

namespace {

const QString sekcjaBazy = QStringLiteral("BazaDanych");
const QString sekcjaSkanera = QStringLiteral("ScanerCOMM");
const QString sekcjaInne = QStringLiteral("Inne");
const QString sekcjaCzytnika = QStringLiteral("CzytnikRFID");
const QString sekcjaPolImportu = QStringLiteral("PolaImportu");
const QString sekcjaPowiadomienia = QStringLiteral("PowiadomienieEMail");
const QString sekcjaTresci = QStringLiteral("TrescPowiadomienia");
const QString sekcjaSmtp = QStringLiteral("SMTP");
const QString kluczListyPaczek = QStringLiteral("ListaPaczek");
const QString kluczUpowaznionych = QStringLiteral("Upowaznieni");
const QString kluczPoWydaniu = QStringLiteral("PotwierdzeniePoWydaniu");
const QString kluczSzablonu = QStringLiteral("PotwierdzenieSzablon");
const QString kluczFolderu = QStringLiteral("PotwierdzenieFolderPDF");
const QString szablonWaski = QStringLiteral("80mm");
// A field of the import whose column is not known yet.
const QString bezPola = QStringLiteral("-");

// Missing keys give empty strings and the SQLServer kind; the password goes through
// DekodujHasloBazy here and through KodujHasloBazy in zapiszBaze.
UstawieniaBazy czytajBaze(const IniFile& ini)
{
    const QString& s = sekcjaBazy;
    UstawieniaBazy u;
    u.Host = ini.readString(s, QStringLiteral("Host"), QString());
    u.Nazwa = ini.readString(s, QStringLiteral("Name"), QString());
    u.Uzytkownik = ini.readString(s, QStringLiteral("User"), QString());
    u.Haslo = DekodujHasloBazy(ini.readString(s, QStringLiteral("Pass"), QString()));
    u.Typ = db::kindFromName(ini.readString(s, QStringLiteral("Typ"), QStringLiteral("SQLServer")));
    return u;
}

void zapiszBaze(IniFile& ini, const UstawieniaBazy& u)
{
    const QString& s = sekcjaBazy;
    ini.writeString(s, QStringLiteral("Host"), u.Host);
    ini.writeString(s, QStringLiteral("Name"), u.Nazwa);
    ini.writeString(s, QStringLiteral("User"), u.Uzytkownik);
    ini.writeString(s, QStringLiteral("Pass"), KodujHasloBazy(u.Haslo));
    ini.writeString(s, QStringLiteral("Typ"), db::kindName(u.Typ));
}

// Defaults for missing keys: 9600 baud, 8 data bits, parity 0, stop bits 0.
TCommParam czytajSkaner(const IniFile& ini)
{
    const QString& s = sekcjaSkanera;
    TCommParam u;
    u.PortName = ini.readString(s, QStringLiteral("PortName"), QString());
    u.BaudRate = ini.readInteger(s, QStringLiteral("BaudRate"), 9600);
    u.ByteSize = ini.readInteger(s, QStringLiteral("ByteSize"), 8);
    u.Parity = ini.readInteger(s, QStringLiteral("Parity"), 0);
    u.StopBits = ini.readInteger(s, QStringLiteral("StopBits"), 0);
    return u;
}

void zapiszSkaner(IniFile& ini, const TCommParam& u)
{
    const QString& s = sekcjaSkanera;
    ini.writeString(s, QStringLiteral("PortName"), u.PortName);
    ini.writeInteger(s, QStringLiteral("BaudRate"), u.BaudRate);
    ini.writeInteger(s, QStringLiteral("ByteSize"), u.ByteSize);
    ini.writeInteger(s, QStringLiteral("Parity"), u.Parity);
    ini.writeInteger(s, QStringLiteral("StopBits"), u.StopBits);
}

PolaImportu czytajPolaImportu(const IniFile& ini)
{
    PolaImportu u;
    for (const QString& pole : PolaImportuOsob()) {
        // A missing key reads as bezPola ("-") and is kept, while a key present but empty (as in
        // "NrRFID=") reads as empty and the field is dropped from the list.
        const QString wartosc = ini.readString(sekcjaPolImportu, pole, bezPola);
        if (!wartosc.isEmpty())
            u.append({pole, wartosc});
    }
    return u;
}

void zapiszPolaImportu(IniFile& ini, const PolaImportu& u)
{
    // Every field, in the fixed order; one the mapping lacks is written empty.
    for (const QString& pole : PolaImportuOsob()) {
        QString wartosc;
        // Linear search in which the first pair for the field wins, so a later duplicate of the
        // same field is never written.
        for (const auto& para : u) {
            if (para.first == pole) {
                wartosc = para.second;
                break;
            }
        }
        // Written even when empty, so the file always holds every field's key.
        ini.writeString(sekcjaPolImportu, pole, wartosc);
    }
}

UstawieniaPowiadomien czytajPowiadomienia(const IniFile& ini)
{
    // A default-built value supplies the default subject and body, so those defaults live only in
    // the struct's initializers.
    const UstawieniaPowiadomien domyslne;
    UstawieniaPowiadomien u;
    const QString& s = sekcjaPowiadomienia;
    u.DoAdresata = ini.readBool(s, QStringLiteral("DoAdresata"), false);
    u.PoStarcie = ini.readBool(s, QStringLiteral("PoStarcie"), false);
    u.Cyklicznie = ini.readBool(s, QStringLiteral("Cyklicznie"), false);
    u.CoGodz = ini.readInteger(s, QStringLiteral("CoGodz"), 5);
    u.PrzezSMTP = ini.readBool(s, QStringLiteral("PrzezSMTP"), false);
    u.EMail.Temat = ini.readString(s, QStringLiteral("Temat"), domyslne.EMail.Temat);
    u.ListaPaczek = ini.readBool(s, kluczListyPaczek, false);
    u.Upowaznieni = ini.readBool(s, kluczUpowaznionych, false);

    // The body comes from its own section through CzytajTresc, with the default body for a missing
    // one.
    u.EMail.Tresc = CzytajTresc(ini, sekcjaTresci, domyslne.EMail.Tresc);

    const QString& m = sekcjaSmtp;
    u.SMTP.Adress = ini.readString(m, QStringLiteral("Adress"), QString());
    u.SMTP.Host = ini.readString(m, QStringLiteral("Host"), QString());
    // Port 25 when the key is missing.
    u.SMTP.Port = ini.readInteger(m, QStringLiteral("Port"), 25);
    u.SMTP.SslTls = ini.readBool(m, QStringLiteral("SslTls"), false);
    u.SMTP.SslMethod = ini.readInteger(m, QStringLiteral("SslMethod"), 0);
    u.SMTP.User = ini.readString(m, QStringLiteral("User"), QString());
    u.SMTP.Passwd = DekodujHasloSmtp(ini.readString(m, QStringLiteral("Passwd"), QString()));
    return u;
}

void zapiszPowiadomienia(IniFile& ini, const UstawieniaPowiadomien& u)
{
    const QString& s = sekcjaPowiadomienia;
    ini.writeBool(s, QStringLiteral("DoAdresata"), u.DoAdresata);
    ini.writeBool(s, QStringLiteral("PoStarcie"), u.PoStarcie);
    ini.writeBool(s, QStringLiteral("Cyklicznie"), u.Cyklicznie);
    ini.writeInteger(s, QStringLiteral("CoGodz"), u.CoGodz);
    ini.writeBool(s, QStringLiteral("PrzezSMTP"), u.PrzezSMTP);
    ini.writeString(s, QStringLiteral("Temat"), u.EMail.Temat);
    // The key is there only while the option is on, after the usual ones: the file of a desk
    // that never used it keeps exactly its usual keys, and other copies of the program skip
    // the key and keep it.
    ini.deleteKey(s, kluczListyPaczek);
    // Written only as true: a false option leaves no key, since it was deleted just above.
    if (u.ListaPaczek)
        ini.writeBool(s, kluczListyPaczek, true);
    ini.deleteKey(s, kluczUpowaznionych);
    if (u.Upowaznieni)
        ini.writeBool(s, kluczUpowaznionych, true);

    ZapiszTresc(ini, sekcjaTresci, u.EMail.Tresc);

    const QString& m = sekcjaSmtp;
    ini.writeString(m, QStringLiteral("Adress"), u.SMTP.Adress);
    ini.writeString(m, QStringLiteral("Host"), u.SMTP.Host);
    ini.writeInteger(m, QStringLiteral("Port"), u.SMTP.Port);
    ini.writeBool(m, QStringLiteral("SslTls"), u.SMTP.SslTls);
    ini.writeInteger(m, QStringLiteral("SslMethod"), u.SMTP.SslMethod);
    ini.writeString(m, QStringLiteral("User"), u.SMTP.User);
    ini.writeString(m, QStringLiteral("Passwd"), KodujHasloSmtp(u.SMTP.Passwd));
}

UstawieniaPotwierdzenia czytajPotwierdzenie(const IniFile& ini)
{
    UstawieniaPotwierdzenia u;
    u.PoWydaniu = ini.readBool(sekcjaInne, kluczPoWydaniu, false);
    // Compared without letter case, so "80MM" also selects Waski80mm; any other text, or none,
    // keeps the A4 default.
    if (ini.readString(sekcjaInne, kluczSzablonu, QString()).compare(szablonWaski, Qt::CaseInsensitive) == 0)
        u.Rodzaj = UstawieniaPotwierdzenia::Szablon::Waski80mm;
    u.FolderPDF = ini.readString(sekcjaInne, kluczFolderu, QString());
    return u;
}

void zapiszPotwierdzenie(IniFile& ini, const UstawieniaPotwierdzenia& u)
{
    // Only what differs from the defaults, after the usual keys: other copies of the program
    // skip the keys and keep them.
    for (const QString& klucz : {kluczPoWydaniu, kluczSzablonu, kluczFolderu})
        ini.deleteKey(sekcjaInne, klucz);
    // Each key is written only when it differs from its default, which together with the deletions
    // above keeps a never-used receipt out of the file.
    if (u.PoWydaniu)
        ini.writeBool(sekcjaInne, kluczPoWydaniu, true);
    if (u.Rodzaj == UstawieniaPotwierdzenia::Szablon::Waski80mm)
        ini.writeString(sekcjaInne, kluczSzablonu, szablonWaski);
    if (!u.FolderPDF.isEmpty())
        ini.writeString(sekcjaInne, kluczFolderu, u.FolderPDF);
}

} // namespace

QString BladZnakuUstawien(const QString& pole, const QString& wartosc)
{
    // Walks code units, not characters: i advances by one or by two for a surrogate pair.
    for (qsizetype i = 0; i < wartosc.size();) {
        // A character outside the basic plane (an emoji) is one character of two code units.
        const qsizetype dlugosc =
            wartosc.at(i).isHighSurrogate() && i + 1 < wartosc.size() && wartosc.at(i + 1).isLowSurrogate()
                ? 2
                : 1;
        const QString znak = wartosc.mid(i, dlugosc);
        i += dlugosc;
        // Round trip through the code page: a character that comes back unchanged can be stored,
        // and anything else is reported.
        if (codepage::fromAnsi(codepage::toAnsi(znak)) == znak)
            continue;
        // The code point is shown in upper-case hexadecimal padded to four digits: 0x3B1 gives
        // "03B1" and 0x1F600 gives "1F600".
        const char32_t kod = znak.toUcs4().value(0);
        return QStringLiteral("%1 zawiera znak „%2” (U+%3), którego nie można zapisać w pliku ustawień "
                              "kalm.ini (strona kodowa Windows-1250).\nUsuń ten znak albo zastąp go innym.")
            .arg(pole, znak, QString::number(kod, 16).toUpper().rightJustified(4, u'0'));
    }
    // Every character survived, and an empty value has none to check.
    return QString();
}

// Built once as a function-local static; its order is the key order for both reading and writing
// the import section.
const QStringList& PolaImportuOsob()
{
    static const QStringList pola = {QStringLiteral("Imie"), QStringLiteral("Nazwisko"),
                                     QStringLiteral("EMail"), QStringLiteral("Telefon"),
                                     QStringLiteral("NrRFID")};
    return pola;
}

// Fills polaImportu exactly as czytajPolaImportu would for a file without the section: every field
// mapped to "-".
Konfiguracja::Konfiguracja(const QString& plik) : plik(plik)
{
    // Before any read the values are those of a missing file.
    for (const QString& pole : PolaImportuOsob())
        polaImportu.append({pole, bezPola});
}

Konfiguracja& Konfiguracja::Wczytaj()
{
    // One IniFile serves all readers, so the file is read once per Wczytaj.
    const IniFile ini(plik);
    baza = czytajBaze(ini);
    skaner = czytajSkaner(ini);
    // Defaults to true, unlike the other flags of the file, which default to false.
    wydanieDodaj = ini.readBool(sekcjaInne, QStringLiteral("WydanieDodaj"), true);
    potwierdzenie = czytajPotwierdzenie(ini);
    czytnik.ObslugaRUD3 = ini.readBool(sekcjaCzytnika, QStringLiteral("ObslugaRUD3"), false);
    polaImportu = czytajPolaImportu(ini);
    powiadomienia = czytajPowiadomienia(ini);
    return *this;
}

// A fresh IniFile opened at save time takes the file as it is then, so the sections this object
// does not mark keep whatever is on disk, not what Wczytaj saw.
void Konfiguracja::Zapisz() const
{
    // In the order the sections of a new file take.
    IniFile ini(plik);
    // Each section is written only if its bit was set by a setter or by ZapiszWszystko; doZapisu
    // is never cleared here, so a later Zapisz writes the same sections again.
    if (doZapisu & SekcjaBazy)
        zapiszBaze(ini, baza);
    if (doZapisu & SekcjaSkanera)
        zapiszSkaner(ini, skaner);
    if (doZapisu & SekcjaInne) {
        ini.writeBool(sekcjaInne, QStringLiteral("WydanieDodaj"), wydanieDodaj);
        zapiszPotwierdzenie(ini, potwierdzenie);
    }
    if (doZapisu & SekcjaCzytnika)
        ini.writeBool(sekcjaCzytnika, QStringLiteral("ObslugaRUD3"), czytnik.ObslugaRUD3);
    if (doZapisu & SekcjaPolImportu)
        zapiszPolaImportu(ini, polaImportu);
    if (doZapisu & SekcjaPowiadomien)
        zapiszPowiadomienia(ini, powiadomienia);
    // A single save after all sections, so a failure throws before any part of the new content
    // replaces the file.
    ini.save();
}

void Konfiguracja::ZapiszWszystko()
{
    // Every bit except the database's, which needs the check below.
    doZapisu |= SekcjaSkanera | SekcjaInne | SekcjaCzytnika | SekcjaPolImportu | SekcjaPowiadomien;
    // A desk never given a database gets no empty BazaDanych section; a bit set earlier by
    // UstawBaze stays set.
    if (baza.Wskazana())
        doZapisu |= SekcjaBazy;
    Zapisz();
}

void Konfiguracja::UstawBaze(const UstawieniaBazy& u)
{
    // Marked when either the new or the old values name a database: old Host "srv" and new empty
    // is written, clearing it; empty over empty is not.
    if (u.Wskazana() || baza.Wskazana())
        doZapisu |= SekcjaBazy;
    baza = u;
}

void Konfiguracja::UstawSkaner(const TCommParam& u)
{
    // Stores and marks without comparing to the old value, so an unchanged value handed back is
    // still rewritten.
    skaner = u;
    doZapisu |= SekcjaSkanera;
}

void Konfiguracja::UstawWydanieDodaj(bool u)
{
    wydanieDodaj = u;
    // Shares its bit with UstawPotwierdzenie, so either setter makes Zapisz write both
    // WydanieDodaj and the receipt keys.
    doZapisu |= SekcjaInne;
}

void Konfiguracja::UstawPotwierdzenie(const UstawieniaPotwierdzenia& u)
{
    potwierdzenie = u;
    doZapisu |= SekcjaInne;
}

void Konfiguracja::UstawCzytnik(const UstawieniaCzytnika& u)
{
    czytnik = u;
    // The whole CzytnikRFID section, only ObslugaRUD3 here, is written at the next Zapisz.
    doZapisu |= SekcjaCzytnika;
}

void Konfiguracja::UstawPolaImportu(const kalm::PolaImportu& u)
{
    polaImportu = u;
    // The list is kept as given; zapiszPolaImportu later writes it in the fixed field order, and
    // fields missing from it are written empty.
    doZapisu |= SekcjaPolImportu;
}

void Konfiguracja::UstawPowiadomienia(const UstawieniaPowiadomien& u)
{
    powiadomienia = u;
    // Marks the PowiadomienieEMail, TrescPowiadomienia and SMTP sections at once, since
    // zapiszPowiadomienia writes all three.
    doZapisu |= SekcjaPowiadomien;
}

} // namespace kalm
