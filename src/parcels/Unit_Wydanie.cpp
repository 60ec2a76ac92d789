#include "parcels/Unit_Wydanie.h"
#include "ui_Unit_Wydanie.h"

#include "parcels/ModelWydania.h"

#include "core/ListaRecepcji.h"
#include "core/Odmiana.h"
#include "core/OknoGlowne.h"
#include "core/Stanowisko.h"
#include "devices/Unit_DevRUD3.h"
#include "devices/Unit_DevScanerCOMM.h"
#include "operators/Unit_AutoryzacjaRFID.h"
#include "operators/Unit_NieznanaKartaRFID.h"
#include "platform/error/Error.h"
#include "platform/grid/GridColumns.h"
#include "platform/ui/Busy.h"
#include "platform/ui/DlugaLista.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Notatka.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Wyglad.h"
#include "stores/MagazynPaczek.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <functional>

namespace kalm {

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
      ui(std::make_unique<Ui::TForm_Wydanie>()), Lista(stan), Model(new kalm::ModelWydania(Lista, this))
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

    using kalm::ModelWydania;
    Model->UstawZnak(ui->imgDoWydania->pixmap());
    sgPaczki->setModel(Model);
    const int szerokosci[ModelWydania::IloscKolumn] = {40, 70, 150, 200, 197};
    for (int k = 0; k < ModelWydania::IloscKolumn; ++k)
        sgPaczki->setColumnWidth(
            k,
            kalm::grid::columnWidth(sgPaczki, szerokosci[k], Model->headerData(k, Qt::Horizontal).toString(),
                                    k == ModelWydania::KolKod ? kalm::grid::widestCode : QString()));
    FSzerokoscKodu = sgPaczki->columnWidth(ModelWydania::KolKod);
    kalm::grid::stretchLastColumn(sgPaczki);
    kalm::grid::showCutTextsAsTooltips(sgPaczki);
    sgPaczki->horizontalHeader()->setHighlightSections(false);
    sgPaczki->verticalHeader()->setDefaultSectionSize(sgPaczki->fontMetrics().height() + 6);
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
    connect(sgPaczki->selectionModel(), &QItemSelectionModel::currentChanged, this,
            kalm::ui::guarded([this](const QModelIndex&, const QModelIndex&) { UstawAkcje(); }));
    connect(sgPaczki, &QTableView::clicked, this,
            kalm::ui::guarded([this](const QModelIndex&) { UstawAkcje(); }));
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
        Model->Zmien([this] { Lista.Wyczysc(); });
        sgPaczki->setColumnWidth(kalm::ModelWydania::KolKod, FSzerokoscKodu);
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

int TForm_Wydanie::BiezacyWiersz() const
{
    return sgPaczki->currentIndex().row();
}

void TForm_Wydanie::UstawBiezacy(int wiersz, int kolumna)
{
    sgPaczki->setCurrentIndex(Model->index(wiersz, kolumna));
}

void TForm_Wydanie::Zmien(const std::function<void()>& zmiana)
{
    const QModelIndex biezacy = sgPaczki->currentIndex();
    const std::optional<qint64> id = biezacy.row() >= 0 && biezacy.row() < Lista.Ilosc()
                                         ? std::optional<qint64>(Lista.Paczki().at(biezacy.row()).id)
                                         : std::nullopt;
    const auto przywroc = [&] {
        if (!biezacy.isValid())
            return;
        const int wiersz = id ? Lista.Wiersz(*id) : -1;
        UstawBiezacy(wiersz >= 0 ? wiersz : std::min(biezacy.row(), Model->rowCount() - 1), biezacy.column());
    };
    try {
        Model->Zmien(zmiana);
    } catch (...) {
        przywroc();
        throw;
    }
    przywroc();
}

std::optional<qint64> TForm_Wydanie::Adresat() const
{
    // Nothing selected, or everybody: no person's name, so no identifier.
    const QString id = cbAdresat->currentIndex() < 0 ? QString() : S.IdOsoby(cbAdresat->currentText());
    return id.isEmpty() ? std::nullopt : std::optional<qint64>(id.toLongLong());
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
    Lista.ZapomnijPrzelaczenie();
    Zmien([this] { Lista.Wypisz(Adresat(), true); });
    // A long code shows whole.
    kalm::grid::growToFit(sgPaczki, kalm::ModelWydania::KolKod);
    Policz();
    UstawAkcje();
}

void TForm_Wydanie::WczytajPaczki(const QString& id)
{
    Zmien([&] { Lista.Wypisz(id.isEmpty() ? std::nullopt : std::optional<qint64>(id.toLongLong()), true); });
    kalm::grid::growToFit(sgPaczki, kalm::ModelWydania::KolKod);
}

void TForm_Wydanie::ListaZmieniona(const kalm::ZmianyRecepcji& zmiany)
{
    // Only what another desk did, while the window is shown: this window's own reads and saves
    // list what they find themselves.
    if (Lista.WlasnyOdczyt() || !isVisible() || zmiany.puste())
        return;
    // The rest follows the list, keeping the current parcel and the scroll position.
    const int przewiniecie = sgPaczki->verticalScrollBar()->value();
    std::optional<QStringList> wydane;
    Zmien([&] { wydane = Lista.Zmieniona(zmiany, Adresat()); });
    if (!wydane)
        return;
    kalm::grid::growToFit(sgPaczki, kalm::ModelWydania::KolKod);
    sgPaczki->verticalScrollBar()->setValue(przewiniecie);
    Policz();
    UstawAkcje();
    // A marked parcel handed out elsewhere lost its mark and its row: a note names it.
    if (!wydane->isEmpty()) {
        Notatka->odmowa(wydane->join(QStringLiteral("; ")));
        kalm::ui::soundFailure();
    }
}

void TForm_Wydanie::Zaznacz(int wiersz)
{
    Lista.Zaznacz(wiersz);
    Model->ZmienioneZnaki();
}

bool TForm_Wydanie::Zaznaczony(int wiersz) const
{
    return Lista.Zaznaczona(wiersz);
}

void TForm_Wydanie::Policz()
{
    Panele[1]->setText(QString::number(Lista.DoWydania()));
}

void TForm_Wydanie::UstawAkcje()
{
    const int r = BiezacyWiersz();
    aDodaj->setEnabled(Lista.MoznaZaznaczyc(r));
    aUsun->setEnabled(Zaznaczony(r));
    aZapisz->setEnabled(DoWydania() != 0);
    aPotwierdzenie->setEnabled(OstatnieWydanie.has_value());
    aPokazAdresata->setEnabled(Lista.Przelacz().has_value());
}

void TForm_Wydanie::aDodajExecute()
{
    if (!aDodaj->isEnabled())
        return;
    Zaznacz(BiezacyWiersz());
    Policz();
    UstawAkcje();
}

void TForm_Wydanie::aUsunExecute()
{
    const int r = BiezacyWiersz();
    if (!Zaznaczony(r))
        return;
    Lista.Odznacz(r);
    Model->ZmienioneZnaki();
    Policz();
    UstawAkcje();
}

void TForm_Wydanie::KodOdczytany(const QString& kod)
{
    Lista.ZapomnijPrzelaczenie();
    const int znaleziony = Lista.ZaznaczKod(kod);
    if (znaleziony >= 0) {
        Model->ZmienioneZnaki();
        UstawBiezacy(znaleziony, kalm::ModelWydania::KolKod);
        Notatka->wyczysc();
        kalm::ui::soundSuccess();
    } else {
        // Said as well as sounded: many desks have no loudspeaker. Only an active person can
        // be chosen in the list; for anybody else the key lists everybody's parcels.
        const QString powod =
            Lista.PowodOdmowy(kod, aPokazAdresata->shortcut().toString(QKeySequence::NativeText),
                              [this](const QString& nazwa) { return cbAdresat->findText(nazwa) > 0; });
        Notatka->odmowa(kod + QStringLiteral(": ") + powod);
        kalm::ui::soundFailure();
    }
    Policz();
    UstawAkcje();
}

void TForm_Wydanie::aPokazAdresataExecute()
{
    if (!Lista.Przelacz())
        return;
    const kalm::ListaWydania::Przelaczenie p = *Lista.Przelacz();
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
    QStringList nazwy;
    Zmien([&] { nazwy = Lista.DopiszUpowaznien(idOdbiorcy); });
    if (nazwy.isEmpty())
        return;
    kalm::grid::growToFit(sgPaczki, kalm::ModelWydania::KolKod);
    Policz();
    UstawAkcje();
    Notatka->informacja(QStringLiteral("%1 może odebrać także paczki: %2")
                            .arg(S.NazwaOsoby(idOdbiorcy), nazwy.join(QStringLiteral(", "))));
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
        AutoryzacjaRFID.IloscPaczek = DoWydania();
        AutoryzacjaRFID.Adresaci = Lista.AdresaciZaznaczonych();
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
                              .arg(Liczba(DoWydania(), QStringLiteral("paczkę"), QStringLiteral("paczki"),
                                          QStringLiteral("paczek")),
                                   OstatnieWydanie ? kalm::OdbiorcaPotwierdzenia(*OstatnieWydanie)
                                                   : S.Katalog().NazwaOsoby(AutoryzacjaRFID.IdOdbiorcy));
        if (!plik.isEmpty())
            notatka += QStringLiteral(", potwierdzenie: ") + QDir::toNativeSeparators(plik);
        Glowne.PokazNotatke(notatka);
        accept();
        return;
    }
    WznowUrzadzenia();
    UstawAkcje();
}

bool TForm_Wydanie::ZapiszWydanie(int idOdbiorcy)
{
    const int zaznaczone = DoWydania();
    try {
        // Kept for the receipt, printed now or later.
        OstatnieWydanie = Lista.Wydaj(idOdbiorcy, AutoryzacjaRFID.NrKarty);
        return true;
    } catch (const kalm::MagazynPaczek::ZapisNiepewny& e) {
        // Saving again is safe: a parcel no longer waiting is never handed out again.
        kalm::ui::message(QStringLiteral("Błąd:\n") + e.text() +
                          QStringLiteral("\nPonowne „Zapisz” nie wyda żadnej paczki drugi raz."));
    } catch (const std::exception& e) {
        kalm::ui::message(QStringLiteral("Błąd:\n") + kalm::errorText(e));
    }
    if (DoWydania() != zaznaczone) {
        // The parcels gone elsewhere lost their marks and leave the list; counted now: the
        // count must hold even when listing again fails.
        Model->ZmienioneZnaki();
        Policz();
        cbAdresatChange();
    }
    return false;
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
    if (DoWydania() == 0)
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

} // namespace kalm
