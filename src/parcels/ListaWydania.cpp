#include "parcels/ListaWydania.h"

#include "core/ListaRecepcji.h"
#include "core/NumerKarty.h"
#include "core/Przewoznik.h"
#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "platform/db/DataSet.h"
#include "platform/error/Error.h"
#include "stores/MagazynPaczek.h"
#include "stores/MagazynUpowaznien.h"

#include <QHash>
#include <QScopedValueRollback>
#include <QSet>

namespace kalm {

ListaWydania::ListaWydania(Stanowisko& stan) : S(stan) {}

int ListaWydania::Wiersz(qint64 id) const
{
    for (int r = 0; r < Ilosc(); ++r)
        if (FPaczki.at(r).id == id)
            return r;
    return -1;
}

bool ListaWydania::Zaznaczona(int wiersz) const
{
    return wiersz >= 0 && wiersz < Ilosc() && FPaczki.at(wiersz).zaznaczona;
}

int ListaWydania::DoWydania() const
{
    int ile = 0;
    for (const Paczka& p : FPaczki)
        ile += p.zaznaczona ? 1 : 0;
    return ile;
}

void ListaWydania::Wyczysc()
{
    FPaczki.clear();
    FPrzelaczenie.reset();
}

void ListaWydania::Dopisz(Paczka p)
{
    const int r = Wiersz(p.id);
    if (r >= 0) {
        FPaczki[r].dostawa = p.dostawa;
        return;
    }
    FPaczki.append(std::move(p));
}

void ListaWydania::Wypisz(std::optional<qint64> adresat, bool odczytaj)
{
    FPaczki.removeIf([](const Paczka& p) { return !p.zaznaczona; });
    // From the desk's reception list, read at this choice: what waits now for this person.
    if (odczytaj || !S.Recepcja()->Otwarta()) {
        const QScopedValueRollback czytam(FWlasnyOdczyt, true);
        S.Recepcja()->OdswiezDla(adresat);
    }
    const KatalogOsob& katalog = S.Katalog();
    for (const ListaRecepcji::Paczka& p : S.Recepcja()->CzekajaceDla(adresat))
        Dopisz({p.id, p.kod, p.adresat,
                p.adresat.isNull() ? QString() : katalog.NazwaOsoby(p.adresat.toLongLong()), p.opis,
                p.dostawa, false});
}

QStringList ListaWydania::DopiszUpowaznien(int idOdbiorcy)
{
    if (idOdbiorcy == 0)
        return {};
    const MagazynUpowaznien upowaznienia(*S.Polaczenie());
    // A database without the table: the card lists its owner's parcels only, as it always did.
    if (!upowaznienia.Zalozone())
        return {};
    QStringList nazwy;
    for (const qint64 osoba : upowaznienia.Upowazniajacy(idOdbiorcy, Teraz())) {
        const QString nazwa = S.NazwaOsoby(osoba);
        nazwy << nazwa;
        db::DataSet ds(S.Polaczenie());
        MagazynPaczek(*S.Polaczenie()).UstawCzekajaceDoWydania(ds, osoba);
        ds.open();
        const int fId = ds.fieldIndex(QStringLiteral("ID"));
        for (int i = 0; i < ds.recordCount(); ++i)
            Dopisz({ds.number(i, fId), ds.value(i, QStringLiteral("PKod")).toString(),
                    ds.value(i, QStringLiteral("AdresatID")), nazwa + QStringLiteral(" (upoważnienie)"),
                    ds.value(i, QStringLiteral("Opis")).toString(),
                    ds.value(i, QStringLiteral("DTDostawy")).toDateTime(), false});
    }
    return nazwy;
}

int ListaWydania::ZaznaczKod(const QString& kod)
{
    // The header's text is no parcel's code.
    if (kod.isEmpty() || kod.compare(QStringLiteral("Kod paczki"), Qt::CaseInsensitive) == 0)
        return -1;
    for (int r = 0; r < Ilosc(); ++r)
        if (FPaczki.at(r).kod.compare(kod, Qt::CaseInsensitive) == 0) {
            FPaczki[r].zaznaczona = true;
            return r;
        }
    return -1;
}

bool ListaWydania::MoznaZaznaczyc(int wiersz) const
{
    return wiersz >= 0 && wiersz < Ilosc() && !FPaczki.at(wiersz).zaznaczona && S.Ustawienia().WydanieDodaj();
}

void ListaWydania::Zaznacz(int wiersz)
{
    if (wiersz >= 0 && wiersz < Ilosc())
        FPaczki[wiersz].zaznaczona = true;
}

void ListaWydania::Odznacz(int wiersz)
{
    if (wiersz >= 0 && wiersz < Ilosc())
        FPaczki[wiersz].zaznaczona = false;
}

QString ListaWydania::PowodOdmowy(const QString& kod, const QString& klawisz,
                                  const std::function<bool(const QString&)>& wybieralny)
{
    FPrzelaczenie.reset();
    // A parcel that waits, but for an addressee not listed now: named, and the key lists them.
    std::optional<qint64> adresat;
    try {
        if (!kod.isEmpty())
            adresat = MagazynPaczek(*S.Polaczenie()).AdresatCzekajacej(kod);
    } catch (const std::exception&) {
        // Only a detail of the refusal: without the database it is said without it.
    }
    if (!adresat) {
        const QString wydana = OpisWydanej(S, kod);
        return wydana.isEmpty() ? QStringLiteral("nie ma na liście do wydania") : wydana;
    }
    const QString nazwa = *adresat == 0 ? QString() : S.Katalog().NazwaOsoby(*adresat);
    // Only an active person can be chosen; for anybody else everybody's parcels are listed.
    const bool moznaWybrac = !nazwa.isEmpty() && wybieralny && wybieralny(nazwa);
    FPrzelaczenie = Przelaczenie{kod, moznaWybrac ? nazwa : QString()};
    return (nazwa.isEmpty() ? QStringLiteral("paczka bez adresata")
                            : QStringLiteral("paczka adresata ") + nazwa) +
           QStringLiteral(" — %1: ").arg(klawisz) +
           (moznaWybrac ? QStringLiteral("pokaż paczki tej osoby")
                        : QStringLiteral("pokaż wszystkie paczki"));
}

QString ListaWydania::OpisWydanej(Stanowisko& stan, const QString& kod)
{
    if (kod.isEmpty())
        return QString();
    QDateTime kiedy;
    qint64 odbiorca = 0;
    try {
        const auto wydanie = MagazynPaczek(*stan.Polaczenie()).OstatnieWydanie(kod);
        if (!wydanie)
            return QString();
        kiedy = wydanie->kiedy;
        odbiorca = wydanie->odbiorca;
    } catch (const std::exception&) {
        // Only a detail of a refusal already made: without the database the refusal is said
        // without it, rather than turned into an error box.
        return QString();
    }
    QStringList opis{QStringLiteral("wydana")};
    if (kiedy.isValid())
        opis << kiedy.toString(QStringLiteral("dd-MM-yyyy"));
    opis << stan.Katalog().NazwaOsoby(odbiorca);
    opis.removeAll(QString());
    return opis.join(QLatin1Char(' '));
}

QString ListaWydania::OpisWydanejGdzieIndziej(const QString& kod) const
{
    std::optional<MagazynPaczek::Wydanie> wydanie;
    try {
        wydanie = MagazynPaczek(*S.Polaczenie()).OstatnieWydanie(kod);
    } catch (const std::exception&) {
        // Only a detail of the note: without the database it names the code alone.
    }
    if (!wydanie)
        return QStringLiteral("nie czeka już na wydanie");
    QStringList opis{QStringLiteral("wydana na innym stanowisku")};
    if (wydanie->kiedy.isValid())
        opis << wydanie->kiedy.toString(QStringLiteral("dd-MM-yyyy HH:mm"));
    opis << S.Katalog().NazwaOsoby(wydanie->odbiorca);
    opis.removeAll(QString());
    return opis.join(QLatin1Char(' '));
}

std::optional<QStringList> ListaWydania::Zmieniona(const ZmianyRecepcji& zmiany,
                                                   std::optional<qint64> adresat)
{
    // This list's own reads and saves list what they find themselves.
    if (FWlasnyOdczyt || zmiany.puste())
        return std::nullopt;
    QStringList wydane;
    for (Paczka& p : FPaczki) {
        if (!p.zaznaczona || !zmiany.usuniete.contains(p.id))
            continue;
        wydane << p.kod + QStringLiteral(": ") + OpisWydanejGdzieIndziej(p.kod);
        p.zaznaczona = false;
    }
    Wypisz(adresat, false);
    return wydane;
}

QList<qint64> ListaWydania::AdresaciZaznaczonych() const
{
    QList<qint64> adresaci;
    for (const Paczka& p : FPaczki) {
        if (!p.zaznaczona)
            continue;
        const qint64 adresat = p.adresat.toLongLong();
        if (!adresaci.contains(adresat))
            adresaci.append(adresat);
    }
    return adresaci;
}

PotwierdzenieWydania ListaWydania::Wydaj(int idOdbiorcy, const QString& nrKarty)
{
    QList<MagazynPaczek::DoWydania> zaznaczone;
    for (const Paczka& p : FPaczki)
        if (p.zaznaczona)
            zaznaczone.append({p.id, p.adresat});

    const QDateTime kiedy = Teraz();
    // The reception list is read again after it, whatever it ends with; a list that cannot be
    // read is read at its next need. This list's own parcels leave it without a note.
    QString bladListy;
    const QScopedValueRollback zapisuje(FWlasnyOdczyt, true);
    const auto wynik = S.Recepcja()->Wydaj(zaznaczone, S.IdOperatora(), idOdbiorcy, kiedy, bladListy);
    if (wynik.zapisane) {
        // The card only as it may be printed.
        PotwierdzenieWydania wydanie{S.Katalog().NazwaOsoby(idOdbiorcy),
                                     S.Katalog().NazwaOsoby(S.IdOperatora()),
                                     kiedy,
                                     ZamaskowanyNumerKarty(nrKarty),
                                     {},
                                     {}};
        for (const qint64 adresat : AdresaciZaznaczonych())
            if (adresat != 0 && adresat != idOdbiorcy)
                wydanie.wImieniu << S.NazwaOsoby(adresat);
        for (const Paczka& p : FPaczki)
            if (p.zaznaczona)
                wydanie.paczki.append({p.kod, Przewoznicy::Programu().Przewoznik(p.kod), p.dostawa});
        return wydanie;
    }
    // Refused alike: parcels taken at another desk, and parcels another desk gave another
    // addressee, each named with the addressee it has now. Both lose their marks (one
    // re-addressed comes back unmarked under its new addressee); the other marks stay.
    QHash<qint64, QString> nowyAdresat;
    for (const auto& [id, adresat] : wynik.zmienionyAdresat)
        nowyAdresat.insert(id, adresat.isNull() ? QString() : S.NazwaOsoby(adresat.toLongLong()));
    QStringList kody;
    QStringList zmienione;
    for (Paczka& p : FPaczki) {
        if (!p.zaznaczona)
            continue;
        if (wynik.wydaneGdzieIndziej.contains(p.id)) {
            p.zaznaczona = false;
            kody << p.kod;
        } else if (nowyAdresat.contains(p.id)) {
            p.zaznaczona = false;
            const QString nazwa = nowyAdresat.value(p.id);
            zmienione << p.kod + QStringLiteral(" (") +
                             (nazwa.isEmpty() ? QStringLiteral("bez adresata")
                                              : QStringLiteral("teraz: ") + nazwa) +
                             QLatin1Char(')');
        }
    }
    QStringList powody;
    if (!kody.isEmpty())
        powody << QStringLiteral("Paczki wydane już na innym stanowisku: %1.")
                      .arg(kody.join(QStringLiteral(", ")));
    if (!zmienione.isEmpty())
        powody << QStringLiteral("Paczki, którym na innym stanowisku zmieniono adresata: %1.")
                      .arg(zmienione.join(QStringLiteral(", ")));
    if (powody.isEmpty())
        powody << QStringLiteral("Lista paczek do wydania się zmieniła; nic nie zapisano.");
    throw Error(powody.join(QLatin1Char('\n')));
}

} // namespace kalm
