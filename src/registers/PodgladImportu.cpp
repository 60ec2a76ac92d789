/*
 * Shows what a persons import will change before anything is written, and lets the user save or
 * cancel. ModelPodgladu turns the plan into table lines: one line for each changed field, and one
 * line for a person with no changed field. The dialog puts the counts above the table, adds a
 * toggle for unchanged persons, and offers Zapisz and Anuluj below. The model keeps a reference to
 * the plan, so the plan must outlive the dialog. The constructor fills the model twice to size the
 * columns, and the last fill leaves unchanged persons hidden, which matches the toggle's unchecked
 * start.
 */
#include "registers/PodgladImportu.h"

#include "core/KatalogOsob.h"
#include "stores/MagazynOsob.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace kalm {

// One line a changed field; a person's first line names the person and what happens to them.
class ModelPodgladu : public QAbstractTableModel
{
public:
    // LiczbaKolumn is the column count; both the model and the dialog size their per-column arrays
    // by it.
    enum Kolumna { KolOsoba, KolZmiana, KolPole, KolBylo, KolBedzie, LiczbaKolumn };

    // Starts without unchanged persons, which matches the dialog's checkbox before it is set.
    ModelPodgladu(const PlanImportu& plan, QObject* parent) : QAbstractTableModel(parent), plan(plan)
    {
        ustaw(false);
    }

    // Rebuilds every line in two passes: first the persons whose card is held by another person,
    // then the rest. Each person is listed once. For example, a changed person whose first name
    // and telephone differ gives two lines, and only the first is marked as the person's first.
    void ustaw(bool bezZmian)
    {
        // The reset makes attached views drop every index into the old lines.
        beginResetModel();
        linie.clear();
        // The persons whose card another holds first: they are what stops the import.
        for (const bool zajete : {true, false}) {
            for (int i = 0; i < int(plan.osoby.size()); ++i) {
                const PlanImportu::Osoba& o = plan.osoby[std::size_t(i)];
                // Each pass takes only its own kind of person. Unchanged persons are skipped
                // unless the caller asked for them.
                if (o.posiadaczKarty.has_value() != zajete ||
                    (o.rodzaj == PlanImportu::Rodzaj::BezZmian && !bezZmian))
                    continue;
                const std::size_t pierwsza = linie.size();
                // Fields go in ZapisOsob order, so lines keep that order within a person.
                for (int p = 0; p < ZapisOsob::Pol; ++p) {
                    const bool zmiana = o.po[std::size_t(p)] != o.przed[std::size_t(p)];
                    // The card line is kept even when the value is the same, so that the Będzie
                    // column can say the card is left as it was.
                    if (zmiana || (p == ZapisOsob::NrRFID && o.kartaZostawiona))
                        linie.push_back({i, p, false});
                }
                // No field differs, as for an unchanged person: a placeholder line with pole -1
                // still lists the person.
                if (linie.size() == pierwsza)
                    linie.push_back({i, -1, false});
                // Safe to index, because at least one line was pushed for this person above.
                linie[pierwsza].pierwsza = true;
            }
        }
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // A flat table: no item has children.
        return parent.isValid() ? 0 : int(linie.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : LiczbaKolumn;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Any other role gets nothing, so the view falls back to its defaults.
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::ForegroundRole)
            return QVariant();
        const Linia& l = linie[std::size_t(index.row())];
        const PlanImportu::Osoba& o = plan.osoby[std::size_t(l.osoba)];
        // Every line of a person whose card is held shows in red, in all columns.
        if (role == Qt::ForegroundRole)
            return o.posiadaczKarty ? QVariant(QBrush(Qt::red)) : QVariant();
        // The person is named on every line for the tool tip, on the first only in the list.
        if (!l.pierwsza && role == Qt::DisplayRole &&
            (index.column() == KolOsoba || index.column() == KolZmiana))
            return QString();
        switch (index.column()) {
        case KolOsoba:
            // Display name from the new first name and surname, then the e-mail in angle brackets.
            return QStringLiteral("%1 <%2>").arg(
                KatalogOsob::NazwaWyswietlana(o.po[ZapisOsob::Imie], o.po[ZapisOsob::Nazwisko]), o.email);
        case KolZmiana:
            // A held card takes precedence over the kind of change.
            if (o.posiadaczKarty)
                return QStringLiteral("karta zajęta");
            switch (o.rodzaj) {
            case PlanImportu::Rodzaj::Nowa:
                return QStringLiteral("nowa");
            case PlanImportu::Rodzaj::Zmieniona:
                return QStringLiteral("zmieniona");
            case PlanImportu::Rodzaj::BezZmian:
                return QStringLiteral("bez zmian");
            }
            // Reached only for a kind not named in the switch.
            return QString();
        case KolPole:
            return l.pole < 0 ? QString() : PodgladImportu::NazwaPola(l.pole);
        case KolBylo:
            // A new person has no earlier value, so Było stays blank for them.
            return l.pole < 0 || o.rodzaj == PlanImportu::Rodzaj::Nowa ? QString()
                                                                       : o.przed[std::size_t(l.pole)];
        case KolBedzie:
            if (l.pole < 0)
                return QString();
            // For a held card, the new number carries the holder's name. If the file has "0012"
            // and the holder's number is stored as "12", the text adds ", zapisana jako 12".
            if (l.pole == ZapisOsob::NrRFID && o.posiadaczKarty) {
                const kalm::StanOsoby& p = *o.posiadaczKarty;
                const QString& nr = o.po[std::size_t(l.pole)];
                // The holder's number as stored, when it is spelt otherwise.
                const QString zapisana = p.nrRFID == nr || p.nrRFID.isEmpty()
                                             ? QString()
                                             : QStringLiteral(", zapisana jako %1").arg(p.nrRFID);
                return QStringLiteral("%1 (należy już do osoby: %2%3)")
                    .arg(nr, KatalogOsob::NazwaWyswietlana(p.imie, p.nazwisko), zapisana);
            }
            // The card is kept unchanged: the number shows with a note that only an administrator
            // changes an operator's card.
            if (l.pole == ZapisOsob::NrRFID && o.kartaZostawiona)
                return QStringLiteral("%1 (bez zmian: kartę operatora zmienia tylko administrator)")
                    .arg(o.po[std::size_t(l.pole)]);
            return o.po[std::size_t(l.pole)];
        default:
            return QVariant();
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
            return QVariant();
        // Captions in Kolumna order, as UTF-16 literals so that the Polish letters survive.
        static const char16_t* const naglowki[LiczbaKolumn] = {u"Osoba", u"Zmiana", u"Pole", u"Było",
                                                               u"Będzie"};
        // A section outside the columns gets an empty value.
        return section >= 0 && section < LiczbaKolumn ? QString::fromUtf16(naglowki[section]) : QVariant();
    }

private:
    // osoba is an index into plan.osoby; pierwsza marks the line that names the person in the
    // list.
    struct Linia {
        int osoba;
        int pole; // -1: a person without a changed field
        bool pierwsza;
    };
    // A reference, not a copy: the lines index into the caller's plan.
    const PlanImportu& plan;
    std::vector<Linia> linie;
};

// An index with no case here gets an empty name.
QString PodgladImportu::NazwaPola(int pole)
{
    switch (pole) {
    case ZapisOsob::Imie:
        return QStringLiteral("Imię");
    case ZapisOsob::Nazwisko:
        return QStringLiteral("Nazwisko");
    case ZapisOsob::Telefon:
        return QStringLiteral("Telefon");
    case ZapisOsob::NrRFID:
        return QStringLiteral("Nr karty");
    default:
        return QString();
    }
}

// Each extra sentence is added only when its count is above zero, so an ordinary import reads as
// one sentence.
QString PodgladImportu::Liczby(const PlanImportu& plan)
{
    QString tekst = QStringLiteral("Nowe osoby: %1, zmienione: %2, bez zmian: %3.")
                        .arg(plan.nowe)
                        .arg(plan.zmienione)
                        .arg(plan.bezZmian);
    if (plan.kartyOperatorow > 0)
        tekst += QStringLiteral(" Karty operatorów bez zmian: %1 (zmienia je tylko administrator).")
                     .arg(plan.kartyOperatorow);
    if (plan.kartyZajete > 0)
        tekst += QStringLiteral(" Karty należące już do innych osób: %1.").arg(plan.kartyZajete);
    return tekst;
}

PodgladImportu::PodgladImportu(const PlanImportu& plan, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PodgladImportu"));
    setWindowTitle(QStringLiteral("Osoby - Import: zmiany do zapisania"));
    auto* uklad = new QVBoxLayout(this);

    // The counts are made bold so they stand out above the table.
    lblLiczby = new QLabel(Liczby(plan), this);
    lblLiczby->setObjectName(QStringLiteral("lblLiczby"));
    lblLiczby->setWordWrap(true);
    QFont pogrubiona = lblLiczby->font();
    pogrubiona.setBold(true);
    lblLiczby->setFont(pogrubiona);
    uklad->addWidget(lblLiczby);

    cbBezZmian = new QCheckBox(QStringLiteral("Pokaż także osoby &bez zmian"), this);
    cbBezZmian->setObjectName(QStringLiteral("PokazBezZmian"));
    cbBezZmian->setAccessibleName(QStringLiteral("Pokaż także osoby bez zmian"));
    uklad->addWidget(cbBezZmian);

    // The model is a child of the dialog and is freed with it.
    model = new ModelPodgladu(plan, this);
    tvZmiany = new QTableView(this);
    tvZmiany->setObjectName(QStringLiteral("tvZmiany"));
    tvZmiany->setAccessibleName(QStringLiteral("Zmiany"));
    tvZmiany->setModel(model);
    // The list is read-only; a single whole row is selected, and Tab leaves the table rather than
    // moving between cells.
    tvZmiany->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvZmiany->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvZmiany->setSelectionMode(QAbstractItemView::SingleSelection);
    tvZmiany->setTabKeyNavigation(false);
    tvZmiany->setWordWrap(false);
    tvZmiany->verticalHeader()->hide();
    // Fixed rows and widths: measuring every line of a file of thousands would take seconds.
    const int wiersz = tvZmiany->fontMetrics().height() + 6;
    tvZmiany->verticalHeader()->setDefaultSectionSize(wiersz);
    tvZmiany->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each column as wide as the first lines need, within a limit: measuring every line of a
    // file of thousands would take seconds; a longer text shows whole in its tool tip.
    const QFontMetrics fm = tvZmiany->fontMetrics();
    // The average character width is the unit for the caps below.
    const int znak = fm.averageCharWidth();
    // "Będzie" wider: a card another person holds is said there with the holder's name.
    const int najwiecej[ModelPodgladu::LiczbaKolumn] = {60 * znak, 14 * znak, 12 * znak, 36 * znak,
                                                        64 * znak};
    int szerokosci[ModelPodgladu::LiczbaKolumn];
    // Each column starts as wide as its caption plus 24 pixels.
    for (int c = 0; c < ModelPodgladu::LiczbaKolumn; ++c)
        szerokosci[c] =
            fm.horizontalAdvance(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + 24;
    // Both fillings are measured, up to 300 lines each, so widths fit whether or not unchanged
    // persons are shown. The second fill leaves them hidden.
    for (const bool bezZmian : {true, false}) {
        model->ustaw(bezZmian);
        for (int r = 0; r < std::min(model->rowCount(), 300); ++r)
            for (int c = 0; c < ModelPodgladu::LiczbaKolumn; ++c)
                szerokosci[c] =
                    std::max(szerokosci[c], fm.horizontalAdvance(model->index(r, c).data().toString()) + 16);
    }
    int razem = 0;
    for (int c = 0; c < ModelPodgladu::LiczbaKolumn; ++c) {
        // Capped by najwiecej: with an average character of 7 pixels, Osoba is at most 420 pixels
        // wide.
        szerokosci[c] = std::min(szerokosci[c], najwiecej[c]);
        tvZmiany->setColumnWidth(c, szerokosci[c]);
        razem += szerokosci[c];
    }
    // The last column takes whatever width is left, and the user may drag the others.
    tvZmiany->horizontalHeader()->setStretchLastSection(true);
    tvZmiany->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    uklad->addWidget(tvZmiany, 1);
    // Each toggle rebuilds the lines from the plan.
    connect(cbBezZmian, &QCheckBox::toggled, this, [this](bool bezZmian) { model->ustaw(bezZmian); });
    // A file that changes nobody shows whom it names rather than an empty list.
    if (plan.nowe == 0 && plan.zmienione == 0)
        cbBezZmian->setChecked(true);

    // A card another person holds would be refused by the write: nothing is offered to save
    // until the file is mended.
    const bool zajete = plan.kartyZajete > 0;
    // The label either explains why nothing can be saved or asks whether to save.
    auto* pytanie =
        new QLabel(zajete ? QStringLiteral("Nie można zapisać zmian: jedna karta nie może należeć do "
                                           "dwóch osób. Popraw w pliku numery kart oznaczone \"karta "
                                           "zajęta\" (albo usuń te wiersze) i zapisz ponownie.")
                          : QStringLiteral("Zapisać te zmiany w bazie danych?"),
                   this);
    pytanie->setObjectName(QStringLiteral("lblPytanie"));
    pytanie->setWordWrap(true);
    uklad->addWidget(pytanie);

    auto* przyciski = new QDialogButtonBox(this);
    przyciski->setObjectName(QStringLiteral("przyciski"));
    QPushButton* zapisz = przyciski->addButton(QStringLiteral("&Zapisz"), QDialogButtonBox::AcceptRole);
    zapisz->setObjectName(QStringLiteral("btnZapisz"));
    zapisz->setAccessibleName(QStringLiteral("Zapisz"));
    QPushButton* anuluj = przyciski->addButton(QStringLiteral("&Anuluj"), QDialogButtonBox::RejectRole);
    anuluj->setObjectName(QStringLiteral("btnAnuluj"));
    anuluj->setAccessibleName(QStringLiteral("Anuluj"));
    // With a held card, Zapisz is disabled and Anuluj is the default, so Enter never tries to
    // save.
    zapisz->setEnabled(!zajete);
    (zajete ? anuluj : zapisz)->setDefault(true);
    // The dialog only reports the choice; the caller writes the plan when exec returns Accepted.
    connect(przyciski, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(przyciski, &QDialogButtonBox::rejected, this, &QDialog::reject);
    uklad->addWidget(przyciski);

    // Tab goes from the table to the checkbox, Zapisz, then Anuluj, and focus starts on the table.
    setTabOrder(tvZmiany, cbBezZmian);
    setTabOrder(cbBezZmian, zapisz);
    setTabOrder(zapisz, anuluj);
    tvZmiany->setFocus();

    // Room for the lines, within the screen's free area (a desk's 1366x768 too).
    QSize rozmiar(std::max(razem, 80 * znak) + tvZmiany->verticalScrollBar()->sizeHint().width() + 40,
                  30 * wiersz);
    // The size asked for is at least 80 characters wide plus the scroll bar and 40 pixels, and 30
    // rows high. It is trimmed to the parent's screen, or the primary one; with no screen it stays
    // untrimmed.
    const QScreen* ekran = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (ekran) {
        // Leaves a margin of 40 by 80 pixels inside the free area.
        const QSize obszar = ekran->availableGeometry().size() - QSize(40, 80);
        rozmiar = rozmiar.boundedTo(obszar);
    }
    resize(rozmiar);
}

// The model and widgets are children of the dialog and go with it.
PodgladImportu::~PodgladImportu() = default;

} // namespace kalm
