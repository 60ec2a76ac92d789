/*
 * Shows the parcel register: a database query over parcels, filtered by code, delivery and handout
 * dates, persons and handouts to someone other than the addressee, then narrowed in memory by the
 * carrier recognised from each parcel's code. Every filter change ends in Filtruj, which has
 * MagazynPaczek build the statement, reopens the data set, counts parcels with the searched code
 * that the other conditions hide, and applies the carrier row filter again; the code field reaches
 * Filtruj through a 500 ms single-shot timer. Each row's carrier number is worked out once per
 * opening and cached until the data set opens again. Printing and CSV export read only the rows
 * the carrier filter leaves and hold a Zajetosc while they run; a timer tick or a scanned code
 * arriving meanwhile is kept and run by KoniecZajetosci once the last holder ends. Column order,
 * widths and visibility are saved when the dialog ends and restored when it is shown.
 */
#include "registers/Unit_Paczki.h"
#include "ui_Unit_Paczki.h"

#include "core/Odmiana.h"
#include "core/Przewoznik.h"
#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "core/ZmianyBazy.h"
#include "devices/Unit_DevScanerCOMM.h"
#include "platform/db/DataSet.h"
#include "platform/error/Error.h"
#include "platform/grid/DataSetModel.h"
#include "platform/grid/GridColumns.h"
#include "platform/report/ReportSystem.h"
#include "platform/report/ReportTemplate.h"
#include "platform/ui/CheckList.h"
#include "platform/ui/DropDown.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Notatka.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Uklad.h"
#include "platform/ui/Wyglad.h"
#include "registers/EksportCSV.h"
#include "stores/MagazynPaczek.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <functional>
#include <string>
#include <vector>

namespace kalm {

using kalm::db::Column;
using kalm::db::DataSet;
using kalm::ui::CheckList;
using kalm::ui::DropDown;

namespace {

// The grid's date cells, the date editors, the filter summaries and the report's "Data" parameter
// all use this one format.
const QString formatDaty = QStringLiteral("dd-MM-yyyy");
// Used for both date columns while "Pokaż daty + czas" is applied; the two spaces keep the time
// apart from the date in the cell.
const QString formatDatyCzasu = QStringLiteral("dd-MM-yyyy  HH:mm");
// Both the checkbox caption and the summary text of the handout-date drop-down: closing that
// drop-down without "OK" compares the summary with this text to tick the checkbox again, so the
// two must stay equal.
const QString tekstTylkoNiewydane = QStringLiteral("Tylko niewydane");
// Background of a date summary whose "Od" date is later than its "Do" date.
const QColor kolorZlegoZakresu(0xFF, 0xDD, 0xDD);
// A name field holds this many characters.
constexpr qsizetype dlugoscNazwy = 100;

// The filter's dates look as the grid's do: one date format on the screen.
QString krotkaData(const QDate& d)
{
    return d.toString(formatDaty);
}

// The carrier filter's list: filled from the rows read when it is about to be used, not at every
// filter run (a million codes would be looked at for nothing).
class ListaPrzewoznikow : public QComboBox
{
public:
    using QComboBox::QComboBox;
    // Run before the list is shown or gets the focus; the combo box owner uses it to fill the list
    // only when it is stale.
    std::function<void()> przedUzyciem;
    void showPopup() override
    {
        // The callback runs before the base popup, so the items are already in place when the list
        // opens.
        if (przedUzyciem)
            kalm::ui::guard(przedUzyciem);
        QComboBox::showPopup();
    }

protected:
    // Filling on focus too lets the arrow keys step through carriers that the list did not yet
    // hold, without the popup ever being opened.
    void focusInEvent(QFocusEvent* e) override
    {
        if (przedUzyciem)
            kalm::ui::guard(przedUzyciem);
        QComboBox::focusInEvent(e);
    }
};

// What the item of "(wszyscy)" and of codes no shape fits hold as their carrier.
constexpr int wszyscyPrzewoznicy = -2;
// A row whose code fits no carrier's shape; also the value PrzewoznicyWierszy stores for such rows
// and for every row when the query has no code field. The counts in WypelnijPrzewoznikow shift
// every number by one, so this lands at index 0, while -2 is never a row's value.
constexpr int bezPrzewoznika = -1;

// The rows the grid shows, as the report reads them.
class WierszeWidoczne : public kalm::report::RowSource
{
public:
    // Kept only for the length of a print: it holds a reference to the grid model, and each report
    // row is mapped through that model, so the report sees exactly the rows left by the carrier
    // filter, in the grid's order.
    WierszeWidoczne(const DataSet& zbior, const kalm::db::DataSetModel& model)
        : wszystkie(zbior), model(model)
    {}
    // The model's count, i.e. after the carrier filter, not the data set's record count.
    int rowCount() const override { return model.rowCount(); }
    QString text(int row, const QString& field) const override
    {
        // Numbered as the grid numbers them: without the gaps the carrier filter leaves.
        if (field.compare(QLatin1String("_Lp"), Qt::CaseInsensitive) == 0)
            return QString::number(row + 1);
        // Every other field is read from the data set row that the visible row stands for.
        return wszystkie.text(model.dataSetRow(row), field);
    }

private:
    WierszeZbioru wszystkie;
    const kalm::db::DataSetModel& model;
};

// The register's grid model: a code whose check digit is wrong is marked, in its cell and the
// carrier's, as the delivery marks it.
class ModelRejestru : public kalm::db::DataSetModel
{
public:
    // zlaCyfra is given a data set row, not a view row: data() maps the row through dataSetRow
    // before asking.
    ModelRejestru(DataSet* zbior, std::function<bool(int)> zlaCyfra, QObject* parent)
        : DataSetModel(zbior, parent), zlaCyfra_(std::move(zlaCyfra))
    {}

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Only the background and tooltip roles are changed; text, alignment and banding come from
        // the base model.
        if ((role == Qt::BackgroundRole || role == Qt::ToolTipRole) && index.isValid()) {
            const QString& pole = columns().at(index.column()).field;
            // The carrier cell is marked along with the code's, since the carrier is recognised
            // from that same code; a code whose check digit is wrong gets the warning colour and
            // TekstZlejCyfry as its tooltip.
            if ((pole == QLatin1String("PKod") || pole == TForm_Paczki::PolePrzewoznika) &&
                zlaCyfra_(dataSetRow(index.row())))
                return role == Qt::BackgroundRole ? QVariant(kalm::ui::warningColor())
                                                  : QVariant(kalm::TekstZlejCyfry());
        }
        return DataSetModel::data(index, role);
    }

private:
    std::function<bool(int)> zlaCyfra_;
};

} // namespace

// The calculated field's name, also the carrier column's field in the grid model; KolumnyWydruku
// leaves this field out of prints and files.
const QString TForm_Paczki::PolePrzewoznika = QStringLiteral("_Przewoznik");

// Marks a print, preview or export in progress for as long as it lives.
class TForm_Paczki::Zajetosc
{
public:
    // Nested holders only add to the count: a print started while an export is open raises it to
    // 2, and only the holder that brings it back to 0 calls KoniecZajetosci. Copying is deleted so
    // no holder can decrement twice.
    explicit Zajetosc(TForm_Paczki& f) : f(f) { ++f.zajety; }
    ~Zajetosc()
    {
        if (--f.zajety == 0)
            f.KoniecZajetosci();
    }
    Zajetosc(const Zajetosc&) = delete;
    Zajetosc& operator=(const Zajetosc&) = delete;

private:
    TForm_Paczki& f;
};

// The members are built in an order the later calls read: the data set exists before
// UstawKolumnySiatki attaches the model to it, and the model exists before UstawDrukowanie reads
// the columns and the row count.
TForm_Paczki::TForm_Paczki(Stanowisko& stan, TDevScanerCOMM& skaner, QWidget* parent)
    : QDialog(parent), S(stan), DevScanerCOMM(skaner), ui(std::make_unique<Ui::TForm_Paczki>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(1200, 650);
    cddDataDostawy = ui->cddDataDostawy;
    cddOperDostawy = ui->cddOperDostawy;
    cddDataWydania = ui->cddDataWydania;
    cddOperWydania = ui->cddOperWydania;
    cddAdresat = ui->cddAdresat;
    cddOdbiorca = ui->cddOdbiorca;
    cddKolumny = ui->cddKolumny;

    // Each action is added to the dialog, so its shortcut works wherever the focus is inside the
    // window.
    const auto akcja = [this](const char* nazwa, const QString& tekst, const QKeySequence& skrot) {
        auto* a = new QAction(tekst, this);
        a->setObjectName(QString::fromLatin1(nazwa));
        a->setShortcut(skrot);
        addAction(a);
        return a;
    };
    aWyczysc = akcja("aWyczysc", QStringLiteral("Wyczyść"), QKeySequence(Qt::CTRL | Qt::Key_N));
    aWyczysc->setToolTip(QStringLiteral("Wyczyść filtr"));
    aWyczysc->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    aDrukuj = akcja("aDrukuj", QStringLiteral("Drukuj"), QKeySequence(Qt::CTRL | Qt::Key_P));
    aDrukuj->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    aDrukujPion = akcja("aDrukujPion", QStringLiteral("Drukuj w pionie"), QKeySequence());
    aExportDoCSV = akcja("aExportDoCSV", QStringLiteral("Eksportuj do pliku CSV"), QKeySequence());
    // Escape goes to reject(), which reaches done() and so FormClose.
    aZamknij = akcja("aZamknij", QStringLiteral("Zamknij"), QKeySequence(Qt::Key_Escape));
    ui->btnWyczysc->setDefaultAction(aWyczysc);
    ui->btnDrukuj->setDefaultAction(aDrukuj);
    auto* menu = new QMenu(ui->btnDrukuj);
    menu->addAction(aDrukujPion);
    menu->addAction(aExportDoCSV);
    ui->btnDrukuj->setMenu(menu);
    // A small icon beside the code field, taken from the current style.
    ui->lblIkonaKodu->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(16, 16));

    // The register is a query the operator runs: another desk's change does not run it again,
    // it only says that the rows shown are older than the database.
    connect(S.Zmiany(), &kalm::ZmianyBazy::Paczki, this, kalm::ui::guarded([this] {
                // Only a register that is shown and holds rows is told; nowszeDane lets the next
                // successful Filtruj take the note away again.
                if (isVisible() && sqlPaczki->isActive()) {
                    Notatka->informacja(TekstNowszychDanych());
                    nowszeDane = true;
                }
            }));
    connect(aWyczysc, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Paczki::aWyczyscExecute));
    connect(aDrukuj, &QAction::triggered, this,
            kalm::ui::guarded([this](bool) { Drukuj(QStringLiteral("Report1")); }));
    connect(aDrukujPion, &QAction::triggered, this,
            kalm::ui::guarded([this](bool) { Drukuj(QStringLiteral("Report2")); }));
    connect(aExportDoCSV, &QAction::triggered, this,
            kalm::ui::guarded(this, &TForm_Paczki::aExportDoCSVExecute));
    connect(aZamknij, &QAction::triggered, this, &QDialog::reject);

    // Each change of the code field only restarts the timer (edKodPaczkiChange); typing a whole
    // code runs one query, not one per character.
    connect(ui->edKodPaczki, &QLineEdit::textChanged, this,
            kalm::ui::guarded(this, &TForm_Paczki::edKodPaczkiChange));
    // Changing how the code is matched runs the filter at once, without the timer's delay.
    for (QRadioButton* r : {ui->cbxKodPaczkiDopasuj, ui->cbxKodPaczkiPoczatek, ui->cbxKodPaczkiPelny})
        connect(r, &QRadioButton::clicked, this, kalm::ui::guarded([this](bool) { Filtruj(); }));

    timerFiltruj = new QTimer(this);
    timerFiltruj->setObjectName(QStringLiteral("timerFiltruj"));
    // Single-shot and restarted at every keystroke: the query runs 500 ms after the last change of
    // the code field.
    timerFiltruj->setInterval(500);
    timerFiltruj->setSingleShot(true);
    connect(timerFiltruj, &QTimer::timeout, this, kalm::ui::guarded(this, &TForm_Paczki::timerFiltrujTimer));

    // The query; its statement is built by Filtruj.
    sqlPaczki = new DataSet(S.Polaczenie(), this);
    // A row number field; the export and the report number rows themselves, by visible row.
    sqlPaczki->addRowNumberField(QStringLiteral("_Lp"));
    // left() shares a shorter name, copying nothing.
    // Every name cell of the register comes through here: the name is copied once, and cut
    // only when it is longer than the field.
    const auto nazwa = [this](qint64 id) {
        // NazwaOsobyRef returns a reference into the directory; for a 150-character name the cell
        // gets its first 100 characters, for a shorter one the directory's text as it is.
        const QString& n = S.Katalog().NazwaOsobyRef(id);
        return n.size() > dlugoscNazwy ? n.left(dlugoscNazwy) : n;
    };
    // Each of the four name columns shows a person's name looked up by the ID field named second;
    // the CSV export reads those same ID fields through lookupSource.
    sqlPaczki->addLookupField(QStringLiteral("_OperDostawy"), QStringLiteral("OperDostID"), nazwa);
    sqlPaczki->addLookupField(QStringLiteral("_OperWydania"), QStringLiteral("OperWydID"), nazwa);
    sqlPaczki->addLookupField(QStringLiteral("_Adresat"), QStringLiteral("AdresatID"), nazwa);
    sqlPaczki->addLookupField(QStringLiteral("_Odbiorca"), QStringLiteral("OdbiorcaID"), nazwa);
    // The two date fields are shown as dates only; UstawKolumny switches them to date and time.
    sqlPaczki->setDisplayFormat(QStringLiteral("DTDostawy"), formatDaty);
    sqlPaczki->setDisplayFormat(QStringLiteral("DTWydania"), formatDaty);
    // The carrier is the program's (its table is the administrator's), computed for the cells
    // shown; once the filter has worked out every row's, from that.
    sqlPaczki->addCalculatedField(PolePrzewoznika, [this](const DataSet& ds, int wiersz) -> QVariant {
        const kalm::Przewoznicy& tabela = kalm::Przewoznicy::Programu();
        int numer;
        if (przewoznicyPoliczeni && wiersz < int(przewoznicyWierszy.size())) {
            numer = przewoznicyWierszy[std::size_t(wiersz)];
        } else {
            std::string pomocniczy;
            // A query without a PKod field gives no carrier for any row.
            numer = poleKodu < 0
                        ? bezPrzewoznika
                        : tabela.RozpoznajNumer(ds.displayUtf8(wiersz, poleKodu, pomocniczy)).przewoznik;
        }
        // A negative number gives an empty cell; any other number is the carrier's position in the
        // program's name list.
        return numer < 0 ? QString() : tabela.Nazwy().at(numer);
    });
    // Runs at every opening: the code field's position is looked up again and the cache is marked
    // stale, so numbers worked out for the rows before are never read for the new ones.
    connect(sqlPaczki, &DataSet::opened, this, [this] {
        poleKodu = sqlPaczki->fieldIndex(QStringLiteral("PKod"));
        przewoznicyPoliczeni = false;
    });

    // The grid and its model come before the panels and the status bar that show its counts.
    UstawKolumnySiatki();
    UtworzPanele();

    // The last panel tells which file an export has just written.
    Notatka = new kalm::ui::Notatka(this);
    // Panele[1] is the count PokazIlosc writes; Panele[2] is the note that also reports files
    // written.
    Panele = {new QLabel(QStringLiteral("Ilość:"), this), new QLabel(this), Notatka};
    Panele[0]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Panele[0]->setFixedWidth(60);
    Panele[1]->setAlignment(Qt::AlignCenter);
    Panele[1]->setFixedWidth(80);
    Panele[1]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The caption is the count's label for assistive technology, which reads the count itself.
    Panele[0]->setBuddy(Panele[1]);
    Panele[2]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Beside the count: the parcels of the code searched for that the other conditions hide,
    // and the way to show them.
    panelUkrytych = new QWidget(this);
    panelUkrytych->setObjectName(QStringLiteral("panelUkrytych"));
    auto* ukladUkrytych = new QHBoxLayout(panelUkrytych);
    ukladUkrytych->setContentsMargins(4, 0, 4, 0);
    lblUkryte = new QLabel(panelUkrytych);
    lblUkryte->setObjectName(QStringLiteral("lblUkryte"));
    btnPokazUkryte = new QPushButton(QStringLiteral("Pokaż &wszystkie"), panelUkrytych);
    btnPokazUkryte->setObjectName(QStringLiteral("btnPokazUkryte"));
    btnPokazUkryte->setToolTip(QStringLiteral("Wszystkie paczki z tym kodem: bez dat, osób i przewoźnika"));
    // Enter in the code field runs no button.
    btnPokazUkryte->setAutoDefault(false);
    lblUkryte->setBuddy(btnPokazUkryte);
    ukladUkrytych->addWidget(lblUkryte);
    ukladUkrytych->addWidget(btnPokazUkryte);
    connect(btnPokazUkryte, &QPushButton::clicked, this,
            kalm::ui::guarded([this](bool) { PokazWszystkieZKodem(); }));
    // Hidden until the first filter counts hidden parcels.
    panelUkrytych->hide();
    ui->sbStan->addWidget(Panele[0]);
    ui->sbStan->addWidget(Panele[1]);
    ui->sbStan->addWidget(panelUkrytych);
    // The note takes the status bar's remaining width; the count and caption keep fixed widths.
    ui->sbStan->addWidget(Panele[2], 1);
    // With no query open there are no visible rows yet, so the print and export actions start
    // disabled.
    UstawDrukowanie();
}

TForm_Paczki::~TForm_Paczki() = default;

void TForm_Paczki::UstawKolumnySiatki()
{
    const auto lewo = Qt::AlignLeft | Qt::AlignVCenter;
    // The model's column order; fields starting with "_" are the data set's lookup, calculated or
    // row number fields rather than table columns.
    QList<Column> kolumny = {
        {QStringLiteral("L.p."), QStringLiteral("_Lp"), 40, Qt::AlignCenter, true},
        {QStringLiteral("ID"), QStringLiteral("ID"), 40, Qt::AlignCenter, true},
        {QStringLiteral("Kod paczki"), QStringLiteral("PKod"), 100, lewo, true},
        {QStringLiteral("Data dostawy"), QStringLiteral("DTDostawy"), 110, lewo, true},
        {QStringLiteral("Operator dostawy"), QStringLiteral("_OperDostawy"), 120, lewo, true},
        {QStringLiteral("Data wydania"), QStringLiteral("DTWydania"), 110, lewo, true},
        {QStringLiteral("Operator wydania"), QStringLiteral("_OperWydania"), 120, lewo, true},
        {QStringLiteral("Adresat"), QStringLiteral("_Adresat"), 120, lewo, true},
        {QStringLiteral("Odbiorca"), QStringLiteral("_Odbiorca"), 120, lewo, true},
        {QStringLiteral("Opis"), QStringLiteral("Opis"), 250, lewo, true},
        // Last in the model, so that the other columns keep their places; shown beside the code.
        {QStringLiteral("Przewoźnik"), PolePrzewoznika, 110, lewo, true},
    };
    QTableView* grid = ui->grdPaczki;
    QHeaderView* h = grid->horizontalHeader();
    // The header is bold before the widths are measured, since the captions are measured in the
    // header's font.
    QFont pogrubiona = h->font();
    pogrubiona.setBold(true);
    h->setFont(pogrubiona);
    // The default widths grow with the font (the bold header included), so that codes and
    // dates show whole.
    for (Column& k : kolumny) {
        // szerokosciDomyslne keeps these widths in model column order; a column shown again and
        // the stretched last column take their width from it.
        k.width = SzerokoscDomyslna(k.width, k.caption, k.field);
        szerokosciDomyslne << k.width;
    }
    // Called while the grid paints: never throws.
    const auto zlaCyfra = [this](int wiersz) {
        if (poleKodu < 0 || wiersz < 0 || !sqlPaczki->isActive() || wiersz >= sqlPaczki->recordCount())
            return false;
        try {
            std::string pomocniczy;
            return kalm::Przewoznicy::Programu()
                .RozpoznajNumer(sqlPaczki->displayUtf8(wiersz, poleKodu, pomocniczy))
                .zlaCyfraKontrolna;
        } catch (...) {
            return false;
        }
    };
    // The model marks bad check digits through zlaCyfra and draws rows in alternating light grey.
    modelPaczki = new ModelRejestru(sqlPaczki, zlaCyfra, this);
    modelPaczki->setColumns(kolumny);
    modelPaczki->setBanded(true, QColor(0xF5, 0xF5, 0xF5));
    modelPaczki->attach(grid);
    // Columns can be dragged, so the visual order may differ from the model's; KolumnySiatki and
    // the saved layout follow the visual order.
    h->setSectionsMovable(true);
    // The carrier's column is last in the model but is shown right after the code's.
    MiejscePrzewoznika();
    h->setHighlightSections(false);
    h->setMinimumSectionSize(1); // narrowing below 20 pixels hides the column
    // The header is at least 22 pixels high and grows with its font.
    h->setFixedHeight(std::max(22, h->fontMetrics().height() + 6));
    kalm::grid::stretchLastColumn(grid);
    kalm::grid::showCutTextsAsTooltips(grid);
    // Rows are the font's height plus 6 pixels.
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    kalm::ui::selectionGradient(grid);
    // Releasing the mouse on the header ends a column resize; eventFilter uses it to hide columns
    // dragged too narrow.
    h->viewport()->installEventFilter(this);
}

// ---------------------------------------------------------------- filter panel

QWidget* TForm_Paczki::PanelDaty(bool wydanie)
{
    // The panel is created without a parent; setPanel on the drop-down gives it one.
    auto* panel = new QWidget;
    auto* kolumna = new QVBoxLayout(panel);
    kolumna->setContentsMargins(0, 0, 0, 0);
    auto* formularz = new QFormLayout;
    const auto data = [&](const char* nazwa, const QString& etykieta) {
        auto* p = new QDateEdit(panel);
        p->setObjectName(QString::fromLatin1(nazwa));
        p->setCalendarPopup(true);
        p->setDisplayFormat(formatDaty);
        QPalette pal = p->palette();
        // A disabled date editor is drawn on grey, so a range that does not filter looks switched
        // off.
        pal.setColor(QPalette::Disabled, QPalette::Base, QColor(0xEE, 0xEE, 0xEE));
        p->setPalette(pal);
        auto* l = new QLabel(etykieta, panel);
        l->setBuddy(p);
        formularz->addRow(l, p);
        return p;
    };
    const auto liczba = [&](const char* nazwa, const QString& etykieta, int od, int do_) {
        auto* s = new QSpinBox(panel);
        s->setObjectName(QString::fromLatin1(nazwa));
        s->setRange(od, do_);
        auto* l = new QLabel(etykieta, panel);
        l->setBuddy(s);
        formularz->addRow(l, s);
        return s;
    };
    QCheckBox* wgDaty;
    QDateEdit *od, *do_;
    QSpinBox *rok, *miesiac;
    // The handout panel adds "Tylko niewydane", which disables the handout date filter while
    // ticked; both panels keep their widgets in the dialog's members through the chained
    // assignments.
    if (wydanie) {
        cbxTylkoNiewydane = new QCheckBox(tekstTylkoNiewydane, panel);
        cbxTylkoNiewydane->setObjectName(QStringLiteral("cbxTylkoNiewydane"));
        kolumna->addWidget(cbxTylkoNiewydane);
        wgDaty = cbxFiltrWgDatyWydania = new QCheckBox(QStringLiteral("Filtruj wg daty wydania"), panel);
        wgDaty->setObjectName(QStringLiteral("cbxFiltrWgDatyWydania"));
        kolumna->addWidget(wgDaty);
        od = dtpWydanieOd = data("dtpWydanieOd", QStringLiteral("Od:"));
        do_ = dtpWydanieDo = data("dtpWydanieDo", QStringLiteral("Do:"));
        // Years 2000 to 2100; the month runs 1 to 12.
        rok = seWydanieRok = liczba("seWydanieRok", QStringLiteral("Rok:"), 2000, 2100);
        miesiac = seWydanieMiesiac = liczba("seWydanieMiesiac", QStringLiteral("Miesiąc:"), 1, 12);
        connect(cbxTylkoNiewydane, &QCheckBox::toggled, this,
                kalm::ui::guarded([this](bool) { UstawDostepnoscDat(); }));
    } else {
        wgDaty = cbxFiltrWgDatyDostawy = new QCheckBox(QStringLiteral("Filtruj wg daty dostawy"), panel);
        wgDaty->setObjectName(QStringLiteral("cbxFiltrWgDatyDostawy"));
        kolumna->addWidget(wgDaty);
        od = dtpDostawaOd = data("dtpDostawaOd", QStringLiteral("Od:"));
        do_ = dtpDostawaDo = data("dtpDostawaDo", QStringLiteral("Do:"));
        rok = seDostawaRok = liczba("seDostawaRok", QStringLiteral("Rok:"), 2000, 2100);
        miesiac = seDostawaMiesiac = liczba("seDostawaMiesiac", QStringLiteral("Miesiąc:"), 1, 12);
    }
    kolumna->addLayout(formularz);
    // Ticking or unticking a date filter enables or disables its editors and spin boxes.
    connect(wgDaty, &QCheckBox::toggled, this, kalm::ui::guarded([this](bool) { UstawDostepnoscDat(); }));
    // Changing the year or the month sets the range to that whole month; the lambda keeps its own
    // copies of the four widget pointers.
    for (QSpinBox* s : {rok, miesiac})
        connect(s, &QSpinBox::valueChanged, this, kalm::ui::guarded([this, rok, miesiac, od, do_](int) {
                    UstawMiesiac(rok, miesiac, od, do_);
                }));
    return panel;
}

CheckList* TForm_Paczki::PanelOsob(DropDown* dd, const QString& nazwa, bool* tylkoAktywni)
{
    // Created without a parent; the drop-down takes it over through setPanel.
    auto* lista = new CheckList;
    lista->setObjectName(nazwa);
    lista->setMinimumSize(260, 300);
    lista->list()->setAccessibleName(QStringLiteral("Osoby"));
    connect(lista->addHeaderButton(QStringLiteral("Zaznacz wszystkie"), QStringLiteral("btnZaznacz")),
            &QToolButton::clicked, this, kalm::ui::guarded([lista](bool) { lista->checkAll(); }));
    connect(lista->addHeaderButton(QStringLiteral("Odwróć zaznaczenie"), QStringLiteral("btnOdwroc")),
            &QToolButton::clicked, this, kalm::ui::guarded([lista](bool) { lista->invertChecks(); }));
    QToolButton* wszyscy =
        lista->addHeaderButton(QStringLiteral("Wszystkie osoby"), QStringLiteral("btnWszyscy"));
    wszyscy->setCheckable(true);
    // Toggles the list between active persons and all persons and fills it again; tylkoAktywni
    // points at one of the dialog's four flags, so the choice outlives the drop-down's closing.
    connect(wszyscy, &QToolButton::clicked, this, kalm::ui::guarded([this, lista, tylkoAktywni](bool) {
                *tylkoAktywni = !*tylkoAktywni;
                WypelnijListeOsob(lista, *tylkoAktywni);
            }));
    dd->setPanel(lista);
    // A list is filled only when WyczyscOsoby marked it empty; an opened list keeps its items and
    // checks until the filter is cleared.
    connect(dd, &DropDown::aboutToDropDown, this, kalm::ui::guarded([this, lista, tylkoAktywni] {
                if (listyDoWypelnienia.contains(lista))
                    WypelnijListeOsob(lista, *tylkoAktywni);
            }));
    // "OK" writes the summary first, because Warunki reads the summary to decide whether the
    // person condition is on.
    connect(dd, &DropDown::okClicked, this, kalm::ui::guarded([this, dd, lista] {
                UstawTekstOsob(dd, lista);
                Filtruj();
            }));
    connect(dd, &DropDown::closedWithoutOk, this, kalm::ui::guarded([this] { ui->grdPaczki->setFocus(); }));
    return lista;
}

void TForm_Paczki::UtworzPanele()
{
    cddDataDostawy->setPanel(PanelDaty(false));
    // "OK" writes the range into the summary, then filters.
    connect(cddDataDostawy, &DropDown::okClicked, this, kalm::ui::guarded([this] {
                UstawTekstDat(cddDataDostawy, cbxFiltrWgDatyDostawy, dtpDostawaOd, dtpDostawaDo);
                Filtruj();
            }));
    // Without "OK" the checkbox follows the summary again: an empty summary means no date filter,
    // any other text a date filter.
    connect(cddDataDostawy, &DropDown::closedWithoutOk, this, kalm::ui::guarded([this] {
                cbxFiltrWgDatyDostawy->setChecked(!cddDataDostawy->text().isEmpty());
                UstawDostepnoscDat();
                ui->grdPaczki->setFocus();
            }));

    cddDataWydania->setPanel(PanelDaty(true));
    // With "Tylko niewydane" the summary shows that text alone, without the wrong-range colour.
    connect(cddDataWydania, &DropDown::okClicked, this, kalm::ui::guarded([this] {
                if (cbxTylkoNiewydane->isChecked()) {
                    cddDataWydania->setText(tekstTylkoNiewydane);
                    cddDataWydania->setTextBackground(QColor());
                } else {
                    UstawTekstDat(cddDataWydania, cbxFiltrWgDatyWydania, dtpWydanieOd, dtpWydanieDo);
                }
                Filtruj();
            }));
    // The summary decides what is ticked: the only-unissued text ticks that box, any other
    // non-empty text ticks the date filter, an empty one neither.
    connect(cddDataWydania, &DropDown::closedWithoutOk, this, kalm::ui::guarded([this] {
                const QString tekst = cddDataWydania->text();
                cbxTylkoNiewydane->setChecked(tekst == tekstTylkoNiewydane);
                cbxFiltrWgDatyWydania->setChecked(!cbxTylkoNiewydane->isChecked() && !tekst.isEmpty());
                UstawDostepnoscDat();
                ui->grdPaczki->setFocus();
            }));

    // Each person panel has its own active-only flag, reset by WyczyscOsoby.
    clbxOperDostawy = PanelOsob(cddOperDostawy, QStringLiteral("clbxOperDostawy"), &aktywniOperDostawy);
    clbxOperWydania = PanelOsob(cddOperWydania, QStringLiteral("clbxOperWydania"), &aktywniOperWydania);
    clbxAdresat = PanelOsob(cddAdresat, QStringLiteral("clbxAdresat"), &aktywniAdresat);
    clbxOdbiorca = PanelOsob(cddOdbiorca, QStringLiteral("clbxOdbiorca"), &aktywniOdbiorca);
    // Handouts to somebody other than the addressee (an authorised person, or one confirmed twice).
    connect(ui->cbxInnyOdbiorca, &QCheckBox::clicked, this, kalm::ui::guarded([this](bool) { Filtruj(); }));

    // The column chooser.
    auto* panel = new QWidget;
    auto* kolumna = new QVBoxLayout(panel);
    kolumna->setContentsMargins(0, 0, 0, 0);
    clbxKolumny = new CheckList(panel);
    clbxKolumny->setObjectName(QStringLiteral("clbxKolumny"));
    clbxKolumny->list()->setAccessibleName(QStringLiteral("Kolumny"));
    clbxKolumny->setMinimumSize(200, 230);
    connect(clbxKolumny->addHeaderButton(QStringLiteral("Zaznacz wszystkie"), QStringLiteral("btnZaznacz")),
            &QToolButton::clicked, this, kalm::ui::guarded([this](bool) { clbxKolumny->checkAll(); }));
    connect(clbxKolumny->addHeaderButton(QStringLiteral("Odwróć zaznaczenie"), QStringLiteral("btnOdwroc")),
            &QToolButton::clicked, this, kalm::ui::guarded([this](bool) { clbxKolumny->invertChecks(); }));
    kolumna->addWidget(clbxKolumny, 1);
    cbxPokazDatyCzas = new QCheckBox(QStringLiteral("Pokaż daty + czas"), panel);
    cbxPokazDatyCzas->setObjectName(QStringLiteral("cbxPokazDatyCzas"));
    kolumna->addWidget(cbxPokazDatyCzas);
    cddKolumny->setPanel(panel);
    // The chooser is filled from the grid each time it opens, so it shows columns that a narrow
    // drag has hidden since.
    connect(cddKolumny, &DropDown::aboutToDropDown, this,
            kalm::ui::guarded(this, &TForm_Paczki::WypelnijKolumny));
    connect(cddKolumny, &DropDown::okClicked, this,
            kalm::ui::guarded(this, &TForm_Paczki::cddKolumnyDD_OnFBtnClick));
    connect(cddKolumny, &DropDown::closedWithoutOk, this,
            kalm::ui::guarded([this] { ui->grdPaczki->setFocus(); }));

    // The carrier filter, over the rows read: under the column chooser, so that the panel grows
    // no wider.
    auto* lista = new ListaPrzewoznikow(ui->grpPrzyciski);
    // The list is made again only when Filtruj or WyczyscPrzewoznika marked it stale.
    lista->przedUzyciem = [this] {
        if (!listaPrzewoznikowAktualna)
            WypelnijPrzewoznikow();
    };
    cbPrzewoznik = lista;
    cbPrzewoznik->setObjectName(QStringLiteral("cbPrzewoznik"));
    cbPrzewoznik->setAccessibleName(QStringLiteral("Przewoźnik"));
    // At least six characters and 150 pixels wide, so the panel it sits in does not change width
    // with the carrier names.
    cbPrzewoznik->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbPrzewoznik->setMinimumContentsLength(6);
    cbPrzewoznik->setMinimumWidth(150);
    auto* etykieta = new QLabel(QStringLiteral("Przewoźnik:"), ui->grpPrzyciski);
    etykieta->setBuddy(cbPrzewoznik);
    ui->layoutPrzyciskow->addWidget(etykieta, 2, 0);
    ui->layoutPrzyciskow->addWidget(cbPrzewoznik, 2, 1);
    lblIloscPrzewoznika = new QLabel(ui->grpPrzyciski);
    lblIloscPrzewoznika->setObjectName(QStringLiteral("lblIloscPrzewoznika"));
    ui->layoutPrzyciskow->addWidget(lblIloscPrzewoznika, 3, 1);
    // The carrier list comes between the column chooser and the grid in tab order.
    setTabOrder(cddKolumny, cbPrzewoznik);
    setTabOrder(cbPrzewoznik, ui->grdPaczki);
    // The list starts with "(wszyscy)" alone.
    WyczyscPrzewoznika();
    // Picking a carrier only filters the rows in memory; the refills block this signal, so making
    // the list again never runs the filter by itself.
    connect(cbPrzewoznik, &QComboBox::currentIndexChanged, this,
            kalm::ui::guarded([this](int) { FiltrujPrzewoznika(); }));

    // Each summary tells assistive technology what its label says.
    const QList<QPair<QLabel*, DropDown*>> etykiety = {
        {ui->lblDataDostawy, cddDataDostawy}, {ui->lblOperDostawy, cddOperDostawy},
        {ui->lblDataWydania, cddDataWydania}, {ui->lblOperWydania, cddOperWydania},
        {ui->lblAdresat, cddAdresat},         {ui->lblOdbiorca, cddOdbiorca},
        {ui->lblKolumny, cddKolumny}};
    // The accessible name is the label's text without its last character, prefixed with the group
    // box's title when the drop-down sits in one: a label "Data:" in a group "G" gives "G - Data".
    // The column chooser keeps the label alone.
    for (const auto& [etykieta, dd] : etykiety) {
        QString nazwa = etykieta->text();
        nazwa.chop(1);
        if (auto* grupa = qobject_cast<QGroupBox*>(dd->parentWidget()); grupa && dd != cddKolumny)
            nazwa = grupa->title() + QStringLiteral(" - ") + nazwa;
        dd->summary()->setAccessibleName(nazwa);
        dd->popup()->setAccessibleName(nazwa);
    }
}

void TForm_Paczki::UstawMiesiac(QSpinBox* rok, QSpinBox* miesiac, QDateEdit* od, QDateEdit* do_)
{
    // For a 30-day month "Od" is day 1 and "Do" is day 1 plus 29 days, the last day of that month.
    const QDate pierwszy(rok->value(), miesiac->value(), 1);
    od->setDate(pierwszy);
    do_->setDate(pierwszy.addDays(pierwszy.daysInMonth() - 1));
}

void TForm_Paczki::UstawDostepnoscDat()
{
    // The delivery editors follow their checkbox alone.
    const bool dostawa = cbxFiltrWgDatyDostawy->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{dtpDostawaOd, dtpDostawaDo, seDostawaRok, seDostawaMiesiac})
        w->setEnabled(dostawa);
    // "Tylko niewydane" disables the handout date checkbox, and with it every handout date editor,
    // whatever that checkbox holds.
    cbxFiltrWgDatyWydania->setEnabled(!cbxTylkoNiewydane->isChecked());
    const bool wydanie = cbxFiltrWgDatyWydania->isEnabled() && cbxFiltrWgDatyWydania->isChecked();
    for (QWidget* w :
         std::initializer_list<QWidget*>{dtpWydanieOd, dtpWydanieDo, seWydanieRok, seWydanieMiesiac})
        w->setEnabled(wydanie);
}

void TForm_Paczki::UstawTekstDat(DropDown* dd, QCheckBox* wgDaty, QDateEdit* od, QDateEdit* do_)
{
    // An unticked date filter leaves an empty summary, which the rest of the dialog reads as no
    // date condition.
    if (!wgDaty->isChecked()) {
        dd->setText(QString());
        dd->setTextBackground(QColor());
        return;
    }
    dd->setText(krotkaData(od->date()) + QStringLiteral(" \u00F7 ") + krotkaData(do_->date()));
    // A reversed range is still written and filtered; it is only coloured and sounded, so the
    // operator sees why no rows come.
    if (od->date() > do_->date()) {
        dd->setTextBackground(kolorZlegoZakresu);
        kalm::ui::soundFailure();
    } else {
        dd->setTextBackground(QColor());
    }
}

void TForm_Paczki::UstawTekstOsob(DropDown* dd, CheckList* lista)
{
    // An empty summary means no person condition: IdZaznaczonych returns nothing for it, so a list
    // with no checks filters nothing out.
    const QStringList zaznaczone = lista->checkedTexts();
    if (zaznaczone.isEmpty())
        dd->setText(QString());
    else if (zaznaczone.size() == 1)
        dd->setText(zaznaczone.first());
    else
        dd->setText(Liczba(int(zaznaczone.size()), QStringLiteral("osoba"), QStringLiteral("osoby"),
                           QStringLiteral("osób")));
}

void TForm_Paczki::WypelnijListeOsob(CheckList* lista, bool tylkoAktywni)
{
    QStringList nazwy;
    // S fills the names in the order the list shows them.
    if (tylkoAktywni)
        S.ListaAktywnych(nazwy);
    else
        S.ListaWszystkich(nazwy);
    lista->setItems(nazwy);
    // The list is now filled, so opening its drop-down again keeps its checks.
    listyDoWypelnienia.remove(lista);
    if (auto* b = lista->findChild<QToolButton*>(QStringLiteral("btnWszyscy")))
        b->setChecked(!tylkoAktywni);
}

void TForm_Paczki::aWyczyscExecute()
{
    {
        // Clearing the code field would otherwise start the timer; Filtruj runs once at the end
        // anyway.
        const QSignalBlocker cisza(ui->edKodPaczki);
        ui->edKodPaczki->clear();
    }
    // The match mode returns to "Dopasuj", and all three buttons are disabled while the code field
    // is empty.
    ui->cbxKodPaczkiDopasuj->setChecked(true);
    for (QRadioButton* r : {ui->cbxKodPaczkiDopasuj, ui->cbxKodPaczkiPoczatek, ui->cbxKodPaczkiPelny})
        r->setEnabled(false);

    const QDate dzis = kalm::Dzis();
    // The delivery filter is set to the current month and is the only condition left on after
    // clearing.
    cbxFiltrWgDatyDostawy->setChecked(true);
    seDostawaRok->setValue(dzis.year());
    seDostawaMiesiac->setValue(dzis.month());
    UstawMiesiac(seDostawaRok, seDostawaMiesiac, dtpDostawaOd, dtpDostawaDo);
    UstawTekstDat(cddDataDostawy, cbxFiltrWgDatyDostawy, dtpDostawaOd, dtpDostawaDo);

    WyczyscOsoby(cddOperDostawy, clbxOperDostawy, aktywniOperDostawy);

    // The handout filter is off, its range set to the current month for the next time it is
    // ticked.
    cbxTylkoNiewydane->setChecked(false);
    cbxFiltrWgDatyWydania->setChecked(false);
    UstawDostepnoscDat();
    seWydanieRok->setValue(dzis.year());
    seWydanieMiesiac->setValue(dzis.month());
    UstawMiesiac(seWydanieRok, seWydanieMiesiac, dtpWydanieOd, dtpWydanieDo);
    UstawTekstDat(cddDataWydania, cbxFiltrWgDatyWydania, dtpWydanieOd, dtpWydanieDo);

    WyczyscOsoby(cddOperWydania, clbxOperWydania, aktywniOperWydania);
    WyczyscOsoby(cddAdresat, clbxAdresat, aktywniAdresat);
    WyczyscOsoby(cddOdbiorca, clbxOdbiorca, aktywniOdbiorca);
    ui->cbxInnyOdbiorca->setChecked(false);

    // Every column back; the date format waits for the chooser's next "OK".
    cbxPokazDatyCzas->setChecked(false);
    // Hidden columns are shown again at their default widths; their order is left as it is.
    for (int i = 0; i < modelPaczki->columnCount(); ++i) {
        if (ui->grdPaczki->isColumnHidden(i)) {
            modelPaczki->setColumnVisible(modelPaczki->columns().at(i).field, true);
            ui->grdPaczki->setColumnWidth(i, szerokosciDomyslne.at(i));
        }
    }
    // The chooser is refilled so every item is checked, matching the grid.
    WypelnijKolumny();
    cddKolumny->setText(QStringLiteral("Wszystkie"));
    WyczyscPrzewoznika();

    Filtruj();
    ui->grdPaczki->setFocus();
}

void TForm_Paczki::WyczyscOsoby(DropDown* dd, CheckList* lista, bool& tylkoAktywni)
{
    // The lists are filled when they are opened: with tens of thousands of persons, filling
    // four lists at every opening of the window would cost seconds. Until then a list is
    // empty, as it would be with every check cleared, and its text is empty.
    tylkoAktywni = true;
    dd->setText(QString());
    lista->clear();
    listyDoWypelnienia.insert(lista);
    if (auto* b = lista->findChild<QToolButton*>(QStringLiteral("btnWszyscy")))
        b->setChecked(false);
}

void TForm_Paczki::PokazWszystkieZKodem()
{
    // Every condition except the code and its match mode is cleared, so the register shows all
    // parcels with that code.
    cbxFiltrWgDatyDostawy->setChecked(false);
    UstawTekstDat(cddDataDostawy, cbxFiltrWgDatyDostawy, dtpDostawaOd, dtpDostawaDo);
    cbxTylkoNiewydane->setChecked(false);
    cbxFiltrWgDatyWydania->setChecked(false);
    // The availability is set before the handout summary is written, matching the boxes just
    // unticked.
    UstawDostepnoscDat();
    UstawTekstDat(cddDataWydania, cbxFiltrWgDatyWydania, dtpWydanieOd, dtpWydanieDo);
    WyczyscOsoby(cddOperDostawy, clbxOperDostawy, aktywniOperDostawy);
    WyczyscOsoby(cddOperWydania, clbxOperWydania, aktywniOperWydania);
    WyczyscOsoby(cddAdresat, clbxAdresat, aktywniAdresat);
    WyczyscOsoby(cddOdbiorca, clbxOdbiorca, aktywniOdbiorca);
    ui->cbxInnyOdbiorca->setChecked(false);
    WyczyscPrzewoznika();
    Filtruj();
    ui->grdPaczki->setFocus();
}

bool TForm_Paczki::InneWarunki(const WarunkiFiltru& w) const
{
    // The carrier is not among these: it filters the rows already read. A person condition counts
    // as on as soon as its summary is non-empty, even if none of its names gave an ID.
    return w.wgDatyDostawy || w.tylkoNiewydane || w.wgDatyWydania || w.operDostawy || w.operWydania ||
           w.adresat || w.odbiorca || w.innyOdbiorca;
}

void TForm_Paczki::edKodPaczkiChange()
{
    // The match mode buttons are enabled only for a code that is not blank after trimming.
    const bool kod = !ui->edKodPaczki->text().trimmed().isEmpty();
    for (QRadioButton* r : {ui->cbxKodPaczkiDopasuj, ui->cbxKodPaczkiPoczatek, ui->cbxKodPaczkiPelny})
        r->setEnabled(kod);
    timerFiltruj->start();
}

void TForm_Paczki::timerFiltrujTimer()
{
    // During a print or export the filter would reopen the data set the job reads; it is marked as
    // waiting and KoniecZajetosci starts the timer again.
    if (zajety > 0) {
        filtrOczekuje = true;
        return;
    }
    Filtruj();
}

std::optional<QList<int>> TForm_Paczki::IdZaznaczonych(const DropDown* dd, const CheckList* lista) const
{
    // No summary, no condition; otherwise the IDs of the checked names.
    if (dd->text().isEmpty())
        return std::nullopt;
    QList<int> id;
    for (const QString& nazwa : lista->checkedTexts()) {
        bool ok = false;
        // A name whose ID is not a number is skipped, so checked names that all fail give an empty
        // list rather than no condition.
        const int n = S.IdOsobyWszystkich(nazwa).toInt(&ok);
        if (ok)
            id << n;
    }
    return id;
}

WarunkiFiltru TForm_Paczki::Warunki() const
{
    WarunkiFiltru w;
    w.kod = ui->edKodPaczki->text().trimmed();
    // Neither "Początek" nor "Pełny" checked means "Dopasuj".
    w.dopasowanie = ui->cbxKodPaczkiPoczatek->isChecked() ? DopasowanieKodu::DopasujPoczatek
                    : ui->cbxKodPaczkiPelny->isChecked()  ? DopasowanieKodu::PelnyKod
                                                          : DopasowanieKodu::Dopasuj;
    w.wgDatyDostawy = cbxFiltrWgDatyDostawy->isChecked();
    w.dostawaOd = dtpDostawaOd->date();
    w.dostawaDo = dtpDostawaDo->date();
    w.operDostawy = IdZaznaczonych(cddOperDostawy, clbxOperDostawy);
    w.tylkoNiewydane = cbxTylkoNiewydane->isChecked();
    // The handout date range counts only while its checkbox is enabled, i.e. while "Tylko
    // niewydane" is unticked.
    w.wgDatyWydania = cbxFiltrWgDatyWydania->isEnabled() && cbxFiltrWgDatyWydania->isChecked();
    w.wydanieOd = dtpWydanieOd->date();
    w.wydanieDo = dtpWydanieDo->date();
    w.operWydania = IdZaznaczonych(cddOperWydania, clbxOperWydania);
    w.adresat = IdZaznaczonych(cddAdresat, clbxAdresat);
    w.odbiorca = IdZaznaczonych(cddOdbiorca, clbxOdbiorca);
    w.innyOdbiorca = ui->cbxInnyOdbiorca->isChecked();
    return w;
}

void TForm_Paczki::Filtruj()
{
    // A tick still pending would run the same filter a second time.
    timerFiltruj->stop();
    // Not closed first: opening again puts the new rows into the memory of the ones before,
    // instead of giving a hundred megabytes back and faulting them in again.
    const WarunkiFiltru w = Warunki();
    const kalm::MagazynPaczek magazyn(*S.Polaczenie());
    // The statement is set on the data set and its lines kept, to be logged if opening fails.
    const ZapytanieFiltru z = magazyn.UstawRejestr(*sqlPaczki, w);
    // Reset before opening, so a failed query leaves no count from the filter before.
    wszystkichZKodem.reset();
    try {
        sqlPaczki->open();
        if (nowszeDane) {
            nowszeDane = false;
            // The note is cleared only while it still shows that text; a file written since keeps
            // its message.
            if (Notatka->text() == TekstNowszychDanych())
                Notatka->wyczysc();
        }
        // A code searched for: how many parcels have it whatever the other conditions, so that
        // "Paczek: 0" never hides one that a date range leaves out. Counted only when another
        // condition is on; the carrier's is the rows' own, counted as they are shown.
        if (!w.kod.isEmpty()) {
            // Example: the code matches 5 parcels and a date range leaves 2: the extra count gives
            // 5, and PokazIlosc reports 3 hidden. Without another condition the rows read are
            // exactly the parcels with the code.
            if (InneWarunki(w)) {
                WarunkiFiltru tylkoKod;
                tylkoKod.kod = w.kod;
                tylkoKod.dopasowanie = w.dopasowanie;
                wszystkichZKodem = magazyn.PoliczRejestr(tylkoKod);
            } else {
                wszystkichZKodem = sqlPaczki->recordCount();
            }
        }
    } catch (const std::exception& e) {
        // The scanner is held while the message box is up and resumed after it.
        Wstrzymaj(Skaner);
        // The statement is for whoever mends it, in the log; the clerk reads why it failed.
        const QString powod = kalm::errorText(e);
        qWarning("Błąd zapytania SQL: %s\n%s", qUtf8Printable(powod),
                 qUtf8Printable(z.linie.join(QLatin1Char('\n'))));
        kalm::ui::message(QStringLiteral("Błąd zapytania SQL:\n") + powod);
        Wznow(Skaner);
    }
    // The carrier chosen holds over the new rows (and its list is made again, counts and all);
    // with none chosen the list waits until it is used.
    if (cbPrzewoznik->currentData().toInt() != wszyscyPrzewoznicy)
        WypelnijPrzewoznikow();
    else
        listaPrzewoznikowAktualna = false;
    // Applies the carrier over the new rows and updates the counts and print actions.
    FiltrujPrzewoznika();
}

// ---------------------------------------------------------------- carrier

void TForm_Paczki::WyczyscPrzewoznika()
{
    // No filter runs while the list is emptied and reset to "(wszyscy)".
    const QSignalBlocker cisza(cbPrzewoznik);
    cbPrzewoznik->clear();
    cbPrzewoznik->addItem(QStringLiteral("(wszyscy)"), wszyscyPrzewoznicy);
    cbPrzewoznik->setCurrentIndex(0);
    listaPrzewoznikowAktualna = false;
}

const std::vector<qint16>& TForm_Paczki::PrzewoznicyWierszy()
{
    // One number per data set row, worked out once per opening: a carrier filter or a list refill
    // after that reads the cache.
    if (!przewoznicyPoliczeni) {
        const kalm::Przewoznicy& tabela = kalm::Przewoznicy::Programu();
        const int wiersze = sqlPaczki->isActive() ? sqlPaczki->recordCount() : 0;
        przewoznicyWierszy.assign(std::size_t(wiersze), qint16(bezPrzewoznika));
        // The stored code's bytes as they are: no text made per row.
        std::string pomocniczy;
        // Without a code field the loop does not run and every row stays unrecognised.
        for (int w = 0; poleKodu >= 0 && w < wiersze; ++w)
            przewoznicyWierszy[std::size_t(w)] =
                qint16(tabela.RozpoznajNumer(sqlPaczki->displayUtf8(w, poleKodu, pomocniczy)).przewoznik);
        przewoznicyPoliczeni = true;
    }
    return przewoznicyWierszy;
}

void TForm_Paczki::WypelnijPrzewoznikow()
{
    // The carrier chosen now, selected again after the rebuild.
    const int wybrany = cbPrzewoznik->currentData().toInt();
    const QStringList& nazwy = kalm::Przewoznicy::Programu().Nazwy();
    // By position in the names, after the rows of no carrier.
    std::vector<int> ile(std::size_t(nazwy.size()) + 1, 0);
    // Example: rows with carriers 0, 0, 2 and one unrecognised give counts [1, 2, 0, 1]; the list
    // becomes "(wszyscy)", carriers 0 and 2 with 2 and 1 in name order, then "(nierozpoznany)
    // (1)".
    for (const qint16 n : PrzewoznicyWierszy())
        ++ile[std::size_t(n + 1)];
    QList<int> znalezieni;
    for (int i = 0; i < int(nazwy.size()); ++i)
        if (ile[std::size_t(i + 1)] > 0)
            znalezieni << i;
    // Carriers are listed by name in the locale's order, not by their position in the table.
    std::sort(znalezieni.begin(), znalezieni.end(),
              [&](int a, int b) { return nazwy.at(a).localeAwareCompare(nazwy.at(b)) < 0; });
    const QSignalBlocker cisza(cbPrzewoznik);
    cbPrzewoznik->clear();
    cbPrzewoznik->addItem(QStringLiteral("(wszyscy)"), wszyscyPrzewoznicy);
    for (const int i : std::as_const(znalezieni))
        cbPrzewoznik->addItem(QStringLiteral("%1 (%2)").arg(nazwy.at(i)).arg(ile[std::size_t(i + 1)]), i);
    // Unrecognised codes get their own item only when some row has one.
    if (ile[0] > 0)
        cbPrzewoznik->addItem(QStringLiteral("(nierozpoznany) (%1)").arg(ile[0]), bezPrzewoznika);
    // findData gives -1 for a carrier the new rows lack, so the list falls back to "(wszyscy)";
    // signals are blocked, so the caller applies the filter.
    cbPrzewoznik->setCurrentIndex(std::max(0, cbPrzewoznik->findData(wybrany)));
    listaPrzewoznikowAktualna = true;
}

void TForm_Paczki::FiltrujPrzewoznika()
{
    const int wybrany = cbPrzewoznik->currentData().toInt();
    // "(wszyscy)" or a closed query removes the row filter, showing every row read.
    if (wybrany == wszyscyPrzewoznicy || !sqlPaczki->isActive()) {
        modelPaczki->setRowFilter(std::nullopt);
    } else {
        std::vector<int> wiersze;
        const std::vector<qint16>& numery = PrzewoznicyWierszy();
        // The rows come out in ascending order, which the binary search below needs.
        for (int w = 0; w < int(numery.size()); ++w)
            if (numery[std::size_t(w)] == wybrany)
                wiersze.push_back(w);
        // The current row among them, so that the grid has one.
        if (!wiersze.empty() && !std::binary_search(wiersze.begin(), wiersze.end(), sqlPaczki->currentRow()))
            sqlPaczki->setCurrentRow(wiersze.front());
        modelPaczki->setRowFilter(std::move(wiersze));
    }
    PokazIlosc();
}

int TForm_Paczki::IloscWidocznych() const
{
    // A closed query counts as no rows, whatever the model still holds.
    return sqlPaczki->isActive() ? modelPaczki->rowCount() : 0;
}

void TForm_Paczki::PokazIlosc()
{
    const QString ilosc = QString::number(IloscWidocznych());
    Panele[1]->setText(ilosc);
    lblIloscPrzewoznika->setText(QStringLiteral("Paczek: ") + ilosc);
    // The visible count is after the carrier filter, so parcels with the code that the carrier
    // hides count as hidden too.
    const int ukryte = wszystkichZKodem ? std::max(0, *wszystkichZKodem - IloscWidocznych()) : 0;
    if (ukryte > 0)
        lblUkryte->setText(
            QStringLiteral("Filtr ukrywa: ") +
            Liczba(ukryte, QStringLiteral("paczka"), QStringLiteral("paczki"), QStringLiteral("paczek")) +
            QStringLiteral(" z tym kodem"));
    panelUkrytych->setVisible(ukryte > 0);
    // The row count changed, so the print and export actions are checked again.
    UstawDrukowanie();
}

void TForm_Paczki::MiejscePrzewoznika()
{
    QHeaderView* h = ui->grdPaczki->horizontalHeader();
    const int przewoznik = modelPaczki->columnOf(PolePrzewoznika);
    const int kod = modelPaczki->columnOf(QStringLiteral("PKod"));
    if (przewoznik < 0 || kod < 0)
        return;
    // Example: code at visual place 2, carrier at 10: the carrier moves to place 3. With the
    // carrier at 0 instead, leaving its place moves the code to 1, so the target becomes 2, again
    // just after the code.
    const int z = h->visualIndex(przewoznik);
    int na = h->visualIndex(kod) + 1;
    if (z < na)
        --na; // the code's column moves left as the carrier's leaves its place
    h->moveSection(z, na);
}

QList<KolumnaWydruku> TForm_Paczki::KolumnyWydruku() const
{
    QList<KolumnaWydruku> kolumny = KolumnySiatki();
    // The carrier column never reaches paper or a file, whether shown or not.
    kolumny.removeIf([](const KolumnaWydruku& k) { return k.pole == PolePrzewoznika; });
    return kolumny;
}

// ---------------------------------------------------------------- grid and column chooser

QList<KolumnaWydruku> TForm_Paczki::KolumnySiatki() const
{
    QList<KolumnaWydruku> out;
    const QHeaderView* h = ui->grdPaczki->horizontalHeader();
    // The last visible column stretches over the rest of the window: its own width is the
    // default one, for the paper and for next time.
    int ostatnia = -1;
    // The last column shown in visual order; the grid stretches it over the window's remaining
    // width.
    for (int v = h->count() - 1; v >= 0 && ostatnia < 0; --v)
        if (!h->isSectionHidden(h->logicalIndex(v)))
            ostatnia = h->logicalIndex(v);
    for (int v = 0; v < h->count(); ++v) {
        const int i = h->logicalIndex(v);
        const Column& k = modelPaczki->columns().at(i);
        const int szerokosc =
            i == ostatnia && h->stretchLastSection() ? szerokosciDomyslne.at(i) : h->sectionSize(i);
        // Every column is listed, hidden ones with widoczna false, in visual order.
        out.append({k.caption, k.field, szerokosc, !h->isSectionHidden(i)});
    }
    return out;
}

int TForm_Paczki::IloscKolumn() const
{
    int n = 0;
    // Each visible column adds one.
    for (const KolumnaWydruku& k : KolumnySiatki())
        n += k.widoczna;
    return n;
}

void TForm_Paczki::WypelnijKolumny()
{
    clbxKolumny->clear();
    // One item per column in visual order, checked when the column is shown.
    for (const KolumnaWydruku& k : KolumnySiatki())
        clbxKolumny->addItem(k.naglowek, k.widoczna);
}

void TForm_Paczki::cddKolumnyDD_OnFBtnClick()
{
    // The summary is written first, then the grid follows the checks, then the print actions the
    // grid.
    OpiszKolumny();
    UstawKolumny();
    UstawDrukowanie();
}

void TForm_Paczki::OpiszKolumny()
{
    const QStringList zaznaczone = clbxKolumny->checkedTexts();
    const int n = int(zaznaczone.size());
    // Checking comes in this order: none gives an empty summary, one its caption, all of them
    // "Wszystkie", any other number a count through Liczba.
    if (n == 0)
        cddKolumny->setText(QString());
    else if (n == 1)
        cddKolumny->setText(zaznaczone.first());
    else if (n == clbxKolumny->count())
        cddKolumny->setText(QStringLiteral("Wszystkie"));
    else
        cddKolumny->setText(
            Liczba(n, QStringLiteral("kolumna"), QStringLiteral("kolumny"), QStringLiteral("kolumn")));
}

namespace {
// The settings key under which the column layout is kept.
const QString kluczKolumn = QStringLiteral("TForm_Paczki/Kolumny");
}

void TForm_Paczki::ZapiszKolumny()
{
    // "field=width" in the grid's order; a hidden column has no width.
    QStringList kolumny;
    for (const KolumnaWydruku& k : KolumnySiatki())
        kolumny << k.pole + QLatin1Char('=') + QString::number(k.widoczna ? k.szerokosc : 0);
    kalm::ui::Uklad::zapisz(kluczKolumn, kolumny);
}

void TForm_Paczki::PrzywrocKolumny()
{
    const QStringList kolumny = kalm::ui::Uklad::odczytaj(kluczKolumn).toStringList();
    if (kolumny.isEmpty())
        return;
    QHeaderView* h = ui->grdPaczki->horizontalHeader();
    int pozycja = 0;
    bool zPrzewoznikiem = false;
    for (const QString& wpis : kolumny) {
        // The last "=" splits field and width; an entry without one, or starting with it, gets no
        // width and is skipped below.
        const qsizetype rowna = wpis.lastIndexOf(QLatin1Char('='));
        bool ok = false;
        const int szerokosc = rowna > 0 ? wpis.mid(rowna + 1).toInt(&ok) : 0;
        const QString pole = wpis.left(rowna);
        int i = -1;
        for (int j = 0; j < modelPaczki->columnCount() && i < 0; ++j)
            if (modelPaczki->columns().at(j).field == pole)
                i = j;
        // A column this version no longer has, or a damaged entry, is left out.
        if (i < 0 || !ok || szerokosc < 0)
            continue;
        zPrzewoznikiem = zPrzewoznikiem || pole == PolePrzewoznika;
        // Each accepted entry takes the next visual place, so the stored order is restored;
        // columns without an entry end up after them.
        h->moveSection(h->visualIndex(i), pozycja++);
        // Narrower than the grid lets a column be, it was hidden.
        if (szerokosc < 20) {
            modelPaczki->setColumnVisible(pole, false);
        } else {
            modelPaczki->setColumnVisible(pole, true);
            ui->grdPaczki->setColumnWidth(i, szerokosc);
        }
    }
    // A layout kept before the carrier's column was there: it takes its place beside the code.
    if (!zPrzewoznikiem)
        MiejscePrzewoznika();
    // The chooser, its summary and the print actions follow the restored layout.
    WypelnijKolumny();
    OpiszKolumny();
    UstawDrukowanie();
}

void TForm_Paczki::UstawKolumny()
{
    // The checkbox applies only here, when "OK" is pressed.
    const bool czas = cbxPokazDatyCzas->isChecked();
    for (int i = 0; i < modelPaczki->columnCount(); ++i) {
        const Column k = modelPaczki->columns().at(i);
        int pozycja = -1;
        // Items and columns are paired by caption; the chooser was filled with the captions the
        // model holds, before this loop changes the date captions.
        for (int j = 0; j < clbxKolumny->count() && pozycja < 0; ++j)
            if (clbxKolumny->itemText(j) == k.caption)
                pozycja = j;
        if (pozycja >= 0) {
            const bool zaznaczona = clbxKolumny->isChecked(pozycja);
            const bool ukryta = ui->grdPaczki->isColumnHidden(i);
            // A column shown again gets its default width; a column hidden keeps its width for
            // when it is shown by a drag.
            if (ukryta && zaznaczona) {
                modelPaczki->setColumnVisible(k.field, true);
                ui->grdPaczki->setColumnWidth(i, szerokosciDomyslne.at(i));
            } else if (!ukryta && !zaznaczona) {
                modelPaczki->setColumnVisible(k.field, false);
            }
        }
        if (k.field == QStringLiteral("DTDostawy") || k.field == QStringLiteral("DTWydania")) {
            // Set before SzerokoscDomyslna below, which measures the date-time sample while it is
            // on.
            czasDat = czas;
            sqlPaczki->setDisplayFormat(k.field, czas ? formatDatyCzasu : formatDaty);
            const bool dostawa = k.field == QStringLiteral("DTDostawy");
            const QString naglowek =
                czas ? (dostawa ? QStringLiteral("Data i czas dostawy")
                                : QStringLiteral("Data i czas wydania"))
                     : (dostawa ? QStringLiteral("Data dostawy") : QStringLiteral("Data wydania"));
            // The caption says whether the time is shown.
            modelPaczki->setCaption(i, naglowek);
            // The time needs more room than the date alone; a wider column keeps its width.
            if (czas && !ui->grdPaczki->isColumnHidden(i)) {
                const int potrzebna = SzerokoscDomyslna(szerokosciDomyslne.at(i), naglowek, k.field);
                if (ui->grdPaczki->columnWidth(i) < potrzebna)
                    ui->grdPaczki->setColumnWidth(i, potrzebna);
            }
        }
    }
    // The cells repaint in the new date format.
    ui->grdPaczki->viewport()->update();
}

int TForm_Paczki::SzerokoscDomyslna(int szerokosc, const QString& naglowek, const QString& pole) const
{
    QString najszerszy;
    // The code and date columns are measured against a sample of their widest content; other
    // columns use only their caption.
    if (pole == QStringLiteral("PKod"))
        najszerszy = kalm::grid::widestCode;
    else if (pole == QStringLiteral("DTDostawy") || pole == QStringLiteral("DTWydania"))
        najszerszy = czasDat ? kalm::grid::widestDateTime : QStringLiteral("00-00-0000");
    return kalm::grid::columnWidth(ui->grdPaczki, szerokosc, naglowek, najszerszy);
}

void TForm_Paczki::grdPaczki_OnEndColumnSize()
{
    bool zmiana = false;
    for (int i = 0; i < modelPaczki->columnCount(); ++i) {
        // A column dragged under 20 pixels is hidden, so it can be shown again from the chooser at
        // its default width.
        if (!ui->grdPaczki->isColumnHidden(i) && ui->grdPaczki->columnWidth(i) < 20) {
            modelPaczki->setColumnVisible(modelPaczki->columns().at(i).field, false);
            zmiana = true;
        }
    }
    if (zmiana)
        UstawDrukowanie();
}

bool TForm_Paczki::eventFilter(QObject* watched, QEvent* event)
{
    // Only the header's mouse release is acted on; every event still goes on to the base filter.
    if (watched == ui->grdPaczki->horizontalHeader()->viewport() &&
        event->type() == QEvent::MouseButtonRelease) {
        // After the header has handled the release: the width is final then.
        QTimer::singleShot(0, this, kalm::ui::guarded(this, &TForm_Paczki::grdPaczki_OnEndColumnSize));
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- printing and export

void TForm_Paczki::UstawDrukowanie()
{
    // Counted over the print columns, so a grid showing only the carrier disables printing.
    int szerokosc = 0;
    int widoczne = 0;
    // The columns that reach paper and file: the carrier shown alone leaves nothing to write.
    for (const KolumnaWydruku& k : KolumnyWydruku()) {
        if (k.widoczna) {
            ++widoczne;
            szerokosc += k.szerokosc;
        }
    }
    // Printing and export need a visible print column, a positive total width and at least one
    // visible row.
    const bool mozna = widoczne > 0 && szerokosc > 0 && IloscWidocznych() > 0;
    aDrukuj->setEnabled(mozna);
    aDrukujPion->setEnabled(mozna);
    aExportDoCSV->setEnabled(mozna);
    ui->btnDrukuj->setEnabled(mozna);
}

QString TForm_Paczki::OpisFiltru() const
{
    QStringList linie;
    const auto etykieta = [&linie](const QString& nazwa, const QString& wartosc) {
        // Names are padded to 18 characters, so "name: value" lines line up.
        linie << nazwa.leftJustified(18, QLatin1Char(' ')) + QStringLiteral(": ") + wartosc;
    };
    // Extra lines start 20 spaces in, under the values: 18 for the name and 2 for ": ".
    const auto dodatkowa = [&linie](const QString& tekst) { linie << QString(20, QLatin1Char(' ')) + tekst; };
    const auto osoby = [&](const QString& nazwa, const DropDown* dd, const CheckList* lista) {
        // A person condition is described only when on; with several persons the summary's count
        // is followed by each name.
        if (dd->text().isEmpty())
            return;
        etykieta(nazwa, dd->text());
        const QStringList zaznaczone = lista->checkedTexts();
        if (zaznaczone.size() > 1)
            for (const QString& n : zaznaczone)
                dodatkowa(n);
    };
    const QString kod = ui->edKodPaczki->text().trimmed();
    if (!kod.isEmpty()) {
        etykieta(QStringLiteral("Kod paczki"), kod);
        dodatkowa(ui->cbxKodPaczkiPoczatek->isChecked() ? ui->cbxKodPaczkiPoczatek->text()
                  : ui->cbxKodPaczkiPelny->isChecked()  ? ui->cbxKodPaczkiPelny->text()
                                                        : ui->cbxKodPaczkiDopasuj->text());
    }
    if (!cddDataDostawy->text().isEmpty())
        etykieta(QStringLiteral("Data dostawy"), cddDataDostawy->text());
    osoby(QStringLiteral("Operator dostawy"), cddOperDostawy, clbxOperDostawy);
    if (!cddDataWydania->text().isEmpty())
        etykieta(QStringLiteral("Data wydania"), cddDataWydania->text());
    osoby(QStringLiteral("Operator wydania"), cddOperWydania, clbxOperWydania);
    osoby(QStringLiteral("Adresat"), cddAdresat, clbxAdresat);
    osoby(QStringLiteral("Odbiorca"), cddOdbiorca, clbxOdbiorca);
    const int przewoznik = cbPrzewoznik->currentData().toInt();
    // A carrier number names that carrier, -1 the unrecognised codes, and "(wszyscy)" adds no
    // line.
    if (przewoznik >= 0)
        etykieta(QStringLiteral("Przewoźnik"), kalm::Przewoznicy::Programu().Nazwy().value(przewoznik));
    else if (przewoznik == bezPrzewoznika)
        etykieta(QStringLiteral("Przewoźnik"), QStringLiteral("(nierozpoznany)"));
    QString opis;
    for (const QString& l : linie)
        opis += l + QStringLiteral("\r\n");
    return opis;
}

void TForm_Paczki::DopasujKolumnyRaportu(kalm::report::Report& raport, const QString& nazwa)
{
    DopasujKolumny(raport, nazwa, KolumnyWydruku());
}

void TForm_Paczki::Drukuj(const QString& raport)
{
    // Nothing to print while the query is closed.
    if (!sqlPaczki->isActive())
        return;
    // Held through the whole print, so no filter or scanned code reopens the data set it reads.
    const Zajetosc zajetosc(*this);
    using namespace kalm::report;
    // The same template file for both prints, with the report named by the action: "Report1" for
    // "Drukuj", "Report2" for "Drukuj w pionie".
    Report r = loadReport(findTemplateFile(S.FolderProgramu(), QStringLiteral("WykazPaczek.rav")), raport);
    r.setParameter(QStringLiteral("Data"), krotkaData(kalm::Dzis()));
    r.setParameter(QStringLiteral("Filtr"), OpisFiltru());
    r.setParameter(QStringLiteral("Ilosc"), QString::number(IloscWidocznych()));
    DopasujKolumnyRaportu(r, raport);
    ReportSystem system;
    system.settings.jobTitle = QStringLiteral("Wykaz paczek");
    const WierszeWidoczne wiersze(*sqlPaczki, *modelPaczki);
    // The note names the file only when the report system saved one.
    if (system.execute(this, r, wiersze) == Outcome::Saved && !system.writtenFile.isEmpty())
        Notatka->informacja(QStringLiteral("Zapisano plik PDF: ") +
                            QDir::toNativeSeparators(system.writtenFile));
}

void TForm_Paczki::aExportDoCSVExecute()
{
    if (!sqlPaczki->isActive())
        return;
    // Held through the file dialog and the writing, so a scanned code waits until the export ends.
    const Zajetosc zajetosc(*this);
    const QString plik = kalm::ui::saveFileNameInLastFolder(
        this, QStringLiteral("Eksportuj do pliku CSV"),
        QStringLiteral("Pliki CSV (*.csv);;Wszystkie pliki (*.*)"), QStringLiteral("csv"), QString());
    if (plik.isEmpty())
        return;

    QTableView* grid = ui->grdPaczki;
    // The current row and both scroll positions are taken here and put back after writing, so the
    // grid shows the same place once the export ends.
    const int wiersz = sqlPaczki->currentRow();
    const int pionowo = grid->verticalScrollBar()->value();
    const int poziomo = grid->horizontalScrollBar()->value();

    QStringList naglowki;
    QList<int> pola;
    for (const KolumnaWydruku& k : KolumnyWydruku()) {
        if (!k.widoczna)
            continue;
        naglowki << k.naglowek;
        // fieldIndex may give -1, which writes an empty field in every row.
        pola << sqlPaczki->fieldIndex(k.pole);
    }
    const int wiersze = IloscWidocznych();
    QProgressDialog postep(QStringLiteral("Eksport do pliku CSV..."), QStringLiteral("Anuluj"), 0, wiersze,
                           this);
    postep.setWindowTitle(QStringLiteral("Eksport do pliku CSV"));
    postep.setWindowModality(Qt::WindowModal);
    // The progress window appears only when the export lasts over 500 ms; autoClose and autoReset
    // are off, so reaching the last row neither closes nor resets it before the code closes it.
    postep.setMinimumDuration(500);
    postep.setAutoClose(false);
    postep.setAutoReset(false);
    const DataSet& ds = *sqlPaczki;
    // The grid's texts in UTF-8: the row's number, names made once per person, the rest (the
    // dates in the grid's display format) straight from the typed cells.
    struct Kolumna {
        int pole;
        int zrodlo; // of a name: the ID field
        bool lp;
    };
    std::vector<Kolumna> kolumny;
    for (const int pole : std::as_const(pola))
        kolumny.push_back(
            {pole, ds.lookupSource(pole), pole >= 0 && pole == ds.fieldIndex(QStringLiteral("_Lp"))});
    // Every name column of the register is a person's name by ID, taken in UTF-8 from the
    // directory; a name longer than a field holds is cut once and kept.
    const KatalogOsob& katalog = S.Katalog();
    TekstyWedlugKlucza dlugieNazwy;
    QElapsedTimer odPostepu;
    std::string pomocniczy;
    bool zapisany = false;
    try {
        zapisany = ZapiszCSVUtf8(
            plik, naglowki, wiersze,
            [&](int widoczny, WierszCSV& w) {
                const int r = modelPaczki->dataSetRow(widoczny); // the carrier filter's rows only
                for (const Kolumna& k : kolumny) {
                    if (k.lp) {
                        char b[16];
                        // The number is formatted into a 16-byte buffer without making a text.
                        w.pole(std::string_view(
                            b, std::size_t(std::to_chars(b, b + sizeof b, widoczny + 1).ptr - b)));
                    } else if (k.zrodlo >= 0) {
                        // A person ID that is null writes an empty field.
                        if (ds.isNull(r, k.zrodlo)) {
                            w.pole(std::string_view());
                            continue;
                        }
                        const qint64 id = ds.number(r, k.zrodlo);
                        const std::string_view n = katalog.NazwaOsobyUtf8(id);
                        // No more bytes than a field holds characters: the whole name fits.
                        w.pole(n.size() <= std::size_t(dlugoscNazwy) ? n : dlugieNazwy.tekst(id, [&] {
                            return ds.displayText(r, k.pole);
                        }));
                    } else {
                        // Every other field is written from the cell's display text in UTF-8,
                        // dates included in the grid's current format.
                        w.pole(k.pole < 0 ? std::string_view() : ds.displayUtf8(r, k.pole, pomocniczy));
                    }
                }
            },
            [&](int zrobione) {
                // A modal dialog's setValue() runs the event loop: a few times a second is enough
                // for the bar and the cancel button.
                if (odPostepu.isValid() && odPostepu.elapsed() < 40)
                    return true;
                odPostepu.start();
                postep.setValue(zrobione);
                // False once "Anuluj" was pressed.
                return !postep.wasCanceled();
            });
    } catch (const std::exception& e) {
        postep.close();
        // The reason is shown to the operator; zapisany stays false, so no note about a file is
        // given.
        kalm::ui::message(kalm::errorText(e));
    }
    postep.close();
    if (zapisany)
        Notatka->informacja(QStringLiteral("Zapisano plik CSV: ") + QDir::toNativeSeparators(plik));
    // The row is set back only if it still exists and is not already current.
    if (sqlPaczki->isActive() && wiersz >= 0 && wiersz < sqlPaczki->recordCount() &&
        sqlPaczki->currentRow() != wiersz)
        sqlPaczki->setCurrentRow(wiersz);
    grid->verticalScrollBar()->setValue(pionowo);
    grid->horizontalScrollBar()->setValue(poziomo);
}

void TForm_Paczki::KoniecZajetosci()
{
    // Called from ~Zajetosc; the work runs inside kalm::ui::guard, as the dialog's signal handlers
    // do.
    kalm::ui::guard([this] {
        // A waiting scanned code wins over a waiting filter: setting the code starts the timer
        // itself, so a separate filter would only repeat it.
        if (kodOczekujacy) {
            const QString kod = *kodOczekujacy;
            kodOczekujacy.reset();
            filtrOczekuje = false;
            OdczytKodu(kod);
        } else if (filtrOczekuje) {
            filtrOczekuje = false;
            // The timer is started again rather than filtering at once, so the usual 500 ms
            // applies.
            timerFiltruj->start();
        }
    });
}

// ---------------------------------------------------------------- showing and closing

void TForm_Paczki::OdczytKodu(const QString& kod)
{
    if (zajety > 0) {
        kodOczekujacy = kod; // the last one wins, as it would have in the code field
        return;
    }
    // Setting the same text changes nothing, so no textChanged comes; calling edKodPaczkiChange
    // starts the timer for a second scan of the same parcel.
    if (ui->edKodPaczki->text() == kod)
        edKodPaczkiChange(); // the same code again runs the filter again
    else
        ui->edKodPaczki->setText(kod);
}

QString TForm_Paczki::TekstNowszychDanych()
{
    // The same text shows the note and recognises it in Filtruj.
    return QStringLiteral("W bazie są nowsze dane niż pokazane: zmień lub wyczyść filtr, aby je odczytać.");
}

void TForm_Paczki::FormShow()
{
    // Each showing starts with no note and nothing waiting from the last one.
    Notatka->wyczysc();
    nowszeDane = false;
    kodOczekujacy.reset();
    filtrOczekuje = false;
    // Clearing sets the default filter and runs it; the saved layout is restored after it, so it
    // overrides the all-columns reset.
    aWyczyscExecute();
    PrzywrocKolumny();
    // The scanner starts last, so a code read goes into a register that is already filtered; each
    // code goes through OdczytKodu.
    Skaner.emplace(DevScanerCOMM, S.Ustawienia().Skaner(), [this](const QString& kod) { OdczytKodu(kod); });
    ui->grdPaczki->setFocus();
}

void TForm_Paczki::FormClose()
{
    // The layout is saved while the grid still shows it.
    ZapiszKolumny();
    for (DropDown* dd : findChildren<DropDown*>())
        dd->closeUp();
    // No scanned code and no timer tick arrives after the dialog ends; the query is closed until
    // the next showing opens it.
    Skaner.reset();
    timerFiltruj->stop();
    sqlPaczki->close();
}

void TForm_Paczki::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window;
    // only the dialog's own showing resets the register.
    if (!event->spontaneous())
        kalm::ui::guard([this] { FormShow(); });
}

void TForm_Paczki::done(int result)
{
    // accept, reject, Escape and closing the window all end here, so FormClose runs for each
    // before the dialog finishes.
    kalm::ui::guard([this] { FormClose(); });
    QDialog::done(result);
}

} // namespace kalm
