/*
 * The program's main window: a grid of the parcels still waiting at the reception, a status bar
 * with the database and operator, and the actions that open every other window. The constructor
 * only builds the datasets, the grid model and the actions, and sets the busy cursor. The first
 * show reads the settings and arms a 100 ms single-shot timer. PierwszyStart then connects, fills
 * the persons directory, runs the login, opens the parcel list, clears the busy cursor and, if
 * someone logged in, opens the scanner. The scanner port is closed while any modal window runs and
 * reopened afterwards. Each code it reads is located in the parcel list.
 */
#include "app/Unit1.h"
#include "ui_Unit1.h"

#include "app/Unit_OProgramie.h"
#include "core/Unit_BazaDanych.h"
#include "core/Ustawienia.h"
#include "devices/Unit_DevRUD3.h"
#include "notify/Unit_Powiadomienia.h"
#include "operators/Unit_Logowanie.h"
#include "operators/Unit_ZmianaHasla.h"
#include "platform/db/DataSet.h"
#include "platform/grid/DataSetModel.h"
#include "platform/error/Error.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/Ui.h"
#include "registers/Unit_OsobyImport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

using kalm::db::Column;
using kalm::db::DataSet;

namespace {

// Section names shared by WczytajUstawienia and ZapiszUstawienia. A key renamed in one must be
// renamed in the other, or the value is lost on the next start.
const QString sekcjaBazy = QStringLiteral("BazaDanych");
const QString sekcjaSkanera = QStringLiteral("ScanerCOMM");
const QString sekcjaInne = QStringLiteral("Inne");

// Returns the desktop theme's icon by name, or the style's standard pixmap when the theme has
// none, so every action shows some icon.
QIcon ikona(const char* nazwaMotywu, QStyle::StandardPixmap zapas)
{
    const QIcon z = QApplication::style()->standardIcon(zapas);
    return QIcon::fromTheme(QString::fromLatin1(nazwaMotywu), z);
}

} // namespace

// Reads no settings and opens no connection: both wait for the first show, so the window can
// appear before the slow work starts.
TForm1::TForm1(Okna& okna, QWidget* parent)
    : QMainWindow(parent), okna(okna), ui(std::make_unique<Ui::TForm1>())
{
    ui->setupUi(this);
    // The actions are copied out of the generated UI into public members, so other windows can
    // reach them through this class.
    aDostawa = ui->aDostawa;
    aWydanie = ui->aWydanie;
    aEdycjaPaczki = ui->aEdycjaPaczki;
    aSzukajPaczki = ui->aSzukajPaczki;
    aZamknij = ui->aZamknij;
    aOsoby = ui->aOsoby;
    aPaczki = ui->aPaczki;
    aOpcje = ui->aOpcje;
    aBazaDanych = ui->aBazaDanych;
    aLogowanie = ui->aLogowanie;
    aZmianaHasla = ui->aZmianaHasla;
    aInstrukcja = ui->aInstrukcja;
    aOProgramie = ui->aOProgramie;
    // Ctrl+Enter on the keypad as well as on the main keyboard.
    aEdycjaPaczki->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    // The status bar must exist before resize. The height is a fixed content height plus the
    // hinted heights of the menu bar, tool bar and status bar.
    UstawIkony();
    UtworzPasekStanu();
    resize(914, 609 + menuBar()->sizeHint().height() + ui->ToolBar1->sizeHint().height() +
                    statusBar()->sizeHint().height());

    ADOConnection1 = new kalm::db::Database(this);
    sqlPaczki = new DataSet(ADOConnection1, this);
    // Only parcels without OdbiorcaID are listed, in ID order, so the _Lp number follows the ID
    // order of the rows.
    sqlPaczki->setSql({QStringLiteral("select *"), QStringLiteral("from Paczki"),
                       QStringLiteral("where OdbiorcaID is NULL"), QStringLiteral("order by ID")});
    sqlPaczki->setUpdateTable(QStringLiteral("Paczki"));
    sqlPaczki->setDisplayFormat(QStringLiteral("DTDostawy"), QStringLiteral("dd-MM-yyyy HH:mm"));
    sqlPaczki->setDisplayFormat(QStringLiteral("DTWydania"), QStringLiteral("dd-MM-yyyy HH:mm"));
    // 1-based row number: row 0 shows 1, row 4 shows 5.
    sqlPaczki->addCalculatedField(QStringLiteral("_Lp"), [](const DataSet&, int row) { return row + 1; });
    // The addressee's name comes from the in-memory persons directory, not from SQL. A null
    // AdresatID gives an empty cell, and each name is cut to 100 characters. The directory is
    // filled in PolaczBaze before Zaloguj opens this list, so the names resolve.
    sqlPaczki->addCalculatedField(QStringLiteral("_Adresat"), [this](const DataSet& ds, int row) {
        const QVariant id = ds.value(row, QStringLiteral("AdresatID"));
        return id.isNull() ? QString() : NazwaOsoby(QString::number(id.toLongLong())).left(100);
    });

    // Opened only for a moment in WczytajOsoby, to fill the directory, then closed again.
    sqlOsoby = new DataSet(ADOConnection1, this);
    sqlOsoby->setSql({QStringLiteral("select ID, Imie, Nazwisko, NrRFID, EMail, Aktywny"),
                      QStringLiteral("from Osoby"), QStringLiteral("order by Nazwisko, Imie")});

    modelPaczki = new kalm::db::DataSetModel(sqlPaczki, this);
    const auto lewo = Qt::AlignLeft | Qt::AlignVCenter;
    // _Lp and _Adresat are the calculated fields above. The other three columns show table fields
    // as they are.
    modelPaczki->setColumns({
        {QStringLiteral("L.p."), QStringLiteral("_Lp"), 40, Qt::AlignCenter, true},
        {QStringLiteral("Kod paczki"), QStringLiteral("PKod"), 120, lewo, true},
        {QStringLiteral("Data i czas dostawy"), QStringLiteral("DTDostawy"), 130, lewo, true},
        {QStringLiteral("Adresat"), QStringLiteral("_Adresat"), 200, lewo, true},
        {QStringLiteral("Opis"), QStringLiteral("Opis"), 300, lewo, true},
    });
    modelPaczki->setBanded(true, QColor(245, 245, 245));
    modelPaczki->attach(ui->AdvDBGrid1);
    // Row height is the font height plus 6 pixels.
    ui->AdvDBGrid1->verticalHeader()->setDefaultSectionSize(ui->AdvDBGrid1->fontMetrics().height() + 6);
    connect(ui->AdvDBGrid1, &QAbstractItemView::doubleClicked, this, &TForm1::AdvDBGrid1DblClick);

    // Deferring the first start lets the window paint before the blocking connection and login
    // dialog.
    timerPierwszyStart = new QTimer(this);
    timerPierwszyStart->setInterval(100);
    timerPierwszyStart->setSingleShot(true);
    connect(timerPierwszyStart, &QTimer::timeout, this, &TForm1::PierwszyStart);

    connect(aSzukajPaczki, &QAction::triggered, this, &TForm1::aSzukajPaczkiExecute);
    connect(aZamknij, &QAction::triggered, this, &TForm1::aZamknijExecute);
    connect(aBazaDanych, &QAction::triggered, this, &TForm1::aBazaDanychExecute);
    connect(aLogowanie, &QAction::triggered, this, &TForm1::aLogowanieExecute);
    connect(aZmianaHasla, &QAction::triggered, this, &TForm1::aZmianaHaslaExecute);
    connect(aInstrukcja, &QAction::triggered, this, &TForm1::aInstrukcjaExecute);
    connect(aOProgramie, &QAction::triggered, this, &TForm1::aOProgramieExecute);

    // Creation step: folders, nobody logged in, hourglass until the first start is over.
    FolderProgramu = kalm::ZnajdzFolderProgramu();
    FolderUstawien = kalm::ZnajdzFolderUstawien();
    kalm::UtworzFolder(FolderUstawien);
    IdOperatora = 0;
    // Cleared only at the end of PierwszyStart.
    kalm::ui::ui().setBusy(true);
}

TForm1::~TForm1() = default;

void TForm1::UstawIkony()
{
    aDostawa->setIcon(ikona("go-down", QStyle::SP_ArrowDown));
    aWydanie->setIcon(ikona("go-up", QStyle::SP_ArrowUp));
    aEdycjaPaczki->setIcon(ikona("document-edit", QStyle::SP_FileDialogDetailedView));
    aSzukajPaczki->setIcon(ikona("edit-find", QStyle::SP_FileDialogContentsView));
    aZamknij->setIcon(ikona("application-exit", QStyle::SP_DialogCloseButton));
    aOsoby->setIcon(ikona("system-users", QStyle::SP_DirHomeIcon));
    aPaczki->setIcon(ikona("x-office-spreadsheet", QStyle::SP_FileDialogListView));
    aOpcje->setIcon(ikona("preferences-system", QStyle::SP_ComputerIcon));
    aBazaDanych->setIcon(ikona("network-server", QStyle::SP_DriveNetIcon));
    aLogowanie->setIcon(ikona("system-log-out", QStyle::SP_DialogApplyButton));
    aZmianaHasla->setIcon(ikona("dialog-password", QStyle::SP_DialogResetButton));
    aInstrukcja->setIcon(ikona("help-contents", QStyle::SP_DialogHelpButton));
    aOProgramie->setIcon(ikona("help-about", QStyle::SP_MessageBoxInformation));
}

void TForm1::UtworzPasekStanu()
{
    // Six panels. Panels 0 and 3 are frameless captions, 1 shows the host, 2 the connection state
    // and 4 the operator's name. Panel 5 gets no text in this window.
    const int szerokosci[] = {80, 200, 100, 70, 160, 50};
    for (int i = 0; i < 6; ++i) {
        auto* panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i));
        panel->setFixedWidth(szerokosci[i]);
        panel->setFrameStyle(i == 0 || i == 3 ? QFrame::NoFrame : QFrame::Panel | QFrame::Sunken);
        statusBar()->addWidget(panel);
        Panele.append(panel);
    }
    Panele[0]->setText(QStringLiteral("Baza danych:"));
    Panele[0]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Panele[2]->setAlignment(Qt::AlignCenter);
    Panele[3]->setText(QStringLiteral("Operator:"));
    Panele[3]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

// Plain concatenation: FolderUstawien must end with a separator for the file to land inside that
// folder.
QString TForm1::PlikUstawien() const
{
    return FolderUstawien + QStringLiteral("kalm.ini");
}

// Defaults for missing keys: type SQLServer, BaudRate 9600, ByteSize 8, Parity 0, StopBits 0,
// WydanieDodaj true. The other owners read their own sections from the same file, but only if
// their window exists.
void TForm1::WczytajUstawienia()
{
    const kalm::IniFile ini(PlikUstawien());
    BazaHost = ini.readString(sekcjaBazy, QStringLiteral("Host"), QString());
    BazaNazwa = ini.readString(sekcjaBazy, QStringLiteral("Name"), QString());
    BazaUzytkownik = ini.readString(sekcjaBazy, QStringLiteral("User"), QString());
    // The stored password is decoded here and encoded by KodujHasloBazy in ZapiszUstawienia, so
    // the two must stay each other's inverse.
    BazaHaslo = kalm::DekodujHasloBazy(ini.readString(sekcjaBazy, QStringLiteral("Pass"), QString()));
    BazaTyp = kalm::db::kindFromName(
        ini.readString(sekcjaBazy, QStringLiteral("Typ"), QStringLiteral("SQLServer")));

    ParamSkanera.PortName = ini.readString(sekcjaSkanera, QStringLiteral("PortName"), QString());
    ParamSkanera.BaudRate = ini.readInteger(sekcjaSkanera, QStringLiteral("BaudRate"), 9600);
    ParamSkanera.ByteSize = ini.readInteger(sekcjaSkanera, QStringLiteral("ByteSize"), 8);
    ParamSkanera.Parity = ini.readInteger(sekcjaSkanera, QStringLiteral("Parity"), 0);
    ParamSkanera.StopBits = ini.readInteger(sekcjaSkanera, QStringLiteral("StopBits"), 0);

    WydanieDodaj = ini.readBool(sekcjaInne, QStringLiteral("WydanieDodaj"), true);

    if (okna.DevRUD3)
        okna.DevRUD3->WczytajUstawienia(ini);
    if (okna.Form_OsobyImport)
        okna.Form_OsobyImport->WczytajPolaImportu(ini);
    if (okna.Form_Powiadomienia)
        okna.Form_Powiadomienia->WczytajUstawienia(ini);
}

// Mirrors WczytajUstawienia key for key. The file is written once, after every owner has added its
// sections.
void TForm1::ZapiszUstawienia()
{
    kalm::IniFile ini(PlikUstawien());
    ini.writeString(sekcjaBazy, QStringLiteral("Host"), BazaHost);
    ini.writeString(sekcjaBazy, QStringLiteral("Name"), BazaNazwa);
    ini.writeString(sekcjaBazy, QStringLiteral("User"), BazaUzytkownik);
    ini.writeString(sekcjaBazy, QStringLiteral("Pass"), kalm::KodujHasloBazy(BazaHaslo));
    ini.writeString(sekcjaBazy, QStringLiteral("Typ"), kalm::db::kindName(BazaTyp));

    ini.writeString(sekcjaSkanera, QStringLiteral("PortName"), ParamSkanera.PortName);
    ini.writeInteger(sekcjaSkanera, QStringLiteral("BaudRate"), ParamSkanera.BaudRate);
    ini.writeInteger(sekcjaSkanera, QStringLiteral("ByteSize"), ParamSkanera.ByteSize);
    ini.writeInteger(sekcjaSkanera, QStringLiteral("Parity"), ParamSkanera.Parity);
    ini.writeInteger(sekcjaSkanera, QStringLiteral("StopBits"), ParamSkanera.StopBits);

    ini.writeBool(sekcjaInne, QStringLiteral("WydanieDodaj"), WydanieDodaj);

    if (okna.DevRUD3)
        okna.DevRUD3->ZapiszUstawienia(ini);
    if (okna.Form_OsobyImport)
        okna.Form_OsobyImport->ZapiszPolaImportu(ini);
    if (okna.Form_Powiadomienia)
        okna.Form_Powiadomienia->ZapiszUstawienia(ini);
    ini.save();
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Later shows, such as a restore, only pass through to the base class.
    if (!pierwszePokazanie)
        return;
    pierwszePokazanie = false;
    WczytajUstawienia();
    // Nothing is connected yet, so this turns off everything that needs the database. Only
    // aZamknij, aBazaDanych, aInstrukcja and aOProgramie, which UstawAkcje never touches, stay
    // usable during the wait.
    UstawAkcje();
    PokazStatus();
    timerPierwszyStart->start();
}

void TForm1::PierwszyStart()
{
    timerPierwszyStart->stop();
    // Lets pending paint events finish before PolaczBaze blocks on the connection and the login
    // dialog.
    QApplication::processEvents();
    PolaczBaze();
    // The collective notification at start-up comes with the notification window.
    UstawAkcje();
    PokazStatus();
    kalm::ui::ui().setBusy(false);
    // The scanner is opened only for a logged-in operator. OdczytKodu would ignore codes anyway.
    if (IdOperatora != 0)
        OtworzSkaner();
}

// On a failed connection the error is shown and the login is skipped. The connection stays closed,
// which leaves aBazaDanych as the way to correct the parameters.
void TForm1::PolaczBaze()
{
    try {
        ADOConnection1->open({BazaTyp, BazaHost, BazaNazwa, BazaUzytkownik, BazaHaslo, {}});
        PokazStatus();
        // Persons are loaded before Zaloguj opens the parcel list, so the _Adresat column can
        // resolve names from the first paint.
        WczytajOsoby();
    } catch (const std::exception& e) {
        kalm::ui::message(QStringLiteral("Błąd połączenia z bazą danych:\n") + kalm::errorText(e) +
                          QStringLiteral("\n\nSprawdź dostępność bazy danych i parametry połączenia."));
        return;
    }
    Zaloguj();
}

// IdOperatora is read after the login dialog closes. The parcel list opens only when it is
// non-zero, and an open error is reported rather than propagated.
void TForm1::Zaloguj()
{
    try {
        okna.Form_Logowanie->exec();
        if (IdOperatora != 0)
            sqlPaczki->open();
    } catch (const std::exception& e) {
        kalm::ui::message(QStringLiteral("Błąd logowania operatora:\n") + kalm::errorText(e));
    }
    PokazStatus();
}

// Three nested conditions: connected, then logged in (connected and IdOperatora non-zero), then a
// current parcel row with a non-zero ID. Example: connected but with nobody logged in, only
// aLogowanie is turned on.
void TForm1::UstawAkcje()
{
    const bool polaczony = ADOConnection1->isOpen();
    const bool zalogowany = polaczony && IdOperatora != 0;
    const bool niePusta = zalogowany && sqlPaczki->isActive() && !sqlPaczki->isEmpty() &&
                          sqlPaczki->value(QStringLiteral("ID")).toLongLong() != 0;
    // Windows that are not part of the program yet keep their actions off.
    aDostawa->setEnabled(zalogowany && okna.Form_Dostawa);
    aWydanie->setEnabled(niePusta && okna.Form_Wydanie);
    aEdycjaPaczki->setEnabled(niePusta && okna.Form_EdycjaPaczki);
    aSzukajPaczki->setEnabled(niePusta);
    aOsoby->setEnabled(zalogowany && okna.Form_Osoby);
    aPaczki->setEnabled(zalogowany && okna.Form_Paczki);
    aOpcje->setEnabled(zalogowany && okna.Form_Opcje);
    aLogowanie->setEnabled(polaczony);
    aZmianaHasla->setEnabled(zalogowany);
}

void TForm1::PokazStatus()
{
    // With IdOperatora 0 the operator panel shows whatever the directory returns for "0".
    Panele[1]->setText(BazaHost);
    Panele[2]->setText(ADOConnection1->isOpen() ? QStringLiteral("Połączony")
                                                : QStringLiteral("Niepołączony"));
    Panele[4]->setText(NazwaOsoby(QString::number(IdOperatora)));
}

void TForm1::OtworzSkaner()
{
    // Each code the device reads is passed to OdczytKodu on this window.
    okna.DevScanerCOMM->Otworz(ParamSkanera, [this](const QString& kod) { OdczytKodu(kod); });
}

void TForm1::OdczytKodu(const QString& kod)
{
    // After a reconnection without login the port may be open while the list is closed:
    // nobody is at work, so the code is ignored.
    if (IdOperatora == 0 || !sqlPaczki->isActive())
        return;
    ZnajdzPaczke(kod);
}

void TForm1::ZnajdzPaczke(const QString& kod)
{
    // Throws for callers such as the search action. OdczytKodu checks the list first, so scanned
    // codes never reach this throw.
    if (!sqlPaczki->isActive())
        throw kalm::Error(QStringLiteral("Lista paczek na recepcji jest zamknięta."));
    // locate moves the current row to the first parcel with that PKod. The sound tells the
    // operator the outcome without looking at the screen.
    if (sqlPaczki->locate(QStringLiteral("PKod"), kod))
        kalm::ui::soundSuccess();
    else
        kalm::ui::soundFailure();
}

void TForm1::PokazOkno(const std::function<void()>& okno)
{
    // The port is closed while the modal window runs, so scans cannot move the grid behind it. It
    // is reopened after the actions are refreshed.
    okna.DevScanerCOMM->Zamknij();
    okno();
    UstawAkcje();
    OtworzSkaner();
}

void TForm1::aSzukajPaczkiExecute()
{
    PokazOkno([this] {
        const auto kod = kalm::ui::ui().input(this, QStringLiteral("Szukanie paczki"),
                                              QStringLiteral("Kod paczki:"), QString());
        // A cancelled dialog gives no value, and an empty code is ignored as well.
        if (kod && !kod->isEmpty())
            ZnajdzPaczke(*kod);
    });
}

void TForm1::aZamknijExecute()
{
    close();
}

// Before the dialog, the scanner is stopped, the connection closed and the operator logged out, so
// no action can use the old connection meanwhile.
void TForm1::aBazaDanychExecute()
{
    okna.DevScanerCOMM->Zamknij();
    try {
        ADOConnection1->close();
        IdOperatora = 0;
        UstawAkcje();
        PokazStatus();
        // The dialog's result is not checked: the settings are saved and the reconnection
        // attempted after Cancel as well.
        okna.Form_BazaDanych->exec();
        ZapiszUstawienia();
        PolaczBaze();
    } catch (const std::exception& e) {
        kalm::ui::message(QStringLiteral("Błąd (BDE122):\n") + kalm::errorText(e));
    }
    UstawAkcje();
    PokazStatus();
    // The scanner is reopened even when login failed; OdczytKodu ignores codes while IdOperatora
    // is 0.
    OtworzSkaner();
}

// The list is closed and the operator logged out before the login dialog, so cancelling it leaves
// nobody logged in and the actions reflect that.
void TForm1::aLogowanieExecute()
{
    okna.DevScanerCOMM->Zamknij();
    sqlPaczki->close();
    IdOperatora = 0;
    UstawAkcje();
    PokazStatus();
    Zaloguj();
    UstawAkcje();
    PokazStatus();
    if (IdOperatora != 0)
        OtworzSkaner();
}

void TForm1::aZmianaHaslaExecute()
{
    PokazOkno([this] { okna.Form_ZmianaHasla->exec(); });
}

void TForm1::aInstrukcjaExecute()
{
    // The manual is looked for in the settings folder, not the program folder.
    const QString plik = FolderUstawien + QStringLiteral("Instrukcja.pdf");
    if (QFileInfo::exists(plik))
        kalm::ui::ui().shellOpen(plik);
    else
        kalm::ui::message(QStringLiteral("Brak pliku:\n") + plik);
}

void TForm1::aOProgramieExecute()
{
    okna.Form_OProgramie->exec();
}

// Double-click goes through the action, so it obeys the same enabling rules as the menu and the
// shortcut.
void TForm1::AdvDBGrid1DblClick(const QModelIndex& index)
{
    if (index.isValid() && aEdycjaPaczki->isEnabled())
        aEdycjaPaczki->trigger();
}

// The close is always accepted: a failure to stop the scanner or save the settings is only
// reported.
void TForm1::closeEvent(QCloseEvent* event)
{
    try {
        okna.DevScanerCOMM->Zamknij();
        ZapiszUstawienia();
    } catch (const std::exception& e) {
        kalm::ui::message(QStringLiteral("Błąd (FC84):\n") + kalm::errorText(e));
    }
    event->accept();
}

// The directory is rebuilt from scratch on every connection. Field indices are looked up once, and
// any non-zero Aktywny counts as active.
void TForm1::WczytajOsoby()
{
    Katalog.Wyczysc();
    sqlOsoby->open();
    const int id = sqlOsoby->fieldIndex(QStringLiteral("ID"));
    const int imie = sqlOsoby->fieldIndex(QStringLiteral("Imie"));
    const int nazwisko = sqlOsoby->fieldIndex(QStringLiteral("Nazwisko"));
    const int karta = sqlOsoby->fieldIndex(QStringLiteral("NrRFID"));
    const int email = sqlOsoby->fieldIndex(QStringLiteral("EMail"));
    const int aktywny = sqlOsoby->fieldIndex(QStringLiteral("Aktywny"));
    const int n = sqlOsoby->recordCount();
    for (int r = 0; r < n; ++r) {
        Katalog.Dodaj(sqlOsoby->value(r, id).toInt(), sqlOsoby->value(r, imie).toString(),
                      sqlOsoby->value(r, nazwisko).toString(), sqlOsoby->value(r, karta).toString(),
                      sqlOsoby->value(r, email).toString(), sqlOsoby->value(r, aktywny).toInt() != 0);
    }
    sqlOsoby->close();
}

// The out parameter's contents are replaced, not appended to.
void TForm1::ListaAktywnych(QStringList& lista) const
{
    lista = Katalog.ListaAktywnych();
}

void TForm1::ListaWszystkich(QStringList& lista) const
{
    lista = Katalog.ListaWszystkich();
}

// All the lookups below forward to the directory built by WczytajOsoby, with person IDs passed as
// text.
QString TForm1::NazwaOsoby(const QString& id) const
{
    return Katalog.NazwaOsoby(id);
}

QString TForm1::IdOsoby(const QString& nazwa) const
{
    return Katalog.IdOsoby(nazwa);
}

QString TForm1::EMailOsoby(const QString& id) const
{
    return Katalog.EMailOsoby(id);
}

int TForm1::IdKarty(const QString& nrKarty) const
{
    return Katalog.IdKarty(nrKarty);
}

QString TForm1::NazwaKarty(const QString& nrKarty) const
{
    return Katalog.NazwaKarty(nrKarty);
}

QString TForm1::KartaOsoby(const QString& id) const
{
    return Katalog.KartaOsoby(id);
}
