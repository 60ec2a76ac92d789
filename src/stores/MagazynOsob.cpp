#include "stores/MagazynOsob.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/db/Dialect.h"
#include "platform/db/Transaction.h"

#include <QHash>
#include <utility>
#include <vector>

namespace kalm {

namespace {

// The persons import's lock on PostgreSQL (pg_advisory_xact_lock's key): "KALM" in ASCII.
constexpr qint64 blokadaImportu = 0x4B414C4D;

} // namespace

void MagazynOsob::UstawKatalog(db::DataSet& ds) const
{
    // The order is the lists' order: Polish, as the connection of the moment writes it.
    ds.setSql(
        {QStringLiteral("select ID, Imie, Nazwisko, NrRFID, EMail, Aktywny"), QStringLiteral("from Osoby"),
         QStringLiteral("order by %1, %2")
             .arg(baza_.polishOrder(QStringLiteral("Nazwisko")), baza_.polishOrder(QStringLiteral("Imie")))});
}

void MagazynOsob::UstawOperatorow(db::DataSet& ds) const
{
    ds.setSql({QStringLiteral("select ID, Imie, Nazwisko, NrRFID, Login, Haslo"),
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

bool MagazynOsob::PrzypiszKarte(int id, const QString& nrKarty) const
{
    // The person may have been deleted at another desk since the directory was read.
    return baza_.runTransaction([&] {
        return baza_.execute({QStringLiteral("UPDATE Osoby"), QStringLiteral("SET NrRFID = :NrRFID"),
                              QStringLiteral("WHERE ID = :ID")},
                             {{QStringLiteral("NrRFID"), nrKarty}, {QStringLiteral("ID"), id}}) == 1;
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

void ZapisOsob::Adresy(const std::function<void(int id, QByteArrayView email)>& osoba)
{
    // Only the two columns the import looks persons up by: the rest stays on the disk.
    db::PreparedStatement adresy(
        baza_, QStringLiteral("SELECT ID, EMail FROM Osoby WHERE EMail IS NOT NULL ORDER BY ID"));
    adresy.start();
    while (adresy.next())
        osoba(int(adresy.intValue(0)), adresy.textValue(1));
}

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
                                     const std::function<void(int)>& postep)
{
    Wynik wynik;
    // Thousands of statements in one transaction on a busy server: each may take longer than a
    // desk's usual statement. The addresses are read and then written under the write lock
    // taken at the start, so that another desk's write cannot come in between on SQLite; a
    // server's deadlock or serialization failure runs the whole import again.
    const db::DeadlineScope dlugo(baza, std::chrono::minutes(2));
    baza.runTransaction([&] {
        wynik = {};
        // One import at a time: two desks importing the same addresses at once would each miss
        // the other's new persons and add them twice. SQLite's write lock, taken at the start,
        // does it there; on a server a lock of the transaction's own, which no other work
        // waits for.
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
        ZapisOsob zapis(baza);
        // Persons by address, built once: the first (lowest ID) of several with one address
        // wins, and persons added by this import are found as well. Each with what the import
        // did to it: a person listed before counts once as changed, one added by the import as
        // added only.
        enum class Stan : quint8 { Bez, Zmieniona, Dodana };
        struct Osoba {
            int id;
            Stan stan;
        };
        std::vector<std::pair<QByteArray, int>> adresy;
        zapis.Adresy([&](int id, QByteArrayView email) { adresy.emplace_back(email.toByteArray(), id); });
        // Room for every address at once: growing a hash of this size costs as much as filling it.
        QHash<QByteArray, Osoba> poAdresie;
        poAdresie.reserve(qsizetype(adresy.size()) + wierszy);
        for (auto& [adres, id] : adresy)
            if (!poAdresie.contains(adres))
                poAdresie.insert(std::move(adres), Osoba{id, Stan::Bez});
        adresy = {};
        // Empty, not null: a null text is bound as NULL. The buffers are reused row by row.
        Pola pola{"", "", "", ""};
        QByteArray adres("");
        for (int r = 0; r < wierszy; ++r) {
            wiersz(r, adres, pola);
            const auto znaleziony = poAdresie.find(adres);
            if (znaleziony != poAdresie.end()) {
                zapis.Zmien(znaleziony->id, pola);
                if (znaleziony->stan == Stan::Bez) {
                    znaleziony->stan = Stan::Zmieniona;
                    ++wynik.zmienione;
                }
            } else {
                ++wynik.nowe;
                poAdresie.insert(adres, Osoba{zapis.Dodaj(adres, pola), Stan::Dodana});
            }
            if (postep)
                postep(r);
        }
        return true;
    });
    return wynik;
}

} // namespace kalm
