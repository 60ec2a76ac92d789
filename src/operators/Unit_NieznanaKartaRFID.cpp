#include "operators/Unit_NieznanaKartaRFID.h"
#include "ui_Unit_NieznanaKartaRFID.h"

#include "core/KartyOsob.h"
#include "core/NumerKarty.h"
#include "core/Prosby.h"
#include "core/Stanowisko.h"
#include "platform/db/Database.h"
#include "platform/error/Error.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Ui.h"
#include "stores/MagazynOsob.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace kalm {

namespace {
const QString nowyUzytkownik = QStringLiteral("Nowy użytkownik");
const QString bladPrzypisania = QStringLiteral("Błąd (PKZU.76):\n");
} // namespace

TForm_NieznanaKartaRFID::TForm_NieznanaKartaRFID(Stanowisko& stan, Prosby& prosby, QWidget* parent)
    : QDialog(parent), S(stan), Program(prosby), ui(std::make_unique<Ui::TForm_NieznanaKartaRFID>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(393, 169);
    ui->cbOsoba->setMaxVisibleItems(32);
    // Completing a name from its first letters would give the card to whoever comes first.
    ui->cbOsoba->setCompleter(nullptr);
    ui->cbOsoba->installEventFilter(this);
    ui->cbOsoba->lineEdit()->installEventFilter(this);
    connect(ui->btnOK, &QPushButton::clicked, this,
            kalm::ui::guarded(this, &TForm_NieznanaKartaRFID::btnOKClick));
    connect(ui->btnAnuluj, &QPushButton::clicked, this, &QDialog::reject);
}

TForm_NieznanaKartaRFID::~TForm_NieznanaKartaRFID() = default;

void TForm_NieznanaKartaRFID::PokazDlaKarty(const QString& nrKarty)
{
    ui->lblNrKarty->setText(nrKarty);
    exec();
}

void TForm_NieznanaKartaRFID::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Restored from the task bar, the window keeps the person chosen and does not beep again.
    if (event->spontaneous())
        return;
    kalm::ui::guard([this] {
        kalm::ui::soundFailure();
        QStringList lista;
        S.ListaAktywnych(lista);
        lista.insert(0, nowyUzytkownik);
        ui->cbOsoba->clear();
        ui->cbOsoba->addItems(lista);
        ui->cbOsoba->setCurrentIndex(0);
        ui->cbOsoba->setFocus();
    });
}

bool TForm_NieznanaKartaRFID::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (obj == ui->cbOsoba || obj == ui->cbOsoba->lineEdit())) {
        const int klawisz = static_cast<QKeyEvent*>(event)->key();
        if (klawisz == Qt::Key_Return || klawisz == Qt::Key_Enter) {
            kalm::ui::guard([this] { btnOKClick(); });
            return true;
        }
    }
    return QDialog::eventFilter(obj, event);
}

void TForm_NieznanaKartaRFID::btnOKClick()
{
    // The list is editable: what counts is the text shown, whether picked or typed.
    if (ui->cbOsoba->currentText() == nowyUzytkownik)
        NowaOsobaZKarta();
    else
        PrzypiszKarte();
}

void TForm_NieznanaKartaRFID::PrzypiszKarte()
{
    const QString nazwa = ui->cbOsoba->currentText();
    const QString id = S.IdOsoby(nazwa);
    if (id.isEmpty()) {
        kalm::ui::message(bladPrzypisania + QStringLiteral("Nie ma aktywnej osoby „%1”.").arg(nazwa));
        return;
    }
    // The card is the person's already, its number only spelt with leading zeros: nothing to
    // ask, and the number stays as it was typed.
    if (kalm::TaSamaKarta(S.KartaOsoby(id), ui->lblNrKarty->text(), Qt::CaseInsensitive)) {
        accept();
        return;
    }
    // An operator's card is the administrator's to change, and a card is one person's: said
    // before the question, and checked again in the write, where another desk may have come
    // first.
    const QString nrKarty = ui->lblNrKarty->text();
    const auto odmowa = [&] {
        return kalm::OdmowaKarty(*S.Polaczenie(), id.toInt(), nazwa, nrKarty, QString(), S.IdOperatora());
    };
    if (const QString tekst = odmowa(); !tekst.isEmpty()) {
        kalm::ui::message(tekst);
        return;
    }
    if (!PotwierdzZmianeKarty(id))
        return;
    try {
        // The person may have been deleted at another desk since the directory was read.
        if (!kalm::MagazynOsob(*S.Polaczenie()).PrzypiszKarte(id.toInt(), nrKarty, [&] {
                if (const QString tekst = odmowa(); !tekst.isEmpty())
                    throw kalm::Error(tekst);
            }))
            throw kalm::Error(QStringLiteral("Osoba „%1” nie istnieje już w bazie danych.").arg(nazwa));
    } catch (const std::exception& e) {
        kalm::ui::message(bladPrzypisania + kalm::errorText(e));
        return;
    }
    accept();
}

bool TForm_NieznanaKartaRFID::PotwierdzZmianeKarty(const QString& id)
{
    const QString karta = S.KartaOsoby(id);
    if (karta.isEmpty())
        return true;
    const QString tekst = QStringLiteral("Użytkownik: ") + ui->cbOsoba->currentText() +
                          QStringLiteral("\nPosiada już kartę o numerze: ") + karta +
                          QStringLiteral("\n\nMimo to kontynuować?");
    const int przyciski = int(kalm::ui::Button::Yes) | int(kalm::ui::Button::No);
    return kalm::ui::ui().question(this, QStringLiteral("Zmiana karty użytkownika."), tekst, przyciski,
                                   kalm::ui::Button::Yes) == kalm::ui::Button::Yes;
}

void TForm_NieznanaKartaRFID::NowaOsobaZKarta()
{
    // A card another person holds (one marked inactive: that is why it is unknown here) is
    // refused before the new person is typed; the person edit checks it again.
    if (const auto inny = kalm::InnyPosiadaczKarty(*S.Polaczenie(), ui->lblNrKarty->text(), 0)) {
        kalm::ui::message(kalm::TekstKartyZajetej(ui->lblNrKarty->text(), *inny, nowyUzytkownik));
        return;
    }
    const int id = Program.DodajOsobe(ui->lblNrKarty->text());
    if (id == 0)
        return;
    accept();
}

} // namespace kalm
