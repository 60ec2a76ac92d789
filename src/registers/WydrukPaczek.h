#pragma once

#include "platform/report/RowSource.h"

#include <QHash>
#include <QList>
#include <QString>

namespace kalm {

namespace db {
class DataSet;
}
namespace report {
class Report;
}

// One grid column as the parcel list prints it.
struct KolumnaWydruku {
    QString naglowek;
    QString pole;
    int szerokosc = 0; // pixels on screen
    bool widoczna = true;
};

// Lays the columns out on page `raport` + ".Page1", region "Region1": the visible columns share
// the region's width in proportion to their widths on screen, in the given order, each drawn
// 0.5 % of the region narrower than its share; hidden ones take no room and are hidden (the memo
// "DMOpis" of a hidden "Opis" is removed). A page or region the report lacks, or columns with
// no visible width, leave the report as designed.
void DopasujKolumny(kalm::report::Report& raport, const QString& nazwaRaportu,
                    const QList<KolumnaWydruku>& kolumny);

// A data set's rows as the report reads them: the display texts of the fields.
class WierszeZbioru : public kalm::report::RowSource
{
public:
    explicit WierszeZbioru(const kalm::db::DataSet& zbior);
    int rowCount() const override;
    QString text(int row, const QString& field) const override;

private:
    const kalm::db::DataSet& zbior_;
    mutable QHash<QString, int> pola_; // lower-case name -> field index
};

} // namespace kalm
