#pragma once

#include <QAbstractTableModel>
#include <QPixmap>
#include <functional>

namespace kalm {

class ListaWydania;

// The handout's parcels as its grid shows them: one row a listed parcel, in list order, and
// one empty row when nothing is listed. A marked parcel shows `znak` under "Do wydania".
class ModelWydania : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Kolumna { KolLp, KolDoWydania, KolKod, KolAdresat, KolOpis };
    static constexpr int IloscKolumn = KolOpis + 1;

    explicit ModelWydania(ListaWydania& lista, QObject* parent = nullptr);

    void UstawZnak(const QPixmap& znak) { FZnak = znak; }
    // The list changes through `zmiana`; the views show it afresh after it, also when it throws.
    void Zmien(const std::function<void()>& zmiana);
    // Only marks changed.
    void ZmienioneZnaki();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    ListaWydania& Lista;
    QPixmap FZnak;
};

} // namespace kalm
