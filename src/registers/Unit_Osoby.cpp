/*
 * Persons register window: a DataSet filled through MagazynOsob feeds ModelOsob, FiltrOsob narrows
 * that model by the search words without reading the database again, and the grid shows the
 * filter. The data set's current row is what Edytuj, Enter, a double click and a card read act on.
 * PokazBiezacego and UstawEdytuj keep that row among the visible ones and enable the actions to
 * match. Each non-spontaneous show reads the list again and starts the card reader; done stops the
 * reader, clears the search and closes the data set. Editing, adding and importing pause the
 * reader while their dialogs are open.
 */
#include "registers/Unit_Osoby.h"
#include "ui_Unit_Osoby.h"

#include "core/KatalogOsob.h"
#include "core/NumerKarty.h"
#include "core/OknoGlowne.h"
#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "devices/Unit_DevRUD3.h"
#include "platform/db/DataSet.h"
#include "platform/error/Error.h"
#include "platform/grid/DataSetModel.h"
#include "platform/grid/GridColumns.h"
#include "platform/locale/Polski.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Notatka.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Wyglad.h"
#include "registers/Unit_OsobyEdycja.h"
#include "registers/Unit_OsobyImport.h"
#include "stores/MagazynOsob.h"
#include "stores/MagazynUpowaznien.h"

#include <QApplication>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QToolButton>
#include <algorithm>

namespace kalm {

using kalm::db::DataSet;

namespace {

// These field names are also used as the captions and display text of their columns.
const QString poleAktywny = QStringLiteral("Aktywny");
const QString poleOperator = QStringLiteral("Operator");

// Null or zero is false; any other integer value is true.
bool prawda(const QVariant& v)
{
    return !v.isNull() && v.toInt() != 0;
}

// Rows banded in the tooltip colour and light grey, by their place in the grid.
QColor tloWiersza(int wiersz)
{
    // Odd rows light grey, even rows the tooltip colour.
    return wiersz % 2 ? QColor(0xF5, 0xF5, 0xF5) : QApplication::palette().color(QPalette::ToolTipBase);
}

// The persons grid: flags as words, inactive persons in grey, rows banded in the tooltip
// colour and light grey, the sort column's caption bold.
class ModelOsob : public kalm::db::DataSetModel
{
public:
    // sortowanie is a reference to the form's sort column, so the bold caption follows each change
    // without telling the model.
    ModelOsob(DataSet* ds, const QString& sortowanie, QObject* parent)
        : DataSetModel(ds, parent), sortowanie(sortowanie)
    {}

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        // The field of the grid column, as set by setColumns.
        const QString& pole = columns().at(index.column()).field;
        switch (role) {
        case Qt::DisplayRole:
            // The Operator column shows the word "Operator" for operators and stays blank
            // otherwise.
            if (pole == poleOperator)
                return prawda(dataSet()->value(index.row(), pole)) ? poleOperator : QString();
            if (pole == poleAktywny)
                return prawda(dataSet()->value(index.row(), pole)) ? QStringLiteral("Tak")
                                                                   : QStringLiteral("Nie");
            // Every other field shows as the base model gives it.
            break;
        case Qt::ForegroundRole:
            // Every column of an inactive person's row is grey.
            return prawda(dataSet()->value(index.row(), poleAktywny)) ? QColor(Qt::black)
                                                                      : QColor(0x80, 0x80, 0x80);
        case Qt::BackgroundRole:
            // The grid reads through FiltrOsob, which answers this role itself by the visible row.
            return tloWiersza(index.row());
        default:
            break;
        }
        return DataSetModel::data(index, role);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Only the caption whose field equals the sort column is bold. The first, unnamed column
        // is never bold.
        if (role == Qt::FontRole && orientation == Qt::Horizontal && section >= 0 &&
            section < int(columns().size())) {
            QFont font = QApplication::font("QHeaderView");
            font.setBold(!columns().at(section).field.isEmpty() && columns().at(section).field == sortowanie);
            return font;
        }
        return DataSetModel::headerData(section, orientation, role);
    }

    // Tells the view that every row's colours may have changed.
    void odswiezKolory()
    {
        // An empty model sends nothing, since row -1 gives no valid index.
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                               {Qt::ForegroundRole, Qt::DisplayRole});
    }

    // Sent after each reading of the list, so the bold caption moves to the new sort column.
    void odswiezNaglowki() { Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1); }

private:
    // A reference to the form's FSortowanie, which lives as long as the form.
    const QString& sortowanie;
};

// The persons the search shows: those whose surname, first name, e-mail or card holds every
// word typed, letter case and diacritics ignored ("wisn" finds Wiśniewska). Typed with leading zeros, a word
// finds a card that begins with it whether or not the card was stored with them. The rows keep the list's
// order; nothing is read from the database again.
class FiltrOsob : public QSortFilterProxyModel
{
public:
    // Two caches: pola holds the column indexes of the four searched fields, and teksty holds each
    // row's folded text, built on demand.
    FiltrOsob(ModelOsob* osoby, QObject* parent) : QSortFilterProxyModel(parent), osoby(osoby)
    {
        // Before the proxy's own handlers, which filter the new or changed rows.
        connect(osoby, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
            pola.clear();
            teksty.clear();
        });
        connect(osoby, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] { teksty.clear(); });
        connect(osoby, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { teksty.clear(); });
        // Only the changed rows lose their text, within the cached range.
        connect(osoby, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& od, const QModelIndex& po) {
                    for (int w = od.row(); w <= po.row() && w < int(teksty.size()); ++w)
                        teksty[w].clear();
                });
        setSourceModel(osoby);
    }

    void ustawTekst(const QString& tekst)
    {
        // Folded and split on spaces: "  ab   CD " gives two words.
        const QStringList nowe = kalm::foldForSearch(tekst.simplified()).split(u' ', Qt::SkipEmptyParts);
        // The same words, as when a space is typed after the last one, keep the current filter.
        if (nowe == slowa)
            return;
        slowa = nowe;
        // One layout change rather than a signal for every row that comes or goes.
        invalidate();
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Banded by the visible row, so the stripes alternate even when the search hides rows
        // between them.
        if (role == Qt::BackgroundRole && index.isValid())
            return tloWiersza(index.row());
        return QSortFilterProxyModel::data(index, role);
    }

protected:
    bool filterAcceptsRow(int wiersz, const QModelIndex&) const override
    {
        // No words: every row is shown.
        if (slowa.isEmpty())
            return true;
        const DataSet* ds = osoby->dataSet();
        // The indexes are found at the first search after a reset. A field the data set lacks
        // gives an index that is skipped below.
        if (pola.isEmpty())
            for (const char* pole : {"Nazwisko", "Imie", "EMail", "NrRFID"})
                pola << ds->fieldIndex(QLatin1String(pole));
        try {
            // The cache grows to the model's row count at the first row past its end.
            if (wiersz >= int(teksty.size()))
                teksty.resize(osoby->rowCount());
            QString& tekst = teksty[wiersz];
            // An empty string means not built yet. Once built, it holds at least four newlines, so
            // it is never empty again.
            if (tekst.isEmpty()) {
                // The four fields folded once, apart, so that no word spans two of them.
                for (int i = 0; i < 4; ++i) {
                    if (pola.at(i) >= 0)
                        tekst += kalm::foldForSearch(ds->text(wiersz, pola.at(i)));
                    tekst += u'\n';
                }
            }
            // The text ends with a newline, so the search for the newline before it starts at -2.
            // For "kow\njan\na@b\n0012\n", the card part is "0012".
            const QStringView karta = QStringView(tekst).mid(tekst.lastIndexOf(u'\n', -2) + 1).chopped(1);
            // Every word must match: either it appears anywhere in the folded text, or it starts
            // with 0 and the card, after NumerKartyBezZer, begins with the word after
            // NumerKartyBezZer.
            for (const QString& slowo : slowa) {
                if (!tekst.contains(slowo) &&
                    !(slowo.startsWith(u'0') && !karta.isEmpty() &&
                      kalm::NumerKartyBezZer(karta).startsWith(kalm::NumerKartyBezZer(slowo))))
                    return false;
            }
            return true;
        } catch (...) {
            return true; // called while the grid paints: a row that cannot be read stays shown
        }
    }

private:
    ModelOsob* osoby;
    QStringList slowa;
    mutable QList<int> pola;       // surname, first name, e-mail, card; found again at each opening
    mutable QList<QString> teksty; // per row, read at the first search after an opening or a change
};

// Esc in the search box clears it; in an empty box it does what Esc does in the window.
class EscCzysci : public QObject
{
public:
    using QObject::QObject;

protected:
    // The ShortcutOverride is accepted so that the window's Esc shortcut does not take the key.
    // The KeyPress that follows then clears the box. An empty box, or Esc with any modifier,
    // passes through.
    bool eventFilter(QObject* obiekt, QEvent* event) override
    {
        auto* pole = qobject_cast<QLineEdit*>(obiekt);
        if (!pole || pole->text().isEmpty() ||
            (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress))
            return false;
        auto* klawisz = static_cast<QKeyEvent*>(event);
        if (klawisz->key() != Qt::Key_Escape || klawisz->modifiers() != Qt::NoModifier)
            return false;
        // Only the key press clears; both events are accepted so neither reaches the window.
        if (event->type() == QEvent::KeyPress)
            pole->clear();
        event->accept();
        return true;
    }
};

} // namespace

TForm_Osoby::TForm_Osoby(Stanowisko& stan, OknoGlowne& glowne, TDevRUD3& czytnik, TForm_OsobyEdycja& edycja,
                         TForm_OsobyImport& import, QWidget* parent)
    : QDialog(parent), S(stan), Glowne(glowne), DevRUD3(czytnik), OsobyEdycja(edycja), OsobyImport(import),
      ui(std::make_unique<Ui::TForm_Osoby>())
{
    ui->setupUi(this);
    // The title bar has only the close and maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);
    aDodaj = ui->aDodaj;
    aEdytuj = ui->aEdytuj;
    aImport = ui->aImport;
    aPokazNieaktywne = ui->aPokazNieaktywne;
    aOdbieraZa = ui->aOdbieraZa;
    aZamknij = ui->aZamknij;
    // Enter on the keypad as well as on the main keyboard.
    aEdytuj->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    aDodaj->setIcon(kalm::ui::themeIcon("list-add", QStyle::SP_FileDialogNewFolder));
    aEdytuj->setIcon(kalm::ui::themeIcon("document-edit", QStyle::SP_FileDialogDetailedView));
    aImport->setIcon(kalm::ui::themeIcon("document-import", QStyle::SP_DialogOpenButton));
    // Added to the dialog so its shortcut works wherever the focus is inside the window.
    addAction(aZamknij);

    btnWidok = new QToolButton(this);
    btnWidok->setObjectName(QStringLiteral("btnWidok"));
    btnWidok->setText(QStringLiteral("Widok"));
    btnWidok->setIcon(kalm::ui::themeIcon("view-list-details", QStyle::SP_FileDialogListView));
    btnWidok->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnWidok->setPopupMode(QToolButton::InstantPopup);
    auto* menuWidok = new QMenu(btnWidok);
    menuWidok->setObjectName(QStringLiteral("menuWidok"));
    menuWidok->addAction(aPokazNieaktywne);
    menuWidok->addAction(aOdbieraZa);
    // Added to the dialog as well, so its shortcut works although the action sits only in a pop-up
    // menu.
    addAction(aOdbieraZa);
    btnWidok->setMenu(menuWidok);
    ui->tbNarzedzia->addWidget(btnWidok);
    // The tool bar's buttons take part in the tab order, so that each is reachable by keyboard.
    for (QAction* a : {aDodaj, aEdytuj, aImport})
        ui->tbNarzedzia->widgetForAction(a)->setFocusPolicy(Qt::TabFocus);
    btnWidok->setFocusPolicy(Qt::TabFocus);
    // Tab goes from the grid through Dodaj, Edytuj and Import to Widok.
    setTabOrder(ui->grdOsoby, ui->tbNarzedzia->widgetForAction(aDodaj));
    setTabOrder(ui->tbNarzedzia->widgetForAction(aDodaj), ui->tbNarzedzia->widgetForAction(aEdytuj));
    setTabOrder(ui->tbNarzedzia->widgetForAction(aEdytuj), ui->tbNarzedzia->widgetForAction(aImport));
    setTabOrder(ui->tbNarzedzia->widgetForAction(aImport), btnWidok);

    Notatka = new kalm::ui::Notatka(this);
    // The note takes no room while it has nothing to say.
    Notatka->ukrywajPusta(true);
    ui->layoutGlowny->addWidget(Notatka);

    // The query is only prepared here, with inactive persons hidden; it is opened at each showing
    // through OdswiezListe.
    sqlOsoby = new DataSet(S.Polaczenie(), this);
    kalm::MagazynOsob(*S.Polaczenie()).UstawListe(*sqlOsoby, FSortowanie, false);

    // The model gets FSortowanie by reference, for the bold caption.
    auto* model = new ModelOsob(sqlOsoby, FSortowanie, this);
    modelOsob = model;
    filtrOsob = new FiltrOsob(model, this);
    const auto lewo = Qt::AlignLeft | Qt::AlignVCenter;
    // The first column has no field: a click on its caption does not sort, and its caption is
    // never bold.
    QList<kalm::db::Column> kolumny{{QString(), QString(), 20, lewo, true}};
    // szerokosci, pola, naglowki and najszersze are read by the same index, so all four must keep
    // eight entries in the same order.
    const int szerokosci[] = {40, 100, 150, 100, 120, 100, 55, 55};
    const QStringList pola{QStringLiteral("ID"),
                           QStringLiteral("Imie"),
                           QStringLiteral("Nazwisko"),
                           QStringLiteral("NrRFID"),
                           QStringLiteral("EMail"),
                           QStringLiteral("Telefon"),
                           poleOperator,
                           poleAktywny};
    // The captions are words; the fields keep their names (the sort goes by them).
    const QStringList naglowki{QStringLiteral("ID"),
                               QStringLiteral("Imię"),
                               QStringLiteral("Nazwisko"),
                               QStringLiteral("Nr karty"),
                               QStringLiteral("E-mail"),
                               QStringLiteral("Telefon"),
                               poleOperator,
                               poleAktywny};
    // A usual address and telephone number show whole.
    const QStringList najszersze{QString(),
                                 QString(),
                                 QString(),
                                 QStringLiteral("0012345678"),
                                 QStringLiteral("katarzyna.wisniewska@example.com"),
                                 QStringLiteral("+48 22 123 45 67"),
                                 QString(),
                                 QString()};
    // The sum starts at 20 for the unnamed first column.
    int suma = 20;
    for (int i = 0; i < int(pola.size()); ++i) {
        const bool flaga = pola.at(i) == poleOperator || pola.at(i) == poleAktywny;
        const int szerokosc =
            kalm::grid::columnWidth(ui->grdOsoby, szerokosci[i], naglowki.at(i), najszersze.at(i));
        // The Operator and Aktywny flag columns are centred; the rest align left.
        kolumny.append({naglowki.at(i), pola.at(i), szerokosc, flaga ? Qt::AlignCenter : lewo, true});
        suma += szerokosc;
    }
    // Every column in sight at the window's first size.
    resize(std::max(width(), suma + 60), height());
    ui->grdOsoby->horizontalHeader()->setMinimumSectionSize(8);
    model->setColumns(kolumny);
    // The grid shows the filter, not the model, so row numbers in the grid are the filter's.
    model->attach(ui->grdOsoby, filtrOsob);
    QHeaderView* naglowek = ui->grdOsoby->horizontalHeader();
    naglowek->setFixedHeight(22);
    naglowek->setSectionsClickable(true);
    naglowek->setHighlightSections(false);
    ui->grdOsoby->verticalHeader()->setDefaultSectionSize(ui->grdOsoby->fontMetrics().height() + 6);
    QPalette paleta = ui->grdOsoby->palette();
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        // The same highlight whether or not the grid has focus, so the selected person stays
        // visible while typing a search.
        paleta.setColor(g, QPalette::Highlight, QColor(0xDB, 0xE9, 0xF9));
        paleta.setColor(g, QPalette::HighlightedText, Qt::black);
    }
    ui->grdOsoby->setPalette(paleta);

    // The search box, after the tool bar's buttons.
    ui->tbNarzedzia->addSeparator();
    edSzukaj = new QLineEdit(this);
    edSzukaj->setObjectName(QStringLiteral("edSzukaj"));
    edSzukaj->setAccessibleName(QStringLiteral("Szukaj"));
    edSzukaj->setPlaceholderText(QStringLiteral("nazwisko, imię, e-mail, karta"));
    edSzukaj->setToolTip(QStringLiteral("Szukaj (Ctrl+F); Esc czyści"));
    edSzukaj->setClearButtonEnabled(true);
    edSzukaj->setMaximumWidth(240);
    // The filter is a child of the box and is freed with it.
    edSzukaj->installEventFilter(new EscCzysci(edSzukaj));
    auto* lblSzukaj = new QLabel(QStringLiteral("&Szukaj:"), this);
    lblSzukaj->setObjectName(QStringLiteral("lblSzukaj"));
    // The buddy lets the label's Alt shortcut put the focus in the box.
    lblSzukaj->setBuddy(edSzukaj);
    lblSzukaj->setContentsMargins(6, 0, 4, 0);
    ui->tbNarzedzia->addWidget(lblSzukaj);
    ui->tbNarzedzia->addWidget(edSzukaj);
    setTabOrder(btnWidok, edSzukaj);
    // Added to the dialog so the Find key works anywhere in the window, and it selects what was
    // typed so that new typing replaces it.
    aSzukaj = new QAction(QStringLiteral("Szukaj"), this);
    aSzukaj->setObjectName(QStringLiteral("aSzukaj"));
    aSzukaj->setShortcut(QKeySequence::Find);
    addAction(aSzukaj);
    connect(aSzukaj, &QAction::triggered, edSzukaj, kalm::ui::guarded([this] {
                edSzukaj->setFocus(Qt::ShortcutFocusReason);
                edSzukaj->selectAll();
            }));

    connect(aDodaj, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Osoby::aDodajExecute));
    connect(aEdytuj, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Osoby::aEdytujExecute));
    connect(aOdbieraZa, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Osoby::aOdbieraZaExecute));
    connect(aImport, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Osoby::aImportExecute));
    connect(aPokazNieaktywne, &QAction::triggered, this,
            kalm::ui::guarded(this, &TForm_Osoby::aPokazNieaktywneExecute));
    connect(aZamknij, &QAction::triggered, this, &QDialog::reject);
    connect(ui->grdOsoby, &QAbstractItemView::doubleClicked, this,
            kalm::ui::guarded(this, &TForm_Osoby::grdOsoby_OnDblClickCell));
    connect(naglowek, &QHeaderView::sectionClicked, this,
            kalm::ui::guarded(this, &TForm_Osoby::grdOsoby_OnFixedCellClick));
    connect(edSzukaj, &QLineEdit::textChanged, this,
            kalm::ui::guarded(this, &TForm_Osoby::edSzukaj_OnChange));
    // Both stay disabled until UstawEdytuj finds a visible current row.
    aEdytuj->setEnabled(false);
    aOdbieraZa->setEnabled(false);
}

TForm_Osoby::~TForm_Osoby() = default;

// The columns the list may be sorted by, including Login and Haslo, which the grid does not show.
const QStringList& TForm_Osoby::KolumnyOsob()
{
    static const QStringList kolumny{QStringLiteral("ID"),
                                     QStringLiteral("Imie"),
                                     QStringLiteral("Nazwisko"),
                                     QStringLiteral("NrRFID"),
                                     QStringLiteral("EMail"),
                                     QStringLiteral("Telefon"),
                                     QStringLiteral("Login"),
                                     QStringLiteral("Haslo"),
                                     poleOperator,
                                     poleAktywny};
    return kolumny;
}

// Any other name throws kalm::Error and leaves FSortowanie as it was.
void TForm_Osoby::UstawSortowanie(const QString& kolumna)
{
    // The name goes into the statement's text: only a column of the table may.
    for (const QString& k : KolumnyOsob()) {
        if (k == kolumna) {
            FSortowanie = k;
            return;
        }
    }
    throw kalm::Error(QStringLiteral("Nie można sortować według \"%1\".").arg(kolumna));
}

// The query is rebuilt with the current sort and the inactive-persons choice, read again, and then
// the captions are refreshed for the bold sort column.
void TForm_Osoby::OdswiezListe()
{
    sqlOsoby->close();
    kalm::MagazynOsob(*S.Polaczenie()).UstawListe(*sqlOsoby, FSortowanie, aPokazNieaktywne->isChecked());
    sqlOsoby->open();
    static_cast<ModelOsob*>(modelOsob)->odswiezNaglowki();
}

void TForm_Osoby::OznaczNieaktywne()
{
    static_cast<ModelOsob*>(modelOsob)->odswiezKolory();
}

void TForm_Osoby::UstawEdytuj()
{
    PokazBiezacego();
    // Edytuj needs an open data set that is browsing, a current row the search shows, and an ID
    // other than zero.
    const bool jest = sqlOsoby->isActive() && sqlOsoby->state() == DataSet::State::Browse &&
                      sqlOsoby->currentRow() >= 0 && Pokazany(sqlOsoby->currentRow()) &&
                      sqlOsoby->value(QStringLiteral("ID")).toLongLong() != 0;
    aEdytuj->setEnabled(jest);
    aOdbieraZa->setEnabled(jest);
}

bool TForm_Osoby::Pokazany(int wiersz) const
{
    // A source row the filter hides maps to an invalid index.
    return filtrOsob->mapFromSource(modelOsob->index(wiersz, 0)).isValid();
}

void TForm_Osoby::PokazBiezacego()
{
    // Edytuj, Enter and a double click act on the data set's current row: it must be a row
    // in sight.
    if (!sqlOsoby->isActive() || sqlOsoby->state() != DataSet::State::Browse)
        return;
    const int wiersz = sqlOsoby->currentRow();
    if (wiersz >= 0 && Pokazany(wiersz)) {
        // A new search may have moved the row or taken the view's current row away.
        const QModelIndex w = filtrOsob->mapFromSource(
            modelOsob->index(wiersz, qMax(0, ui->grdOsoby->currentIndex().column())));
        ui->grdOsoby->selectionModel()->setCurrentIndex(w, QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
        ui->grdOsoby->scrollTo(w);
    } else if (filtrOsob->rowCount() > 0) {
        // The current row is hidden or absent: the first visible row becomes the data set's
        // current row.
        sqlOsoby->setCurrentRow(filtrOsob->mapToSource(filtrOsob->index(0, 0)).row());
    } else {
        // Nothing is visible, so no row stays selected.
        ui->grdOsoby->selectionModel()->clear();
    }
}

void TForm_Osoby::edSzukaj_OnChange(const QString& tekst)
{
    // UstawEdytuj comes after the filter, so the current row is moved into view or the actions are
    // disabled to match the new rows.
    static_cast<FiltrOsob*>(filtrOsob)->ustawTekst(tekst);
    UstawEdytuj();
}

void TForm_Osoby::showEvent(QShowEvent* event)
{
    // The base class runs first so the window is shown before the list is read.
    QDialog::showEvent(event);
    // Restored from the task bar, the list keeps its rows and the person selected.
    if (event->spontaneous())
        return;
    Notatka->wyczysc();
    kalm::ui::guard([this] {
        OdswiezListe();
        OznaczNieaktywne();
        UstawEdytuj();
        ui->grdOsoby->setFocus();
        // A new reader each opening; every card read goes through OdczytKarty.
        Czytnik.emplace(DevRUD3, [this](const QString& nr) { kalm::ui::guard([&] { OdczytKarty(nr); }); });
    });
}

void TForm_Osoby::done(int result)
{
    kalm::ui::guard([this] {
        // The reader goes first, so no card read arrives while the list is being closed.
        Czytnik.reset();
        // The next opening shows the whole list.
        edSzukaj->clear();
        sqlOsoby->close();
    });
    // The base class closes the window only after the cleanup.
    QDialog::done(result);
}

void TForm_Osoby::OdczytKarty(const QString& nrKarty)
{
    // A success sound only when the list is open, browsing and ZnajdzKarte finds the card; any
    // other case sounds failure.
    if (sqlOsoby->isActive() && sqlOsoby->state() == DataSet::State::Browse &&
        kalm::ZnajdzKarte(*sqlOsoby, nrKarty)) {
        kalm::ui::soundSuccess();
    } else {
        kalm::ui::soundFailure();
    }
    // The card's person shows even when the search hid them.
    if (sqlOsoby->isActive() && sqlOsoby->currentRow() >= 0 && !Pokazany(sqlOsoby->currentRow()))
        edSzukaj->clear();
}

int TForm_Osoby::PokazEdycje()
{
    // Stays Rejected when the edit throws.
    int wynik = QDialog::Rejected;
    try {
        wynik = OsobyEdycja.Edytuj(*sqlOsoby);
    } catch (...) {
        // A failed edit leaves no pending insert or change, so the data set is browsing again
        // before the error goes on.
        if (sqlOsoby->state() != DataSet::State::Browse)
            sqlOsoby->cancel();
        throw;
    }
    // The edit window stores the row or drops it itself; this is the guarantee for any way
    // it could not, before the list is read again.
    if (sqlOsoby->state() != DataSet::State::Browse)
        sqlOsoby->cancel();
    return wynik;
}

void TForm_Osoby::aDodajExecute()
{
    // Zero prepares the authorisations for a person who has no ID yet.
    OsobyEdycja.PrzygotujUpowaznienia(0);
    try {
        // A failure while preparing the new row cancels it, so the data set is browsing again.
        sqlOsoby->append();
        sqlOsoby->setValue(poleOperator, false);
        sqlOsoby->setValue(poleAktywny, true);
    } catch (...) {
        sqlOsoby->cancel();
        throw;
    }
    // The reader is paused while the edit window is open and resumed once the list is up to date.
    Wstrzymaj(Czytnik);
    PokazEdycje();
    // The list is read again only when the edit window reports it out of date.
    if (OsobyEdycja.ListaNieaktualna())
        OdswiezListe();
    Wznow(Czytnik);
    OznaczNieaktywne();
    UstawEdytuj();
}

void TForm_Osoby::aOdbieraZaExecute()
{
    // No open list or no current row: nothing to show.
    if (!sqlOsoby->isActive() || sqlOsoby->currentRow() < 0)
        return;
    const qint64 id = sqlOsoby->value(QStringLiteral("ID")).toLongLong();
    const QString nazwa =
        KatalogOsob::NazwaWyswietlana(sqlOsoby->value(QStringLiteral("Imie")).toString(),
                                      sqlOsoby->value(QStringLiteral("Nazwisko")).toString());
    const kalm::MagazynUpowaznien upowaznienia(*S.Polaczenie());
    // Without the authorisations in this database, only a message is shown.
    if (!upowaznienia.Zalozone()) {
        kalm::ui::message(QStringLiteral("Upoważnienia do odbioru nie są założone w tej bazie danych "
                                         "(administrator: kalm-db upgrade)."));
        return;
    }
    QStringList osoby;
    // The persons who have authorised this one to collect their parcels as of now, by name.
    for (const qint64 osoba : upowaznienia.Upowazniajacy(id, kalm::Teraz()))
        osoby << S.NazwaOsoby(osoba);
    kalm::ui::message(
        osoby.isEmpty() ? QStringLiteral("%1 nie ma teraz upoważnienia do odbioru cudzych paczek.").arg(nazwa)
                        : QStringLiteral("%1 może teraz odebrać także paczki: %2.")
                              .arg(nazwa, osoby.join(QStringLiteral(", "))));
}

void TForm_Osoby::aEdytujExecute()
{
    // Enter and a double click reach here too, so the enabled check is repeated here.
    if (!aEdytuj->isEnabled())
        return;
    const QVariant id = sqlOsoby->value(QStringLiteral("ID"));
    OsobyEdycja.PrzygotujUpowaznienia(id.toLongLong());
    // The row is in edit state for the edit window; PokazEdycje returns it to browse.
    sqlOsoby->edit();
    Wstrzymaj(Czytnik);
    PokazEdycje();
    if (OsobyEdycja.ListaNieaktualna()) {
        OdswiezListe();
        // After the list is read again, the same person becomes current.
        sqlOsoby->locate(QStringLiteral("ID"), id);
    }
    Wznow(Czytnik);
    OznaczNieaktywne();
    UstawEdytuj();
}

void TForm_Osoby::grdOsoby_OnDblClickCell(const QModelIndex& index)
{
    // Goes through the action, so the same enabled check applies.
    if (index.isValid() && aEdytuj->isEnabled())
        aEdytuj->trigger();
}

void TForm_Osoby::aImportExecute()
{
    // The reader stays paused for the whole import, and is resumed on both the normal and the
    // failing path.
    Wstrzymaj(Czytnik);
    try {
        if (OsobyImport.exec() == QDialog::Accepted) {
            // Said here, in front, and kept in the main window for after the list is closed.
            const QString podsumowanie = OsobyImport.Podsumowanie();
            Notatka->informacja(podsumowanie);
            Glowne.PokazNotatke(podsumowanie);
        }
        // Read again whether the import was accepted or cancelled, with the query as it was.
        sqlOsoby->close();
        sqlOsoby->open();
    } catch (...) {
        // The list gets the reader back even when reading the list again fails (the connection
        // lost), and "Edytuj" follows what is listed.
        UstawEdytuj();
        Wznow(Czytnik);
        throw;
    }
    OznaczNieaktywne();
    UstawEdytuj();
    Wznow(Czytnik);
}

void TForm_Osoby::aPokazNieaktywneExecute()
{
    // The action's check mark has already flipped when the handler runs.
    OdswiezListe();
    OznaczNieaktywne();
    UstawEdytuj();
}

void TForm_Osoby::grdOsoby_OnFixedCellClick(int kolumna)
{
    const QList<kalm::db::Column>& kolumny = modelOsob->columns();
    // The unnamed first column, a section past the columns, or a closed list: nothing is sorted.
    if (kolumna <= 0 || kolumna >= int(kolumny.size()) || !sqlOsoby->isActive())
        return;
    // The current person's ID, so that the same person is current after sorting.
    const QVariant id = sqlOsoby->currentRow() >= 0 ? sqlOsoby->value(QStringLiteral("ID")) : QVariant();
    // Every grid field is in KolumnyOsob, so this accepts any column that reaches it.
    UstawSortowanie(kolumny.at(kolumna).field);
    OdswiezListe();
    if (!id.isNull())
        sqlOsoby->locate(QStringLiteral("ID"), id);
    OznaczNieaktywne();
    UstawEdytuj();
}

// Adds a person with an optional card number already filled in. Returns the new ID when the edit
// is accepted, and 0 when it is cancelled or a std::exception is shown as a message. The data set
// is closed again in both cases.
int TForm_Osoby::DodajOsobe(const QString& nrKarty)
{
    int wynik = 0;
    try {
        OsobyEdycja.PrzygotujUpowaznienia(0);
        try {
            // The list is opened here with the current choices, since this may run while the
            // window is closed.
            OdswiezListe();
            sqlOsoby->append();
            if (!nrKarty.isEmpty())
                sqlOsoby->setValue(QStringLiteral("NrRFID"), nrKarty);
            sqlOsoby->setValue(poleOperator, false);
            sqlOsoby->setValue(poleAktywny, true);
        } catch (...) {
            if (sqlOsoby->state() != DataSet::State::Browse)
                sqlOsoby->cancel();
            throw;
        }
        if (PokazEdycje() == QDialog::Accepted)
            wynik = sqlOsoby->value(QStringLiteral("ID")).toInt();
        // Closed whether or not the person was saved; the next showing reads the list again.
        sqlOsoby->close();
    } catch (const std::exception& e) {
        kalm::ui::message(QStringLiteral("Błąd (DNU162):") + kalm::errorText(e));
        wynik = 0;
    }
    return wynik;
}

} // namespace kalm
