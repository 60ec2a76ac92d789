#include "operators/Unit_Logowanie.h"
#include "ui_Unit_Logowanie.h"

#include "core/KartyOsob.h"
#include "core/KatalogOsob.h"
#include "core/Md5.h"
#include "core/NumerKarty.h"
#include "core/Stanowisko.h"
#include "devices/Unit_DevRUD3.h"
#include "platform/db/DataSet.h"
#include "platform/error/Error.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Pola.h"
#include "platform/ui/Ui.h"
#include "stores/MagazynOsob.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QThread>

namespace kalm {

namespace {

// The first row whose card number names the card: an operator who may sign in before one
// who may not, so that a card doubled at an inactive operator still serves the active one.
bool ZnajdzKarteOperatora(kalm::db::DataSet& ds, const QString& nrKarty)
{
    const int karta = ds.fieldIndex(QStringLiteral("NrRFID"));
    const int aktywny = ds.fieldIndex(QStringLiteral("Aktywny"));
    const int id = ds.fieldIndex(QStringLiteral("ID"));
    int nieaktywny = -1;
    for (int r = 0; r < ds.recordCount(); ++r) {
        if (!kalm::TaSamaKarta(ds.text(r, karta), nrKarty))
            continue;
        if (ds.number(r, aktywny) != 0 || ds.number(r, id) == kalm::IdAdministratora) {
            ds.setCurrentRow(r);
            return true;
        }
        if (nieaktywny < 0)
            nieaktywny = r;
    }
    if (nieaktywny >= 0)
        ds.setCurrentRow(nieaktywny);
    return nieaktywny >= 0;
}

} // namespace

TForm_Logowanie::TForm_Logowanie(Stanowisko& stan, TDevRUD3& czytnik, QWidget* parent)
    : QDialog(parent), S(stan), DevRUD3(czytnik), ui(std::make_unique<Ui::TForm_Logowanie>())
{
    ui->setupUi(this);
    kalm::ui::maskPassword(ui->edtHaslo);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    ui->imgIkona->setPixmap(style()->standardIcon(QStyle::SP_DialogYesButton).pixmap(24, 24));

    sqlOsoba = new kalm::db::DataSet(S.Polaczenie(), this);

    connect(ui->cbLogin, &QComboBox::editTextChanged, this, kalm::ui::guarded([this](const QString& tekst) {
                ZnajdzOperatora(QStringLiteral("Login"), tekst);
            }));
    connect(ui->btnOK, &QPushButton::clicked, this, kalm::ui::guarded(this, &TForm_Logowanie::btnOKClick));
    connect(ui->btnAnuluj, &QPushButton::clicked, this, &QDialog::reject);
    // An operator is found when the whole login is typed; completing it from the first
    // letters would name somebody before the operator has said who they are.
    ui->cbLogin->setCompleter(nullptr);
    ui->cbLogin->installEventFilter(this);
    ui->cbLogin->lineEdit()->installEventFilter(this);
    ui->edtHaslo->installEventFilter(this);
}

TForm_Logowanie::~TForm_Logowanie() = default;

void TForm_Logowanie::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Restored from the task bar, the window keeps the login and password typed.
    if (event->spontaneous())
        return;
    try {
        sqlOsoba->close();
        kalm::MagazynOsob(*S.Polaczenie()).UstawOperatorow(*sqlOsoba);
        sqlOsoba->open();
        WczytajLoginy();
        ui->edtHaslo->clear();
        ZnajdzOperatora(QStringLiteral("Login"), ui->cbLogin->currentText());
        ui->cbLogin->setFocus();
        Czytnik.emplace(DevRUD3, [this](const QString& nr) { OdczytKarty(nr); });
    } catch (const std::exception& e) {
        // Nothing of an earlier login may stay: no operator can be chosen until the window
        // opens properly.
        sqlOsoba->close();
        ui->cbLogin->clear();
        ui->cbLogin->setEditText(QString());
        ui->edtHaslo->clear();
        ZnajdzOperatora(QStringLiteral("Login"), QString());
        kalm::ui::message(QStringLiteral("Błąd otwarcia okna 'Logowanie':\n") + kalm::errorText(e));
    }
}

void TForm_Logowanie::WczytajLoginy()
{
    QComboBox* lista = ui->cbLogin;
    lista->clear();
    lista->setEditText(QString());
    const int login = sqlOsoba->fieldIndex(QStringLiteral("Login"));
    for (int r = 0; r < sqlOsoba->recordCount(); ++r) {
        const QString tekst = sqlOsoba->value(r, login).toString();
        if (!tekst.isEmpty())
            lista->addItem(tekst);
    }
    // Adding items must not put the first login into the text.
    lista->setCurrentIndex(-1);
    lista->setEditText(QString());
}

bool TForm_Logowanie::ZnajdzOperatora(const QString& kolumna, const QString& tekst)
{
    const bool znaleziony = !tekst.isEmpty() && sqlOsoba->isActive() &&
                            (kolumna == QLatin1String("NrRFID") ? ZnajdzKarteOperatora(*sqlOsoba, tekst)
                                                                : sqlOsoba->locate(kolumna, tekst));
    if (znaleziony) {
        ui->lblImie->setText(sqlOsoba->value(QStringLiteral("Imie")).toString());
        ui->lblNazwisko->setText(sqlOsoba->value(QStringLiteral("Nazwisko")).toString());
    } else {
        ui->lblImie->clear();
        ui->lblNazwisko->clear();
    }
    ui->edtHaslo->setEnabled(znaleziony);
    ui->btnOK->setEnabled(znaleziony);
    return znaleziony;
}

void TForm_Logowanie::btnOKClick()
{
    if (!ui->btnOK->isEnabled() || !sqlOsoba->isActive())
        return;
    ui->btnOK->setFocus();
    if (ZgodneHaslo(ui->edtHaslo->text(), sqlOsoba->value(QStringLiteral("Haslo")).toString())) {
        // Told only after the right password: a wrong one says nothing of the operator.
        if (const QString odmowa = OdmowaNieaktywnego(); !odmowa.isEmpty()) {
            Wstrzymaj(Czytnik);
            ui->edtHaslo->clear();
            ui->cbLogin->setFocus();
            kalm::ui::message(odmowa);
            Wznow(Czytnik);
            return;
        }
        S.Zaloguj(sqlOsoba->value(QStringLiteral("ID")).toInt());
        accept();
        return;
    }
    Wstrzymaj(Czytnik);
    ui->edtHaslo->setFocus();
    kalm::ui::message(QStringLiteral("Błędne hasło."));
    // The wrong password stays visible but selected, so the right one typed next replaces it.
    ui->edtHaslo->selectAll();
    Wznow(Czytnik);
}

QString TForm_Logowanie::OdmowaNieaktywnego() const
{
    // An operator who has left is marked inactive; the administrator never is refused for it,
    // so that a desk cannot lock itself out.
    if (sqlOsoba->value(QStringLiteral("Aktywny")).toInt() != 0 ||
        sqlOsoba->value(QStringLiteral("ID")).toInt() == kalm::IdAdministratora)
        return {};
    return QStringLiteral("Wpis operatora „%1” jest nieaktywny: logowanie nie jest możliwe.")
        .arg(KatalogOsob::NazwaWyswietlana(sqlOsoba->value(QStringLiteral("Imie")).toString(),
                                           sqlOsoba->value(QStringLiteral("Nazwisko")).toString()));
}

void TForm_Logowanie::OdczytKarty(const QString& nrKarty)
{
    if (ZnajdzOperatora(QStringLiteral("NrRFID"), nrKarty)) {
        if (const QString odmowa = OdmowaNieaktywnego(); !odmowa.isEmpty()) {
            ZnajdzOperatora(QStringLiteral("NrRFID"), QString());
            Odmowa(Czytnik, odmowa);
            return;
        }
        kalm::ui::soundSuccess();
        // Let the operator see whose card it was before the window goes.
        QCoreApplication::processEvents();
        QThread::msleep(500);
        S.Zaloguj(sqlOsoba->value(QStringLiteral("ID")).toInt());
        accept();
        return;
    }
    Odmowa(Czytnik, QStringLiteral("Nieznana karta RFID lub karta nie należy do operatora."));
}

bool TForm_Logowanie::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int klawisz = static_cast<QKeyEvent*>(event)->key();
        const bool enter = klawisz == Qt::Key_Return || klawisz == Qt::Key_Enter;
        if (enter && (obj == ui->cbLogin || obj == ui->cbLogin->lineEdit())) {
            if (ui->edtHaslo->isEnabled()) {
                ui->edtHaslo->setFocus();
                return true;
            }
        } else if (enter && obj == ui->edtHaslo) {
            btnOKClick();
            return true;
        }
    }
    return QDialog::eventFilter(obj, event);
}

void TForm_Logowanie::done(int result)
{
    Czytnik.reset();
    sqlOsoba->close();
    QDialog::done(result);
}

} // namespace kalm
