#include "registers/Unit_OsobyEdycja.h"
#include "ui_Unit_OsobyEdycja.h"

#include "core/KartyOsob.h"
#include "core/KatalogOsob.h"
#include "core/Md5.h"
#include "core/Stanowisko.h"
#include "core/Wpisy.h"
#include "core/Zegar.h"
#include "devices/Unit_DevRUD3.h"
#include "platform/db/DataSet.h"
#include "platform/db/Transaction.h"
#include "platform/error/Error.h"
#include "platform/ui/DlugaLista.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Pola.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Zapis.h"
#include "registers/Unit_Osoby.h"
#include "stores/MagazynUpowaznien.h"
#include "stores/ZmianyDanych.h"

#include <QListWidget>
#include <QScopeGuard>
#include <QShowEvent>

namespace kalm {

using kalm::db::DataSet;

namespace {

const QString poleHaslo = QStringLiteral("Haslo");
const QString szareGdyWylaczone = QStringLiteral(" QLineEdit:disabled { background-color: #EEEEEE; }");
const QString poleNrRFID = QStringLiteral("NrRFID");

} // namespace

TForm_OsobyEdycja::TForm_OsobyEdycja(Stanowisko& stan, TDevRUD3& czytnik, QWidget* parent)
    : QDialog(parent), S(stan), DevRUD3(czytnik), ui(std::make_unique<Ui::TForm_OsobyEdycja>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    kalm::ui::maskPassword(ui->edtHaslo);
    kalm::ui::maskPassword(ui->edtHasloPowtorz);
    for (QLineEdit* e : {ui->edtNrRFID, ui->edtLogin, ui->edtHaslo, ui->edtHasloPowtorz})
        e->setStyleSheet(e->styleSheet() + szareGdyWylaczone);
    cbUpowazniony = new kalm::ui::DlugaLista(this);
    cbUpowazniony->setObjectName(QStringLiteral("cbUpowazniony"));
    cbUpowazniony->setAccessibleName(QStringLiteral("Osoba upoważniona do odbioru"));
    cbUpowazniony->setMaxVisibleItems(20);
    cbUpowazniony->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ui->layoutUpowaznienia->addWidget(cbUpowazniony, 1);
    ui->lblUpowazniony->setBuddy(cbUpowazniony);
    setTabOrder(ui->lstUpowaznieni, cbUpowazniony);
    setTabOrder(cbUpowazniony, ui->chkUpowaznienieDo);
    // A long entry (a withdrawn one with its time) wraps instead of hiding its end.
    ui->lstUpowaznieni->setWordWrap(true);
    ui->lstUpowaznieni->setResizeMode(QListView::Adjust);
    ui->lstUpowaznieni->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui->dtUpowaznienieDo->setEnabled(false);
    connect(ui->chkUpowaznienieDo, &QCheckBox::toggled, ui->dtUpowaznienieDo, &QWidget::setEnabled);
    connect(ui->btnUpowaznij, &QPushButton::clicked, this,
            kalm::ui::guarded(this, &TForm_OsobyEdycja::btnUpowaznijClick));
    connect(ui->btnWycofaj, &QPushButton::clicked, this,
            kalm::ui::guarded(this, &TForm_OsobyEdycja::btnWycofajClick));
    connect(ui->lstUpowaznieni, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* biezacy, QListWidgetItem*) {
                ui->btnWycofaj->setEnabled(biezacy && biezacy->data(Qt::UserRole + 1).toBool());
            });
    // Wider, not taller: the fields grow with the window.
    setMinimumWidth(sizeHint().width());
    setMaximumHeight(sizeHint().height());

    powiazania = {{ui->edtImie, QStringLiteral("Imie")},       {ui->edtNazwisko, QStringLiteral("Nazwisko")},
                  {ui->edtNrRFID, QStringLiteral("NrRFID")},   {ui->edtEMail, QStringLiteral("EMail")},
                  {ui->edtTelefon, QStringLiteral("Telefon")}, {ui->edtLogin, QStringLiteral("Login")}};
    // What the operator types goes straight into the row, so that only changed fields are written.
    for (const Powiazanie& p : powiazania) {
        const QString pole = p.pole;
        connect(p.edit, &QLineEdit::textEdited, this,
                kalm::ui::guarded([this, pole](const QString& tekst) { Wiersz().setValue(pole, tekst); }));
    }
    connect(ui->cbOperator, &QCheckBox::clicked, this, kalm::ui::guarded([this](bool zaznaczony) {
                Wiersz().setValue(QStringLiteral("Operator"), zaznaczony);
            }));
    connect(ui->cbOperator, &QCheckBox::toggled, this,
            kalm::ui::guarded(this, &TForm_OsobyEdycja::cbOperatorClick));
    connect(ui->cbAktywny, &QCheckBox::clicked, this, kalm::ui::guarded([this](bool zaznaczony) {
                Wiersz().setValue(QStringLiteral("Aktywny"), zaznaczony);
            }));
    connect(ui->btnOK, &QPushButton::clicked, this, kalm::ui::guarded(this, &TForm_OsobyEdycja::btnOKClick));
    kalm::ui::zapisKlawiszem(ui->btnOK);
    connect(ui->btnAnuluj, &QPushButton::clicked, this, &QDialog::reject);
}

TForm_OsobyEdycja::~TForm_OsobyEdycja() = default;

DataSet& TForm_OsobyEdycja::Wiersz() const
{
    return *FWiersz;
}

void TForm_OsobyEdycja::WczytajPola()
{
    const DataSet& w = Wiersz();
    for (const Powiazanie& p : powiazania)
        p.edit->setText(w.value(p.pole).toString());
    ui->cbOperator->setChecked(w.value(QStringLiteral("Operator")).toInt() != 0);
    ui->cbAktywny->setChecked(w.value(QStringLiteral("Aktywny")).toInt() != 0);
}

void TForm_OsobyEdycja::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Restored from the task bar, the window keeps what was typed, passwords included.
    if (event->spontaneous())
        return;
    FListaNieaktualna = false;
    kalm::ui::guard([this] {
        ui->edtHaslo->clear();
        ui->edtHasloPowtorz->clear();
        WczytajPola();
        FHasloZapisane = Wiersz().value(poleHaslo);
        FKartaZapisana = Wiersz().value(poleNrRFID).toString();
        cbOperatorClick();
        const bool administrator = S.IdOperatora() == kalm::IdAdministratora;
        for (QWidget* w : std::initializer_list<QWidget*>{ui->cbOperator, ui->edtLogin, ui->edtHaslo,
                                                          ui->edtHasloPowtorz, ui->cbAktywny})
            w->setEnabled(administrator);
        // An operator's card signs them in without a password: only the administrator gives it.
        const bool kartaOperatora = !administrator && ui->cbOperator->isChecked();
        ui->edtNrRFID->setEnabled(!kartaOperatora);
        ui->edtNrRFID->setToolTip(kartaOperatora ? kalm::TekstKartyOperatora() : QString());
        // The administrator stays an operator: unticked, nobody could change operators any more.
        if (Wiersz().state() != DataSet::State::Insert &&
            Wiersz().value(QStringLiteral("ID")).toInt() == kalm::IdAdministratora)
            ui->cbOperator->setEnabled(false);
        // A window shown without its authorisations read (no caller prepared them) reads them
        // now, inside the transaction.
        if (!FUpowaznieniaPrzygotowane)
            PrzygotujUpowaznienia(Wiersz().state() == DataSet::State::Insert
                                      ? 0
                                      : Wiersz().value(QStringLiteral("ID")).toLongLong());
        FUpowaznieniaNowe.clear();
        FUpowaznieniaWycofane.clear();
        ui->grpUpowaznieni->setVisible(FUpowaznienia);
        if (FUpowaznienia) {
            QStringList osoby;
            S.ListaAktywnych(osoby);
            osoby.removeAll(
                KatalogOsob::NazwaWyswietlana(Wiersz().value(QStringLiteral("Imie")).toString(),
                                              Wiersz().value(QStringLiteral("Nazwisko")).toString()));
            osoby.prepend(QString());
            cbUpowazniony->clear();
            cbUpowazniony->addItems(osoby);
            ui->chkUpowaznienieDo->setChecked(false);
            ui->dtUpowaznienieDo->setDate(kalm::Dzis());
            PokazUpowaznienia();
        }
        ui->edtImie->setFocus();
        Czytnik.emplace(DevRUD3, [this](const QString& nr) { kalm::ui::guard([&] { OdczytKarty(nr); }); });
    });
}

void TForm_OsobyEdycja::cbOperatorClick()
{
    const bool operatorKalm = ui->cbOperator->isChecked();
    ui->edtLogin->setEnabled(operatorKalm);
    ui->grpHaslo->setEnabled(operatorKalm);
    ui->edtHaslo->setEnabled(operatorKalm);
    ui->edtHasloPowtorz->setEnabled(operatorKalm);
}

void TForm_OsobyEdycja::OdczytKarty(const QString& nrKarty)
{
    if (!ui->edtNrRFID->isEnabled()) {
        Odmowa(Czytnik, kalm::TekstKartyOperatora());
        return;
    }
    Wiersz().setValue(poleNrRFID, nrKarty);
    ui->edtNrRFID->setText(nrKarty);
    kalm::ui::soundSuccess();
}

void TForm_OsobyEdycja::PrzygotujUpowaznienia(qint64 osoba)
{
    FUpowaznieniaPrzygotowane = true;
    FUpowaznienia = false;
    FUpowaznieniaZapisane.clear();
    try {
        const kalm::MagazynUpowaznien magazyn(*S.Polaczenie());
        FUpowaznienia = magazyn.Zalozone();
        if (FUpowaznienia && osoba != 0)
            FUpowaznieniaZapisane = magazyn.Udzielone(osoba, kalm::Teraz());
    } catch (const std::exception&) {
        // Without them the window is what it was before authorisations; the person can still
        // be edited.
        FUpowaznienia = false;
    }
}

void TForm_OsobyEdycja::PokazUpowaznienia()
{
    ui->lstUpowaznieni->clear();
    const QDateTime teraz = kalm::Teraz();
    const auto data = [](const QDateTime& t) { return t.toString(QStringLiteral("dd-MM-yyyy")); };
    const auto nazwaOsoby = [this](qint64 id) {
        const QString nazwa = S.NazwaOsoby(id);
        return nazwa.isEmpty() ? QStringLiteral("osoba o ID %1").arg(id) : nazwa;
    };
    const auto termin = [&](const QDateTime& od, const QDateTime& do_) {
        if (!do_.isValid())
            return QStringLiteral(", bez terminu");
        // An end typed as a date is kept as the next day's start.
        if (do_.time() == QTime(0, 0) && do_ > od)
            return QStringLiteral(", do ") + data(do_.addMSecs(-1));
        return QStringLiteral(", wycofane ") + do_.toString(QStringLiteral("dd-MM-yyyy HH:mm"));
    };
    // UserRole: the stored authorisation's ID, or minus (1 + the position) of one added here;
    // UserRole + 1: whether "Wycofaj" applies.
    for (const kalm::Upowaznienie& u : std::as_const(FUpowaznieniaZapisane)) {
        const bool trwa = !u.do_.isValid() || u.do_ > teraz;
        const bool wycofane = FUpowaznieniaWycofane.contains(u.id);
        QString opis = nazwaOsoby(u.upowazniony) + QStringLiteral(", od ") + data(u.od) + termin(u.od, u.do_);
        if (wycofane)
            opis += QStringLiteral(" (do wycofania)");
        else if (!trwa)
            opis += QStringLiteral(" (nieaktualne)");
        auto* pozycja = new QListWidgetItem(opis, ui->lstUpowaznieni);
        pozycja->setData(Qt::UserRole, u.id);
        pozycja->setData(Qt::UserRole + 1, trwa && !wycofane);
        if (!trwa || wycofane)
            pozycja->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
    }
    for (qsizetype i = 0; i < FUpowaznieniaNowe.size(); ++i) {
        const NoweUpowaznienie& n = FUpowaznieniaNowe.at(i);
        auto* pozycja = new QListWidgetItem(
            nazwaOsoby(n.upowazniony) + termin(teraz, n.do_) + QStringLiteral(" (nowe)"), ui->lstUpowaznieni);
        pozycja->setData(Qt::UserRole, -qint64(i + 1));
        pozycja->setData(Qt::UserRole + 1, true);
    }
    ui->btnWycofaj->setEnabled(false);
}

void TForm_OsobyEdycja::btnUpowaznijClick()
{
    if (!FUpowaznienia)
        return;
    const qint64 osoba =
        Wiersz().state() == DataSet::State::Insert ? -1 : Wiersz().value(QStringLiteral("ID")).toLongLong();
    const QString nazwa = cbUpowazniony->currentText();
    const qint64 upowazniony = nazwa.isEmpty() ? 0 : S.IdOsoby(nazwa).toLongLong();
    const QDateTime teraz = kalm::Teraz();
    const QDateTime koniec =
        ui->chkUpowaznienieDo->isChecked() ? kalm::KoniecDnia(ui->dtUpowaznienieDo->date()) : QDateTime();
    QString blad = kalm::BladUpowaznienia(osoba, upowazniony, teraz, koniec);
    // Once per person at a time: a new term is a withdrawal and a new authorisation.
    bool juzJest = false;
    for (const kalm::Upowaznienie& u : std::as_const(FUpowaznieniaZapisane))
        juzJest |= u.upowazniony == upowazniony && (!u.do_.isValid() || u.do_ > teraz) &&
                   !FUpowaznieniaWycofane.contains(u.id);
    for (const NoweUpowaznienie& n : std::as_const(FUpowaznieniaNowe))
        juzJest |= n.upowazniony == upowazniony;
    if (blad.isEmpty() && juzJest)
        blad =
            QStringLiteral("%1 ma już upoważnienie do odbioru; aby zmienić termin, wycofaj je i dodaj nowe.")
                .arg(nazwa);
    if (!blad.isEmpty()) {
        (upowazniony == 0 || juzJest ? static_cast<QWidget*>(cbUpowazniony) : ui->dtUpowaznienieDo)
            ->setFocus();
        kalm::ui::message(blad);
        return;
    }
    FUpowaznieniaNowe.append({upowazniony, koniec});
    cbUpowazniony->setCurrentIndex(0);
    ui->chkUpowaznienieDo->setChecked(false);
    PokazUpowaznienia();
}

void TForm_OsobyEdycja::btnWycofajClick()
{
    const QListWidgetItem* p = ui->lstUpowaznieni->currentItem();
    if (!FUpowaznienia || !p || !p->data(Qt::UserRole + 1).toBool())
        return;
    const qint64 id = p->data(Qt::UserRole).toLongLong();
    if (id < 0)
        FUpowaznieniaNowe.removeAt(-id - 1);
    else
        FUpowaznieniaWycofane.append(id);
    PokazUpowaznienia();
}

void TForm_OsobyEdycja::ZapiszUpowaznienia(qint64 osoba)
{
    if (!FUpowaznienia || (FUpowaznieniaNowe.isEmpty() && FUpowaznieniaWycofane.isEmpty()))
        return;
    const kalm::MagazynUpowaznien magazyn(*S.Polaczenie());
    const QDateTime teraz = kalm::Teraz();
    for (const qint64 id : std::as_const(FUpowaznieniaWycofane))
        magazyn.Wycofaj(id, teraz);
    for (const NoweUpowaznienie& n : std::as_const(FUpowaznieniaNowe))
        magazyn.Dodaj(osoba, n.upowazniony, teraz, n.do_, S.IdOperatora(), teraz);
}

bool TForm_OsobyEdycja::SprawdzDane()
{
    const auto odmowa = [](QLineEdit* pole, const QString& tekst) {
        pole->setFocus();
        kalm::ui::message(tekst);
        return false;
    };
    if (ui->edtImie->text().isEmpty() && ui->edtNazwisko->text().isEmpty())
        return odmowa(ui->edtImie, QStringLiteral("Brak imienia i nazwiska."));
    const std::pair<QLineEdit*, QString> teksty[] = {{ui->edtImie, QStringLiteral("Imię")},
                                                     {ui->edtNazwisko, QStringLiteral("Nazwisko")},
                                                     {ui->edtLogin, QStringLiteral("Login")}};
    for (const auto& [pole, nazwa] : teksty) {
        if (const QString blad = BladZnakuKierunku(pole->text(), nazwa); !blad.isEmpty())
            return odmowa(pole, blad);
    }
    if (const QString blad = BladAdresuEMail(ui->edtEMail->text()); !blad.isEmpty())
        return odmowa(ui->edtEMail, blad);
    const QString haslo = ui->edtHaslo->text();
    // The passwords are compared only for an operator with a login.
    if (ui->cbOperator->isChecked() && !ui->edtLogin->text().isEmpty()) {
        if (haslo.isEmpty() && FHasloZapisane.isNull())
            return odmowa(ui->edtHaslo, QStringLiteral("Wpisano login operatora ale nie podano hasła."));
        if (haslo != ui->edtHasloPowtorz->text())
            return odmowa(ui->edtHaslo, QStringLiteral("Niezgodność podanego hasła."));
    }
    // A new password is stored whenever one is typed: it must have a digest of its own.
    if (!haslo.isEmpty()) {
        if (const QString blad = BladNowegoHasla(haslo); !blad.isEmpty())
            return odmowa(ui->edtHaslo, blad);
    }
    return true;
}

QString TForm_OsobyEdycja::OdmowaKarty() const
{
    const DataSet& w = Wiersz();
    const QString nrKarty = w.value(poleNrRFID).toString();
    // A card kept as it was is never refused, so that cards already held twice stay.
    if (nrKarty == FKartaZapisana)
        return {};
    const int id = w.state() == DataSet::State::Insert ? 0 : w.value(QStringLiteral("ID")).toInt();
    return kalm::OdmowaKarty(*S.Polaczenie(), id,
                             KatalogOsob::NazwaWyswietlana(ui->edtImie->text(), ui->edtNazwisko->text()),
                             nrKarty, FKartaZapisana, S.IdOperatora());
}

int TForm_OsobyEdycja::Edytuj(DataSet& wiersz)
{
    FWiersz = &wiersz;
    const auto koniec = qScopeGuard([this] { FWiersz = nullptr; });
    return exec();
}

void TForm_OsobyEdycja::btnOKClick()
{
    ui->btnOK->setFocus();
    if (!SprawdzDane())
        return;
    DataSet& w = Wiersz();
    // One short transaction, begun now and ended before anything is shown: while the window
    // waited for the typing nothing was held, and no other desk waits for a message here.
    QString odmowa;
    try {
        kalm::db::Transaction transakcja(*S.Polaczenie(), kalm::db::Database::TransactionMode::Immediate);
        // Read inside the transaction the row is written in.
        odmowa = OdmowaKarty();
        if (odmowa.isEmpty()) {
            if (!ui->edtHaslo->text().isEmpty()) {
                w.setValue(poleHaslo, Md5HexHasla(ui->edtHaslo->text()));
            } else if (w.value(poleHaslo) != FHasloZapisane) {
                // A digest set by an earlier, refused OK must not be written now: the stored
                // value again is no change.
                w.setValue(poleHaslo, FHasloZapisane);
            }
            w.post();
            const qint64 id = w.value(QStringLiteral("ID")).toLongLong();
            ZapiszUpowaznienia(id);
            // Every window and desk holding names learns of it at the commit.
            kalm::OglosZmiane(*S.Polaczenie(), kalm::Tabela::Osoby, {id});
            transakcja.commit();
        }
    } catch (const std::exception& e) {
        const QString tekst = kalm::errorText(e);
        if (w.state() != DataSet::State::Browse) {
            // Nothing was stored and the row is still as typed: the window stays, to correct
            // what was refused or to press OK again once the database answers.
            if (tekst.contains(QLatin1String("UK_OsobyImieNazwisko"))) {
                kalm::ui::message(QStringLiteral("Takie imię i nazwisko już występuje w bazie danych."));
                ui->edtImie->setFocus();
            } else {
                kalm::ui::message(QStringLiteral("Błąd (OKC71):\n") + tekst +
                                  QStringLiteral("\n\nNic nie zapisano; wpisane dane zostały w oknie."));
            }
            return;
        }
        // Written but not committed: the list holds a row the table does not.
        FListaNieaktualna = true;
        kalm::ui::message(QStringLiteral("Błąd (OKC71):\n") + tekst);
        reject();
        return;
    }
    if (!odmowa.isEmpty()) {
        (ui->edtNrRFID->isEnabled() ? ui->edtNrRFID : ui->edtImie)->setFocus();
        kalm::ui::message(odmowa);
        return;
    }
    accept();
}

void TForm_OsobyEdycja::done(int result)
{
    kalm::ui::guard([this] {
        Czytnik.reset();
        // The next showing is prepared again, for its person.
        FUpowaznieniaPrzygotowane = false;
        DataSet& w = Wiersz();
        // An unsaved change is dropped, a new row that was not saved with it.
        if (w.state() != DataSet::State::Browse)
            w.cancel();
    });
    QDialog::done(result);
}

} // namespace kalm
