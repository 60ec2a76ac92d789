#include "core/Stanowisko.h"

#include "core/Ustawienia.h"
#include "platform/db/DataSet.h"
#include "stores/MagazynOsob.h"

Stanowisko::Stanowisko(QObject* parent)
    : QObject(parent), FolderProgramu(kalm::ZnajdzFolderProgramu()),
      FolderUstawien(kalm::ZnajdzFolderUstawien()), ustawienia(PlikUstawien())
{
    Polaczenie = new kalm::db::Database(this);
    sqlOsoby = new kalm::db::DataSet(Polaczenie, this);
    kalm::UtworzFolder(FolderUstawien);
}

Stanowisko::~Stanowisko() = default;

QString Stanowisko::PlikUstawien() const
{
    return FolderUstawien + QStringLiteral("kalm.ini");
}

void Stanowisko::PrzyjmijUstawienia()
{
    const kalm::UstawieniaBazy& baza = ustawienia.Baza();
    BazaTyp = baza.Typ;
    BazaHost = baza.Host;
    BazaNazwa = baza.Nazwa;
    BazaUzytkownik = baza.Uzytkownik;
    BazaHaslo = baza.Haslo;
    ParamSkanera = ustawienia.Skaner();
    WydanieDodaj = ustawienia.WydanieDodaj();
}

void Stanowisko::OddajUstawienia()
{
    ustawienia.UstawBaze({BazaTyp, BazaHost, BazaNazwa, BazaUzytkownik, BazaHaslo});
    ustawienia.UstawSkaner(ParamSkanera);
    ustawienia.UstawWydanieDodaj(WydanieDodaj);
}

void Stanowisko::WczytajOsoby()
{
    katalog.Wyczysc();
    sqlOsoby->close();
    kalm::MagazynOsob(*Polaczenie).UstawKatalog(*sqlOsoby);
    sqlOsoby->open();
    const int id = sqlOsoby->fieldIndex(QStringLiteral("ID"));
    const int imie = sqlOsoby->fieldIndex(QStringLiteral("Imie"));
    const int nazwisko = sqlOsoby->fieldIndex(QStringLiteral("Nazwisko"));
    const int karta = sqlOsoby->fieldIndex(QStringLiteral("NrRFID"));
    const int email = sqlOsoby->fieldIndex(QStringLiteral("EMail"));
    const int aktywny = sqlOsoby->fieldIndex(QStringLiteral("Aktywny"));
    const int n = sqlOsoby->recordCount();
    katalog.Rezerwuj(std::size_t(n));
    for (int r = 0; r < n; ++r) {
        // Typed reads: no variant per cell over tens of thousands of persons.
        katalog.Dodaj(int(sqlOsoby->number(r, id)), sqlOsoby->text(r, imie), sqlOsoby->text(r, nazwisko),
                      sqlOsoby->text(r, karta), sqlOsoby->text(r, email), sqlOsoby->number(r, aktywny) != 0);
    }
    sqlOsoby->close();
}

void Stanowisko::ListaAktywnych(QStringList& lista) const
{
    lista = katalog.ListaAktywnych();
}

void Stanowisko::ListaWszystkich(QStringList& lista) const
{
    lista = katalog.ListaWszystkich();
}

QString Stanowisko::NazwaOsoby(const QString& id) const
{
    return katalog.NazwaOsoby(id);
}

QString Stanowisko::NazwaOsoby(qint64 id) const
{
    return katalog.NazwaOsoby(id);
}

QString Stanowisko::IdOsoby(const QString& nazwa) const
{
    return katalog.IdOsoby(nazwa);
}

QString Stanowisko::IdOsobyWszystkich(const QString& nazwa) const
{
    return katalog.IdOsobyWszystkich(nazwa);
}

QString Stanowisko::EMailOsoby(const QString& id) const
{
    return katalog.EMailOsoby(id);
}

int Stanowisko::IdKarty(const QString& nrKarty) const
{
    return katalog.IdKarty(nrKarty);
}

QString Stanowisko::NazwaKarty(const QString& nrKarty) const
{
    return katalog.NazwaKarty(nrKarty);
}

QString Stanowisko::KartaOsoby(const QString& id) const
{
    return katalog.KartaOsoby(id);
}
