/*
 * Leading zeros are dropped before cards are compared, keyed or looked up, so the checks here work
 * on the view NumerKartyBezZer gives and leave the stored text as it was.
 */
#include "core/NumerKarty.h"

#include "platform/db/DataSet.h"
#include "platform/error/Error.h"

namespace kalm {

QStringView NumerKartyBezZer(QStringView nr)
{
    qsizetype zera = 0;
    // Stops before the last character, so "000" leaves "0" rather than an empty view.
    while (zera + 1 < nr.size() && nr.at(zera) == QLatin1Char('0'))
        ++zera;
    return nr.mid(zera);
}

bool TaSamaKarta(QStringView a, QStringView b, Qt::CaseSensitivity cs)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    return NumerKartyBezZer(a).compare(NumerKartyBezZer(b), cs) == 0;
}

QString KluczKarty(QStringView nr)
{
    return NumerKartyBezZer(nr).toString().toCaseFolded();
}

void KluczKartyUtf8(QByteArrayView nr, std::string& klucz)
{
    qsizetype zera = 0;
    while (zera + 1 < nr.size() && nr.at(zera) == '0')
        ++zera;
    klucz.clear();
    for (qsizetype i = zera; i < nr.size(); ++i) {
        const char c = nr.at(i);
        // A byte above 0x7F means a non-ASCII character: the whole number then goes through
        // KluczKarty for full case folding.
        if (c & 0x80) {
            klucz = KluczKarty(QString::fromUtf8(nr)).toStdString();
            return;
        }
        klucz += c >= 'A' && c <= 'Z' ? char(c + 32) : c;
    }
}

QString ZamaskowanyNumerKarty(QStringView nr)
{
    // Ten characters show four ("******7890"), two show one ("*2"), a single one shows none ("*").
    const qsizetype jawne = nr.size() > 4 ? 4 : nr.size() > 1 ? 1 : 0;
    return QString(nr.size() - jawne, QLatin1Char('*')) + nr.right(jawne).toString();
}

bool ZnajdzKarte(db::DataSet& ds, const QString& nrKarty)
{
    const int pole = ds.fieldIndex(QStringLiteral("NrRFID"));
    // A data set without the field throws even when the number is empty.
    if (pole < 0)
        throw Error(QStringLiteral("Nie ma pola NrRFID."));
    if (nrKarty.isEmpty())
        return false;
    for (int r = 0; r < ds.recordCount(); ++r) {
        if (TaSamaKarta(ds.text(r, pole), nrKarty)) {
            ds.setCurrentRow(r);
            return true;
        }
    }
    return false;
}

} // namespace kalm
