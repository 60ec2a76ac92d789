/*
 * A dialog that edits the workstation's database settings: kind, server, database, user and
 * password. The fields are enabled and explained according to the chosen kind. On OK the server,
 * database and user fields are checked for characters the settings file refuses, and the server
 * list for forms the connection cannot take; only then are the settings stored in Stanowisko. For
 * SQLite, the new-database button asks OknoAdministratora for an administrator, creates the file
 * and puts its absolute path in the field. PierwszeUruchomienie runs the same dialog in a mode
 * that proposes a SQLite file.
 */
#include "app/Unit_BazaDanych.h"
#include "ui_Unit_BazaDanych.h"

#include "core/Konfiguracja.h"
#include "core/NowaBaza.h"
#include "core/Stanowisko.h"
#include "platform/db/Dialect.h"
#include "platform/error/Error.h"
#include "platform/ui/Busy.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Pola.h"
#include "platform/ui/Zapis.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace kalm {

using kalm::db::Kind;

namespace {

// Asks for the name, login and password (twice) of a new database's administrator.
class OknoAdministratora : public QDialog
{
public:
    // Built in code. The Utwórz button accepts without checking anything; the caller checks blad()
    // and shows the dialog again.
    OknoAdministratora(QWidget* parent, const QString& plik) : QDialog(parent)
    {
        setObjectName(QStringLiteral("OknoAdministratora"));
        setWindowTitle(QStringLiteral("Nowa baza danych"));
        setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        auto* opis = new QLabel(QStringLiteral("Nowa baza danych SQLite w pliku:\n%1\n\nPierwszy operator, "
                                               "administrator, loguje się tym loginem i hasłem.")
                                    .arg(QDir::toNativeSeparators(plik)),
                                this);
        opis->setObjectName(QStringLiteral("lblOpis"));
        opis->setTextFormat(Qt::PlainText);
        opis->setWordWrap(true);
        auto* pola = new QFormLayout;
        // Makes a line edit with a buddy label and adds it as a form row; password fields are
        // masked.
        const auto pole = [&](const QString& nazwa, const QString& etykieta, bool haslo) {
            auto* e = new QLineEdit(this);
            e->setObjectName(nazwa);
            if (haslo)
                kalm::ui::maskPassword(e);
            auto* l = new QLabel(etykieta, this);
            l->setBuddy(e);
            pola->addRow(l, e);
            return e;
        };
        // The administrator is a person of the list like any other: known by name.
        edImie = pole(QStringLiteral("edImie"), QStringLiteral("Imię:"), false);
        edImie->setMaxLength(32);
        edNazwisko = pole(QStringLiteral("edNazwisko"), QStringLiteral("Nazwisko:"), false);
        edNazwisko->setMaxLength(64);
        edNazwisko->setPlaceholderText(QStringLiteral("Administrator"));
        edLogin = pole(QStringLiteral("edLogin"), QStringLiteral("Login administratora:"), false);
        edLogin->setMaxLength(32);
        edHaslo = pole(QStringLiteral("edHaslo"), QStringLiteral("Hasło:"), true);
        edHaslo2 = pole(QStringLiteral("edHaslo2"), QStringLiteral("Powtórz hasło:"), true);
        auto* ok = new QPushButton(QStringLiteral("Utwórz"), this);
        ok->setObjectName(QStringLiteral("btnUtworz"));
        ok->setDefault(true);
        auto* anuluj = new QPushButton(QStringLiteral("Anuluj"), this);
        anuluj->setObjectName(QStringLiteral("btnAnuluj"));
        anuluj->setAutoDefault(false);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        connect(anuluj, &QPushButton::clicked, this, &QDialog::reject);
        auto* przyciski = new QHBoxLayout;
        przyciski->addStretch();
        przyciski->addWidget(ok);
        przyciski->addWidget(anuluj);
        auto* glowny = new QVBoxLayout(this);
        glowny->addWidget(opis);
        glowny->addLayout(pola);
        glowny->addLayout(przyciski);
        glowny->setSizeConstraint(QLayout::SetFixedSize);
        opis->setMinimumWidth(360);
    }

    // What is wrong with what was typed, or an empty text.
    QString blad() const
    {
        // A password mismatch is reported before any other rule, so BladAdministratora sees only
        // agreeing passwords.
        if (edHaslo->text() != edHaslo2->text())
            return QStringLiteral("Hasła się różnią: wpisz to samo hasło w obu polach.");
        return kalm::BladAdministratora(administrator());
    }
    kalm::Administrator administrator() const
    {
        kalm::Administrator a;
        a.login = edLogin->text().trimmed();
        a.haslo = edHaslo->text();
        a.imie = edImie->text().trimmed();
        // Without a name the person is called after the role.
        const QString nazwisko = edNazwisko->text().trimmed();
        // Example: imie "Jan" with an empty surname sets an empty surname. Both fields empty leave
        // nazwisko at the struct's default.
        if (!nazwisko.isEmpty() || !a.imie.isEmpty())
            a.nazwisko = nazwisko;
        return a;
    }
    // After a refusal the passwords are typed again; the login stays.
    void odrzuc()
    {
        edHaslo->clear();
        edHaslo2->clear();
        (edLogin->text().trimmed().isEmpty() ? edLogin : edHaslo)->setFocus();
    }

private:
    QLineEdit* edImie;
    QLineEdit* edNazwisko;
    QLineEdit* edLogin;
    QLineEdit* edHaslo;
    QLineEdit* edHaslo2;
};

// What the fields mean for each kind of database.
QString objasnienie(Kind k)
{
    switch (k) {
    case Kind::SQLite:
        return QStringLiteral(
            "SQLite: baza danych to plik na tym komputerze (pełna ścieżka); serwer, "
            "użytkownik i hasło nie są potrzebne, a serwera zapasowego SQLite nie ma. "
            "„Utwórz nową bazę…” zakłada w tym pliku nową, pustą bazę z kontem administratora.");
    case Kind::PostgreSQL:
        return QStringLiteral(
            "PostgreSQL: nazwa serwera to jego adres, z numerem portu po dwukropku, gdy "
            "nie jest to 5432 (np. serwer:5433); z serwerem zapasowym kilka adresów po "
            "przecinku (np. db1:5432,db2:5432): stanowisko łączy się z tym, który przyjmuje "
            "zapisy. Baza danych to nazwa bazy na serwerze; użytkownik i hasło to rola "
            "PostgreSQL, która może czytać i zmieniać tabele Paczki i Osoby.");
    case Kind::SQLServer:
        break;
    }
    return QStringLiteral(
        "SQL Server, przez sterownik ODBC (na Linuksie FreeTDS): nazwa serwera to jego adres, "
        "z portem po przecinku (np. serwer,1433) albo z nazwą instancji (np. "
        "serwer\\SQLEXPRESS); serwer zapasowy (po przecinku) zna tylko sterownik ODBC firmy Microsoft. "
        "Baza danych to nazwa bazy na serwerze; użytkownik i hasło to "
        "login SQL Server (nie konto Windows).");
}

} // namespace

// Each combo item carries its Kind as int data, in the order SQLServer, PostgreSQL, SQLite;
// findData maps a Kind back to its row.
TForm_BazaDanych::TForm_BazaDanych(Stanowisko& stan, QWidget* parent)
    : QDialog(parent), S(stan), ui(std::make_unique<Ui::TForm_BazaDanych>())
{
    ui->setupUi(this);
    kalm::ui::maskPassword(ui->edtHaslo);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    for (Kind k : {Kind::SQLServer, Kind::PostgreSQL, Kind::SQLite})
        ui->cbTyp->addItem(kalm::db::kindName(k), static_cast<int>(k));
    // Fixed size lets the window shrink when the new-database row is hidden.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    connect(ui->cbTyp, &QComboBox::currentIndexChanged, this,
            kalm::ui::guarded(this, &TForm_BazaDanych::UstawPola));
    connect(ui->btnNowaBaza, &QPushButton::clicked, this,
            kalm::ui::guarded(this, &TForm_BazaDanych::btnNowaBazaClick));
    connect(ui->btnOk, &QPushButton::clicked, this, kalm::ui::guarded(this, &TForm_BazaDanych::btnOkClick));
    kalm::ui::zapisKlawiszem(ui->btnOk);
    connect(ui->btnAnuluj, &QPushButton::clicked, this, &QDialog::reject);
}

TForm_BazaDanych::~TForm_BazaDanych() = default;

// Each programmatic show reloads the stored settings, so edits left by Cancel do not reappear at
// the next opening.
void TForm_BazaDanych::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Restored from the task bar, the window keeps what was typed.
    if (event->spontaneous())
        return;
    const kalm::UstawieniaBazy& baza = S.Ustawienia().Baza();
    // Changing the index may already run UstawPola with the old texts; the explicit call at the
    // end runs it again on the loaded values.
    ui->cbTyp->setCurrentIndex(ui->cbTyp->findData(static_cast<int>(baza.Typ)));
    ui->edtSerwer->setText(baza.Host);
    ui->edtBaza->setText(baza.Nazwa);
    ui->edtUzytkownik->setText(baza.Uzytkownik);
    ui->edtHaslo->setText(baza.Haslo);
    // A first start proposes SQLite, in a file of the user's own (filled in by UstawPola).
    if (pierwszyStart)
        ui->cbTyp->setCurrentIndex(ui->cbTyp->findData(static_cast<int>(Kind::SQLite)));
    UstawPola();
    ui->edtSerwer->setFocus();
}

// Example in first-start mode: choosing SQLite with an empty database field fills in the proposed
// path. Switching to PostgreSQL clears it only while it still equals that path, so a name the user
// typed stays.
void TForm_BazaDanych::UstawPola()
{
    const bool sqlite = ui->cbTyp->currentData().toInt() == static_cast<int>(Kind::SQLite);
    ui->edtSerwer->setEnabled(!sqlite);
    ui->edtUzytkownik->setEnabled(!sqlite);
    ui->edtHaslo->setEnabled(!sqlite);
    // The proposed file is no name of a server's database: it goes while another kind is chosen.
    if (pierwszyStart) {
        const QString proponowany = QDir::toNativeSeparators(kalm::ProponowanyPlikBazy());
        if (sqlite && ui->edtBaza->text().isEmpty())
            ui->edtBaza->setText(proponowany);
        else if (!sqlite && ui->edtBaza->text() == proponowany)
            ui->edtBaza->clear();
    }
    // The new-database row is shown only for SQLite.
    ui->layoutPol->setRowVisible(ui->layoutNowejBazy, sqlite);
    ui->lblObjasnienie->setText(objasnienie(static_cast<Kind>(ui->cbTyp->currentData().toInt())));
    if (sqlite && !ui->edtBaza->hasFocus())
        ui->edtBaza->setFocus();
}

bool TForm_BazaDanych::SprawdzZnaki(QLineEdit* pole, QLabel* etykieta)
{
    // The label text without its trailing colon names the field in the message.
    QString nazwa = etykieta->text();
    if (nazwa.endsWith(u':'))
        nazwa.chop(1);
    const QString blad = kalm::BladZnakuUstawien(QStringLiteral("Pole „%1”").arg(nazwa), pole->text());
    if (blad.isEmpty())
        return true;
    kalm::ui::message(blad);
    pole->setFocus();
    return false;
}

// Checks run in order: characters of the three text fields, then the server list, then storing.
// The first failure stops with focus on its field.
void TForm_BazaDanych::btnOkClick()
{
    // The password goes into the file as UTF-16: any character survives.
    for (const auto& [pole, etykieta] :
         {std::pair{ui->edtSerwer, ui->lblSerwer}, std::pair{ui->edtBaza, ui->lblBaza},
          std::pair{ui->edtUzytkownik, ui->lblUzytkownik}})
        if (!SprawdzZnaki(pole, etykieta))
            return;
    // A list of servers the connection cannot take is refused here, with the field to mend.
    const Kind typ = static_cast<Kind>(ui->cbTyp->currentData().toInt());
    // Only the kind and the server text matter to this check.
    if (const QString blad = kalm::db::hostListProblem({typ, ui->edtSerwer->text(), {}, {}, {}, {}});
        !blad.isEmpty()) {
        kalm::ui::message(blad);
        ui->edtSerwer->setFocus();
        return;
    }
    // The settings are stored only here; Anuluj and the window's close store nothing.
    S.Ustawienia().UstawBaze(
        {typ, ui->edtSerwer->text(), ui->edtBaza->text(), ui->edtUzytkownik->text(), ui->edtHaslo->text()});
    accept();
}

// The first-start flag and its label last only for this one exec. Returns true only when the user
// pressed OK.
bool TForm_BazaDanych::PierwszeUruchomienie()
{
    pierwszyStart = true;
    ui->lblPierwszyStart->show();
    const int wynik = exec();
    pierwszyStart = false;
    ui->lblPierwszyStart->hide();
    return wynik == QDialog::Accepted;
}

// Steps: check characters and the path, ask for the administrator until valid or cancelled, create
// the file, then select SQLite and show the path. The settings themselves are stored only by OK.
void TForm_BazaDanych::btnNowaBazaClick()
{
    // A file whose name the settings cannot keep would be made and then never found.
    if (!SprawdzZnaki(ui->edtBaza, ui->lblBaza))
        return;
    const QString plik = ui->edtBaza->text().trimmed();
    if (const QString blad = kalm::BladPlikuNowejBazy(plik); !blad.isEmpty()) {
        kalm::ui::message(blad);
        ui->edtBaza->setFocus();
        return;
    }
    // A relative entry is shown, and later put in the field, as an absolute native path.
    const QString nazwa = QDir::toNativeSeparators(QFileInfo(plik).absoluteFilePath());
    OknoAdministratora pytanie(this, nazwa);
    // The same dialog object is reused, so names and login survive a refusal; cancelling returns
    // without creating anything.
    for (;;) {
        if (kalm::ui::ui().execDialog(pytanie) != QDialog::Accepted)
            return;
        const QString blad = pytanie.blad();
        if (blad.isEmpty())
            break;
        kalm::ui::message(blad);
        pytanie.odrzuc();
    }
    const kalm::Administrator admin = pytanie.administrator();
    try {
        // The busy cursor covers only the creation, not the messages after it.
        kalm::ui::BusyCursor klepsydra;
        kalm::UtworzNowaBazeSQLite(plik, admin);
    } catch (const std::exception& e) {
        kalm::ui::message(QStringLiteral("Nie utworzono nowej bazy danych:\n") + kalm::errorText(e));
        return;
    }
    ui->cbTyp->setCurrentIndex(ui->cbTyp->findData(static_cast<int>(Kind::SQLite)));
    ui->edtBaza->setText(nazwa);
    // The message's own button only closes it: the text names the window's.
    const QString osoba = (admin.nazwisko + QLatin1Char(' ') + admin.imie).trimmed();
    kalm::ui::message(
        QStringLiteral("Utworzono nową bazę danych w pliku:\n%1\n\nAdministrator: %2, login %3.\n\n"
                       "Kliknij OK w oknie „Baza Danych”, aby zapisać ustawienia i się "
                       "zalogować.")
            .arg(nazwa, osoba, admin.login));
    ui->btnOk->setFocus();
}

} // namespace kalm
