#include "app/Unit_Glowne.h"
#include "ui_Unit_Glowne.h"

#include "app/Unit_BazaDanych.h"
#include "app/Unit_OProgramie.h"
#include "core/ListaRecepcji.h"
#include "core/Stanowisko.h"
#include "core/ZmianyBazy.h"
#include "devices/Unit_DevRUD3.h"
#include "notify/Unit_Opcje.h"
#include "notify/UslugaPowiadomien.h"
#include "operators/Unit_Logowanie.h"
#include "operators/Unit_ZmianaHasla.h"
#include "parcels/ListaWydania.h"
#include "parcels/PotwierdzenieWydania.h"
#include "parcels/Unit_Dostawa.h"
#include "parcels/Unit_EdycjaPaczki.h"
#include "parcels/Unit_Wydanie.h"
#include "platform/db/DataSet.h"
#include "platform/error/Error.h"
#include "platform/grid/DataSetModel.h"
#include "platform/grid/GridColumns.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Notatka.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Wyglad.h"
#include "registers/Unit_Osoby.h"
#include "registers/Unit_OsobyImport.h"
#include "registers/Unit_Paczki.h"
#include "registers/Unit_Statystyki.h"
#include "stores/MagazynPaczek.h"
#include "stores/MagazynUpowaznien.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

namespace kalm {

using kalm::db::Column;
using kalm::db::DataSet;

TForm_Glowne::TForm_Glowne(Stanowisko& stan, TDevRUD3& czytnik, TDevScanerCOMM& skaner, QWidget* parent)
    : QMainWindow(parent), S(stan), DevRUD3(czytnik), DevScanerCOMM(skaner),
      ui(std::make_unique<Ui::TForm_Glowne>())
{
    ui->setupUi(this);
    // Desks keep this window's place in uklad.ini under the name it had before it was renamed.
    setObjectName(QStringLiteral("TForm1"));
    aDostawa = ui->aDostawa;
    aWydanie = ui->aWydanie;
    aPotwierdzenie = ui->aPotwierdzenie;
    aEdycjaPaczki = ui->aEdycjaPaczki;
    aSzukajPaczki = ui->aSzukajPaczki;
    aZamknij = ui->aZamknij;
    aOsoby = ui->aOsoby;
    aPaczki = ui->aPaczki;
    aStatystyki = ui->aStatystyki;
    aOpcje = ui->aOpcje;
    aBazaDanych = ui->aBazaDanych;
    aLogowanie = ui->aLogowanie;
    aZmianaHasla = ui->aZmianaHasla;
    aInstrukcja = ui->aInstrukcja;
    aOProgramie = ui->aOProgramie;
    // Ctrl+Enter on the keypad as well as on the main keyboard.
    aEdycjaPaczki->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    UstawIkony();
    UtworzPasekStanu();
    // The client area below the menu (tool bar, list and status bar) is 914 x 609.
    resize(914, 609 + menuBar()->sizeHint().height());

    sqlPaczki = &S.Recepcja()->Dane();
    sqlPaczki->setDisplayFormat(QStringLiteral("DTDostawy"), QStringLiteral("dd-MM-yyyy HH:mm"));
    sqlPaczki->setDisplayFormat(QStringLiteral("DTWydania"), QStringLiteral("dd-MM-yyyy HH:mm"));
    sqlPaczki->addCalculatedField(QStringLiteral("_Lp"), [](const DataSet&, int row) { return row + 1; });
    sqlPaczki->addCalculatedField(QStringLiteral("_Adresat"), [this](const DataSet& ds, int row) {
        const QVariant id = ds.value(row, QStringLiteral("AdresatID"));
        return id.isNull() ? QString() : S.NazwaOsoby(id.toLongLong()).left(100);
    });

    modelPaczki = new kalm::db::DataSetModel(sqlPaczki, this);
    const auto lewo = Qt::AlignLeft | Qt::AlignVCenter;
    QList<Column> kolumny = {
        {QStringLiteral("L.p."), QStringLiteral("_Lp"), 40, Qt::AlignCenter, true},
        {QStringLiteral("Kod paczki"), QStringLiteral("PKod"), 120, lewo, true},
        {QStringLiteral("Data i czas dostawy"), QStringLiteral("DTDostawy"), 130, lewo, true},
        {QStringLiteral("Adresat"), QStringLiteral("_Adresat"), 200, lewo, true},
        {QStringLiteral("Opis"), QStringLiteral("Opis"), 300, lewo, true},
    };
    // The widths grow with the font, so that codes and dates show whole.
    for (Column& k : kolumny) {
        const QString najszerszy = k.field == QStringLiteral("PKod")        ? kalm::grid::widestCode
                                   : k.field == QStringLiteral("DTDostawy") ? kalm::grid::widestDateTime
                                                                            : QString();
        k.width = kalm::grid::columnWidth(ui->grdPaczki, k.width, k.caption, najszerszy);
    }
    modelPaczki->setColumns(kolumny);
    modelPaczki->setBanded(true, QColor(245, 245, 245));
    modelPaczki->attach(ui->grdPaczki);
    // A long code shows whole, however the list came by it.
    const int kolumnaKodu = modelPaczki->columnOf(QStringLiteral("PKod"));
    connect(modelPaczki, &QAbstractItemModel::modelReset, this,
            kalm::ui::guarded([this, kolumnaKodu] { kalm::grid::growToFit(ui->grdPaczki, kolumnaKodu); }));
    connect(modelPaczki, &QAbstractItemModel::rowsInserted, this,
            kalm::ui::guarded([this, kolumnaKodu](const QModelIndex&, int od, int doWiersza) {
                kalm::grid::growToFit(ui->grdPaczki, kolumnaKodu, od, doWiersza);
            }));
    connect(modelPaczki, &QAbstractItemModel::dataChanged, this,
            kalm::ui::guarded([this, kolumnaKodu](const QModelIndex& od, const QModelIndex& doKomorki) {
                kalm::grid::growToFit(ui->grdPaczki, kolumnaKodu, od.row(), doKomorki.row());
            }));
    kalm::grid::stretchLastColumn(ui->grdPaczki);
    kalm::grid::showCutTextsAsTooltips(ui->grdPaczki);
    ui->grdPaczki->verticalHeader()->setDefaultSectionSize(ui->grdPaczki->fontMetrics().height() + 6);
    connect(ui->grdPaczki, &QAbstractItemView::doubleClicked, this,
            kalm::ui::guarded(this, &TForm_Glowne::grdPaczkiDblClick));
    // The list is read again by itself (this desk's writes, other desks' changes): the grid
    // keeps its place, the actions follow, and a read that failed is said.
    connect(S.Recepcja(), &kalm::ListaRecepcji::Odczytywana, this,
            [this] { przewiniecie = ui->grdPaczki->verticalScrollBar()->value(); });
    connect(S.Recepcja(), &kalm::ListaRecepcji::Zmieniona, this, kalm::ui::guarded([this] {
                ui->grdPaczki->verticalScrollBar()->setValue(przewiniecie);
                UstawAkcje();
            }));
    // Names changed anywhere show at once: the addressee column and the operator.
    connect(&S, &Stanowisko::OsobyZmienione, this, kalm::ui::guarded([this] {
        ui->grdPaczki->viewport()->update();
        PokazStatus();
    }));
    connect(S.Recepcja(), &kalm::ListaRecepcji::NieOdczytana, this,
            kalm::ui::guarded([this](const QString& przyczyna) {
                Notatka->odmowa(QStringLiteral("Nie można odczytać listy paczek na recepcji: ") + przyczyna);
            }));

    timerPierwszyStart = new QTimer(this);
    timerPierwszyStart->setInterval(100);
    timerPierwszyStart->setSingleShot(true);
    connect(timerPierwszyStart, &QTimer::timeout, this,
            kalm::ui::guarded(this, &TForm_Glowne::PierwszyStart));

    // A connection lost while the program runs (the server stopped or restarted): the status
    // bar and the actions say so at once, and the connection is tried again quietly every few
    // seconds until it is back.
    timerPolaczenia = new QTimer(this);
    timerPolaczenia->setInterval(5000);
    connect(timerPolaczenia, &QTimer::timeout, this, kalm::ui::guarded(this, &TForm_Glowne::SprobujPolaczyc));
    connect(S.Polaczenie(), &kalm::db::Database::connectionLost, this,
            kalm::ui::guarded(this, &TForm_Glowne::PolaczenieUtracone));
    connect(S.Polaczenie(), &kalm::db::Database::reconnected, this,
            kalm::ui::guarded(this, &TForm_Glowne::PolaczenieOdzyskane), Qt::QueuedConnection);
    // An operator made inactive or no operator at another desk: this desk learns it at its next
    // write, refused, or reconnection, and goes back to the login.
    connect(&S, &Stanowisko::OperatorOdwolany, this,
            kalm::ui::guarded(this, &TForm_Glowne::WylogujOdwolanego), Qt::QueuedConnection);

    connect(aDostawa, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Glowne::aDostawaExecute));
    connect(aEdycjaPaczki, &QAction::triggered, this,
            kalm::ui::guarded(this, &TForm_Glowne::aEdycjaPaczkiExecute));
    connect(aSzukajPaczki, &QAction::triggered, this,
            kalm::ui::guarded(this, &TForm_Glowne::aSzukajPaczkiExecute));
    connect(aOsoby, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Glowne::aOsobyExecute));
    connect(aZamknij, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Glowne::aZamknijExecute));
    connect(aOpcje, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Glowne::aOpcjeExecute));
    connect(aBazaDanych, &QAction::triggered, this,
            kalm::ui::guarded(this, &TForm_Glowne::aBazaDanychExecute));
    connect(aLogowanie, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Glowne::aLogowanieExecute));
    connect(aWydanie, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Glowne::aWydanieExecute));
    connect(aPotwierdzenie, &QAction::triggered, this,
            kalm::ui::guarded(this, &TForm_Glowne::aPotwierdzenieExecute));
    connect(aPaczki, &QAction::triggered, this, kalm::ui::guarded(this, &TForm_Glowne::aPaczkiExecute));
    connect(aStatystyki, &QAction::triggered, this,
            kalm::ui::guarded(this, &TForm_Glowne::aStatystykiExecute));
    connect(aZmianaHasla, &QAction::triggered, this,
            kalm::ui::guarded(this, &TForm_Glowne::aZmianaHaslaExecute));
    connect(aInstrukcja, &QAction::triggered, this,
            kalm::ui::guarded(this, &TForm_Glowne::aInstrukcjaExecute));
    connect(aOProgramie, &QAction::triggered, this,
            kalm::ui::guarded(this, &TForm_Glowne::aOProgramieExecute));

    // Creation step (the folders come with the shared state): nobody logged in, hourglass
    // until the first start is over.
    S.Wyloguj();
    kalm::ui::ui().setBusy(true);
}

TForm_Glowne::~TForm_Glowne() = default;

void TForm_Glowne::UstawOkna(const OknaProgramu& o)
{
    okna = o;
    // OK in the options writes the settings file at once, so that a write that fails keeps the
    // window open with what was typed.
    if (okna.Form_Opcje)
        okna.Form_Opcje->ZapiszUstawienia = [this] { ZapiszUstawienia(); };
}

void TForm_Glowne::UstawIkony()
{
    aDostawa->setIcon(kalm::ui::themeIcon("go-down", QStyle::SP_ArrowDown));
    aWydanie->setIcon(kalm::ui::themeIcon("go-up", QStyle::SP_ArrowUp));
    aPotwierdzenie->setIcon(kalm::ui::themeIcon("document-print", QStyle::SP_FileIcon));
    aEdycjaPaczki->setIcon(kalm::ui::themeIcon("document-edit", QStyle::SP_FileDialogDetailedView));
    aSzukajPaczki->setIcon(kalm::ui::themeIcon("edit-find", QStyle::SP_FileDialogContentsView));
    aZamknij->setIcon(kalm::ui::themeIcon("application-exit", QStyle::SP_DialogCloseButton));
    aOsoby->setIcon(kalm::ui::themeIcon("system-users", QStyle::SP_DirHomeIcon));
    aPaczki->setIcon(kalm::ui::themeIcon("x-office-spreadsheet", QStyle::SP_FileDialogListView));
    aStatystyki->setIcon(kalm::ui::themeIcon("x-office-presentation", QStyle::SP_FileDialogInfoView));
    aOpcje->setIcon(kalm::ui::themeIcon("preferences-system", QStyle::SP_ComputerIcon));
    aBazaDanych->setIcon(kalm::ui::themeIcon("network-server", QStyle::SP_DriveNetIcon));
    aLogowanie->setIcon(kalm::ui::themeIcon("system-log-out", QStyle::SP_DialogApplyButton));
    aZmianaHasla->setIcon(kalm::ui::themeIcon("dialog-password", QStyle::SP_DialogResetButton));
    aInstrukcja->setIcon(kalm::ui::themeIcon("help-contents", QStyle::SP_DialogHelpButton));
    aOProgramie->setIcon(kalm::ui::themeIcon("help-about", QStyle::SP_MessageBoxInformation));
}

void TForm_Glowne::UtworzPasekStanu()
{
    const int szerokosci[] = {80, 200, 100, 70, 160, 50};
    for (int i = 0; i < 6; ++i) {
        auto* panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i));
        panel->setFixedWidth(szerokosci[i]);
        panel->setFrameStyle(i == 0 || i == 3 ? QFrame::NoFrame : QFrame::Panel | QFrame::Sunken);
        // Permanent, so that a hint over a tool button or menu item does not hide the panels.
        statusBar()->addPermanentWidget(panel);
        Panele.append(panel);
    }
    Panele[0]->setText(QStringLiteral("Baza danych:"));
    Panele[0]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Panele[2]->setAlignment(Qt::AlignCenter);
    Panele[3]->setText(QStringLiteral("Operator:"));
    Panele[3]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Each caption is its value's label for assistive technology, which reads the value itself.
    Panele[0]->setBuddy(Panele[1]);
    Panele[3]->setBuddy(Panele[4]);
    // The six panels leave the note too little of the status bar at the window's size: it
    // takes a line of its own right above the bar, across the whole window, while it says
    // something.
    Notatka = new kalm::ui::Notatka(this);
    Notatka->ukrywajPusta(true);
    ui->layoutGlowny->addWidget(Notatka);
}

QString TForm_Glowne::PlikUstawien() const
{
    return S.PlikUstawien();
}

void TForm_Glowne::WczytajUstawienia()
{
    const kalm::Konfiguracja& k = S.Ustawienia().Wczytaj();
    DevRUD3.Zastosuj(k.Czytnik());
    // The notifications read their section where it now is; only their countdown follows it.
    if (okna.Powiadomienia)
        okna.Powiadomienia->UstawLicznik();
}

void TForm_Glowne::ZapiszUstawienia()
{
    S.Ustawienia().ZapiszWszystko();
}

void TForm_Glowne::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!pierwszePokazanie)
        return;
    pierwszePokazanie = false;
    WczytajUstawienia();
    UstawAkcje();
    PokazStatus();
    timerPierwszyStart->start();
}

void TForm_Glowne::PierwszyStart()
{
    timerPierwszyStart->stop();
    QApplication::processEvents();
    // Each step on its own: whatever one of them throws is shown, and the rest still run, so
    // the desk never stays under the hourglass with its actions off.
    kalm::ui::guard([this] {
        if (PrzedPierwszymPolaczeniem && PrzedPierwszymPolaczeniem())
            ZapiszUstawienia();
    });
    kalm::ui::guard([this] { PolaczBaze(); });
    kalm::ui::guard([this] {
        if (S.Polaczenie()->isOpen() && okna.Powiadomienia && okna.Powiadomienia->Ustawienia().PoStarcie)
            okna.Powiadomienia->PowiadomOczekujacych();
    });
    kalm::ui::guard([this] {
        UstawAkcje();
        PokazStatus();
    });
    kalm::ui::ui().setBusy(false);
    if (S.IdOperatora() != 0)
        OtworzSkaner();
}

void TForm_Glowne::PolaczBaze()
{
    // Values that name no database were never chosen (a first start declined): there is
    // nothing to try, and a driver's complaint about an empty server would only mislead.
    if (!S.BazaWskazana()) {
        PokazStatus();
        kalm::ui::message(QStringLiteral("Nie wybrano bazy danych. Ustawienia → Baza danych…"));
        return;
    }
    try {
        const kalm::UstawieniaBazy& baza = S.Ustawienia().Baza();
        S.Polaczenie()->open({baza.Typ, baza.Host, baza.Nazwa, baza.Uzytkownik, baza.Haslo, {}});
        PokazStatus();
        PowiedzOUpowaznieniach();
        // The login window does not wait for the directory: the login reads operators of its
        // own, and whatever looks a person up after it waits for the read to end.
        S.WczytajOsobyWTle();
    } catch (const std::exception& e) {
        kalm::ui::message(QStringLiteral("Błąd połączenia z bazą danych:\n") + kalm::errorText(e) +
                          QStringLiteral("\n\nSprawdź dostępność bazy danych i parametry połączenia."));
        return;
    }
    Zaloguj();
}

void TForm_Glowne::PowiedzOUpowaznieniach()
{
    try {
        if (kalm::MagazynUpowaznien(*S.Polaczenie()).Zalozone())
            return;
    } catch (const std::exception&) {
        // Only a note: a database that cannot say is taken as one that has them.
        return;
    }
    Notatka->informacja(QStringLiteral("Upoważnienia do odbioru nie są założone w tej bazie danych "
                                       "(administrator: kalm-db upgrade); wydanie działa bez nich."));
}

void TForm_Glowne::Zaloguj()
{
    try {
        okna.Form_Logowanie->exec();
        if (S.IdOperatora() != 0)
            S.Recepcja()->Otworz();
    } catch (const std::exception& e) {
        kalm::ui::message(QStringLiteral("Błąd logowania operatora:\n") + kalm::errorText(e));
    }
    PokazStatus();
}

void TForm_Glowne::UstawAkcje()
{
    const bool polaczony = S.Polaczenie()->isOpen();
    const bool zalogowany = polaczony && S.IdOperatora() != 0;
    const bool niePusta = zalogowany && sqlPaczki->isActive() && !sqlPaczki->isEmpty() &&
                          sqlPaczki->value(QStringLiteral("ID")).toLongLong() != 0;
    // Windows that are not part of the program yet keep their actions off.
    aDostawa->setEnabled(zalogowany && okna.Form_Dostawa);
    aWydanie->setEnabled(niePusta && okna.Form_Wydanie);
    // Printing needs no list: the last handout of this run, whatever has left the list since.
    aPotwierdzenie->setEnabled(zalogowany && okna.Form_Wydanie && okna.Form_Wydanie->OstatnieWydanie);
    aEdycjaPaczki->setEnabled(niePusta && okna.Form_EdycjaPaczki);
    aSzukajPaczki->setEnabled(niePusta);
    aOsoby->setEnabled(zalogowany && okna.Form_Osoby);
    aPaczki->setEnabled(zalogowany && okna.Form_Paczki);
    aStatystyki->setEnabled(zalogowany && okna.Form_Statystyki);
    aOpcje->setEnabled(zalogowany && okna.Form_Opcje);
    aLogowanie->setEnabled(polaczony);
    aZmianaHasla->setEnabled(zalogowany);
}

void TForm_Glowne::PokazStatus()
{
    // The server, or the SQLite file (whole in the hint): where the desk's data is.
    const QString baza = S.NazwaBazy();
    Panele[1]->setText(
        Panele[1]->fontMetrics().elidedText(baza, Qt::ElideMiddle, Panele[1]->contentsRect().width()));
    const kalm::UstawieniaBazy& ustawienia = S.Ustawienia().Baza();
    Panele[1]->setToolTip(
        ustawienia.Typ == kalm::db::Kind::SQLite ? QDir::toNativeSeparators(ustawienia.Nazwa) : QString());
    Panele[2]->setText(S.Polaczenie()->isOpen() ? QStringLiteral("Połączony")
                                                : QStringLiteral("Niepołączony"));
    Panele[4]->setText(S.NazwaOsoby(qint64(S.IdOperatora())));
}

void TForm_Glowne::OtworzSkaner()
{
    Skaner.emplace(DevScanerCOMM, S.Ustawienia().Skaner(), [this](const QString& kod) { OdczytKodu(kod); });
}

void TForm_Glowne::OdczytKodu(const QString& kod)
{
    // After a reconnection without login the port may be open while the list is closed:
    // nobody is at work, so the code is ignored.
    if (S.IdOperatora() == 0)
        return;
    // A list whose reading failed is read at this next need; while it cannot be, the code is
    // refused, heard and seen, rather than passed over in silence.
    if (!sqlPaczki->isActive()) {
        try {
            S.Recepcja()->Odswiez();
        } catch (const std::exception&) {
            Notatka->odmowa(kod + QStringLiteral(": nie można odczytać listy paczek na recepcji"));
            kalm::ui::soundFailure();
            return;
        }
    }
    ZnajdzPaczke(kod);
}

void TForm_Glowne::ZnajdzPaczke(const QString& kod)
{
    if (!sqlPaczki->isActive())
        S.Recepcja()->Odswiez();
    if (!sqlPaczki->isActive())
        throw kalm::Error(QStringLiteral("Lista paczek na recepcji jest zamknięta."));
    if (sqlPaczki->locate(QStringLiteral("PKod"), kod)) {
        Notatka->wyczysc();
        kalm::ui::soundSuccess();
        return;
    }
    // The current row stays (the parcel edit needs one), so the status bar must say that it
    // is not the code's parcel.
    const QString wydana = kalm::ListaWydania::OpisWydanej(S, kod);
    Notatka->odmowa(
        kod + QStringLiteral(": ") +
        (wydana.isEmpty() ? QStringLiteral("nie znaleziono na liście paczek na recepcji") : wydana));
    kalm::ui::soundFailure();
}

void TForm_Glowne::PokazNotatke(const QString& tekst)
{
    Notatka->informacja(tekst);
}

void TForm_Glowne::PokazOkno(const std::function<void()>& okno)
{
    const WPrzodzie wPrzodzie(*this);
    Wstrzymaj(Skaner);
    // Whatever the window or its follow-up throws is shown by the action's guard once the
    // actions and the scanner are this window's again.
    const auto powrot = [this] {
        UstawAkcje();
        if (Skaner)
            Skaner->Wznow();
        else
            OtworzSkaner();
    };
    try {
        okno();
    } catch (...) {
        powrot();
        throw;
    }
    // The operator lost the right to work while the window was in front.
    if (!S.OdwolanieOperatora().isEmpty()) {
        UstawAkcje();
        WylogujOdwolanego();
        return;
    }
    powrot();
    // Whatever another desk wrote meanwhile shows now rather than a moment later, where the desk
    // can tell at once; a list that cannot be read is said.
    S.Zmiany()->SprawdzTeraz();
    S.Recepcja()->CzytajZgloszone();
}

void TForm_Glowne::aDostawaExecute()
{
    PokazOkno([this] { okna.Form_Dostawa->exec(); });
}

void TForm_Glowne::aEdycjaPaczkiExecute()
{
    PokazOkno([this] { okna.Form_EdycjaPaczki->Edytuj(sqlPaczki->value(QStringLiteral("ID"))); });
}

void TForm_Glowne::aSzukajPaczkiExecute()
{
    PokazOkno([this] {
        const auto kod = kalm::ui::ui().input(this, QStringLiteral("Szukanie paczki"),
                                              QStringLiteral("Kod paczki:"), QString());
        if (kod && !kod->isEmpty())
            ZnajdzPaczke(*kod);
    });
}

void TForm_Glowne::aOsobyExecute()
{
    PokazOkno([this] {
        okna.Form_Osoby->exec();
        // The import window may have changed its remembered columns. Changed names need
        // nothing here: the directory announces them.
        kalm::ui::guard([this] { ZapiszUstawienia(); });
    });
}

void TForm_Glowne::aZamknijExecute()
{
    close();
}

void TForm_Glowne::aOpcjeExecute()
{
    // The settings file is written whichever button closed the window: OK has written it
    // already; after "Anuluj" it is written here, and a failed write is shown once the scanner
    // is back with this window.
    PokazOkno([this] {
        if (okna.Form_Opcje->exec() != QDialog::Accepted)
            ZapiszUstawienia();
    });
}

void TForm_Glowne::aBazaDanychExecute()
{
    const WPrzodzie wPrzodzie(*this);
    Skaner.reset();
    try {
        S.Polaczenie()->close();
        S.Wyloguj();
        UstawAkcje();
        PokazStatus();
        okna.Form_BazaDanych->exec();
        ZapiszUstawienia();
        PolaczBaze();
    } catch (const std::exception& e) {
        kalm::ui::message(QStringLiteral("Błąd (BDE122):\n") + kalm::errorText(e));
    }
    UstawAkcje();
    PokazStatus();
    OtworzSkaner();
}

void TForm_Glowne::WylogujOdwolanego()
{
    // A window in front finishes first (its write was refused); the main window acts once it
    // is in front again.
    const QString powod = S.OdwolanieOperatora();
    if (powod.isEmpty() || S.IdOperatora() == 0 || QApplication::activeModalWidget())
        return;
    Skaner.reset();
    S.Recepcja()->Zamknij();
    S.Wyloguj();
    UstawAkcje();
    PokazStatus();
    kalm::ui::message(powod + QStringLiteral("\nZaloguj się ponownie."));
    aLogowanieExecute();
}

void TForm_Glowne::aLogowanieExecute()
{
    const WPrzodzie wPrzodzie(*this);
    Skaner.reset();
    S.Recepcja()->Zamknij();
    S.Wyloguj();
    UstawAkcje();
    PokazStatus();
    Zaloguj();
    UstawAkcje();
    PokazStatus();
    if (S.IdOperatora() != 0)
        OtworzSkaner();
}

void TForm_Glowne::aWydanieExecute()
{
    PokazOkno([this] { okna.Form_Wydanie->exec(); });
}

void TForm_Glowne::aPotwierdzenieExecute()
{
    if (!aPotwierdzenie->isEnabled())
        return;
    QString plik;
    // The scanner's codes wait while the print dialogs, or the message of a failure, are up.
    PokazOkno([&] {
        try {
            plik = kalm::DrukujPotwierdzenie(this, S.FolderProgramu(), S.Ustawienia().Potwierdzenie().Rodzaj,
                                             *okna.Form_Wydanie->OstatnieWydanie);
        } catch (const std::exception& e) {
            kalm::ui::message(QStringLiteral("Nie wydrukowano potwierdzenia wydania:\n") +
                              kalm::errorText(e));
        }
    });
    if (!plik.isEmpty())
        Notatka->informacja(QStringLiteral("Zapisano plik PDF: ") + QDir::toNativeSeparators(plik));
}

void TForm_Glowne::aPaczkiExecute()
{
    PokazOkno([this] { okna.Form_Paczki->exec(); });
}

void TForm_Glowne::aStatystykiExecute()
{
    PokazOkno([this] { okna.Form_Statystyki->exec(); });
}

void TForm_Glowne::aZmianaHaslaExecute()
{
    PokazOkno([this] { okna.Form_ZmianaHasla->exec(); });
}

void TForm_Glowne::aInstrukcjaExecute()
{
    const QString plik = InstrukcjaZainstalowana.isEmpty()
                             ? S.FolderUstawien() + QStringLiteral("Instrukcja.pdf")
                             : InstrukcjaZainstalowana;
    if (!QFileInfo::exists(plik))
        kalm::ui::message(QStringLiteral("Brak pliku:\n") + plik);
    // A desk without a PDF reader would otherwise answer F1 with nothing at all.
    else if (!kalm::ui::ui().shellOpen(plik))
        kalm::ui::message(
            QStringLiteral("Nie można otworzyć pliku:\n") + plik +
            QStringLiteral("\n\nSprawdź, czy na tym komputerze jest program do przeglądania plików PDF."));
}

void TForm_Glowne::aOProgramieExecute()
{
    okna.Form_OProgramie->exec();
}

void TForm_Glowne::grdPaczkiDblClick(const QModelIndex& index)
{
    if (index.isValid() && aEdycjaPaczki->isEnabled())
        aEdycjaPaczki->trigger();
}

void TForm_Glowne::closeEvent(QCloseEvent* event)
{
    try {
        Skaner.reset();
        ZapiszUstawienia();
    } catch (const std::exception& e) {
        kalm::ui::message(QStringLiteral("Błąd (FC84):\n") + kalm::errorText(e));
    }
    event->accept();
}

void TForm_Glowne::PolaczenieUtracone()
{
    PokazStatus();
    UstawAkcje();
    if (S.Polaczenie()->isLost())
        timerPolaczenia->start();
}

void TForm_Glowne::SprobujPolaczyc()
{
    if (!S.Polaczenie()->isLost()) {
        timerPolaczenia->stop();
        return;
    }
    try {
        S.Polaczenie()->ensureOpen();
    } catch (const std::exception&) {
        // Still away; the operator has been told once, the next tick tries again.
    }
}

void TForm_Glowne::PolaczenieOdzyskane()
{
    if (S.Polaczenie()->isOpen())
        timerPolaczenia->stop();
    // The operator may have been made inactive while the connection was away. A read that
    // fails here is no answer: the next write asks again.
    bool odwolany = false;
    if (S.Polaczenie()->isOpen() && S.IdOperatora() != 0) {
        try {
            odwolany = !S.SprawdzOperatora().isEmpty();
        } catch (const std::exception&) {
        }
    }
    if (odwolany) {
        WylogujOdwolanego();
        return;
    }
    // Whatever the list does: the status bar and the actions say the connection is back, and
    // with an operator at work and no window of this one in front the scanner is this
    // window's.
    const auto naKoniec = qScopeGuard([this] {
        PokazStatus();
        UstawAkcje();
        if (S.IdOperatora() != 0 && oknaWPrzodzie == 0) {
            if (!Skaner)
                OtworzSkaner();
            else if (Skaner->Wstrzymana())
                Skaner->Wznow();
        }
    });
    // A list that could not be read while the connection was away comes back with it.
    if (S.Polaczenie()->isOpen() && S.IdOperatora() != 0 && !sqlPaczki->isActive())
        S.Recepcja()->Odswiez();
}

} // namespace kalm
