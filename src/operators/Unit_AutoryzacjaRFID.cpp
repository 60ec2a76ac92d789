#include "operators/Unit_AutoryzacjaRFID.h"
#include "ui_Unit_AutoryzacjaRFID.h"

#include "core/Stanowisko.h"
#include "devices/Unit_DevRUD3.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Notatka.h"
#include "platform/ui/Ui.h"

#include <QBoxLayout>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>

TForm_AutoryzacjaRFID::TForm_AutoryzacjaRFID(Stanowisko& stan, TDevRUD3& czytnik, QWidget* parent)
    : QDialog(parent), S(stan), DevRUD3(czytnik), ui(std::make_unique<Ui::TForm_AutoryzacjaRFID>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // A refused card is said in a line of its own under the recipient's name; the window is
    // that line taller than it would be without it.
    Notatka = new kalm::ui::Notatka(this);
    Notatka->setWordWrap(true);
    const int wysokoscNotatki = Notatka->fontMetrics().height() + 4;
    Notatka->setFixedHeight(wysokoscNotatki);
    ui->layoutGlowny->insertWidget(ui->layoutGlowny->indexOf(ui->linPrzyciski), Notatka);
    // And the line of the parcels' count.
    const int wysokoscIlosci = ui->layoutIlosci->sizeHint().height();
    setFixedSize(313, 161 + wysokoscNotatki + wysokoscIlosci + 2 * ui->layoutGlowny->spacing());
    ui->imgIkona->setPixmap(style()->standardIcon(QStyle::SP_DialogYesButton).pixmap(24, 24));

    tmrSprawdzObsluge = new QTimer(this);
    tmrSprawdzObsluge->setObjectName(QStringLiteral("tmrSprawdzObsluge"));
    tmrSprawdzObsluge->setInterval(100);
    tmrSprawdzObsluge->setSingleShot(true);
    connect(tmrSprawdzObsluge, &QTimer::timeout, this,
            kalm::ui::guarded(this, &TForm_AutoryzacjaRFID::tmrSprawdzObsluge_OnTimer));
    connect(ui->btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnAnuluj, &QPushButton::clicked, this, &QDialog::reject);
}

TForm_AutoryzacjaRFID::~TForm_AutoryzacjaRFID() = default;

void TForm_AutoryzacjaRFID::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Restored from the task bar, the window keeps the card already read.
    if (event->spontaneous())
        return;
    kalm::ui::guard([this] {
        ui->lblOdbiorca->clear();
        ui->lblIloscPaczek->setText(QString::number(IloscPaczek));
        ui->lblLiczbaPaczek->setVisible(IloscPaczek > 0);
        ui->lblIloscPaczek->setVisible(IloscPaczek > 0);
        Notatka->wyczysc();
        ui->btnOk->setEnabled(true);
        ui->btnOk->setFocus();
        ui->btnOk->setEnabled(false);
        IdOdbiorcy = 0;
        NrKarty.clear();
        Czytnik.emplace(DevRUD3, [this](const QString& nr) { KartaOdczytana(nr); });
        tmrSprawdzObsluge->start();
    });
}

void TForm_AutoryzacjaRFID::tmrSprawdzObsluge_OnTimer()
{
    tmrSprawdzObsluge->stop();
    if (!DevRUD3.ObslugaRUD3)
        kalm::ui::message(
            QStringLiteral("Obsługa kart RFID jest wyłączona. \nWłącz obsługę kart RFID w oknie 'Opcje'"));
}

void TForm_AutoryzacjaRFID::KartaOdczytana(const QString& nrKarty)
{
    const QString nazwa = S.NazwaKarty(nrKarty);
    ui->lblOdbiorca->setText(nazwa);
    ui->btnOk->setEnabled(!nazwa.isEmpty());
    IdOdbiorcy = S.IdKarty(nrKarty);
    NrKarty = IdOdbiorcy != 0 ? nrKarty : QString();
    if (IdOdbiorcy != 0) {
        Notatka->wyczysc();
        kalm::ui::soundSuccess();
        ui->btnOk->setFocus();
    } else {
        // Shown as well as sounded: the desk may have no loudspeaker.
        Notatka->odmowa(QStringLiteral("Nieznana karta RFID ") + nrKarty);
        kalm::ui::soundFailure();
    }
}

void TForm_AutoryzacjaRFID::done(int result)
{
    // A check still pending must not put a message over the window this one returns to.
    tmrSprawdzObsluge->stop();
    kalm::ui::guard([this] { Czytnik.reset(); });
    QDialog::done(result);
}
