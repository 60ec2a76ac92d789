#include "parcels/Unit_Wydanie.h"
#include "ui_Unit_Wydanie.h"

#include "core/ListaRecepcji.h"
#include "core/NumerKarty.h"
#include "core/Odmiana.h"
#include "core/OknoGlowne.h"
#include "core/Przewoznik.h"
#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "devices/Unit_DevRUD3.h"
#include "devices/Unit_DevScanerCOMM.h"
#include "operators/Unit_AutoryzacjaRFID.h"
#include "operators/Unit_NieznanaKartaRFID.h"
#include "platform/db/DataSet.h"
#include "platform/error/Error.h"
#include "platform/grid/GridColumns.h"
#include "platform/ui/Busy.h"
#include "platform/ui/DlugaLista.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Notatka.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Wyglad.h"
#include "stores/MagazynPaczek.h"
#include "stores/MagazynUpowaznien.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSet>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <functional>

namespace {

const QString wszyscyOdbiorcy = QStringLiteral(" -- Wszyscy odbiorcy -- ");

QLabel* obrazek(QStyle::StandardPixmap rodzaj, QWidget* rodzic)
{
    auto* l = new QLabel(rodzic);
    l->setPixmap(QApplication::style()->standardIcon(rodzaj).pixmap(20, 20));
    l->setContentsMargins(4, 0, 4, 0);
    return l;
}

// The addressee list. Each choice lists parcels at once, also a key or a typed letter in the
// closed list; the focus goes on to the grid only when the operator has finished choosing: the
// drop-down closed, or Enter in the closed list. Taking it after every choice sent the rest of
// a typed name to the grid, so a name could not be reached by typing.
class ListaOdbiorcow : public kalm::ui::DlugaLista
{
public:
    explicit ListaOdbiorcow(QWidget* parent) : DlugaLista(parent)
    {
        view()->installEventFilter(this);
        view()->window()->installEventFilter(this);
    }
    std::function<void()> wybrane;

protected:
    bool eventFilter(QObject* obiekt, QEvent* e) override
    {
        // Esc in the open drop-down closes the drop-down only; the window's own Esc must not
        // fire as well.
        if (e->type() == QEvent::ShortcutOverride && view()->window()->isVisible() &&
            static_cast<QKeyEvent*>(e)->matches(QKeySequence::Cancel)) {
            e->accept();
            return true;
        }
        // The drop-down closed, however (Enter, Esc, a click): Enter makes the highlighted
        // item the current one only after the drop-down has gone, so the focus moves after that.
        if (obiekt == view()->window() && e->type() == QEvent::Hide && wybrane)
            QTimer::singleShot(0, this, [this] { kalm::ui::guard(wybrane); });
        return QComboBox::eventFilter(obiekt, e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && wybrane) {
            kalm::ui::guard(wybrane);
            return;
        }
        QComboBox::keyPressEvent(e);
    }
};

} // namespace

TForm_Wydanie::TForm_Wydanie(Stanowisko& stan, OknoGlowne& glowne, TDevRUD3& czytnik, TDevScanerCOMM& skaner,
                             TForm_AutoryzacjaRFID& autoryzacja, TForm_NieznanaKartaRFID& nieznanaKarta,
                             QWidget* parent)
    : QDialog(parent), S(stan), Glowne(glowne), DevRUD3(czytnik), DevScanerCOMM(skaner),
      AutoryzacjaRFID(autoryzacja), NieznanaKartaRFID(nieznanaKarta),
      ui(std::make_unique<Ui::TForm_Wydanie>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMaximizeButtonHint);
    sgPaczki = ui->sgPaczki;
    aDodaj = ui->aDodaj;
    aUsun = ui->aUsun;
    aZapisz = ui->aZapisz;
    aZamknij = ui->aZamknij;
    aPotwierdzenie = ui->aPotwierdzenie;
    aPokazAdresata = ui->aPokazAdresata;
    aDodaj->setIcon(kalm::ui::themeIcon("list-add", QStyle::SP_ArrowDown));
    aUsun->setIcon(kalm::ui::themeIcon("list-remove", QStyle::SP_ArrowUp));
    aZapisz->setIcon(kalm::ui::themeIcon("document-save", QStyle::SP_DialogSaveButton));
    aPotwierdzenie->setIcon(kalm::ui::themeIcon("document-print", QStyle::SP_FileDialogDetailedView));
    ui->imgDoWydania->setPixmap(
        QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(16, 16));

    auto* lista = new ListaOdbiorcow(this);
    lista->wybrane = [this] { sgPaczki->setFocus(); };
    cbAdresat = lista;
    cbAdresat->setObjectName(QStringLiteral("cbAdresat"));
    cbAdresat->setAccessibleName(QStringLiteral("Adresat"));
    cbAdresat->setFixedWidth(201);
    // Its width is fixed: measuring every active person's name for a size hint, as the first
    // showing otherwise does, cost a quarter of a second with 45,000 of them.
    cbAdresat->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbAdresat->setMaxVisibleItems(32);
    QToolBar* pasek = ui->tbNarzedzia;
    pasek->addWidget(obrazek(QStyle::SP_FileDialogContentsView, pasek));
    pasek->addWidget(cbAdresat);
    pasek->addSeparator();
    pasek->addWidget(obrazek(QStyle::SP_FileDialogListView, pasek));
    pasek->addAction(aDodaj);
    pasek->addAction(aUsun);
    pasek->addSeparator();
    pasek->addAction(aZapisz);
    pasek->addSeparator();
    pasek->addAction(aPotwierdzenie);
    addAction(aZamknij);
    addAction(aPokazAdresata);
    sgPaczki->addAction(aDodaj);
    sgPaczki->addAction(aUsun);
    sgPaczki->addAction(aPokazAdresata);
    // The tool bar's buttons take part in the tab order, so that each is reachable by keyboard.
    QWidget* poprzedni = cbAdresat;
    setTabOrder(sgPaczki, cbAdresat);
    for (QAction* a : {aDodaj, aUsun, aZapisz, aPotwierdzenie}) {
        QWidget* przycisk = pasek->widgetForAction(a);
        przycisk->setFocusPolicy(Qt::TabFocus);
        setTabOrder(poprzedni, przycisk);
        poprzedni = przycisk;
    }

    const QStringList naglowki{QStringLiteral("L.p."),       QStringLiteral("Do wydania"),
                               QStringLiteral("Kod paczki"), QStringLiteral("Adresat"),
                               QStringLiteral("Opis"),       QStringLiteral("PID")};
    sgPaczki->setColumnCount(int(naglowki.size()));
    sgPaczki->setHorizontalHeaderLabels(naglowki);
    const int szerokosci[] = {40, 70, 150, 200, 197, 0};
    for (int k = 0; k < int(naglowki.size()); ++k)
        sgPaczki->setColumnWidth(
            k, k == kPID ? 0
                         : kalm::grid::columnWidth(sgPaczki, szerokosci[k], naglowki.at(k),
                                                   k == kKod ? kalm::grid::widestCode : QString()));
    sgPaczki->setColumnHidden(kPID, true);
    FSzerokoscKodu = sgPaczki->columnWidth(kKod);
    kalm::grid::stretchLastColumn(sgPaczki);
    kalm::grid::showCutTextsAsTooltips(sgPaczki);
    sgPaczki->horizontalHeader()->setHighlightSections(false);
    sgPaczki->verticalHeader()->setDefaultSectionSize(sgPaczki->fontMetrics().height() + 6);
    sgPaczki->setRowCount(1);
    kalm::ui::selectionGradient(sgPaczki);

    Panele = {new QLabel(QStringLiteral("Do wydania:"), this), new QLabel(this), new QLabel(this)};
    const int szerokosciPaneli[] = {80, 60, 50};
    for (int i = 0; i < int(Panele.size()); ++i) {
        Panele[i]->setFixedWidth(szerokosciPaneli[i]);
        ui->sbStan->addWidget(Panele[i]);
    }
    Panele[0]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Panele[1]->setAlignment(Qt::AlignCenter);
    Panele[1]->setObjectName(QStringLiteral("PanelDoWydania"));
    // The caption is the count's label for assistive technology, which reads the count itself.
    Panele[0]->setBuddy(Panele[1]);
    // A line of its own right above the status bar, across the whole window, while it says
    // something: a refusal names a code and a person, and in the status bar beside the count
    // it was cut at a common desk's width. A longer one takes a second line.
    Notatka = new kalm::ui::Notatka(this);
    Notatka->setWordWrap(true);
    Notatka->ukrywajPusta(true);
    ui->layoutGlowny->insertWidget(ui->layoutGlowny->indexOf(ui->sbStan), Notatka);

    // A person added or changed anywhere joins the list of recipients; the choice stays.
    connect(&S, &Stanowisko::OsobyZmienione, this, kalm::ui::guarded([this] {
        if (!isVisible())
            return;
        const QString wybrany = cbAdresat->currentText();
        const int pozycja = cbAdresat->currentIndex();
        const QSignalBlocker cisza(cbAdresat);
        WypelnijOdbiorcow();
        const int teraz = pozycja <= 0 ? pozycja : cbAdresat->findText(wybrany);
        cbAdresat->setCurrentIndex(teraz);
    }));
    // Changes of the reception list made elsewhere reach the open window by themselves.
    connect(S.Recepcja(), &kalm::ListaRecepcji::Zmieniona, this,
            kalm::ui::guarded([this](const kalm::ZmianyRecepcji& zmiany) { ListaZmieniona(zmiany); }));

    connect(aDodaj, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Wydanie::aDodajExecute));
    connect(aUsun, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Wydanie::aUsunExecute));
    connect(aZapisz, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Wydanie::aZapiszExecute));
    connect(aZamknij, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Wydanie::aZamknijExecute));
    connect(aPotwierdzenie, &QAction::triggered, this,
            kalm::ui::guarded(this, &TForm_Wydanie::aPotwierdzenieExecute));
    connect(aPokazAdresata, &QAction::triggered, this,
            kalm::ui::guarded(this, &TForm_Wydanie::aPokazAdresataExecute));
    // Only the operator's choice lists parcels again; filling the list must not.
    connect(cbAdresat, &QComboBox::activated, this, kalm::ui::guarded([this](int) { cbAdresatChange(); }));
    connect(sgPaczki, &QTableWidget::currentCellChanged, this,
            kalm::ui::guarded([this](int, int, int, int) { UstawAkcje(); }));
    connect(sgPaczki, &QTableWidget::cellClicked, this,
            kalm::ui::guarded([this](int, int) { UstawAkcje(); }));
}

TForm_Wydanie::~TForm_Wydanie() = default;

void TForm_Wydanie::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Restored from the task bar (or "show desktop"), the window keeps its marks, its addressee
    // and the devices as they are; only a showing starts afresh.
    if (event->spontaneous())
        return;
    kalm::ui::guard([this] {
        WypelnijOdbiorcow();
        sgPaczki->clearContents();
        sgPaczki->setRowCount(1);
        DoWydania = 0;
        Dostawy.clear();
        FPrzelaczenie.reset();
        sgPaczki->setColumnWidth(kKod, FSzerokoscKodu);
        Adresaci.clear();
        Notatka->wyczysc();
        cbAdresatChange();
        sgPaczki->setFocus();
        Czytnik.emplace(DevRUD3, [this](const QString& nr) { KartaWydanie(nr); });
        Skaner.emplace(DevScanerCOMM, S.Ustawienia().Skaner(),
                       [this](const QString& kod) { kalm::ui::guard([&] { KodOdczytany(kod); }); });
    });
}

void TForm_Wydanie::WstrzymajUrzadzenia()
{
    Wstrzymaj(Skaner);
    Wstrzymaj(Czytnik);
}

void TForm_Wydanie::WznowUrzadzenia()
{
    Wznow(Czytnik);
    Wznow(Skaner);
}

QString TForm_Wydanie::Tekst(int wiersz, int kolumna) const
{
    const QTableWidgetItem* it = sgPaczki->item(wiersz, kolumna);
    return it ? it->text() : QString();
}

void TForm_Wydanie::UstawTekst(int wiersz, int kolumna, const QString& tekst)
{
    QTableWidgetItem* it = sgPaczki->item(wiersz, kolumna);
    if (!it) {
        it = new QTableWidgetItem;
        sgPaczki->setItem(wiersz, kolumna, it);
    }
    it->setText(tekst);
}

void TForm_Wydanie::WyczyscWiersz(int wiersz)
{
    for (int k = 0; k < sgPaczki->columnCount(); ++k)
        delete sgPaczki->takeItem(wiersz, k);
}

void TForm_Wydanie::WypelnijOdbiorcow()
{
    QStringList lista;
    S.ListaAktywnych(lista);
    lista.insert(0, wszyscyOdbiorcy);
    cbAdresat->clear();
    cbAdresat->addItems(lista);
    cbAdresat->setCurrentIndex(0);
}

void TForm_Wydanie::cbAdresatChange()
{
    FPrzelaczenie.reset();
    // Nothing selected, or everybody: no person's name, so no identifier.
    const QString id = cbAdresat->currentIndex() < 0 ? QString() : S.IdOsoby(cbAdresat->currentText());
    WczytajPaczki(id);
    Policz();
    UstawAkcje();
}

void TForm_Wydanie::WczytajPaczki(const QString& id)
{
    WypiszPaczki(id, true);
}

void TForm_Wydanie::ListaZmieniona(const kalm::ZmianyRecepcji& zmiany)
{
    // Only what another desk did, while the window is shown: this window's own reads and saves
    // list what they find themselves.
    if (wlasnyOdczyt || !isVisible() || zmiany.puste())
        return;
    // A marked parcel handed out elsewhere loses its mark and its row, with a note naming it.
    QStringList wydane;
    for (int r = sgPaczki->rowCount() - 1; r >= 0; --r) {
        const qint64 id = Tekst(r, kPID).toLongLong();
        if (!Zaznaczony(r) || !zmiany.usuniete.contains(id))
            continue;
        const QString kod = Tekst(r, kKod);
        const QString gdzie = OpisWydanejGdzieIndziej(kod);
        wydane.prepend(kod + QStringLiteral(": ") + gdzie);
        delete sgPaczki->takeItem(r, kDoWydania);
    }
    // The rest follows the list, keeping the current parcel and the scroll position.
    const QString biezacy = sgPaczki->currentRow() < 0 ? QString() : Tekst(sgPaczki->currentRow(), kPID);
    const int kolumna = std::max(sgPaczki->currentColumn(), 0);
    const int przewiniecie = sgPaczki->verticalScrollBar()->value();
    WypiszPaczki(cbAdresat->currentIndex() < 0 ? QString() : S.IdOsoby(cbAdresat->currentText()), false);
    for (int r = 0; !biezacy.isEmpty() && r < sgPaczki->rowCount(); ++r)
        if (Tekst(r, kPID) == biezacy)
            sgPaczki->setCurrentCell(r, kolumna);
    sgPaczki->verticalScrollBar()->setValue(przewiniecie);
    Policz();
    UstawAkcje();
    if (!wydane.isEmpty()) {
        Notatka->odmowa(wydane.join(QStringLiteral("; ")));
        kalm::ui::soundFailure();
    }
}

QString TForm_Wydanie::OpisWydanejGdzieIndziej(const QString& kod)
{
    std::optional<kalm::MagazynPaczek::Wydanie> wydanie;
    try {
        wydanie = kalm::MagazynPaczek(*S.Polaczenie()).OstatnieWydanie(kod);
    } catch (const std::exception&) {
        // Only a detail of the note: without the database it names the code alone.
    }
    if (!wydanie)
        return QStringLiteral("nie czeka już na wydanie");
    QStringList opis{QStringLiteral("wydana na innym stanowisku")};
    if (wydanie->kiedy.isValid())
        opis << wydanie->kiedy.toString(QStringLiteral("dd-MM-yyyy HH:mm"));
    opis << S.Katalog().NazwaOsoby(wydanie->odbiorca);
    opis.removeAll(QString());
    return opis.join(QLatin1Char(' '));
}

void TForm_Wydanie::WypiszPaczki(const QString& id, bool odczytaj)
{
    // Unmarked rows leave a run at a time: row by row, every removal walks the whole grid's
    // header, and thousands of waiting parcels took a noticeable moment.
    for (int r = sgPaczki->rowCount() - 1; r >= 0; --r) {
        if (Zaznaczony(r))
            continue;
        int od = r;
        while (od > 0 && !Zaznaczony(od - 1))
            --od;
        // The grid keeps one row, emptied, when nothing stays.
        if (r - od + 1 == sgPaczki->rowCount()) {
            if (r > 0)
                sgPaczki->model()->removeRows(1, r);
            WyczyscWiersz(0);
        } else {
            sgPaczki->model()->removeRows(od, r - od + 1);
        }
        r = od;
    }

    // From the desk's reception list, read at this choice: what waits now.
    const std::optional<qint64> adresat =
        id.isEmpty() ? std::nullopt : std::optional<qint64>(id.toLongLong());
    if (odczytaj || !S.Recepcja()->Otwarta()) {
        const QScopedValueRollback czytam(wlasnyOdczyt, true);
        S.Recepcja()->Odswiez();
    }
    const QList<kalm::ListaRecepcji::Paczka> paczki = S.Recepcja()->CzekajaceDla(adresat);

    QSet<QString> obecne;
    for (int r = 0; r < sgPaczki->rowCount(); ++r)
        if (!Tekst(r, kPID).isEmpty())
            obecne.insert(Tekst(r, kPID));
    const KatalogOsob& katalog = S.Katalog();
    for (const kalm::ListaRecepcji::Paczka& p : paczki) {
        const QString pid = QString::number(p.id);
        Dostawy.insert(p.id, p.dostawa);
        if (obecne.contains(pid))
            continue;
        // A marked row keeps the addressee it was marked under.
        Adresaci.insert(p.id, p.adresat);
        int cel = sgPaczki->rowCount() - 1;
        if (cel < 0 || !Tekst(cel, kPID).isEmpty()) {
            cel = sgPaczki->rowCount();
            sgPaczki->insertRow(cel);
        }
        UstawTekst(cel, kLp, QString());
        sgPaczki->item(cel, kLp)->setTextAlignment(Qt::AlignCenter);
        UstawTekst(cel, kKod, p.kod);
        UstawTekst(cel, kAdresat,
                   p.adresat.isNull() ? QString() : katalog.NazwaOsoby(p.adresat.toLongLong()));
        UstawTekst(cel, kOpis, p.opis);
        UstawTekst(cel, kPID, pid);
    }
    Numeruj();
    // A long code shows whole.
    kalm::grid::growToFit(sgPaczki, kKod);
}

void TForm_Wydanie::Numeruj()
{
    for (int r = 0; r < sgPaczki->rowCount(); ++r)
        if (!Tekst(r, kPID).isEmpty())
            UstawTekst(r, kLp, QString::number(r + 1));
}

void TForm_Wydanie::Zaznacz(int wiersz)
{
    if (wiersz < 0 || wiersz >= sgPaczki->rowCount())
        return;
    UstawTekst(wiersz, kDoWydania, QString());
    QTableWidgetItem* it = sgPaczki->item(wiersz, kDoWydania);
    it->setData(Qt::DecorationRole, ui->imgDoWydania->pixmap());
    it->setData(Qt::AccessibleTextRole, QStringLiteral("Do wydania"));
}

bool TForm_Wydanie::Zaznaczony(int wiersz) const
{
    const QTableWidgetItem* it = sgPaczki->item(wiersz, kDoWydania);
    return it && !it->data(Qt::DecorationRole).isNull();
}

void TForm_Wydanie::Policz()
{
    DoWydania = 0;
    for (int r = 0; r < sgPaczki->rowCount(); ++r)
        if (Zaznaczony(r))
            ++DoWydania;
    Panele[1]->setText(QString::number(DoWydania));
}

void TForm_Wydanie::UstawAkcje()
{
    const int r = sgPaczki->currentRow();
    const bool zaznaczony = r >= 0 && Zaznaczony(r);
    aDodaj->setEnabled(r >= 0 && !zaznaczony && !Tekst(r, kPID).isEmpty() && S.Ustawienia().WydanieDodaj());
    aUsun->setEnabled(zaznaczony);
    aZapisz->setEnabled(DoWydania != 0);
    aPotwierdzenie->setEnabled(OstatnieWydanie.has_value());
    aPokazAdresata->setEnabled(FPrzelaczenie.has_value());
}

void TForm_Wydanie::aDodajExecute()
{
    if (!aDodaj->isEnabled())
        return;
    Zaznacz(sgPaczki->currentRow());
    Policz();
    UstawAkcje();
}

void TForm_Wydanie::aUsunExecute()
{
    const int r = sgPaczki->currentRow();
    if (r < 0 || !Zaznaczony(r))
        return;
    delete sgPaczki->takeItem(r, kDoWydania);
    Policz();
    UstawAkcje();
}

void TForm_Wydanie::KodOdczytany(const QString& kod)
{
    FPrzelaczenie.reset();
    int znaleziony = -1;
    // The header's text is no parcel's code.
    if (!kod.isEmpty() && kod.compare(QStringLiteral("Kod paczki"), Qt::CaseInsensitive) != 0) {
        for (int r = 0; r < sgPaczki->rowCount() && znaleziony < 0; ++r)
            if (Tekst(r, kKod).compare(kod, Qt::CaseInsensitive) == 0)
                znaleziony = r;
    }
    if (znaleziony >= 0) {
        sgPaczki->setCurrentCell(znaleziony, kKod);
        Zaznacz(znaleziony);
        Notatka->wyczysc();
        kalm::ui::soundSuccess();
    } else {
        // Said as well as sounded: many desks have no loudspeaker.
        Notatka->odmowa(kod + QStringLiteral(": ") + PowodOdmowy(kod));
        kalm::ui::soundFailure();
    }
    Policz();
    UstawAkcje();
}

QString TForm_Wydanie::PowodOdmowy(const QString& kod)
{
    // A parcel that waits, but for an addressee not listed now: named, and F7 lists them.
    std::optional<qint64> adresat;
    try {
        if (!kod.isEmpty())
            adresat = kalm::MagazynPaczek(*S.Polaczenie()).AdresatCzekajacej(kod);
    } catch (const std::exception&) {
        // Only a detail of the refusal: without the database it is said without it.
    }
    if (!adresat) {
        const QString wydana = OpisWydanej(S, kod);
        return wydana.isEmpty() ? QStringLiteral("nie ma na liście do wydania") : wydana;
    }
    const QString nazwa = *adresat == 0 ? QString() : S.Katalog().NazwaOsoby(*adresat);
    // Only an active person can be chosen; for anybody else everybody's parcels are listed.
    const bool wybieralny = !nazwa.isEmpty() && cbAdresat->findText(nazwa) > 0;
    FPrzelaczenie = Przelaczenie{kod, wybieralny ? nazwa : QString()};
    const QString klawisz = aPokazAdresata->shortcut().toString(QKeySequence::NativeText);
    return (nazwa.isEmpty() ? QStringLiteral("paczka bez adresata")
                            : QStringLiteral("paczka adresata ") + nazwa) +
           QStringLiteral(" — %1: ").arg(klawisz) +
           (wybieralny ? QStringLiteral("pokaż paczki tej osoby") : QStringLiteral("pokaż wszystkie paczki"));
}

void TForm_Wydanie::aPokazAdresataExecute()
{
    if (!FPrzelaczenie)
        return;
    const Przelaczenie p = *FPrzelaczenie;
    const int pozycja = p.adresat.isEmpty() ? 0 : cbAdresat->findText(p.adresat);
    cbAdresat->setCurrentIndex(std::max(pozycja, 0));
    cbAdresatChange();
    // As if scanned again: the parcel is marked now, or its refusal said anew.
    KodOdczytany(p.kod);
    sgPaczki->setFocus();
}

void TForm_Wydanie::KartaWydanie(const QString& nrKarty)
{
    // The reader rests while the card's window is up, and a code scanned meanwhile waits for
    // it; both serve this window again however that ends.
    Wstrzymaj(Czytnik);
    Wstrzymaj(Skaner);
    try {
        int pozycja = cbAdresat->findText(S.NazwaKarty(nrKarty));
        if (pozycja <= 0) {
            NieznanaKartaRFID.PokazDlaKarty(nrKarty);
            WypelnijOdbiorcow();
            const QString nazwa = S.NazwaKarty(nrKarty);
            pozycja = nazwa.isEmpty() ? -1 : cbAdresat->findText(nazwa);
        } else {
            Notatka->wyczysc();
            kalm::ui::soundSuccess();
        }
        cbAdresat->setCurrentIndex(pozycja);
        cbAdresatChange();
        if (pozycja > 0)
            DopiszPaczkiUpowaznien(S.IdKarty(nrKarty));
    } catch (...) {
        Wznow(Czytnik);
        Wznow(Skaner);
        throw;
    }
    Wznow(Czytnik);
    Wznow(Skaner);
}

void TForm_Wydanie::DopiszPaczkiUpowaznien(int idOdbiorcy)
{
    if (idOdbiorcy == 0)
        return;
    const kalm::MagazynUpowaznien upowaznienia(*S.Polaczenie());
    // A database without the table: the card lists its owner's parcels only, as it always did.
    if (!upowaznienia.Zalozone())
        return;
    const QList<qint64> upowaznili = upowaznienia.Upowazniajacy(idOdbiorcy, kalm::Teraz());
    if (upowaznili.isEmpty())
        return;
    QSet<QString> obecne;
    for (int r = 0; r < sgPaczki->rowCount(); ++r)
        if (!Tekst(r, kPID).isEmpty())
            obecne.insert(Tekst(r, kPID));
    QStringList nazwy;
    for (const qint64 osoba : upowaznili) {
        const QString nazwa = S.NazwaOsoby(osoba);
        nazwy << nazwa;
        kalm::db::DataSet ds(S.Polaczenie());
        kalm::MagazynPaczek(*S.Polaczenie()).UstawCzekajaceDoWydania(ds, osoba);
        ds.open();
        const int fId = ds.fieldIndex(QStringLiteral("ID"));
        for (int i = 0; i < ds.recordCount(); ++i) {
            const qint64 id = ds.number(i, fId);
            const QString pid = QString::number(id);
            Dostawy.insert(id, ds.value(i, QStringLiteral("DTDostawy")).toDateTime());
            if (obecne.contains(pid))
                continue;
            obecne.insert(pid);
            Adresaci.insert(id, ds.value(i, QStringLiteral("AdresatID")));
            int cel = sgPaczki->rowCount() - 1;
            if (cel < 0 || !Tekst(cel, kPID).isEmpty()) {
                cel = sgPaczki->rowCount();
                sgPaczki->insertRow(cel);
            }
            UstawTekst(cel, kLp, QString());
            sgPaczki->item(cel, kLp)->setTextAlignment(Qt::AlignCenter);
            UstawTekst(cel, kKod, ds.value(i, QStringLiteral("PKod")).toString());
            UstawTekst(cel, kAdresat, nazwa + QStringLiteral(" (upoważnienie)"));
            UstawTekst(cel, kOpis, ds.value(i, QStringLiteral("Opis")).toString());
            UstawTekst(cel, kPID, pid);
        }
    }
    Numeruj();
    kalm::grid::growToFit(sgPaczki, kKod);
    Policz();
    UstawAkcje();
    Notatka->informacja(QStringLiteral("%1 może odebrać także paczki: %2")
                            .arg(S.NazwaOsoby(idOdbiorcy), nazwy.join(QStringLiteral(", "))));
}

QList<qint64> TForm_Wydanie::AdresaciZaznaczonych() const
{
    QList<qint64> adresaci;
    for (int r = 0; r < sgPaczki->rowCount(); ++r) {
        if (!Zaznaczony(r) || Tekst(r, kPID).isEmpty())
            continue;
        const qint64 adresat = Adresaci.value(Tekst(r, kPID).toLongLong()).toLongLong();
        if (!adresaci.contains(adresat))
            adresaci.append(adresat);
    }
    return adresaci;
}

void TForm_Wydanie::aZapiszExecute()
{
    if (!aZapisz->isEnabled())
        return;
    aZapisz->setEnabled(false);
    QCoreApplication::processEvents();
    WstrzymajUrzadzenia();
    bool zapisane = false;
    try {
        AutoryzacjaRFID.IloscPaczek = DoWydania;
        AutoryzacjaRFID.Adresaci = AdresaciZaznaczonych();
        if (AutoryzacjaRFID.exec() == QDialog::Accepted) {
            // The save's own errors are shown inside; the list read again after a refusal may
            // still fail, and the hourglass must go then too.
            const kalm::ui::BusyCursor klepsydra;
            zapisane = ZapiszWydanie(AutoryzacjaRFID.IdOdbiorcy);
        }
    } catch (...) {
        WznowUrzadzenia();
        UstawAkcje();
        throw;
    }
    if (zapisane) {
        const QString plik =
            S.Ustawienia().Potwierdzenie().PoWydaniu ? PotwierdzenieAutomatyczne() : QString();
        // The window closes at once here; its closing has stopped both devices, which must
        // not be started again for a window that is gone. What was done stays in the main
        // window's status bar.
        QString notatka = QStringLiteral("Wydano %1, odbiorca: %2")
                              .arg(Liczba(DoWydania, QStringLiteral("paczkę"), QStringLiteral("paczki"),
                                          QStringLiteral("paczek")),
                                   OstatnieWydanie ? kalm::OdbiorcaPotwierdzenia(*OstatnieWydanie)
                                                   : S.Katalog().NazwaOsoby(AutoryzacjaRFID.IdOdbiorcy));
        if (!plik.isEmpty())
            notatka += QStringLiteral(", potwierdzenie: ") + QDir::toNativeSeparators(plik);
        Glowne.PokazNotatke(notatka);
        DoWydania = 0;
        accept();
        return;
    }
    WznowUrzadzenia();
    UstawAkcje();
}

bool TForm_Wydanie::ZapiszWydanie(int idOdbiorcy)
{
    QList<kalm::MagazynPaczek::DoWydania> zaznaczone;
    for (int r = 0; r < sgPaczki->rowCount(); ++r) {
        if (!Zaznaczony(r) || Tekst(r, kPID).isEmpty())
            continue;
        const qint64 id = Tekst(r, kPID).toLongLong();
        zaznaczone.append({id, Adresaci.value(id)});
    }

    QSet<qint64> wydaneGdzieIndziej;
    try {
        const QDateTime kiedy = kalm::Teraz();
        // The reception list is read again after it, whatever it ends with; a list that cannot
        // be read is read at its next need. This window's own parcels leave it without a note.
        QString bladListy;
        const QScopedValueRollback zapisuje(wlasnyOdczyt, true);
        const auto wynik = S.Recepcja()->Wydaj(zaznaczone, S.IdOperatora(), idOdbiorcy, kiedy, bladListy);
        if (wynik.zapisane) {
            // Kept for the receipt, printed now or later; the card only as it may be printed.
            kalm::PotwierdzenieWydania wydanie{S.Katalog().NazwaOsoby(idOdbiorcy),
                                               S.Katalog().NazwaOsoby(S.IdOperatora()),
                                               kiedy,
                                               kalm::ZamaskowanyNumerKarty(AutoryzacjaRFID.NrKarty),
                                               {},
                                               {}};
            for (const qint64 adresat : AdresaciZaznaczonych())
                if (adresat != 0 && adresat != idOdbiorcy)
                    wydanie.wImieniu << S.NazwaOsoby(adresat);
            for (int r = 0; r < sgPaczki->rowCount(); ++r) {
                if (!Zaznaczony(r) || Tekst(r, kPID).isEmpty())
                    continue;
                const QString kod = Tekst(r, kKod);
                wydanie.paczki.append({kod, kalm::Przewoznicy::Programu().Przewoznik(kod),
                                       Dostawy.value(Tekst(r, kPID).toLongLong())});
            }
            OstatnieWydanie = std::move(wydanie);
            return true;
        }
        // Refused alike: parcels taken at another desk, and parcels another desk gave another
        // addressee, each named with the addressee it has now.
        QHash<qint64, QString> nowyAdresat;
        for (const auto& [id, adresat] : wynik.zmienionyAdresat)
            nowyAdresat.insert(id, adresat.isNull() ? QString() : S.NazwaOsoby(adresat.toLongLong()));
        QStringList kody;
        QStringList zmienione;
        for (int r = 0; r < sgPaczki->rowCount(); ++r) {
            const qint64 id = Tekst(r, kPID).toLongLong();
            if (!Zaznaczony(r))
                continue;
            if (wynik.wydaneGdzieIndziej.contains(id)) {
                wydaneGdzieIndziej.insert(id);
                kody << Tekst(r, kKod);
            } else if (nowyAdresat.contains(id)) {
                wydaneGdzieIndziej.insert(id);
                const QString nazwa = nowyAdresat.value(id);
                zmienione << Tekst(r, kKod) + QStringLiteral(" (") +
                                 (nazwa.isEmpty() ? QStringLiteral("bez adresata")
                                                  : QStringLiteral("teraz: ") + nazwa) +
                                 QLatin1Char(')');
            }
        }
        QStringList powody;
        if (!kody.isEmpty())
            powody << QStringLiteral("Paczki wydane już na innym stanowisku: %1.")
                          .arg(kody.join(QStringLiteral(", ")));
        if (!zmienione.isEmpty())
            powody << QStringLiteral("Paczki, którym na innym stanowisku zmieniono adresata: %1.")
                          .arg(zmienione.join(QStringLiteral(", ")));
        if (powody.isEmpty())
            powody << QStringLiteral("Lista paczek do wydania się zmieniła; nic nie zapisano.");
        throw kalm::Error(powody.join(QLatin1Char('\n')));
    } catch (const kalm::MagazynPaczek::ZapisNiepewny& e) {
        // Saving again is safe: a parcel no longer waiting is never handed out again.
        kalm::ui::message(QStringLiteral("Błąd:\n") + e.text() +
                          QStringLiteral("\nPonowne „Zapisz” nie wyda żadnej paczki drugi raz."));
    } catch (const std::exception& e) {
        kalm::ui::message(QStringLiteral("Błąd:\n") + kalm::errorText(e));
    }
    if (!wydaneGdzieIndziej.isEmpty()) {
        // The parcels gone elsewhere lose their marks and leave the list (one re-addressed comes
        // back unmarked under its new addressee); the other marks stay.
        for (int r = 0; r < sgPaczki->rowCount(); ++r)
            if (wydaneGdzieIndziej.contains(Tekst(r, kPID).toLongLong()))
                delete sgPaczki->takeItem(r, kDoWydania);
        // Counted now: the count must hold even when listing again fails.
        Policz();
        cbAdresatChange();
    }
    return false;
}

QString TForm_Wydanie::OpisWydanej(Stanowisko& stan, const QString& kod)
{
    if (kod.isEmpty())
        return QString();
    QDateTime kiedy;
    qint64 odbiorca = 0;
    try {
        const auto wydanie = kalm::MagazynPaczek(*stan.Polaczenie()).OstatnieWydanie(kod);
        if (!wydanie)
            return QString();
        kiedy = wydanie->kiedy;
        odbiorca = wydanie->odbiorca;
    } catch (const std::exception&) {
        // Only a detail of a refusal already made: without the database the refusal is said
        // without it, rather than turned into an error box.
        return QString();
    }
    QStringList opis{QStringLiteral("wydana")};
    if (kiedy.isValid())
        opis << kiedy.toString(QStringLiteral("dd-MM-yyyy"));
    opis << stan.Katalog().NazwaOsoby(odbiorca);
    opis.removeAll(QString());
    return opis.join(QLatin1Char(' '));
}

QString TForm_Wydanie::PotwierdzenieAutomatyczne()
{
    if (!OstatnieWydanie)
        return QString();
    try {
        const kalm::ui::BusyCursor klepsydra;
        return kalm::DrukujPotwierdzenieBezPytania(S.FolderProgramu(), S.Ustawienia().Potwierdzenie(),
                                                   *OstatnieWydanie);
    } catch (const std::exception& e) {
        kalm::ui::message(QStringLiteral("Wydanie zapisano, ale potwierdzenia nie wydrukowano:\n") +
                          kalm::errorText(e) +
                          QStringLiteral("\nMożna je wydrukować w oknie głównym: 'Drukuj potwierdzenie "
                                         "ostatniego wydania' (Ctrl+P)."));
    }
    return QString();
}

void TForm_Wydanie::aPotwierdzenieExecute()
{
    if (!OstatnieWydanie || !aPotwierdzenie->isEnabled())
        return;
    // No code or card is taken while the print dialogs are up; both serve this window after.
    WstrzymajUrzadzenia();
    QString plik;
    try {
        plik = kalm::DrukujPotwierdzenie(this, S.FolderProgramu(), S.Ustawienia().Potwierdzenie().Rodzaj,
                                         *OstatnieWydanie);
    } catch (const std::exception& e) {
        WznowUrzadzenia();
        kalm::ui::message(QStringLiteral("Nie wydrukowano potwierdzenia wydania:\n") + kalm::errorText(e));
        return;
    } catch (...) {
        WznowUrzadzenia();
        throw;
    }
    WznowUrzadzenia();
    if (!plik.isEmpty())
        Notatka->informacja(QStringLiteral("Zapisano plik PDF: ") + QDir::toNativeSeparators(plik));
}

void TForm_Wydanie::aZamknijExecute()
{
    reject();
}

bool TForm_Wydanie::FormCloseQuery()
{
    if (DoWydania == 0)
        return true;
    const int przyciski = int(kalm::ui::Button::Yes) | int(kalm::ui::Button::No);
    return kalm::ui::ui().question(this, windowTitle(), QStringLiteral("Czy zamknąć bez zapisu?"), przyciski,
                                   kalm::ui::Button::No) == kalm::ui::Button::Yes;
}

void TForm_Wydanie::reject()
{
    // Esc, the title bar's close button and aZamknij all come here.
    bool zamknij = false;
    kalm::ui::guard([&] { zamknij = FormCloseQuery(); });
    if (zamknij)
        QDialog::reject();
}

void TForm_Wydanie::done(int result)
{
    kalm::ui::guard([this] {
        Czytnik.reset();
        Skaner.reset();
    });
    QDialog::done(result);
}
