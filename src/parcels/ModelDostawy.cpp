/*
 * Shows a Dostawa as a Qt table. Rows and cells are read straight from the referenced delivery,
 * which the model does not own. Edits go back through the delivery's setters. Every change the
 * model makes is announced with the matching reset, insert, remove or dataChanged signal. A change
 * made on the Dostawa directly reaches no view, so the window has to change the delivery through
 * this model.
 */
#include "parcels/ModelDostawy.h"

#include "core/Przewoznik.h"
#include "platform/ui/Wyglad.h"

namespace kalm {

ModelDostawy::ModelDostawy(Dostawa& dostawa, QObject* parent) : QAbstractTableModel(parent), dostawa_(dostawa)
{}

int ModelDostawy::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : dostawa_.Liczba();
}

int ModelDostawy::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : LiczbaKolumn;
}

QVariant ModelDostawy::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= dostawa_.Liczba())
        return {};
    const Dostawa::Wiersz& w = dostawa_[index.row()];
    // The warning colour and tooltip go only on the code and carrier cells of a row whose check
    // digit is wrong.
    const bool oznaczona = w.zlaCyfra && (index.column() == KolKod || index.column() == KolPrzewoznik);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (index.column()) {
        case KolLp:
            // The blank row has number 0 and shows an empty number cell.
            return w.lp == 0 ? QString() : QString::number(w.lp);
        case KolKod:
            return w.kod;
        case KolPrzewoznik:
            return w.przewoznik;
        case KolAdresat:
            return w.nazwaAdresata;
        case KolOpis:
            return w.opis;
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        return index.column() == KolLp ? QVariant(Qt::AlignCenter) : QVariant();
    // A code whose check digit is wrong: kept, but marked so (a warning, not a refusal).
    case Qt::BackgroundRole:
        return oznaczona ? QVariant(ui::warningColor()) : QVariant();
    case Qt::ToolTipRole:
        return oznaczona ? QVariant(TekstZlejCyfry()) : QVariant();
    default:
        return {};
    }
}

QVariant ModelDostawy::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and any role other than display text are left to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case KolLp:
        return QStringLiteral("L.p.");
    case KolKod:
        return QStringLiteral("Kod paczki");
    case KolPrzewoznik:
        return QStringLiteral("Przewoźnik");
    case KolAdresat:
        return QStringLiteral("Adresat");
    case KolOpis:
        return QStringLiteral("Opis");
    default:
        return {};
    }
}

Qt::ItemFlags ModelDostawy::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only a parcel's row is edited, and never its number or carrier.
    if ((index.column() == KolKod || index.column() == KolAdresat || index.column() == KolOpis) &&
        dostawa_[index.row()].maPaczke())
        f |= Qt::ItemIsEditable;
    return f;
}

bool ModelDostawy::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only EditRole writes anything; a row past the end is refused rather than indexed.
    if (!index.isValid() || role != Qt::EditRole || index.row() >= dostawa_.Liczba())
        return false;
    const int w = index.row();
    switch (index.column()) {
    case KolKod:
        dostawa_.UstawKod(w, value.toString());
        // The whole row is refreshed because UstawKod also recomputes the carrier and the
        // check-digit mark.
        zmienionyWiersz(w);
        Q_EMIT KodZmieniony(w);
        return true;
    case KolAdresat:
        // The cell edits only the shown name; the addressee's id is passed back unchanged.
        dostawa_.UstawAdresata(w, dostawa_[w].adresat, value.toString());
        zmienionyWiersz(w);
        return true;
    case KolOpis:
        dostawa_.UstawOpis(w, value.toString());
        zmienionyWiersz(w);
        return true;
    default:
        return false;
    }
}

void ModelDostawy::Zacznij()
{
    beginResetModel();
    dostawa_.Zacznij();
    endResetModel();
}

void ModelDostawy::Wyczysc()
{
    beginResetModel();
    dostawa_.Wyczysc();
    endResetModel();
}

int ModelDostawy::Dodaj(const QString& kod, bool powtarzajAdresata, int biezacy)
{
    const int przed = dostawa_.Liczba();
    // This must match the test in Dostawa::Dodaj for appending versus refilling, or the insert
    // signals would not fit the rows. For example, with the single blank row and biezacy 0 the row
    // is refilled; once row 0 holds a parcel, biezacy 0 appends row 1.
    const bool dopisany = biezacy >= 0 && biezacy < przed && dostawa_[biezacy].maPaczke();
    if (dopisany)
        beginInsertRows({}, przed, przed);
    const int cel = dostawa_.Dodaj(kod, powtarzajAdresata, biezacy);
    if (dopisany)
        endInsertRows();
    else
        zmienionyWiersz(cel);
    // Dostawa::Dodaj renumbers every row, so the whole number column is refreshed.
    Q_EMIT dataChanged(index(0, KolLp), index(dostawa_.Liczba() - 1, KolLp));
    Q_EMIT KodZmieniony(cel);
    return cel;
}

void ModelDostawy::Usun(int wiersz)
{
    if (wiersz < 0 || wiersz >= dostawa_.Liczba())
        return;
    // The only row is blanked, not removed, so no removal is announced and the row is just
    // refreshed.
    if (dostawa_.Liczba() == 1) {
        dostawa_.Usun(wiersz);
        zmienionyWiersz(0);
        return;
    }
    beginRemoveRows({}, wiersz, wiersz);
    dostawa_.Usun(wiersz);
    endRemoveRows();
}

void ModelDostawy::Numeruj()
{
    dostawa_.Numeruj();
    // With no rows, index(-1, KolLp) would give an invalid index.
    if (dostawa_.Liczba() > 0)
        Q_EMIT dataChanged(index(0, KolLp), index(dostawa_.Liczba() - 1, KolLp));
}

void ModelDostawy::UstawAdresata(int wiersz, std::optional<int> id, const QString& nazwa)
{
    if (wiersz < 0 || wiersz >= dostawa_.Liczba())
        return;
    dostawa_.UstawAdresata(wiersz, id, nazwa);
    zmienionyWiersz(wiersz);
}

void ModelDostawy::zmienionyWiersz(int wiersz)
{
    Q_EMIT dataChanged(index(wiersz, 0), index(wiersz, LiczbaKolumn - 1));
}

} // namespace kalm
