#pragma once

#include "parcels/Dostawa.h"

#include <QAbstractTableModel>

namespace kalm {

// A delivery's rows as the delivery window's grid shows them, the carrier beside the code.
// Changes go through it, so that the grid follows them and keeps its current cell.
class ModelDostawy : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Kolumna { KolLp, KolKod, KolPrzewoznik, KolAdresat, KolOpis, LiczbaKolumn };

    explicit ModelDostawy(Dostawa& dostawa, QObject* parent = nullptr);

    const Dostawa& dostawa() const { return dostawa_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The code, the addressee's name or the description, as typed into the cell.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // As Dostawa's, with the grid told.
    void Zacznij();
    void Wyczysc();
    int Dodaj(const QString& kod, bool powtarzajAdresata, int biezacy);
    void Usun(int wiersz);
    void Numeruj();
    void UstawAdresata(int wiersz, std::optional<int> id, const QString& nazwa);

Q_SIGNALS:
    // A code came into the row (added or typed): its carrier and mark are set.
    void KodZmieniony(int wiersz);

private:
    void zmienionyWiersz(int wiersz);

    Dostawa& dostawa_;
};

} // namespace kalm
