#include "registers/Unit_OsobyImport.h"
#include "ui_Unit_OsobyImport.h"

#include "core/KartyOsob.h"
#include "core/KatalogOsob.h"
#include "core/Konfiguracja.h"
#include "core/NumerKarty.h"
#include "core/Odmiana.h"
#include "core/Stanowisko.h"
#include "core/Wpisy.h"
#include "platform/db/Database.h"
#include "platform/error/Error.h"
#include "platform/ui/Busy.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Wyglad.h"
#include "registers/CzytnikCSV.h"
#include "registers/PodgladImportu.h"
#include "stores/MagazynOsob.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace kalm {

namespace {

const QString bezPola = QStringLiteral("-");
const QString poleEMail = QStringLiteral("EMail");
const QString poleImie = QStringLiteral("Imie");
const QString poleNazwisko = QStringLiteral("Nazwisko");

// Whether a text is empty or blanks only (as trimmed() would leave nothing), without a copy.
bool tylkoBiale(const QString& tekst)
{
    for (const QChar ch : tekst)
        if (!ch.isSpace())
            return false;
    return true;
}

// Characters as the database counts them (a pair of UTF-16 units is one).
int dlugosc(const QString& tekst, int granica)
{
    if (tekst.size() <= granica)
        return int(tekst.size());
    int n = 0;
    for (qsizetype i = 0; i < tekst.size(); ++i)
        if (!tekst.at(i).isLowSurrogate())
            ++n;
    return n;
}

} // namespace

// The rows of the file: each a list of cells; the header texts per column.
class ModelImportu : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    void ustaw(std::vector<QStringList> noweWiersze, int kolumny)
    {
        beginResetModel();
        wiersze = std::move(noweWiersze);
        naglowki = QStringList(kolumny);
        pierwszyNaglowek = false;
        endResetModel();
    }
    void ustawNaglowek(int kolumna, const QString& tekst)
    {
        naglowki[kolumna] = tekst;
        Q_EMIT headerDataChanged(Qt::Horizontal, kolumna, kolumna);
    }
    // The first row as the file's header: greyed, and left out of the check and the import.
    void ustawPierwszyNaglowek(bool naglowek)
    {
        if (pierwszyNaglowek == naglowek)
            return;
        pierwszyNaglowek = naglowek;
        if (!wiersze.empty() && !naglowki.isEmpty())
            Q_EMIT dataChanged(index(0, 0), index(0, int(naglowki.size()) - 1));
    }
    bool pierwszyToNaglowek() const { return pierwszyNaglowek; }
    // The first row that holds a person.
    int pierwszyDanych() const { return pierwszyNaglowek ? 1 : 0; }
    void usunWiersz(int wiersz)
    {
        beginRemoveRows(QModelIndex(), wiersz, wiersz);
        wiersze.erase(wiersze.begin() + wiersz);
        endRemoveRows();
    }
    QString komorka(int wiersz, int kolumna) const
    {
        if (wiersz < 0 || wiersz >= int(wiersze.size()) || kolumna < 0)
            return QString();
        return wiersze[std::size_t(wiersz)].value(kolumna);
    }
    // The same without a copy, for loops over every cell: an empty text outside the rows.
    const QString& komorkaBezKopii(int wiersz, int kolumna) const
    {
        static const QString brak;
        if (wiersz < 0 || wiersz >= int(wiersze.size()) || kolumna < 0)
            return brak;
        const QStringList& w = wiersze[std::size_t(wiersz)];
        return kolumna < w.size() ? w.at(kolumna) : brak;
    }
    const QStringList& wiersz(int w) const { return wiersze[std::size_t(w)]; }
    QString naglowek(int kolumna) const { return naglowki.value(kolumna); }
    // The first column whose header is `tekst`; -1 when none.
    int kolumna(const QString& tekst) const { return int(naglowki.indexOf(tekst)); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(wiersze.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(naglowki.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)
            return komorka(index.row(), index.column());
        if (pierwszyNaglowek && index.row() == 0) {
            if (role == Qt::ForegroundRole)
                return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
            if (role == Qt::FontRole) {
                QFont f = QApplication::font();
                f.setItalic(true);
                return f;
            }
        }
        return QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Vertical) {
            if (role == Qt::DisplayRole)
                return section + 1;
            return QVariant();
        }
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return naglowki.value(section);
        return QVariant();
    }

private:
    std::vector<QStringList> wiersze;
    QStringList naglowki;
    bool pierwszyNaglowek = false;
};

// Header cells with a small drop-down button at their right edge.
class NaglowekImportu : public QHeaderView
{
public:
    NaglowekImportu(QWidget* parent, std::function<void(int)> klik)
        : QHeaderView(Qt::Horizontal, parent), klik(std::move(klik))
    {
        setSectionsClickable(false);
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    bool przyciski = false;
    int wysokoscWiersza = 20;

    // The button of a section, in the header's coordinates.
    QRect przycisk(int sekcja) const
    {
        const int bok = std::max(8, wysokoscWiersza - 4);
        const int x = sectionViewportPosition(sekcja) + sectionSize(sekcja) - bok - 2;
        return QRect(x, (height() - bok) / 2, bok, bok);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int sekcja) const override
    {
        painter->save();
        QHeaderView::paintSection(painter, rect, sekcja);
        painter->restore();
        if (!przyciski)
            return;
        const int bok = std::max(8, wysokoscWiersza - 4);
        const QRect r(rect.right() - bok - 1, rect.top() + (rect.height() - bok) / 2, bok, bok);
        QStyleOptionButton przyciskOpcje;
        przyciskOpcje.initFrom(this);
        przyciskOpcje.rect = r;
        przyciskOpcje.state |= QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButtonBevel, &przyciskOpcje, painter, this);
        QStyleOption strzalka;
        strzalka.initFrom(this);
        strzalka.rect = r.adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &strzalka, painter, this);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (przyciski && event->button() == Qt::LeftButton) {
            const int sekcja = logicalIndexAt(event->position().toPoint());
            if (sekcja >= 0 && przycisk(sekcja).contains(event->position().toPoint())) {
                klik(sekcja);
                event->accept();
                return;
            }
        }
        QHeaderView::mousePressEvent(event);
    }

private:
    std::function<void(int)> klik;
};

// The drop-down list of person fields: a click or Enter chooses, Esc closes.
class ListaPol : public QListWidget
{
public:
    ListaPol(QWidget* parent, std::function<void(const QString&)> wybor)
        : QListWidget(parent), wybor(std::move(wybor))
    {
        setWindowFlags(Qt::Popup);
        setObjectName(QStringLiteral("sgImport_GridDropDown"));
        setAccessibleName(QStringLiteral("Pole osoby"));
        setUniformItemSizes(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { wybierz(item); });
    }

    void wypelnij(const QStringList& pozycje)
    {
        clear();
        for (const QString& p : pozycje) {
            auto* item = new QListWidgetItem(p, this);
            item->setSizeHint(QSize(0, 20));
        }
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Escape:
            hide();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            wybierz(currentItem());
            return;
        default:
            QListWidget::keyPressEvent(event);
        }
    }

private:
    void wybierz(QListWidgetItem* item)
    {
        if (!item)
            return;
        const QString tekst = item->text();
        hide();
        wybor(tekst);
    }

    std::function<void(const QString&)> wybor;
};

TForm_OsobyImport::TForm_OsobyImport(Stanowisko& stan, QWidget* parent)
    : QDialog(parent), S(stan), ui(std::make_unique<Ui::TForm_OsobyImport>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);
    aOtworz = ui->aOtworz;
    aUsun = ui->aUsun;
    aKopiuj = ui->aKopiuj;
    aZapisz = ui->aZapisz;
    aOtworz->setIcon(kalm::ui::themeIcon("document-open", QStyle::SP_DialogOpenButton));
    aUsun->setIcon(kalm::ui::themeIcon("edit-delete", QStyle::SP_TrashIcon));
    aKopiuj->setIcon(kalm::ui::themeIcon("edit-copy", QStyle::SP_FileDialogDetailedView));
    aZapisz->setIcon(kalm::ui::themeIcon("document-save", QStyle::SP_DialogSaveButton));
    for (QAction* a : {aOtworz, aUsun, aZapisz})
        ui->tbNarzedzia->widgetForAction(a)->setFocusPolicy(Qt::TabFocus);
    addAction(aKopiuj);
    cbNaglowek = ui->PierwszyWierszNaglowek;
    cbNaglowek->setContentsMargins(4, 0, 0, 0);
    cbPusteCzyszcza = ui->PusteCzyszcza;

    model = new ModelImportu(this);
    naglowek =
        new NaglowekImportu(ui->sgImport, kalm::ui::guarded([this](int c) { sgImport_OnButtonClick(c); }));
    naglowek->setObjectName(QStringLiteral("sgImport_Naglowek"));
    ui->sgImport->setHorizontalHeader(naglowek);
    ui->sgImport->setModel(model);
    naglowek->setSectionResizeMode(QHeaderView::Interactive);
    const int wiersz = ui->sgImport->fontMetrics().height() + 6;
    ui->sgImport->verticalHeader()->setDefaultSectionSize(wiersz);
    ui->sgImport->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    naglowek->wysokoscWiersza = wiersz;
    naglowek->setMinimumHeight(wiersz + 2);
    ui->sgImport->installEventFilter(this);

    sgImport_GridDropDown = new ListaPol(
        this, kalm::ui::guarded([this](const QString& t) { sgImport_GridDropDown_OnSelect(t); }));
    sgImport_GridDropDown->hide();

    connect(aOtworz, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_OsobyImport::aOtworzExecute));
    connect(aUsun, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_OsobyImport::aUsunExecute));
    connect(aKopiuj, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_OsobyImport::aKopiujExecute));
    connect(aZapisz, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_OsobyImport::aZapiszExecute));
    connect(ui->sgImport, &QWidget::customContextMenuRequested, this,
            kalm::ui::guarded(this, &TForm_OsobyImport::popmenuImportPopup));
    connect(cbNaglowek, &QCheckBox::toggled, this,
            kalm::ui::guarded([this](bool naglowek) { model->ustawPierwszyNaglowek(naglowek); }));
    Wyczysc();
    UstawAkcje();
}

TForm_OsobyImport::~TForm_OsobyImport() = default;

const QStringList& TForm_OsobyImport::PolaDocelowe()
{
    return kalm::PolaImportuOsob();
}

int TForm_OsobyImport::SzerokoscPola(const QString& pole)
{
    static const QHash<QString, int> szerokosci{{poleImie, 32},
                                                {poleNazwisko, 64},
                                                {poleEMail, 250},
                                                {QStringLiteral("Telefon"), 50},
                                                {QStringLiteral("NrRFID"), 50}};
    return szerokosci.value(pole, 0);
}

const kalm::PolaImportu& TForm_OsobyImport::PolaImportu() const
{
    return S.Ustawienia().PolaImportu();
}

namespace {

// Lower case, Polish (and other) letters without their marks, letters and digits only:
// "Adres e-mail" and "ADRES EMAIL" both become "adresemail".
QString zlozone(const QString& tekst)
{
    QString wynik;
    for (const QChar ch : tekst.normalized(QString::NormalizationForm_D)) {
        if (ch == u'ł' || ch == u'Ł')
            wynik += u'l';
        else if (ch.unicode() < 128 && ch.isLetterOrNumber())
            wynik += ch.toLower();
    }
    return wynik;
}

} // namespace

QString TForm_OsobyImport::PoleZNazwyKolumny(const QString& tekst)
{
    static const QHash<QString, QString> nazwy{{QStringLiteral("nazwisko"), poleNazwisko},
                                               {QStringLiteral("imie"), poleImie},
                                               {QStringLiteral("email"), poleEMail},
                                               {QStringLiteral("adresemail"), poleEMail},
                                               {QStringLiteral("telefon"), QStringLiteral("Telefon")},
                                               {QStringLiteral("karta"), QStringLiteral("NrRFID")},
                                               {QStringLiteral("rfid"), QStringLiteral("NrRFID")},
                                               {QStringLiteral("nrrfid"), QStringLiteral("NrRFID")},
                                               {QStringLiteral("nrkarty"), QStringLiteral("NrRFID")}};
    // Titles are short; a long cell is data whatever it folds to.
    if (tekst.size() > 40)
        return QString();
    return nazwy.value(zlozone(tekst));
}

bool TForm_OsobyImport::WygladaNaNaglowek(const QStringList& wiersz)
{
    // Two titles make a header; one word alone may as well be a surname, and a row with an
    // address in it is a person.
    QStringList pola;
    for (const QString& komorka : wiersz) {
        if (komorka.contains(u'@'))
            return false;
        const QString pole = PoleZNazwyKolumny(komorka);
        if (!pole.isEmpty() && !pola.contains(pole))
            pola << pole;
    }
    return pola.size() >= 2;
}

bool TForm_OsobyImport::PierwszyWierszToNaglowek() const
{
    return model->pierwszyToNaglowek();
}

void TForm_OsobyImport::UstawPierwszyWierszNaglowek(bool naglowek)
{
    cbNaglowek->setChecked(naglowek);
    model->ustawPierwszyNaglowek(naglowek);
}

int TForm_OsobyImport::LiczbaWierszy() const
{
    return model->rowCount();
}

int TForm_OsobyImport::LiczbaKolumn() const
{
    return model->columnCount();
}

QString TForm_OsobyImport::Komorka(int wiersz, int kolumna) const
{
    return model->komorka(wiersz, kolumna);
}

QString TForm_OsobyImport::Naglowek(int kolumna) const
{
    return model->naglowek(kolumna);
}

void TForm_OsobyImport::Wyczysc()
{
    std::vector<QStringList> jeden(1);
    model->ustaw(std::move(jeden), 3);
    UstawPierwszyWierszNaglowek(false);
    naglowek->przyciski = false;
    for (int c = 0; c < 3; ++c)
        ui->sgImport->setColumnWidth(c, 100);
    ZaznaczKomorke(0, 0);
}

void TForm_OsobyImport::ZaznaczKomorke(int wiersz, int kolumna)
{
    if (wiersz < 0 || wiersz >= model->rowCount())
        return;
    const QModelIndex i = model->index(wiersz, std::max(0, kolumna));
    ui->sgImport->setCurrentIndex(i);
    ui->sgImport->scrollTo(i);
}

void TForm_OsobyImport::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Restored from the task bar, the window keeps the file loaded and the fields chosen.
    if (event->spontaneous())
        return;
    setWindowTitle(QStringLiteral("Osoby - Import z pliku CSV"));
    // Clearing stored fields is chosen for one file, never carried over unseen to the next.
    cbPusteCzyszcza->setChecked(false);
    Wyczysc();
    Wczytano = false;
    UstawAkcje();
    QStringList pozycje{bezPola};
    for (const auto& para : PolaImportu())
        pozycje << para.first;
    sgImport_GridDropDown->wypelnij(pozycje);
    ui->sgImport->setFocus();
}

void TForm_OsobyImport::aOtworzExecute()
{
    const QString plik = kalm::ui::ui().openFileName(this, QStringLiteral("Otwórz"),
                                                     QStringLiteral("Pliki CSV (*.csv);;Wsystkie pliki (*)"),
                                                     QStringLiteral("csv"));
    if (plik.isEmpty())
        return;
    WczytajPlik(plik);
}

namespace {

// A persons list larger than this is no persons list: its grid would take gigabytes.
constexpr qint64 NajwiekszyPlikMB = 50;
// Up to this size a file is read at once; a larger one is read in a worker, with a progress
// window that can cancel it, so the desk never freezes.
constexpr qint64 DuzyPlik = 1024 * 1024;

// The file's bytes, or the reason they could not be read.
QString CzytajBajty(const QString& plik, QByteArray& dane)
{
    QFile f(plik);
    if (f.open(QIODevice::ReadOnly)) {
        dane = f.readAll();
        if (f.error() == QFileDevice::NoError)
            return {};
    }
    return QStringLiteral("Nie można odczytać pliku %1:\n%2")
        .arg(QDir::toNativeSeparators(plik), f.errorString());
}

// A file read but not taken: why.
QString NieWczytano(const QString& plik, const QString& powod)
{
    return QStringLiteral("Nie wczytano pliku %1:\n%2").arg(QDir::toNativeSeparators(plik), powod);
}

} // namespace

void TForm_OsobyImport::WczytajPlik(const QString& plik)
{
    Wyczysc();
    Wczytano = false;
    UstawAkcje();
    const QFileInfo info(plik);
    constexpr qint64 mb = 1024 * 1024;
    if (info.size() > NajwiekszyPlikMB * mb)
        throw kalm::Error(
            QStringLiteral("Plik %1 ma %2 MB; plik z listą osób do importu może mieć najwyżej %3 MB.")
                .arg(QDir::toNativeSeparators(plik))
                .arg((info.size() + mb - 1) / mb)
                .arg(NajwiekszyPlikMB));
    std::optional<kalm::TabelaCSV> tabela;
    if (info.size() <= DuzyPlik) {
        QByteArray dane;
        if (const QString blad = CzytajBajty(plik, dane); !blad.isEmpty())
            throw kalm::Error(blad);
        try {
            tabela = kalm::CzytajCSV(dane);
        } catch (const kalm::Error& e) {
            throw kalm::Error(NieWczytano(plik, e.text()));
        }
    } else {
        tabela = CzytajWTle(plik);
        if (!tabela)
            return;
    }
    WczytajWiersze(std::move(tabela->Wiersze));
    setWindowTitle(QStringLiteral("Osoby - Import z pliku: ") +
                   QDir::toNativeSeparators(QFileInfo(plik).absoluteFilePath()));
}

std::optional<kalm::TabelaCSV> TForm_OsobyImport::CzytajWTle(const QString& plik)
{
    QProgressDialog postep(QStringLiteral("Wczytywanie pliku %1…").arg(QDir::toNativeSeparators(plik)),
                           QStringLiteral("Anuluj"), 0, 1000, this);
    postep.setWindowTitle(windowTitle());
    // Application-modal: nothing else can be pressed while the file is read.
    postep.setWindowModality(Qt::ApplicationModal);
    postep.setMinimumDuration(0);
    postep.setAutoClose(false);
    postep.setAutoReset(false);

    std::atomic<bool> przerwij{false};
    std::atomic<int> promile{0};
    std::optional<kalm::TabelaCSV> wynik;
    QString blad;
    QEventLoop petla;
    connect(&postep, &QProgressDialog::canceled, &petla, [&] { przerwij = true; });
    std::thread watek([&] {
        // Nothing may leave the thread (it would end the program): whatever fails is said as
        // the file's error, running out of memory included.
        try {
            QByteArray dane;
            blad = CzytajBajty(plik, dane);
            if (blad.isEmpty() && !przerwij) {
                wynik = kalm::CzytajCSV(dane, [&](qsizetype zrobione, qsizetype wszystkie) {
                    promile = int(zrobione * 1000 / std::max<qsizetype>(wszystkie, 1));
                    return !przerwij;
                });
            }
        } catch (const std::bad_alloc&) {
            wynik.reset();
            blad = NieWczytano(plik, QStringLiteral("Za mało pamięci."));
        } catch (const std::exception& e) {
            wynik.reset();
            blad = NieWczytano(plik, kalm::errorText(e));
        } catch (...) {
            wynik.reset();
            blad = NieWczytano(plik, QStringLiteral("Nieznany błąd."));
        }
        QMetaObject::invokeMethod(&petla, &QEventLoop::quit, Qt::QueuedConnection);
    });
    QTimer odswiez;
    connect(&odswiez, &QTimer::timeout, &postep, [&] { postep.setValue(promile); });
    odswiez.start(50);
    postep.show();
    petla.exec();
    watek.join();
    // Cancelled at any moment: what was read is dropped, and the window stays as it was.
    if (przerwij || postep.wasCanceled())
        return std::nullopt;
    if (!blad.isEmpty())
        throw kalm::Error(blad);
    return wynik;
}

void TForm_OsobyImport::WczytajWiersze(QList<QStringList> wiersze)
{
    Wyczysc();
    if (!wiersze.isEmpty()) {
        // The rows move into the grid, not copied: a large file is held once.
        int kolumny = 3;
        std::vector<QStringList> w;
        w.reserve(std::size_t(wiersze.size()));
        for (QStringList& wiersz : wiersze) {
            kolumny = std::max(kolumny, int(wiersz.size()));
            w.push_back(std::move(wiersz));
        }
        wiersze.clear();
        model->ustaw(std::move(w), kolumny);
    }
    RozmiarKolumn();
    // The file is expected without a header line; a first row of column titles is taken for one.
    const bool naglowekPliku = model->rowCount() > 0 && WygladaNaNaglowek(model->wiersz(0));
    UstawPierwszyWierszNaglowek(naglowekPliku);
    // Each column gets the field that the last import found there; a field remembered for
    // several columns goes to the last of them in field order.
    bool zapamietane = false;
    for (int c = 0; c < model->columnCount(); ++c) {
        QString pole = bezPola;
        for (const auto& para : PolaImportu()) {
            if (para.second == QString::number(c))
                pole = para.first;
            zapamietane = zapamietane || para.second != bezPola;
        }
        model->ustawNaglowek(c, pole);
    }
    // Nothing remembered yet: the file's own titles propose the fields, each to its first
    // column, among the fields the drop-down offers.
    if (naglowekPliku && !zapamietane) {
        for (int c = 0; c < model->columnCount(); ++c) {
            const QString pole = PoleZNazwyKolumny(model->komorka(0, c));
            const kalm::PolaImportu& pola = PolaImportu();
            const bool oferowane =
                std::any_of(pola.cbegin(), pola.cend(), [&](const auto& para) { return para.first == pole; });
            if (!pole.isEmpty() && oferowane && model->kolumna(pole) < 0)
                model->ustawNaglowek(c, pole);
        }
    }
    naglowek->przyciski = true;
    naglowek->viewport()->update();
    ZaznaczKomorke(naglowekPliku && model->rowCount() > 1 ? 1 : 0, 0);
    Wczytano = true;
    UstawAkcje();
}

void TForm_OsobyImport::RozmiarKolumn()
{
    // Each column as wide as its widest text plus 30 pixels. Laying a text out costs
    // microseconds, too much for every cell of a large file: the sum of a text's character
    // advances estimates its width (kerning and shaping change it by a few per cent, in
    // practice narrowing it), so only texts whose estimate comes near the widest are measured.
    const QFontMetrics fm = ui->sgImport->fontMetrics();
    std::vector<int> szerokoscZnaku(0x10000, -1);
    // ASCII, most of any file, from a small table measured up front.
    int ascii[128];
    for (char16_t c = 0; c < 128; ++c)
        ascii[c] = fm.horizontalAdvance(QChar(c));
    const auto szacunek = [&](const QString& t) {
        int suma = 0;
        const auto* znaki = reinterpret_cast<const char16_t*>(t.utf16());
        for (qsizetype i = 0; i < t.size(); ++i) {
            const char16_t c = znaki[i];
            if (c < 128) {
                suma += ascii[c];
                continue;
            }
            int& z = szerokoscZnaku[c];
            if (z < 0)
                z = QChar::isSurrogate(c) ? fm.maxWidth() : fm.horizontalAdvance(QChar(c));
            suma += z;
        }
        return suma;
    };
    constexpr double zapas = 0.85;             // a measured width is at least this part of its estimate
    std::vector<std::pair<int, int>> szacunki; // estimate, row
    for (int c = 0; c < model->columnCount(); ++c) {
        szacunki.clear();
        for (int r = 0; r < model->rowCount(); ++r) {
            const QStringList& w = model->wiersz(r);
            if (c < w.size() && !w.at(c).isEmpty())
                szacunki.emplace_back(szacunek(w.at(c)), r);
        }
        // Largest first, as a heap: only the few that come near the widest are ever taken out.
        std::make_heap(szacunki.begin(), szacunki.end());
        int szerokosc = 0;
        for (auto koniec = szacunki.end(); koniec != szacunki.begin(); --koniec) {
            std::pop_heap(szacunki.begin(), koniec);
            const auto& [s, r] = *(koniec - 1);
            if (s * zapas <= szerokosc)
                break;
            szerokosc = std::max(szerokosc, fm.horizontalAdvance(model->wiersz(r).at(c)));
        }
        ui->sgImport->setColumnWidth(c, szerokosc + 30);
    }
}

void TForm_OsobyImport::UstawAkcje()
{
    aUsun->setEnabled(Wczytano);
    cbNaglowek->setEnabled(Wczytano);
    cbPusteCzyszcza->setEnabled(Wczytano);
    bool email = false;
    bool nazwa = false;
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString n = model->naglowek(c);
        email = email || n == poleEMail;
        nazwa = nazwa || n == poleImie || n == poleNazwisko;
    }
    aZapisz->setEnabled(Wczytano && email && nazwa);
}

void TForm_OsobyImport::sgImport_OnButtonClick(int kolumna)
{
    if (!Wczytano || kolumna < 0 || kolumna >= model->columnCount())
        return;
    biezacaKolumna = kolumna;
    const int wiersz = std::max(0, ui->sgImport->currentIndex().row());
    ZaznaczKomorke(wiersz, kolumna);
    const QPoint lewyGorny = naglowek->mapToGlobal(QPoint(naglowek->sectionViewportPosition(kolumna), 2));
    const int widoczne = std::min(7, sgImport_GridDropDown->count());
    sgImport_GridDropDown->resize(std::max(120, naglowek->sectionSize(kolumna)),
                                  widoczne * 20 + 2 * sgImport_GridDropDown->frameWidth());
    sgImport_GridDropDown->move(lewyGorny);
    const QList<QListWidgetItem*> obecny =
        sgImport_GridDropDown->findItems(model->naglowek(kolumna), Qt::MatchExactly);
    sgImport_GridDropDown->setCurrentItem(obecny.isEmpty() ? sgImport_GridDropDown->item(0) : obecny.first());
    sgImport_GridDropDown->show();
    sgImport_GridDropDown->setFocus();
}

void TForm_OsobyImport::sgImport_GridDropDown_OnSelect(const QString& tekst)
{
    if (biezacaKolumna < 0 || biezacaKolumna >= model->columnCount())
        return;
    // A field is held by one column at most.
    if (tekst != bezPola) {
        for (int c = 0; c < model->columnCount(); ++c)
            if (model->naglowek(c) == tekst)
                model->ustawNaglowek(c, bezPola);
    }
    model->ustawNaglowek(biezacaKolumna, tekst);
    UstawAkcje();
    ui->sgImport->setFocus();
}

void TForm_OsobyImport::aUsunExecute()
{
    const int wiersz = ui->sgImport->currentIndex().row();
    if (wiersz < 0)
        return;
    if (wiersz == 0 && model->rowCount() == 1) {
        Wyczysc();
        Wczytano = false;
        UstawAkcje();
        return;
    }
    const int kolumna = ui->sgImport->currentIndex().column();
    // With the header line gone, the next row is a person, not a header.
    if (wiersz == 0)
        UstawPierwszyWierszNaglowek(false);
    model->usunWiersz(wiersz);
    ZaznaczKomorke(std::min(wiersz, model->rowCount() - 1), kolumna);
}

void TForm_OsobyImport::popmenuImportPopup(const QPoint& pozycja)
{
    // A right click first selects the cell under the mouse; the menu key keeps the current one.
    const QModelIndex pod = ui->sgImport->indexAt(pozycja);
    if (pod.isValid())
        ui->sgImport->setCurrentIndex(pod);
    const QModelIndex i = ui->sgImport->currentIndex();
    aKopiuj->setEnabled(!model->komorka(i.row(), i.column()).isEmpty());
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("popmenuImport"));
    menu.addAction(aUsun);
    menu.addAction(aKopiuj);
    const QRect r = ui->sgImport->visualRect(i);
    menu.exec(ui->sgImport->viewport()->mapToGlobal(pod.isValid() ? pozycja : r.center()));
}

void TForm_OsobyImport::aKopiujExecute()
{
    const QModelIndex i = ui->sgImport->currentIndex();
    QApplication::clipboard()->setText(model->komorka(i.row(), i.column()));
}

void TForm_OsobyImport::aZapiszExecute()
{
    aZapisz->setEnabled(false);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (SprawdzDane() && Zaplanuj() && PotwierdzPlan() && Importuj()) {
        ZapamietajPola();
        accept();
    }
    Plan.reset();
    aZapisz->setEnabled(true);
}

bool TForm_OsobyImport::SprawdzDane()
{
    const int cEMail = model->kolumna(poleEMail);
    const int cImie = model->kolumna(poleImie);
    const int cNazwisko = model->kolumna(poleNazwisko);
    QList<QPair<QString, int>> mapowane;
    QList<int> szerokosci;
    for (const QString& pole : PolaDocelowe()) {
        if (const int c = model->kolumna(pole); c >= 0) {
            mapowane.append({pole, c});
            szerokosci.append(SzerokoscPola(pole));
        }
    }
    const auto odmowa = [this](int wiersz, int kolumna, const QString& tekst) {
        ZaznaczKomorke(wiersz, kolumna);
        kalm::ui::message(tekst);
        return false;
    };
    if (model->pierwszyDanych() >= model->rowCount())
        return odmowa(0, 0, QStringLiteral("Plik nie zawiera danych do importu, tylko wiersz nagłówka."));
    for (int r = model->pierwszyDanych(); r < model->rowCount(); ++r) {
        // An address of blanks only is no address.
        if (tylkoBiale(model->komorkaBezKopii(r, cEMail)))
            return odmowa(r, cEMail, QStringLiteral("Brak adresu E-Mail."));
        if (tylkoBiale(model->komorkaBezKopii(r, cImie)) && tylkoBiale(model->komorkaBezKopii(r, cNazwisko)))
            return odmowa(r, cImie >= 0 ? cImie : cNazwisko, QStringLiteral("Brak Imienia/Nazwiska."));
        for (int i = 0; i < int(mapowane.size()); ++i) {
            const auto& [pole, c] = mapowane.at(i);
            const int najwyzej = szerokosci[i];
            const QString& tekst = model->komorkaBezKopii(r, c);
            if (tekst.size() > najwyzej &&
                dlugosc(pole == poleEMail ? tekst.trimmed() : tekst, najwyzej) > najwyzej)
                return odmowa(r, c,
                              QStringLiteral("Za długi tekst w kolumnie %1 (najwyżej %2 znaków).")
                                  .arg(pole)
                                  .arg(najwyzej));
            const QString blad = pole == poleEMail ? BladAdresuEMail(tekst) : BladZnakuKierunku(tekst, pole);
            if (!blad.isEmpty())
                return odmowa(r, c, blad);
        }
    }
    return true;
}

void TForm_OsobyImport::Postep(int zapisane, int wszystkie)
{
    if (!ui->Postep->isVisible()) {
        ui->Postep->setRange(0, wszystkie);
        ui->Postep->show();
    }
    ui->Postep->setValue(zapisane);
    QCoreApplication::processEvents();
}

bool TForm_OsobyImport::eventFilter(QObject* obj, QEvent* event)
{
    if (importTrwa) {
        // While the import runs the window repaints but takes no input.
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::Close:
            event->ignore();
            return true;
        default:
            break;
        }
        return false;
    }
    if (obj == ui->sgImport && event->type() == QEvent::KeyPress) {
        // The header's drop-down from the keyboard, as a combo box opens: F4 or Alt+Down.
        const auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_F4 || (k->key() == Qt::Key_Down && (k->modifiers() & Qt::AltModifier))) {
            kalm::ui::guard([this] { sgImport_OnButtonClick(ui->sgImport->currentIndex().column()); });
            return true;
        }
    }
    return QDialog::eventFilter(obj, event);
}

kalm::WierszeImportu TForm_OsobyImport::Wiersze() const
{
    // In the order of ZapisOsob::Pole: Imie, Nazwisko, Telefon, NrRFID.
    const std::array<int, kalm::ZapisOsob::Pol> kolumnyPol{
        model->kolumna(poleImie), model->kolumna(poleNazwisko), model->kolumna(QStringLiteral("Telefon")),
        model->kolumna(QStringLiteral("NrRFID"))};
    const int cEMail = model->kolumna(poleEMail);
    const int pierwszy = model->pierwszyDanych();
    kalm::WierszeImportu w;
    w.wierszy = model->rowCount() - pierwszy;
    for (int p = 0; p < kalm::ZapisOsob::Pol; ++p)
        w.kolumny[std::size_t(p)] = kolumnyPol[std::size_t(p)] >= 0;
    w.wiersz = [this, kolumnyPol, cEMail, pierwszy](int r, QString& adres,
                                                    std::array<QString, kalm::ZapisOsob::Pol>& pola) {
        adres = model->komorkaBezKopii(pierwszy + r, cEMail).trimmed();
        for (int p = 0; p < kalm::ZapisOsob::Pol; ++p)
            pola[std::size_t(p)] = model->komorkaBezKopii(pierwszy + r, kolumnyPol[std::size_t(p)]);
    };
    return w;
}

kalm::KartyImportu TForm_OsobyImport::Karty() const
{
    // Cards compared as everywhere; operators' cards are the administrator's to change.
    kalm::KartyImportu karty;
    karty.klucz = [](QByteArrayView nr, std::string& klucz) { kalm::KluczKartyUtf8(nr, klucz); };
    karty.operatorow = S.IdOperatora() == kalm::IdAdministratora;
    return karty;
}

bool TForm_OsobyImport::Zaplanuj()
{
    Plan.reset();
    try {
        kalm::ui::BusyCursor klepsydra;
        Plan = kalm::ZapisOsob::Planuj(*S.Polaczenie(), Wiersze(), cbPusteCzyszcza->isChecked(), Karty());
    } catch (const std::exception& e) {
        kalm::ui::soundFailure();
        kalm::ui::message(QStringLiteral("Nie można odczytać osób z bazy danych:\n") + kalm::errorText(e) +
                          QStringLiteral("\n\nOperacja importu danych została anulowana."));
        return false;
    }
    return true;
}

bool TForm_OsobyImport::PotwierdzPlan()
{
    if (!Plan)
        return false;
    PodgladImportu podglad(*Plan, this);
    const bool tak = kalm::ui::ui().execDialog(podglad) == QDialog::Accepted;
    if (Plan->kartyZajete == 0)
        return tak;
    // The row of the first card another person holds, to mend.
    for (const kalm::PlanImportu::Osoba& o : Plan->osoby) {
        if (o.posiadaczKarty) {
            ZaznaczKomorke(model->pierwszyDanych() + o.wiersz, model->kolumna(QStringLiteral("NrRFID")));
            break;
        }
    }
    return false;
}

bool TForm_OsobyImport::Importuj()
{
    if (!Plan && !Zaplanuj())
        return false;
    // Whatever happens, the plan is written once at most: a new "Zapisz" works it out afresh.
    const kalm::PlanImportu plan = std::move(*Plan);
    Plan.reset();
    const int cImie = model->kolumna(poleImie);
    const int cNazwisko = model->kolumna(poleNazwisko);

    kalm::db::Database* baza = S.Polaczenie();
    const int wszystkie = model->rowCount();
    const int pierwszy = model->pierwszyDanych();
    const int doZapisu = plan.nowe + plan.zmienione;
    int r = -1;
    QElapsedTimer zegar;
    zegar.start();
    qint64 ostatniPostep = 0;
    Nowe = 0;
    Zmienione = 0;
    KartyOperatorow = 0;
    importTrwa = true;
    qApp->installEventFilter(this);
    kalm::ui::ui().setBusy(true);
    const auto koniec = [&] {
        kalm::ui::ui().setBusy(false);
        qApp->removeEventFilter(this);
        importTrwa = false;
        ui->Postep->hide();
    };
    // Whichever way the import ends, the filter that swallows every key and click goes first:
    // a message shown while it stays could never be closed.
    auto sprzatanie = qScopeGuard(koniec);
    try {
        const kalm::ZapisOsob::Wynik wynik = kalm::ZapisOsob::Zapisz(
            *baza, plan, [&](int wiersz) { r = pierwszy + wiersz; },
            [&](int i) {
                // The bar moves five times a second, enough to see it move: each step paints
                // it and runs the window's events, milliseconds that add up over a long import
                // on a server.
                if ((i & 63) == 63) {
                    const qint64 teraz = zegar.elapsed();
                    if (teraz >= 300 && teraz - ostatniPostep >= 200) {
                        ostatniPostep = teraz;
                        Postep(i + 1, doZapisu);
                    }
                }
            },
            Karty());
        Nowe = wynik.nowe;
        Zmienione = wynik.zmienione;
        KartyOperatorow = plan.kartyOperatorow;
    } catch (const std::exception& e) {
        Nowe = 0;
        Zmienione = 0;
        KartyOperatorow = 0;
        QString tekst = kalm::errorText(e);
        if (const auto* zajeta = dynamic_cast<const kalm::ZapisOsob::KartaZajeta*>(&e)) {
            const auto komorka = [&](int c) {
                return c >= 0 && r >= 0 && r < wszystkie ? model->komorka(r, c) : QString();
            };
            tekst =
                kalm::TekstKartyZajetej(zajeta->nrKarty, zajeta->posiadacz,
                                        KatalogOsob::NazwaWyswietlana(komorka(cImie), komorka(cNazwisko)));
        }
        // The transaction is undone by now; one whose undoing failed (the connection gone)
        // says nothing: the message names what stopped the import.
        sprzatanie.dismiss();
        koniec();
        kalm::ui::soundFailure();
        // A connection gone is no fault of the row the import was at: that row is not named.
        if (baza->isLost()) {
            kalm::ui::message(QStringLiteral("Błąd importu danych:\n") + tekst +
                              QStringLiteral("\n\nUtracono połączenie z bazą danych w trakcie importu: nie "
                                             "zapisano żadnej osoby z tego pliku.") +
                              QStringLiteral("\n\nOperacja importu danych została anulowana."));
            return false;
        }
        // Persons changed at another desk since the preview: no row is at fault.
        if (dynamic_cast<const kalm::ZapisOsob::PlanNieaktualny*>(&e)) {
            kalm::ui::message(QStringLiteral("Błąd importu danych:\n") + tekst +
                              QStringLiteral("\n\nOperacja importu danych została anulowana."));
            return false;
        }
        QString komorki;
        if (r >= 0 && r < wszystkie) {
            ZaznaczKomorke(r, ui->sgImport->currentIndex().column());
            for (int c = 0; c < model->columnCount(); ++c)
                komorki += model->komorka(r, c) + QLatin1Char(';');
        }
        kalm::ui::message(QStringLiteral("Błąd importu danych:\n") + tekst +
                          QStringLiteral("\n\nDla wpisu:\n") + komorki +
                          QStringLiteral("\n\nOperacja importu danych została anulowana."));
        return false;
    }
    return true;
}

QString TForm_OsobyImport::Podsumowanie() const
{
    QString tekst =
        QStringLiteral("Zaimportowano: %1, %2")
            .arg(Liczba(Nowe, QStringLiteral("nowa"), QStringLiteral("nowe"), QStringLiteral("nowych")),
                 Liczba(Zmienione, QStringLiteral("zmieniona"), QStringLiteral("zmienione"),
                        QStringLiteral("zmienionych")));
    if (KartyOperatorow > 0)
        tekst += QStringLiteral("; karty operatorów bez zmian: %1 (zmienia je tylko administrator)")
                     .arg(KartyOperatorow);
    return tekst;
}

void TForm_OsobyImport::ZapamietajPola()
{
    kalm::PolaImportu pola = PolaImportu();
    for (auto& para : pola)
        para.second = QString::number(model->kolumna(para.first));
    S.Ustawienia().UstawPolaImportu(pola);
}

void TForm_OsobyImport::closeEvent(QCloseEvent* event)
{
    if (importTrwa) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TForm_OsobyImport::reject()
{
    if (importTrwa)
        return;
    QDialog::reject();
}

} // namespace kalm
