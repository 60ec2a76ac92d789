#include "operators/Unit_AutoryzacjaRFID.h"
#include "ui_Unit_AutoryzacjaRFID.h"

#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "devices/Unit_DevRUD3.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Notatka.h"
#include "platform/ui/Ui.h"
#include "stores/MagazynUpowaznien.h"

#include <QBoxLayout>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>

namespace kalm {

TForm_AutoryzacjaRFID::TForm_AutoryzacjaRFID(Stanowisko& stan, TDevRUD3& czytnik, QWidget* parent)
    : QDialog(parent), S(stan), DevRUD3(czytnik), ui(std::make_unique<Ui::TForm_AutoryzacjaRFID>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // A refused card is said under the recipient's name, and so is whom the recipient has no
    // authorisation of (names, three lines at most); the window is that much taller than it
    // would be without it.
    Notatka = new kalm::ui::Notatka(this);
    Notatka->setWordWrap(true);
    Notatka->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const int wysokoscNotatki = 3 * Notatka->fontMetrics().lineSpacing() + 4;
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
    connect(ui->btnOk, &QPushButton::clicked, this,
            kalm::ui::guarded(this, &TForm_AutoryzacjaRFID::btnOkClick));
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
        BezUpowaznienia.clear();
        FUpowaznienia = false;
        try {
            FUpowaznienia = kalm::MagazynUpowaznien(*S.Polaczenie()).Zalozone();
        } catch (const std::exception&) {
            // Without an answer the handout goes on as it always did, unchecked.
        }
        Czytnik.emplace(DevRUD3, [this](const QString& nr) { KartaOdczytana(nr); });
        tmrSprawdzObsluge->start();
    });
}

void TForm_AutoryzacjaRFID::tmrSprawdzObsluge_OnTimer()
{
    tmrSprawdzObsluge->stop();
    if (!DevRUD3.ObslugaRUD3())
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
    BezUpowaznienia.clear();
    if (IdOdbiorcy != 0) {
        QStringList obcy;
        if (FUpowaznienia) {
            const QList<qint64> upowaznili =
                kalm::MagazynUpowaznien(*S.Polaczenie()).Upowazniajacy(IdOdbiorcy, kalm::Teraz());
            QList<qint64> sprawdzeni;
            for (const qint64 adresat : std::as_const(Adresaci)) {
                // A parcel without an addressee has nobody to authorise anybody.
                if (adresat == 0 || adresat == IdOdbiorcy || upowaznili.contains(adresat) ||
                    sprawdzeni.contains(adresat))
                    continue;
                sprawdzeni.append(adresat);
                obcy << S.NazwaOsoby(adresat);
            }
        }
        if (!obcy.isEmpty()) {
            // Not refused: said by name, and OK asks once more.
            BezUpowaznienia = QStringLiteral("%1 nie jest adresatem ani upoważnionym dla: %2")
                                  .arg(nazwa, obcy.join(QStringLiteral(", ")));
            // The card is known, so it sounds as one; the warning is seen, and asked at OK.
            Notatka->odmowa(BezUpowaznienia);
            kalm::ui::soundSuccess();
            ui->btnAnuluj->setFocus();
            return;
        }
        Notatka->wyczysc();
        kalm::ui::soundSuccess();
        ui->btnOk->setFocus();
    } else {
        // Shown as well as sounded: the desk may have no loudspeaker.
        Notatka->odmowa(QStringLiteral("Nieznana karta RFID ") + nrKarty);
        kalm::ui::soundFailure();
    }
}

void TForm_AutoryzacjaRFID::btnOkClick()
{
    if (IdOdbiorcy == 0)
        return;
    if (!BezUpowaznienia.isEmpty()) {
        const int przyciski = int(kalm::ui::Button::Yes) | int(kalm::ui::Button::No);
        if (kalm::ui::ui().question(this, windowTitle(),
                                    BezUpowaznienia +
                                        QStringLiteral(".\nCzy mimo to wydać paczki tej osobie?"),
                                    przyciski, kalm::ui::Button::No) != kalm::ui::Button::Yes)
            return;
    }
    accept();
}

void TForm_AutoryzacjaRFID::done(int result)
{
    // A check still pending must not put a message over the window this one returns to.
    tmrSprawdzObsluge->stop();
    kalm::ui::guard([this] { Czytnik.reset(); });
    QDialog::done(result);
}

} // namespace kalm
