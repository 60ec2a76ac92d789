/*
 * Checks and texts for giving RFID cards to persons, read through MagazynOsob. OdmowaKarty applies
 * the rules in a fixed order: the operator rule first, then the same-card shortcut, then the
 * search for another holder through InnyPosiadaczKarty. DublowaneKarty scans every stored card and
 * groups the holders by KluczKarty.
 */
#include "core/KartyOsob.h"

#include "core/KatalogOsob.h"
#include "core/NumerKarty.h"

#include <QHash>

namespace kalm {

QString TekstKartyOperatora()
{
    return QStringLiteral("Kartę operatora może zmienić tylko administrator.");
}

QString TekstKartyZajetej(const QString& nrKarty, const StanOsoby& posiadacz, const QString& komu)
{
    const QString nazwa = KatalogOsob::NazwaWyswietlana(posiadacz.imie, posiadacz.nazwisko);
    // The holder's number as stored, when it is spelt otherwise (leading zeros, letter case).
    const QString zapisana = posiadacz.nrRFID == nrKarty || posiadacz.nrRFID.isEmpty()
                                 ? QString()
                                 : QStringLiteral(" (zapisana jako %1)").arg(posiadacz.nrRFID);
    // The multi-argument arg() fills all the markers in one pass, so a name that contains "%1" is
    // not substituted again.
    return QStringLiteral("Karta o numerze %1%2 należy już do osoby: %3.\n"
                          "Jedna karta nie może należeć do dwóch osób (%3, %4).")
        .arg(nrKarty, zapisana, nazwa, komu);
}

std::optional<StanOsoby> InnyPosiadaczKarty(db::Database& baza, const QString& nrKarty, int id)
{
    std::optional<StanOsoby> inny;
    if (nrKarty.isEmpty())
        return inny;
    MagazynOsob(baza).Karty([&](const StanOsoby& o) {
        // The callback sees every card, and only the first match with another ID is kept. The
        // person's own ID is skipped, so saving his card again finds no conflict.
        if (!inny && o.id != id && TaSamaKarta(o.nrRFID, nrKarty, Qt::CaseInsensitive))
            inny = o;
    });
    return inny;
}

QString OdmowaKarty(db::Database& baza, int id, const QString& nazwa, const QString& nrKarty,
                    const QString& dotychczasowa, int idOperatora)
{
    // The operator rule runs before the same-card test. A non-administrator is therefore refused
    // for an operator's record even when the number is unchanged.
    if (id != 0 && idOperatora != IdAdministratora) {
        const std::optional<StanOsoby> osoba = MagazynOsob(baza).Osoba(id);
        if (osoba && osoba->operatorOsoba)
            return TekstKartyOperatora();
    }
    // An unchanged card, however it is spelt, is allowed even if another person already holds it.
    if (TaSamaKarta(nrKarty, dotychczasowa, Qt::CaseInsensitive))
        return {};
    if (const std::optional<StanOsoby> inny = InnyPosiadaczKarty(baza, nrKarty, id))
        return TekstKartyZajetej(nrKarty, *inny, nazwa);
    return {};
}

std::vector<std::vector<StanOsoby>> DublowaneKarty(db::Database& baza)
{
    std::vector<std::vector<StanOsoby>> karty;
    // Maps each card key to the index of its group in karty, so the groups stay in the order of
    // their first holder.
    QHash<QString, std::size_t> gdzie;
    MagazynOsob(baza).Karty([&](const StanOsoby& o) {
        const QString klucz = KluczKarty(o.nrRFID);
        const auto it = gdzie.constFind(klucz);
        if (it == gdzie.cend()) {
            gdzie.insert(klucz, karty.size());
            karty.push_back({o});
        } else {
            karty[*it].push_back(o);
        }
    });
    // Cards with only one holder are dropped after the grouping.
    std::erase_if(karty, [](const std::vector<StanOsoby>& posiadacze) { return posiadacze.size() < 2; });
    return karty;
}

} // namespace kalm
