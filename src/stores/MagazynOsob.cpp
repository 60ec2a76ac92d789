#include "stores/MagazynOsob.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/db/Transaction.h"
#include "stores/ListaId.h"
#include "stores/ZmianyDanych.h"

#include <QHash>
#include <QStringEncoder>
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kalm {

namespace {

// The persons import's lock on PostgreSQL (pg_advisory_xact_lock's key): "KALM" in ASCII.
constexpr qint64 blokadaImportu = 0x4B414C4D;

// One import at a time: two desks importing the same addresses at once would each miss the
// other's new persons and add them twice. SQLite's write lock, taken at the transaction's start,
// does it there; on a server a lock of the transaction's own, which no other work waits for.
void zablokujImport(db::Database& baza)
{
    if (baza.kind() == db::Kind::PostgreSQL)
        baza.execute({QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(blokadaImportu)});
    else if (baza.kind() == db::Kind::SQLServer)
        // sp_getapplock answers a lock it did not get with a status, not an error.
        baza.execute(
            {QStringLiteral("DECLARE @Wynik int;"),
             QStringLiteral("EXEC @Wynik = sp_getapplock @Resource = 'KALM import osob',"),
             QStringLiteral("  @LockMode = 'Exclusive', @LockOwner = 'Transaction';"),
             QStringLiteral("IF @Wynik < 0"),
             QStringLiteral("  RAISERROR(N'Import osób trwa na innym stanowisku. Spróbuj ponownie za "
                            "chwilę.', 16, 1);")});
}

} // namespace

void MagazynOsob::UstawKatalog(db::DataSet& ds) const
{
    // The order is the lists' order: Polish, as the connection of the moment writes it.
    ds.setSql(
        {QStringLiteral("select ID, Imie, Nazwisko, NrRFID, EMail, Aktywny"), QStringLiteral("from Osoby"),
         QStringLiteral("order by %1, %2")
             .arg(baza_.polishOrder(QStringLiteral("Nazwisko")), baza_.polishOrder(QStringLiteral("Imie")))});
}

void MagazynOsob::UstawOsobyKatalogu(db::DataSet& ds, const QList<qint64>& ids) const
{
    ds.setSql({QStringLiteral("select ID, Imie, Nazwisko, NrRFID, EMail, Aktywny"),
               QStringLiteral("from Osoby"),
               QStringLiteral("where ID in (") + ListaId(ids) + QLatin1Char(')')});
}

void MagazynOsob::UstawOperatorow(db::DataSet& ds) const
{
    ds.setSql({QStringLiteral("select ID, Imie, Nazwisko, NrRFID, Login, Haslo, Aktywny"),
               QStringLiteral("from Osoby"), QStringLiteral("where Operator = 1"),
               QStringLiteral("order by ") + baza_.polishOrder(QStringLiteral("Login"))});
}

void MagazynOsob::UstawOsobe(db::DataSet& ds, int id) const
{
    ds.setSql({QStringLiteral("select ID, Imie, Nazwisko, Haslo"), QStringLiteral("from Osoby"),
               QStringLiteral("where ID = :OperID")});
    ds.clearParams();
    ds.setParam(QStringLiteral("OperID"), id);
}

void MagazynOsob::UstawListe(db::DataSet& ds, const QString& kolumna, bool nieaktywni) const
{
    QString zapytanie = QStringLiteral("select * from Osoby");
    if (!nieaktywni)
        zapytanie += QStringLiteral(" where Aktywny = 1");
    // Names and addresses in Polish order; numbers, flags and card numbers as they are.
    const bool tekst = kolumna == QLatin1String("Imie") || kolumna == QLatin1String("Nazwisko") ||
                       kolumna == QLatin1String("EMail") || kolumna == QLatin1String("Login");
    zapytanie += QStringLiteral(" order by ") + (tekst ? baza_.polishOrder(kolumna) : kolumna);
    ds.setSql({zapytanie});
    ds.setUpdateTable(QStringLiteral("Osoby"));
}

namespace {

StanOsoby stanOsoby(const db::DataSet& ds, int r)
{
    return {int(ds.number(r, 0)), ds.text(r, 1),        ds.text(r, 2),
            ds.text(r, 3),        ds.number(r, 4) != 0, ds.number(r, 5) != 0};
}

} // namespace

std::optional<StanOsoby> MagazynOsob::Osoba(int id) const
{
    db::DataSet ds(&baza_);
    ds.setSql({QStringLiteral("select ID, Imie, Nazwisko, NrRFID, Operator, Aktywny"),
               QStringLiteral("from Osoby"), QStringLiteral("where ID = :ID")});
    ds.setParam(QStringLiteral("ID"), id);
    ds.open();
    if (ds.isEmpty())
        return std::nullopt;
    return stanOsoby(ds, 0);
}

void MagazynOsob::Karty(const std::function<void(const StanOsoby&)>& osoba) const
{
    db::DataSet ds(&baza_);
    ds.setSql({QStringLiteral("select ID, Imie, Nazwisko, NrRFID, Operator, Aktywny"),
               QStringLiteral("from Osoby"), QStringLiteral("where NrRFID is not null and NrRFID <> ''"),
               QStringLiteral("order by ID")});
    ds.open();
    for (int r = 0; r < ds.recordCount(); ++r)
        osoba(stanOsoby(ds, r));
}

bool MagazynOsob::PrzypiszKarte(int id, const QString& nrKarty, const std::function<void()>& sprawdz) const
{
    // The person may have been deleted at another desk since the directory was read.
    return baza_.runTransaction([&] {
        if (sprawdz)
            sprawdz();
        if (baza_.execute({QStringLiteral("UPDATE Osoby"), QStringLiteral("SET NrRFID = :NrRFID"),
                           QStringLiteral("WHERE ID = :ID")},
                          {{QStringLiteral("NrRFID"), nrKarty}, {QStringLiteral("ID"), id}}) != 1)
            return false;
        OglosZmiane(baza_, Tabela::Osoby, {id});
        return true;
    });
}

bool MagazynOsob::ZmienHaslo(int id, const QString& skrot) const
{
    return baza_.runTransaction([&] {
        return baza_.execute({QStringLiteral("UPDATE Osoby"), QStringLiteral("SET Haslo = :Haslo"),
                              QStringLiteral("WHERE ID = :ID")},
                             {{QStringLiteral("Haslo"), skrot}, {QStringLiteral("ID"), id}}) == 1;
    });
}

ZapisOsob::ZapisOsob(db::Database& baza) : baza_(baza) {}

ZapisOsob::~ZapisOsob() = default;

void ZapisOsob::Osoby(
    const std::function<void(int id, QByteArrayView email, QByteArrayView nrRFID, bool operatorOsoba)>& osoba)
{
    // Only the columns the import looks persons up by and guards: the rest stays on the disk.
    db::PreparedStatement osoby(baza_,
                                QStringLiteral("SELECT ID, EMail, NrRFID, Operator FROM Osoby ORDER BY ID"));
    osoby.start();
    while (osoby.next())
        osoba(int(osoby.intValue(0)), osoby.textValue(1), osoby.textValue(2), osoby.intValue(3) != 0);
}

StanOsoby ZapisOsob::PierwszyPosiadacz(int pomin, const std::function<bool(QByteArrayView nrRFID)>& ten)
{
    db::PreparedStatement osoby(
        baza_, QStringLiteral("SELECT ID, Imie, Nazwisko, NrRFID, Operator, Aktywny FROM Osoby "
                              "WHERE NrRFID IS NOT NULL AND NrRFID <> '' ORDER BY ID"));
    osoby.start();
    StanOsoby o;
    // Read to the end, so that the statement is done before the next one runs.
    while (osoby.next()) {
        if (o.id != 0 || int(osoby.intValue(0)) == pomin || !ten(osoby.textValue(3)))
            continue;
        o = {int(osoby.intValue(0)),
             QString::fromUtf8(osoby.textValue(1)),
             QString::fromUtf8(osoby.textValue(2)),
             QString::fromUtf8(osoby.textValue(3)),
             osoby.intValue(4) != 0,
             osoby.intValue(5) != 0};
    }
    return o;
}

ZapisOsob::KartaZajeta::KartaZajeta(const QString& nrKarty, StanOsoby posiadacz)
    : Error(QStringLiteral("Karta o numerze %1 należy już do innej osoby (ID %2).")
                .arg(nrKarty)
                .arg(posiadacz.id)),
      nrKarty(nrKarty), posiadacz(std::move(posiadacz))
{}

bool ZapisOsob::Zmien(int id, const Pola& pola)
{
    if (!zmiana_)
        zmiana_ = std::make_unique<db::PreparedStatement>(
            baza_, QStringLiteral("UPDATE Osoby SET Imie = :Imie, Nazwisko = :Nazwisko, Telefon = :Telefon, "
                                  "NrRFID = :NrRFID WHERE ID = :ID"));
    for (int i = 0; i < Pol; ++i)
        zmiana_->bindText(i, pola[i]);
    zmiana_->bindInt(Pol, id);
    zmiana_->run();
    return zmiana_->changed() == 1;
}

int ZapisOsob::Dodaj(const QByteArray& email, const Pola& pola)
{
    if (!nowa_) {
        // The dialect's INSERT, which gives the new ID back on every kind.
        const QString zapytanie = baza_.dialect().insertStatement(
            QStringLiteral("Osoby"),
            {QStringLiteral("EMail"), QStringLiteral("Imie"), QStringLiteral("Nazwisko"),
             QStringLiteral("Telefon"), QStringLiteral("NrRFID"), QStringLiteral("Operator"),
             QStringLiteral("Aktywny")});
        nowa_ = std::make_unique<db::PreparedStatement>(baza_, zapytanie);
        nowa_->bindInt(Pol + 1, 0);
        nowa_->bindInt(Pol + 2, 1);
    }
    nowa_->bindText(0, email);
    for (int i = 0; i < Pol; ++i)
        nowa_->bindText(i + 1, pola[i]);
    return int(nowa_->run());
}

ZapisOsob::Wynik ZapisOsob::Importuj(db::Database& baza, int wierszy, const Wiersz& wiersz,
                                     const std::function<void(int)>& postep, const Karty& karty,
                                     const std::function<void()>& sprawdz)
{
    Wynik wynik;
    // Thousands of statements in one transaction on a busy server: each may take longer than a
    // desk's usual statement. The addresses are read and then written under the write lock
    // taken at the start, so that another desk's write cannot come in between on SQLite; a
    // server's deadlock or serialization failure runs the whole import again.
    const db::DeadlineScope dlugo(baza, std::chrono::minutes(2));
    baza.runTransaction([&] {
        wynik = {};
        QList<qint64> zapisane; // the persons written, for the announcement
        zablokujImport(baza);
        if (sprawdz)
            sprawdz();
        ZapisOsob zapis(baza);
        // Persons by address, built once: the first (lowest ID) of several with one address
        // wins, and persons added by this import are found as well. Each with what the import
        // did to it: a person listed before counts once as changed, one added by the import as
        // added only; and with its card as it stands now.
        enum class Stan : quint8 { Bez, Zmieniona, Dodana };
        struct Osoba {
            int id;
            Stan stan;
            bool operatorOsoba = false;
            bool kartaZostawiona = false; // counted in kartyOperatorow
            QByteArray karta;             // as it stands, null for NULL
            std::string klucz;            // its key; empty for none
        };
        struct Wpis {
            QByteArray adres;
            Osoba osoba;
        };
        // A card number's key; empty for an empty number, and for any when cards are not
        // compared.
        const auto klucz = [&](QByteArrayView nr) {
            std::string k;
            if (karty.klucz && !nr.isEmpty())
                karty.klucz(nr, k);
            return k;
        };
        // How many persons hold each card, by its key (0 once nobody does); short keys, held
        // in the strings themselves. Room made at once, as for the addresses below: the file's
        // cards and as many of the persons'.
        std::unordered_map<std::string, int> posiadaczy;
        if (karty.klucz)
            posiadaczy.reserve(2 * std::size_t(wierszy));
        std::vector<Wpis> adresy;
        zapis.Osoby([&](int id, QByteArrayView email, QByteArrayView nrRFID, bool operatorOsoba) {
            std::string k = klucz(nrRFID);
            if (!k.empty())
                ++posiadaczy[k];
            if (!email.isNull())
                adresy.push_back({email.toByteArray(),
                                  {id, Stan::Bez, operatorOsoba, false, nrRFID.toByteArray(), std::move(k)}});
        });
        // Room for every address at once: growing a hash of this size costs as much as filling it.
        QHash<QByteArray, Osoba> poAdresie;
        poAdresie.reserve(qsizetype(adresy.size()) + wierszy);
        for (Wpis& w : adresy)
            if (!poAdresie.contains(w.adres))
                poAdresie.insert(std::move(w.adres), std::move(w.osoba));
        adresy = {};
        // Whether card `nowa`, of key `k`, is the one `o` holds (no card and no card alike).
        const auto taSama = [](const Osoba& o, const QByteArray& nowa, const std::string& k) {
            return nowa == o.karta || (nowa.isEmpty() && o.karta.isEmpty()) || (!k.empty() && k == o.klucz);
        };
        // Refuses card `nowa`, of key `k`, to person `id` (0: a new one), who does not hold it,
        // when somebody does.
        const auto sprawdzKarte = [&](int id, const QByteArray& nowa, const std::string& k) {
            if (k.empty())
                return;
            const auto it = posiadaczy.find(k);
            if (it != posiadaczy.end() && it->second > 0)
                throw KartaZajeta(
                    QString::fromUtf8(nowa),
                    zapis.PierwszyPosiadacz(id, [&](QByteArrayView nr) { return klucz(nr) == k; }));
        };
        // Empty, not null: a null text is bound as NULL. The buffers are reused row by row.
        Pola pola{"", "", "", ""};
        QByteArray adres("");
        for (int r = 0; r < wierszy; ++r) {
            wiersz(r, adres, pola);
            QByteArray& nowa = pola[NrRFID];
            const auto znaleziony = poAdresie.find(adres);
            if (znaleziony != poAdresie.end()) {
                Osoba& o = *znaleziony;
                // One key a row, none for the card as it stands.
                const std::string k = nowa == o.karta ? o.klucz : klucz(nowa);
                if (!karty.operatorow && o.operatorOsoba) {
                    // The operator's card as it stands, whatever the file says.
                    if (!taSama(o, nowa, k) && !o.kartaZostawiona) {
                        o.kartaZostawiona = true;
                        ++wynik.kartyOperatorow;
                    }
                    QByteArray zPliku = std::exchange(nowa, o.karta);
                    zapis.Zmien(o.id, pola);
                    nowa = std::move(zPliku);
                } else {
                    if (!taSama(o, nowa, k)) {
                        sprawdzKarte(o.id, nowa, k);
                        if (!o.klucz.empty())
                            --posiadaczy[o.klucz];
                        if (!k.empty())
                            ++posiadaczy[k];
                        o.karta = nowa;
                        o.klucz = k;
                    }
                    zapis.Zmien(o.id, pola);
                }
                if (o.stan == Stan::Bez) {
                    o.stan = Stan::Zmieniona;
                    ++wynik.zmienione;
                    zapisane.append(o.id);
                }
            } else {
                std::string k = klucz(nowa);
                sprawdzKarte(0, nowa, k);
                ++wynik.nowe;
                const int id = zapis.Dodaj(adres, pola);
                zapisane.append(id);
                if (!k.empty())
                    ++posiadaczy[k];
                poAdresie.insert(adres, Osoba{id, Stan::Dodana, false, false, nowa, std::move(k)});
            }
            if (postep)
                postep(r);
        }
        OglosZmiane(baza, Tabela::Osoby, zapisane);
        return true;
    });
    return wynik;
}

std::vector<OsobaImportu> OsobyImportu(db::Database& baza, const std::function<bool(QByteArrayView)>& adresy)
{
    // NULL as a null text, an empty text as an empty one: a field kept is written back as it was.
    const auto tekst = [](QByteArrayView utf8) {
        if (utf8.isNull())
            return QString();
        QString t = QString::fromUtf8(utf8);
        return t.isNull() ? QStringLiteral("") : t;
    };
    db::PreparedStatement osoby(
        baza,
        QStringLiteral("SELECT ID, EMail, Imie, Nazwisko, Telefon, NrRFID, Operator FROM Osoby ORDER BY ID"));
    osoby.start();
    std::vector<OsobaImportu> wynik;
    while (osoby.next()) {
        if (adresy && (osoby.textValue(1).isNull() || !adresy(osoby.textValue(1))))
            continue;
        OsobaImportu o;
        o.id = int(osoby.intValue(0));
        o.email = tekst(osoby.textValue(1));
        for (int p = 0; p < ZapisOsob::Pol; ++p)
            o.pola[std::size_t(p)] = tekst(osoby.textValue(2 + p));
        o.operatorOsoba = osoby.intValue(6) != 0;
        wynik.push_back(std::move(o));
    }
    return wynik;
}

namespace {

// Texts in UTF-8, looked up by a view without a copy.
struct HashTekstu {
    using is_transparent = void;
    std::size_t operator()(std::string_view t) const { return std::hash<std::string_view>{}(t); }
};
template <typename T> using PoTekscie = std::unordered_map<std::string, T, HashTekstu, std::equal_to<>>;

std::string_view widok(QByteArrayView utf8)
{
    return {utf8.data(), std::size_t(utf8.size())};
}

// Whether a cell is empty or blanks only: it gives no value.
bool bezWartosci(const QString& tekst)
{
    for (const QChar ch : tekst)
        if (!ch.isSpace())
            return false;
    return true;
}

// The key of a card number, made through a UTF-8 buffer reused from number to number; empty for
// an empty number.
class KluczeKart
{
public:
    explicit KluczeKart(const KartyImportu& karty) : karty_(karty) {}
    void operator()(const QString& nr, std::string& k)
    {
        k.clear();
        if (nr.isEmpty())
            return;
        bufor_.resize(kod_.requiredSpace(nr.size()));
        bufor_.resize(kod_.appendToBuffer(bufor_.data(), nr) - bufor_.constData());
        karty_.klucz(bufor_, k);
    }

private:
    const KartyImportu& karty_;
    QStringEncoder kod_{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    QByteArray bufor_;
};

} // namespace

PlanImportu PlanImportu::Oblicz(const std::vector<OsobaImportu>& osoby, const WierszeImportu& wiersze,
                                bool pusteCzyszcza, const KartyImportu& karty,
                                const KartyZapisane* kartyZapisane)
{
    PlanImportu plan;
    // One hash for both: by address, the person of the plan (0 and up), or before the address's
    // first row, the stored person (-2 and down: the first of it in order of ID, as the import
    // finds them). Room made at once: growing a hash row by row costs as much as filling it.
    QHash<QString, int> poAdresie;
    poAdresie.reserve(qsizetype(osoby.size()) + wiersze.wierszy);
    for (int i = 0; i < int(osoby.size()); ++i)
        if (!osoby[std::size_t(i)].email.isNull() && !poAdresie.contains(osoby[std::size_t(i)].email))
            poAdresie.insert(osoby[std::size_t(i)].email, -2 - i);
    KluczeKart klucz(karty);
    std::string ka, kb;
    // Whether two numbers name one card (no card and no card alike).
    const auto taSamaKarta = [&](const QString& a, const QString& b) {
        if (a == b)
            return true;
        if (a.isEmpty() || b.isEmpty() || !karty.klucz)
            return false;
        klucz(a, ka);
        klucz(b, kb);
        return !ka.empty() && ka == kb;
    };
    const QString pusty = QStringLiteral("");
    plan.osoby.reserve(std::size_t(wiersze.wierszy));
    QString adres;
    std::array<QString, ZapisOsob::Pol> komorki;
    for (int r = 0; r < wiersze.wierszy; ++r) {
        adres.clear();
        for (QString& k : komorki)
            k.clear();
        wiersze.wiersz(r, adres, komorki);
        auto wpis = poAdresie.find(adres);
        if (wpis == poAdresie.end() || *wpis < 0) {
            Osoba o;
            o.email = adres;
            if (wpis != poAdresie.end()) {
                const OsobaImportu& stara = osoby[std::size_t(-2 - *wpis)];
                o.rodzaj = Rodzaj::Zmieniona;
                o.id = stara.id;
                o.przed = stara.pola;
                o.operatorOsoba = stara.operatorOsoba;
            } else {
                o.przed.fill(pusty);
            }
            o.po = o.przed;
            plan.osoby.push_back(std::move(o));
            if (wpis == poAdresie.end())
                wpis = poAdresie.insert(adres, int(plan.osoby.size()) - 1);
            else
                *wpis = int(plan.osoby.size()) - 1;
        }
        Osoba& o = plan.osoby[std::size_t(*wpis)];
        o.wiersz = r;
        for (int p = 0; p < ZapisOsob::Pol; ++p) {
            if (!wiersze.kolumny[std::size_t(p)])
                continue;
            const QString& komorka = komorki[std::size_t(p)];
            QString& pole = o.po[std::size_t(p)];
            if (bezWartosci(komorka)) {
                // A field empty already (NULL too) stays as it is: clearing it is no change.
                if (pusteCzyszcza && !pole.isEmpty())
                    pole = pusty;
            } else if (p != ZapisOsob::NrRFID || !taSamaKarta(komorka, pole)) {
                pole = komorka;
            }
        }
    }
    for (Osoba& o : plan.osoby) {
        if (o.rodzaj == Rodzaj::Nowa) {
            ++plan.nowe;
            continue;
        }
        QString& karta = o.po[ZapisOsob::NrRFID];
        const QString& byla = o.przed[ZapisOsob::NrRFID];
        if (!karty.operatorow && o.operatorOsoba && !taSamaKarta(karta, byla)) {
            karta = byla;
            o.kartaZostawiona = true;
            ++plan.kartyOperatorow;
        }
        if (o.po == o.przed) {
            o.rodzaj = Rodzaj::BezZmian;
            ++plan.bezZmian;
        } else {
            ++plan.zmienione;
        }
    }
    if (karty.klucz)
        plan.sprawdzKarty(osoby, kartyZapisane, karty);
    return plan;
}

void PlanImportu::sprawdzKarty(const std::vector<OsobaImportu>& zapisane, const KartyZapisane* kartyZapisane,
                               const KartyImportu& karty)
{
    // Who holds each card, by its key: how many persons, the first of them in order of ID, and
    // the person of the plan the file gives it to (-1 for none).
    struct Karta {
        int ile = 0;
        int pierwszy = 0;
        int zPliku = -1;
    };
    // The cards the plan gives, each to a person who does not hold it yet, and the ones those
    // persons give up: only these cards' holders matter.
    struct Zmiana {
        std::string nowa, byla;
    };
    std::vector<Zmiana> zmiany(osoby.size());
    std::unordered_map<std::string, Karta> posiadacze;
    KluczeKart klucz(karty);
    for (std::size_t i = 0; i < osoby.size(); ++i) {
        const Osoba& o = osoby[i];
        if (o.rodzaj == Rodzaj::BezZmian || o.po[ZapisOsob::NrRFID] == o.przed[ZapisOsob::NrRFID])
            continue;
        Zmiana& z = zmiany[i];
        klucz(o.po[ZapisOsob::NrRFID], z.nowa);
        klucz(o.przed[ZapisOsob::NrRFID], z.byla);
        if (z.nowa == z.byla)
            z = {};
        else if (!z.nowa.empty())
            posiadacze.try_emplace(z.nowa);
    }
    if (posiadacze.empty())
        return;
    const auto posiada = [&](const std::string& k, int id) {
        if (const auto c = posiadacze.find(k); c != posiadacze.end() && c->second.ile++ == 0)
            c->second.pierwszy = id;
    };
    if (kartyZapisane) {
        for (const auto& [k, id] : *kartyZapisane)
            posiada(k, id);
    } else {
        std::string k;
        for (const OsobaImportu& s : zapisane) {
            klucz(s.pola[ZapisOsob::NrRFID], k);
            if (!k.empty())
                posiada(k, s.id);
        }
    }
    // As the write goes, person by person in this order: a card taken from its holder frees it
    // for the persons after; a person refused keeps the card they have.
    for (std::size_t i = 0; i < osoby.size(); ++i) {
        Osoba& o = osoby[i];
        const Zmiana& z = zmiany[i];
        if (z.nowa.empty() && z.byla.empty())
            continue;
        if (!z.nowa.empty()) {
            Karta& c = posiadacze[z.nowa];
            if (c.ile > 0) {
                StanOsoby posiadacz;
                if (c.zPliku >= 0) {
                    const Osoba& p = osoby[std::size_t(c.zPliku)];
                    posiadacz = {p.id,
                                 p.po[ZapisOsob::Imie],
                                 p.po[ZapisOsob::Nazwisko],
                                 p.po[ZapisOsob::NrRFID],
                                 p.operatorOsoba,
                                 true};
                } else {
                    posiadacz.id = c.pierwszy;
                    const auto s = std::find_if(zapisane.begin(), zapisane.end(),
                                                [&](const OsobaImportu& s) { return s.id == c.pierwszy; });
                    if (s != zapisane.end())
                        posiadacz = {s->id,
                                     s->pola[ZapisOsob::Imie],
                                     s->pola[ZapisOsob::Nazwisko],
                                     s->pola[ZapisOsob::NrRFID],
                                     s->operatorOsoba,
                                     true};
                }
                o.posiadaczKarty = std::move(posiadacz);
                ++kartyZajete;
                continue;
            }
            if (c.ile++ == 0)
                c.pierwszy = o.id;
            c.zPliku = int(i);
        }
        if (const auto c = posiadacze.find(z.byla); c != posiadacze.end())
            --c->second.ile;
    }
}

namespace {

const QString osobyImportuSql =
    QStringLiteral("SELECT ID, EMail, Imie, Nazwisko, Telefon, NrRFID, Operator FROM Osoby ORDER BY ID");

} // namespace

PlanImportu ZapisOsob::Planuj(db::Database& baza, const WierszeImportu& wiersze, bool pusteCzyszcza,
                              const Karty& karty)
{
    // Only the persons of the file's addresses are read into texts; everybody's card is counted.
    PoTekscie<bool> adresy;
    adresy.reserve(std::size_t(wiersze.wierszy));
    QString adres;
    std::array<QString, Pol> komorki;
    for (int r = 0; r < wiersze.wierszy; ++r) {
        adres.clear();
        wiersze.wiersz(r, adres, komorki);
        adresy.emplace(adres.toStdString(), true);
    }
    const auto tekst = [](QByteArrayView utf8) {
        if (utf8.isNull())
            return QString();
        QString t = QString::fromUtf8(utf8);
        return t.isNull() ? QStringLiteral("") : t;
    };
    std::vector<OsobaImportu> osoby;
    osoby.reserve(adresy.size());
    PlanImportu::KartyZapisane kartyZapisane;
    if (karty.klucz)
        kartyZapisane.reserve(2 * std::size_t(wiersze.wierszy));
    std::string k;
    db::PreparedStatement zapytanie(baza, osobyImportuSql);
    zapytanie.start();
    while (zapytanie.next()) {
        const int id = int(zapytanie.intValue(0));
        if (karty.klucz && !zapytanie.textValue(5).isEmpty()) {
            karty.klucz(zapytanie.textValue(5), k);
            kartyZapisane.emplace_back(k, id);
        }
        const QByteArrayView email = zapytanie.textValue(1);
        if (email.isNull() || adresy.find(widok(email)) == adresy.end())
            continue;
        OsobaImportu o;
        o.id = id;
        o.email = tekst(email);
        for (int p = 0; p < Pol; ++p)
            o.pola[std::size_t(p)] = tekst(zapytanie.textValue(2 + p));
        o.operatorOsoba = zapytanie.intValue(6) != 0;
        osoby.push_back(std::move(o));
    }
    PlanImportu plan = PlanImportu::Oblicz(osoby, wiersze, pusteCzyszcza, karty, &kartyZapisane);
    // The holders not among the file's persons, as stored.
    MagazynOsob magazyn(baza);
    for (PlanImportu::Osoba& o : plan.osoby)
        if (o.posiadaczKarty && o.posiadaczKarty->id != 0 && o.posiadaczKarty->nrRFID.isEmpty())
            if (const auto s = magazyn.Osoba(o.posiadaczKarty->id))
                o.posiadaczKarty = *s;
    return plan;
}

ZapisOsob::PlanNieaktualny::PlanNieaktualny()
    : Error(QStringLiteral("Dane osób w bazie zmieniły się na innym stanowisku od pokazania zmian. Nic nie "
                           "zapisano; zapisz ponownie, aby zobaczyć zmiany na nowo."))
{}

ZapisOsob::Wynik ZapisOsob::Zapisz(db::Database& baza, const PlanImportu& plan,
                                   const std::function<void(int)>& wiersz,
                                   const std::function<void(int)>& postep, const Karty& karty)
{
    std::vector<std::size_t> doZapisu;
    for (std::size_t i = 0; i < plan.osoby.size(); ++i)
        if (plan.osoby[i].rodzaj != PlanImportu::Rodzaj::BezZmian)
            doZapisu.push_back(i);
    PoTekscie<std::size_t> poAdresie;
    poAdresie.reserve(plan.osoby.size());
    for (std::size_t i = 0; i < plan.osoby.size(); ++i)
        poAdresie.emplace(plan.osoby[i].email.toStdString(), i);
    // Each text as UTF-8 in the import's buffer, reused from person to person. A null text is
    // bound as NULL: only a NULL kept as it was is one; an empty text stays empty.
    QStringEncoder kod(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const auto doBufora = [&kod](QByteArray& bufor, const QString& tekst) {
        if (tekst.isNull()) {
            bufor = QByteArray();
        } else if (tekst.isEmpty()) {
            bufor = QByteArray("");
        } else {
            bufor.resize(kod.requiredSpace(tekst.size()));
            bufor.resize(kod.appendToBuffer(bufor.data(), tekst) - bufor.constData());
        }
    };
    // The cards the plan gives, each to a person who does not hold it yet: their keys, and the
    // keys of the cards those persons give up. Only these cards' holders matter to the write.
    struct ZmianaKarty {
        std::string nowa, byla;
    };
    std::vector<ZmianaKarty> zmianyKart(doZapisu.size());
    if (karty.klucz) {
        KluczeKart klucz(karty);
        for (std::size_t r = 0; r < doZapisu.size(); ++r) {
            const PlanImportu::Osoba& o = plan.osoby[doZapisu[r]];
            if (o.po[NrRFID] == o.przed[NrRFID])
                continue;
            ZmianaKarty& z = zmianyKart[r];
            klucz(o.po[NrRFID], z.nowa);
            klucz(o.przed[NrRFID], z.byla);
            if (z.nowa == z.byla)
                z = {};
        }
    }
    Wynik wynik;
    // Thousands of statements in one transaction on a busy server: each may take longer than a
    // desk's usual statement. A server's deadlock or serialization failure runs it all again.
    const db::DeadlineScope dlugo(baza, std::chrono::minutes(2));
    baza.runTransaction([&] {
        wynik = {};
        QList<qint64> zapisane; // the persons written, for the announcement
        zablokujImport(baza);
        // One reading of everybody, under the lock: the persons the plan was made from are
        // still as shown and no person has since taken an address the plan adds; and whose
        // card is whose, for the cards the plan gives.
        std::unordered_map<std::string, int> posiadaczy;
        posiadaczy.reserve(2 * doZapisu.size());
        for (const ZmianaKarty& z : zmianyKart)
            if (!z.nowa.empty())
                posiadaczy.emplace(z.nowa, 0);
        std::vector<bool> znaleziona(plan.osoby.size(), false);
        bool zmienione = false;
        std::string k;
        {
            db::PreparedStatement osoby(baza, osobyImportuSql);
            osoby.start();
            // Read to the end, so that the statement is done before the next one runs.
            while (osoby.next()) {
                if (!posiadaczy.empty() && !osoby.textValue(5).isEmpty()) {
                    karty.klucz(osoby.textValue(5), k);
                    if (const auto c = posiadaczy.find(k); c != posiadaczy.end())
                        ++c->second;
                }
                if (zmienione || osoby.textValue(1).isNull())
                    continue;
                const auto it = poAdresie.find(widok(osoby.textValue(1)));
                // The first person of an address in order of ID is the one the plan was made for.
                if (it == poAdresie.end() || znaleziona[it->second])
                    continue;
                znaleziona[it->second] = true;
                const PlanImportu::Osoba& o = plan.osoby[it->second];
                bool taSama = o.rodzaj != PlanImportu::Rodzaj::Nowa && int(osoby.intValue(0)) == o.id &&
                              (osoby.intValue(6) != 0) == o.operatorOsoba;
                for (int p = 0; taSama && p < Pol; ++p) {
                    const QByteArrayView pole = osoby.textValue(2 + p);
                    taSama = QAnyStringView::equal(QUtf8StringView(pole.data(), pole.size()),
                                                   o.przed[std::size_t(p)]);
                }
                zmienione = !taSama;
            }
        }
        for (std::size_t i = 0; i < plan.osoby.size() && !zmienione; ++i)
            zmienione = plan.osoby[i].rodzaj != PlanImportu::Rodzaj::Nowa && !znaleziona[i];
        if (zmienione)
            throw PlanNieaktualny();
        ZapisOsob zapis(baza);
        // Empty, not null: a null text is bound as NULL.
        Pola pola{"", "", "", ""};
        QByteArray adres("");
        for (std::size_t r = 0; r < doZapisu.size(); ++r) {
            const PlanImportu::Osoba& o = plan.osoby[doZapisu[r]];
            if (wiersz)
                wiersz(o.wiersz);
            doBufora(adres, o.email);
            for (int p = 0; p < Pol; ++p)
                doBufora(pola[p], o.po[std::size_t(p)]);
            // A card the person does not hold yet is refused when another person holds it.
            if (const ZmianaKarty& z = zmianyKart[r]; !z.nowa.empty() || !z.byla.empty()) {
                if (!z.nowa.empty()) {
                    int& ile = posiadaczy[z.nowa];
                    if (ile > 0)
                        throw KartaZajeta(o.po[NrRFID], zapis.PierwszyPosiadacz(o.id, [&](QByteArrayView nr) {
                            karty.klucz(nr, k);
                            return k == z.nowa;
                        }));
                    ++ile;
                }
                if (const auto c = posiadaczy.find(z.byla); c != posiadaczy.end())
                    --c->second;
            }
            if (o.rodzaj == PlanImportu::Rodzaj::Nowa) {
                zapisane.append(zapis.Dodaj(adres, pola));
                ++wynik.nowe;
            } else {
                if (!zapis.Zmien(o.id, pola))
                    throw PlanNieaktualny();
                zapisane.append(o.id);
                ++wynik.zmienione;
            }
            if (postep)
                postep(int(r));
        }
        wynik.kartyOperatorow = plan.kartyOperatorow;
        // The other desks' directories learn of the persons written, at the commit.
        if (!zapisane.isEmpty())
            OglosZmiane(baza, Tabela::Osoby, zapisane);
        return true;
    });
    return wynik;
}

} // namespace kalm
