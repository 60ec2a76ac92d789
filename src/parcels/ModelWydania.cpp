/*
 * Shows a ListaWydania's parcels in a table. data reads each row straight from the list's Paczki
 * by row index, so the model keeps no copy and must be told of every change to the list.
 * Whole-list changes go through Zmien, which wraps them in a model reset, while mark-only changes
 * go through ZmienioneZnaki, which repaints just the mark column. The placeholder row past the
 * list's end yields no data.
 */
#include "parcels/ModelWydania.h"

#include "parcels/ListaWydania.h"

#include <algorithm>

namespace kalm {

ModelWydania::ModelWydania(ListaWydania& lista, QObject* parent) : QAbstractTableModel(parent), Lista(lista)
{}

void ModelWydania::Zmien(const std::function<void()>& zmiana)
{
    // The reset brackets the change, so views drop their indexes before the list moves. The catch
    // ends the reset before rethrowing, keeping begin and end paired even when the change throws.
    beginResetModel();
    try {
        zmiana();
    } catch (...) {
        endResetModel();
        throw;
    }
    endResetModel();
}

void ModelWydania::ZmienioneZnaki()
{
    // With an empty list only the placeholder row is shown, and it never carries a mark. Building
    // index(-1, ...) would give an invalid range, so nothing is signalled.
    if (Lista.Ilosc() > 0)
        Q_EMIT dataChanged(index(0, KolDoWydania), index(Lista.Ilosc() - 1, KolDoWydania));
}

int ModelWydania::rowCount(const QModelIndex& parent) const
{
    // The grid keeps one row, empty, when nothing is listed.
    return parent.isValid() ? 0 : std::max(Lista.Ilosc(), 1);
}

int ModelWydania::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : IloscKolumn;
}

QVariant ModelWydania::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Answered before the row check, so the L.p. column is centred on every row, the empty one
    // included.
    if (role == Qt::TextAlignmentRole && index.column() == KolLp)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    const int r = index.row();
    // Row 0 when Ilosc() is 0, which is the placeholder row that rowCount adds.
    if (r >= Lista.Ilosc())
        return {};
    const ListaWydania::Paczka& p = Lista.Paczki().at(r);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case KolLp:
            // Numbered from 1, so row 0 shows "1".
            return QString::number(r + 1);
        case KolKod:
            return p.kod;
        case KolAdresat:
            return p.nazwaAdresata;
        case KolOpis:
            return p.opis;
        default:
            return {};
        }
    case Qt::DecorationRole:
        if (index.column() == KolDoWydania && p.zaznaczona)
            return FZnak;
        return {};
    case Qt::AccessibleTextRole:
        if (index.column() == KolDoWydania && p.zaznaczona)
            return QStringLiteral("Do wydania");
        return {};
    default:
        return {};
    }
}

QVariant ModelWydania::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case KolLp:
        return QStringLiteral("L.p.");
    case KolDoWydania:
        return QStringLiteral("Do wydania");
    case KolKod:
        return QStringLiteral("Kod paczki");
    case KolAdresat:
        return QStringLiteral("Adresat");
    case KolOpis:
        return QStringLiteral("Opis");
    default:
        return {};
    }
}

Qt::ItemFlags ModelWydania::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace kalm
