#pragma once

#include <QString>
#include <QStringView>
#include <string>

// The reader gives card numbers without leading zeros, while the numbers printed on cards,
// typed at the desk or kept in HR lists often have them: "0005566778" and "5566778" are one
// card. Card numbers are compared this way everywhere; what is stored stays as it was given.
namespace kalm {

namespace db {
class DataSet;
}

// The number without its leading zeros: "0005566778" is "5566778", "000" is "0"; an empty
// number stays empty. A view into `nr`.
QStringView NumerKartyBezZer(QStringView nr);

// Whether two card numbers name one card. An empty number names no card, not even another
// empty one.
bool TaSamaKarta(QStringView a, QStringView b, Qt::CaseSensitivity cs = Qt::CaseSensitive);

// A key of the card for hashing: two non-empty numbers have one key exactly when they name
// one card, letter case aside (TaSamaKarta with Qt::CaseInsensitive). Empty for an empty number.
QString KluczKarty(QStringView nr);
// The same of a number in UTF-8, in UTF-8 into `klucz`, made without a text in between when
// the number is ASCII (as the reader's and HR lists' numbers are): for an import of many rows.
void KluczKartyUtf8(QByteArrayView nr, std::string& klucz);

// The card number as a printout may show it: every character but the last four turned into
// "*" ("1234567890" is "******7890"). A number of four characters or fewer keeps only its
// last one, so that no printout ever shows a whole number.
QString ZamaskowanyNumerKarty(QStringView nr);

// Makes the first row of `ds` whose `NrRFID` names the card (letter case counting) the
// current one; whether there was one. The current row stays when none.
bool ZnajdzKarte(db::DataSet& ds, const QString& nrKarty);

} // namespace kalm
