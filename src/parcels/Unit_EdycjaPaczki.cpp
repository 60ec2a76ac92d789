#include "parcels/Unit_EdycjaPaczki.h"
#include "ui_Unit_EdycjaPaczki.h"

#include "core/ListaRecepcji.h"
#include "core/Stanowisko.h"
#include "notify/UslugaPowiadomien.h"
#include "parcels/OpisPaczki.h"
#include "platform/db/DataSet.h"
#include "platform/error/Error.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Zapis.h"
#include "stores/MagazynPaczek.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextDocument>

namespace kalm {

using kalm::db::DataSet;

TForm_EdycjaPaczki::TForm_EdycjaPaczki(Stanowisko& stan, kalm::UslugaPowiadomien& powiadomienia,
                                       QWidget* parent)
    : QDialog(parent), S(stan), Powiadomienia(powiadomienia), ui(std::make_unique<Ui::TForm_EdycjaPaczki>())
{
    ui->setupUi(this);
    cbAdresat = ui->cbAdresat;
    memOpis = ui->memOpis;
    lblLicznik = ui->lblLicznik;
    btnOK = ui->btnOK;
    btnAnuluj = ui->btnAnuluj;
    // Only names from the list count: what is typed is completed as in the delivery's list
    // (kalm::ui::DlugaLista), and OK waits for a whole name.
    OpisPaczki::Ogranicz(memOpis);

    connect(cbAdresat, &QComboBox::currentTextChanged, this,
            kalm::ui::guarded(this, &TForm_EdycjaPaczki::cbAdresatChange));
    connect(memOpis, &QPlainTextEdit::textChanged, this,
            kalm::ui::guarded(this, &TForm_EdycjaPaczki::memOpisChange));
    connect(btnOK, &QPushButton::clicked, this, [this] {
        bool zamknij = true;
        kalm::ui::guard([&] { zamknij = btnOKClick(); });
        if (zamknij)
            accept();
    });
    connect(btnAnuluj, &QPushButton::clicked, this, &QDialog::reject);
    kalm::ui::zapisKlawiszem(btnOK);
    // A person added or changed anywhere joins the list; what is chosen stays.
    connect(&S, &Stanowisko::OsobyZmienione, this, kalm::ui::guarded([this] {
        if (!isVisible())
            return;
        QStringList aktywni;
        S.ListaAktywnych(aktywni);
        const QString wybrany = cbAdresat->currentText();
        const QSignalBlocker cisza(cbAdresat);
        cbAdresat->clear();
        cbAdresat->addItems(aktywni);
        cbAdresat->setCurrentText(wybrany);
    }));
}

TForm_EdycjaPaczki::~TForm_EdycjaPaczki() = default;

int TForm_EdycjaPaczki::Edytuj(const QVariant& idPaczki)
{
    FIdPaczki = idPaczki;
    return exec();
}

void TForm_EdycjaPaczki::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Restored from the task bar, the window keeps what the operator has typed.
    if (event->spontaneous())
        return;
    kalm::ui::guard([this] {
        DataSet paczka(S.Polaczenie());
        kalm::MagazynPaczek(*S.Polaczenie()).UstawPaczke(paczka, FIdPaczki);
        // As the reception list shows it.
        paczka.setDisplayFormat(QStringLiteral("DTDostawy"), QStringLiteral("dd-MM-yyyy HH:mm"));
        paczka.open();
        const int w = paczka.currentRow();
        ui->edtKod->setText(paczka.displayText(w, QStringLiteral("PKod")));
        ui->edtDataDostawy->setText(paczka.displayText(w, QStringLiteral("DTDostawy")));
        const QVariant adresat = paczka.value(QStringLiteral("AdresatID"));
        QStringList aktywni;
        S.ListaAktywnych(aktywni);
        {
            const QSignalBlocker cisza(cbAdresat);
            cbAdresat->clear();
            cbAdresat->addItems(aktywni);
            cbAdresat->setCurrentText(adresat.isNull() ? QString()
                                                       : S.NazwaOsoby(adresat.toLongLong()).left(100));
        }
        cbAdresatChange();
        IdAdresataPoprzedni = IdAdresata;
        // Shown whole, even a text that does not fit as the desk stores descriptions: opening
        // changes nothing.
        FOpis = paczka.value(QStringLiteral("Opis"));
        OpisPaczki::Wczytaj(memOpis, FOpis.toString());
        memOpis->document()->setModified(false);
        memOpisChange();
        cbAdresat->setFocus();
    });
}

void TForm_EdycjaPaczki::cbAdresatChange()
{
    IdAdresata = S.IdOsoby(cbAdresat->currentText()).toInt();
    btnOK->setEnabled(IdAdresata != 0);
}

void TForm_EdycjaPaczki::memOpisChange()
{
    lblLicznik->setText(QStringLiteral("Znaków %1 / %2")
                            .arg(OpisPaczki::Dlugosc(memOpis->toPlainText()))
                            .arg(OpisPaczki::Limit));
}

bool TForm_EdycjaPaczki::btnOKClick()
{
    // A description the operator has not changed stays as it is stored, line breaks and all;
    // only an edited one is written the desk's way.
    const QString stary = FOpis.toString();
    const bool zmieniony = memOpis->document()->isModified() &&
                           OpisPaczki::DoEdycji(memOpis->toPlainText()) != OpisPaczki::DoEdycji(stary);
    const QString opis = zmieniony ? OpisPaczki::DoZapisu(memOpis->toPlainText()) : stary;
    const int dlugosc = OpisPaczki::Dlugosc(opis);
    if (dlugosc > OpisPaczki::Limit) {
        kalm::ui::message(QStringLiteral("Opis jest za długi: %1 znaków, można zapisać %2.")
                              .arg(dlugosc)
                              .arg(OpisPaczki::Limit));
        memOpis->setFocus();
        return false;
    }
    // The reception list is read again after it, whatever the save ends with.
    QString bladListy;
    try {
        const bool zapisane = S.Recepcja()->ZmienCzekajaca(
            FIdPaczki, IdAdresata, zmieniony ? std::optional<QString>(opis) : std::nullopt, bladListy);
        if (!zapisane)
            throw kalm::Error(QStringLiteral("Paczka została już wydana na innym stanowisku."));
    } catch (const std::exception& e) {
        kalm::ui::message(QStringLiteral("Błąd edycji paczki:\n") + kalm::errorText(e));
        // The list, read again after it, could not be read either.
        if (!bladListy.isEmpty())
            kalm::ui::message(kalm::MagazynPaczek::BladListy(bladListy).text());
        return true;
    }
    // Stored: the new addressee is told first, before anything that can still fail; a list
    // that cannot be read now is read again at the next need.
    if (IdAdresata != IdAdresataPoprzedni && Powiadomienia.Ustawienia().DoAdresata) {
        const QString adres = S.EMailOsoby(QString::number(IdAdresata));
        if (!adres.isEmpty())
            kalm::ui::guard([&] { Powiadomienia.PowiadomAdresatow(adres); });
    }
    if (!bladListy.isEmpty())
        kalm::ui::message(
            QStringLiteral("Zmianę paczki zapisano, ale nie udało się odczytać listy paczek na recepcji:\n") +
            bladListy);
    return true;
}

} // namespace kalm
