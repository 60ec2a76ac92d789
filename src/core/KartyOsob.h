#pragma once

#include "stores/MagazynOsob.h"

#include <QString>
#include <optional>
#include <vector>

namespace kalm::db {
class Database;
}

// Who may hold which card. One card belongs to one person: a number another person holds
// (the same number once leading zeros are dropped, letter case aside) is refused wherever a
// card is given. An operator's card signs them in without a password, so only the
// administrator changes it.
namespace kalm {

// The administrator: the operator who may change the operator data and cards of persons, and
// who is never refused at sign-in for being marked inactive, so that a desk cannot lock itself
// out.
constexpr int IdAdministratora = 1;

// "Kartę operatora może zmienić tylko administrator."
QString TekstKartyOperatora();

// Says that `nrKarty` is `posiadacz`'s already and cannot be `komu`'s (a display name) too.
QString TekstKartyZajetej(const QString& nrKarty, const StanOsoby& posiadacz, const QString& komu);

// The first person, in order of ID, other than `id` (0: a person not stored yet) who holds the
// card; nothing when nobody does or the number is empty.
std::optional<StanOsoby> InnyPosiadaczKarty(db::Database& baza, const QString& nrKarty, int id);

// Why `idOperatora`, signed in, may not change the card of person `id` (0: a new person),
// whose display name is `nazwa`, from `dotychczasowa` to `nrKarty`: the person is an operator
// and the one signed in is not the administrator, or another person holds the card (asked only
// when it is another card, not the same one spelt otherwise). Empty when it may.
QString OdmowaKarty(db::Database& baza, int id, const QString& nazwa, const QString& nrKarty,
                    const QString& dotychczasowa, int idOperatora);

// Every card held by more than one person: the holders of each, in order of ID; the cards in
// order of their first holder's ID.
std::vector<std::vector<StanOsoby>> DublowaneKarty(db::Database& baza);

} // namespace kalm
