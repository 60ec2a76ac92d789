/*
 * The options dialog: its pages edit the desk's barcode-scanner serial port, the RFID reader, the
 * notifications, their SMTP server and the other settings, and a tree beside them chooses the page
 * shown. FormShow runs on every non-spontaneous show and fills the controls from the desk's
 * settings and the notification service; any edit sets Zmiany. OK runs ZastosujZmiany, which
 * checks the password, the field characters and the SMTP port before it writes anything back, then
 * saves through ZapiszUstawienia and restores the old settings when saving throws. Each tree node
 * is enabled exactly when its page is, through UstawWezly. The SMTP page also reads and writes
 * profile files and sends a test message that may end in trusting a rejected certificate.
 */
#include "notify/Unit_Opcje.h"
#include "ui_Unit_Opcje.h"

#include "core/Konfiguracja.h"
#include "core/Stanowisko.h"
#include "devices/Unit_DevRUD3.h"
#include "devices/Unit_DevScanerCOMM.h"
#include "notify/ProfilSMTP.h"
#include "platform/error/Error.h"
#include "platform/smtp/SmtpClient.h"
#include "platform/smtp/TrustedCertificates.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Pola.h"
#include "platform/ui/Ui.h"
#include "platform/ui/Zapis.h"

#include <QCloseEvent>
#include <QDir>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>

namespace kalm {

namespace {

// The rates offered in cbPredkosc. WczytajKontrolki looks the stored rate up by its text, so a
// rate not in this list leaves the list with no choice.
const QStringList predkosci = {QStringLiteral("110"),    QStringLiteral("300"),    QStringLiteral("600"),
                               QStringLiteral("1200"),   QStringLiteral("2400"),   QStringLiteral("4800"),
                               QStringLiteral("9600"),   QStringLiteral("14400"),  QStringLiteral("19200"),
                               QStringLiteral("38400"),  QStringLiteral("56000"),  QStringLiteral("57600"),
                               QStringLiteral("115200"), QStringLiteral("128000"), QStringLiteral("256000")};

// A position of a fixed list, none when the value is not one of its positions.
int pozycja(int wartosc, int ile)
{
    // Example: pozycja(3, 4) gives 3 and pozycja(4, 4) gives -1. Passed to setCurrentIndex, -1
    // clears the list's choice instead of keeping an earlier one.
    return wartosc >= 0 && wartosc < ile ? wartosc : -1;
}

// Draws the page tree's nodes in the colours the window chooses.
class RysowanieWezlow : public QStyledItemDelegate
{
public:
    // Parented to the tree, so the tree deletes the delegate with itself.
    RysowanieWezlow(TForm_Opcje* okno, QTreeWidget* drzewo)
        : QStyledItemDelegate(drzewo), okno(okno), drzewo(drzewo)
    {}

    // Fills the whole cell with the background KoloryWezla chooses, draws the text 3 pixels in
    // from each side with "…" when it is too long, and draws a focus frame only while the tree
    // itself has focus.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Run inside kalm::ui::guard, like the window's other handlers.
        kalm::ui::guard([&] {
            const bool zaznaczony = option.state & QStyle::State_Selected;
            // itemFromIndex may give null; KoloryWezla then gives the disabled text colour.
            const auto [tekst, tlo] = okno->KoloryWezla(drzewo->itemFromIndex(index), zaznaczony);
            QStyleOptionViewItem o = option;
            // Fills in the text, font and font metrics of the item at this index, which the
            // drawing below uses.
            initStyleOption(&o, index);
            painter->fillRect(o.rect, tlo);
            painter->setPen(tekst);
            painter->setFont(o.font);
            const QRect r = o.rect.adjusted(3, 0, -3, 0);
            painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
                              o.fontMetrics.elidedText(o.text, Qt::ElideRight, r.width()));
            if (o.state & QStyle::State_HasFocus && drzewo->hasFocus()) {
                QStyleOptionFocusRect f;
                // Copies only the QStyleOption part (rect, state, palette) into the focus-frame
                // option.
                f.QStyleOption::operator=(o);
                f.backgroundColor = tlo;
                drzewo->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &f, painter, drzewo);
            }
        });
    }

private:
    TForm_Opcje* okno;
    QTreeWidget* drzewo;
};

} // namespace

// Builds the tree nodes and list contents, names the fields for accessibility and connects every
// handler through guarded. The controls get their values only when the window is shown (FormShow).
TForm_Opcje::TForm_Opcje(Stanowisko& stan, TDevRUD3& czytnik, TDevScanerCOMM& skaner,
                         kalm::UslugaPowiadomien& powiadomienia, QWidget* parent)
    : QDialog(parent), S(stan), DevRUD3(czytnik), DevScanerCOMM(skaner), Powiadomienia(powiadomienia),
      ui(std::make_unique<Ui::TForm_Opcje>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The notifications' countdown, shown on their page while it runs.
    connect(&Powiadomienia, &kalm::UslugaPowiadomien::LicznikZmieniony, this, &TForm_Opcje::PokazLicznik);

    // FormCreate: the pages have no tabs; the tree alone turns them.
    const QString teksty[LiczbaStron] = {
        QStringLiteral("Skaner kodów kreskowych"), QStringLiteral("Czytnik kart RFID"),
        QStringLiteral("Wysyłanie powiadomień"), QStringLiteral("Parametry SMTP"), QStringLiteral("Inne")};
    // Node i belongs to page i of pcStrony: tvKategorieChange and UstawWezly rely on this. The
    // SMTP node hangs under the notifications node, so tsEMail has to come before tsSMTP, or its
    // parent would be read before it is made.
    for (int i = 0; i < LiczbaStron; ++i) {
        QTreeWidgetItem* rodzic = i == tsSMTP ? wezly[tsEMail] : nullptr;
        wezly[i] = rodzic ? new QTreeWidgetItem(rodzic, {teksty[i]})
                          : new QTreeWidgetItem(ui->tvKategorie, {teksty[i]});
    }
    ui->tvKategorie->setItemDelegate(new RysowanieWezlow(this, ui->tvKategorie));
    // The nodes paint their own selection; the branch area beside them stays plain.
    ui->tvKategorie->setStyleSheet(QStringLiteral("QTreeView { show-decoration-selected: 0; }"));
    // The header above the pages, which tvKategorieChange fills with the path of the chosen node.
    ui->lblNaglowek->setStyleSheet(QStringLiteral(
        "QLabel { color: white; font-weight: bold; padding: 2px 6px;"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #006a6a, stop:1 #4fb3b3); }"));

    ui->cbPredkosc->addItems(predkosci);
    ui->cbBityDanych->addItems(
        {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")});
    // Positions are what is stored: TCommParam::Parity is this list's index, 0 "Brak".
    ui->cbParzystosc->addItems({QStringLiteral("Brak"), QStringLiteral("Nieparzyste"),
                                QStringLiteral("Parzyste"), QStringLiteral("Znacznik"),
                                QStringLiteral("Odstęp")});
    // Position 1 is 1.5 stop bits, which PokazUwageStopu watches.
    ui->cbBityStopu->addItems({QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")});
    // Positions 0 to 3 match ProfilSMTP::SslMethod and the stored SMTP setting; -1 means no
    // choice.
    ui->cbSslMethod->addItems({QStringLiteral("SSLv2"), QStringLiteral("SSLv23"), QStringLiteral("SSLv3"),
                               QStringLiteral("TLSv1")});
    // Position 1 is read as the narrow 80 mm template; any other position is A4.
    ui->cbSzablonPotwierdzenia->addItems(
        {QStringLiteral("A4, dwa egzemplarze"), QStringLiteral("Wąska drukarka 80 mm")});
    ui->imgTestPortu->setPixmap(style()->standardIcon(QStyle::SP_MediaPlay).pixmap(16, 16));
    // Accepts digits only, the empty text too; SprawdzPort checks the range on OK and before the
    // test send.
    ui->edtPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    kalm::ui::maskPassword(ui->edtPass);
    ui->lblStopPortu->setText(QStringLiteral("Ten system nie obsługuje 1.5 bitu stopu: port użyje 1."));
    ui->lblStopPortu->hide();

    // A field is announced by the label that stands before it.
    for (QLabel* etykieta : findChildren<QLabel*>()) {
        // The field takes its name from its label without a trailing colon ("Host:" gives "Host");
        // a field that already has a name keeps it.
        QWidget* pole = etykieta->buddy();
        if (pole && pole->accessibleName().isEmpty())
            pole->setAccessibleName(
                etykieta->text().chopped(etykieta->text().endsWith(QLatin1Char(':')) ? 1 : 0));
    }

    using kalm::ui::guarded;
    // zapisKlawiszem gives OK a keyboard shortcut of its own.
    connect(ui->btnOK, &QPushButton::clicked, this, guarded(this, &TForm_Opcje::btnOKClick));
    kalm::ui::zapisKlawiszem(ui->btnOK);
    connect(ui->btnAnuluj, &QPushButton::clicked, this, guarded(this, &TForm_Opcje::btnAnulujClick));
    connect(ui->tvKategorie, &QTreeWidget::currentItemChanged, this,
            guarded([this](QTreeWidgetItem* nowy, QTreeWidgetItem* poprzedni) {
                // tvKategorieChanging: a disabled node is never chosen.
                if (nowy && !(nowy->flags() & Qt::ItemIsEnabled)) {
                    // Blocked so that putting the previous node back does not raise this handler
                    // again.
                    const QSignalBlocker b(ui->tvKategorie);
                    ui->tvKategorie->setCurrentItem(poprzedni);
                    return;
                }
                tvKategorieChange(nowy);
            }));

    // editTextChanged fires both for typed text and for a choice from the list, so both reach
    // UstawStanCOMM.
    connect(ui->cbPort, &QComboBox::editTextChanged, this, guarded(this, &TForm_Opcje::cbPort_OnChange));
    connect(ui->btnPrzeladujCL, &QToolButton::clicked, this,
            guarded(this, &TForm_Opcje::btnPrzeladujCL_OnClick));
    connect(ui->btnDomyslneCP, &QPushButton::clicked, this,
            guarded(this, &TForm_Opcje::btnDomyslneCP_OnClick));
    connect(ui->btnTestComm, &QPushButton::clicked, this, guarded(this, &TForm_Opcje::btnTestComm_OnClick));
    for (QComboBox* lista :
         {ui->cbPredkosc, ui->cbBityDanych, ui->cbParzystosc, ui->cbBityStopu, ui->cbSslMethod})
        connect(lista, &QComboBox::currentIndexChanged, this, guarded(this, &TForm_Opcje::ZmianyNaTRUE));
    // A second handler on the stop-bit list: besides marking a change, it shows or hides the
    // 1.5-bit note.
    connect(ui->cbBityStopu, &QComboBox::currentIndexChanged, this,
            guarded(this, &TForm_Opcje::PokazUwageStopu));

    // The sender is passed along so that cbPowiadomienia_OnClick can tell when the "cyclically"
    // box changed.
    for (QCheckBox* pole :
         {ui->cbObslugaRUD3, ui->cbPoPrzyjeciu, ui->cbPoStarcie, ui->cbCyklicznie, ui->cbPrzezSMTP})
        connect(pole, &QCheckBox::toggled, this,
                guarded([this, pole](bool) { cbPowiadomienia_OnClick(pole); }));
    connect(ui->cbListaPaczek, &QCheckBox::toggled, this, guarded(this, &TForm_Opcje::ZmianyNaTRUE));
    connect(ui->cbUpowaznieni, &QCheckBox::toggled, this, guarded(this, &TForm_Opcje::ZmianyNaTRUE));
    connect(ui->cbPotwierdzeniePoWydaniu, &QCheckBox::toggled, this,
            guarded(this, &TForm_Opcje::ZmianyNaTRUE));
    connect(ui->cbSzablonPotwierdzenia, &QComboBox::currentIndexChanged, this,
            guarded(this, &TForm_Opcje::ZmianyNaTRUE));
    // A new interval also sets ZmianaLicznika, so OK restarts the countdown.
    connect(ui->seCoGodz, &QSpinBox::valueChanged, this, guarded(this, &TForm_Opcje::seCoGodzChange));
    connect(ui->cbSslTls, &QCheckBox::toggled, this, guarded(this, &TForm_Opcje::cbSslTlsClick));
    connect(ui->cbPokazHaslo, &QCheckBox::toggled, this, guarded(this, &TForm_Opcje::cbPokazHasloClick));
    for (QLineEdit* pole : {ui->edtTemat, ui->edtHost, ui->edtPort, ui->edtUser, ui->edtPass, ui->edtEMail,
                            ui->edtFolderPotwierdzen})
        connect(pole, &QLineEdit::textChanged, this, guarded(this, &TForm_Opcje::ZmianyNaTRUE));
    connect(ui->memTresc, &QPlainTextEdit::textChanged, this, guarded(this, &TForm_Opcje::ZmianyNaTRUE));
    // The user name also decides the warning about logging in without TLS.
    connect(ui->edtUser, &QLineEdit::textChanged, this, guarded(this, &TForm_Opcje::PokazOstrzezenieTLS));

    connect(ui->btnEMailOtworz, &QToolButton::clicked, this,
            guarded(this, &TForm_Opcje::btnEMailOtworzClick));
    connect(ui->btnEMailZapisz, &QToolButton::clicked, this,
            guarded(this, &TForm_Opcje::btnEMailZapiszClick));
    connect(ui->btnEMailTest, &QToolButton::clicked, this, guarded(this, &TForm_Opcje::btnEMailTestClick));

    // Large enough for every page; the pages' multi-line fields take what the operator adds.
    setMinimumSize(sizeHint().expandedTo(QSize(640, 440)));
    // Opens at the minimum size; setVisible then centres it.
    resize(minimumSize());
}

TForm_Opcje::~TForm_Opcje() = default;

// The tree node of page s, indexed as the pages are.
QTreeWidgetItem* TForm_Opcje::Wezel(Strona s) const
{
    return wezly[s];
}

// Centres the window on the screen of the parent's top window, or on the primary screen when there
// is no parent, and only on the move from hidden to shown, so showing it again while it is visible
// does not move it.
void TForm_Opcje::setVisible(bool widoczne)
{
    // In the middle of the screen the main window stands on.
    if (widoczne && !isVisible()) {
        QWidget* wzgledem = parentWidget() ? parentWidget()->window() : nullptr;
        QScreen* ekran =
            wzgledem && wzgledem->screen() ? wzgledem->screen() : QGuiApplication::primaryScreen();
        if (ekran) {
            QRect r = frameGeometry();
            r.moveCenter(ekran->availableGeometry().center());
            move(r.topLeft());
        }
    }
    QDialog::setVisible(widoczne);
}

// Only a show the program asks for reloads the controls. A spontaneous show from the window system
// keeps what the operator has typed.
void TForm_Opcje::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        kalm::ui::guard([this] { FormShow(); });
}

// The order matters: the ports are listed before the stored port is looked up, and the flags are
// reset at the end because filling the controls fires their handlers, which set Zmiany and, for
// the interval, ZmianaLicznika.
void TForm_Opcje::FormShow()
{
    // Kept false while filling, so setting the "cyclically" box does not count as a change of the
    // countdown.
    Pokazane = false;
    WypelnijPorty();
    WczytajKontrolki();
    // Called directly: the port text may come out equal to the old one, and then no signal sets
    // the port page's state.
    cbPort_OnChange();
    {
        const QSignalBlocker b(ui->btnTestComm);
        // The test button is shown off without running its handler.
        ui->btnTestComm->setChecked(false);
    }
    ui->edtKodTestowy->clear();
    UstawStanCOMM();
    // Null sender: the state is only recomputed, with no countdown change.
    cbPowiadomienia_OnClick(nullptr);
    cbSslTlsClick();
    cbPokazHasloClick();
    ui->tvKategorie->expandAll();
    ui->tvKategorie->setCurrentItem(wezly[tsSkanerCOMM]);
    ui->tvKategorie->setFocus();
    // Called directly because setCurrentItem signals only when the node changes. If the scanner
    // node was already current, the page and header would otherwise not be set.
    tvKategorieChange(wezly[tsSkanerCOMM]);
    Pokazane = true;
    Zmiany = false;
    ZmianaLicznika = false;
}

// The list begins with an empty entry for "no port"; UstawStanCOMM treats empty text as no port
// chosen.
void TForm_Opcje::WypelnijPorty()
{
    QStringList porty;
    DevScanerCOMM.ListaPortow(porty);
    porty.prepend(QString());
    ui->cbPort->clear();
    ui->cbPort->addItems(porty);
}

// Copies the stored values into the controls. A value with no match leaves its list with no
// choice; the port field still shows a stored name that is not in the current list.
void TForm_Opcje::WczytajKontrolki()
{
    const kalm::Konfiguracja& k = S.Ustawienia();
    const kalm::UstawieniaPowiadomien& p = Powiadomienia.Ustawienia();

    const TCommParam& skaner = k.Skaner();
    // Exact, case-sensitive match; -1 when the port is not present now, and the next line still
    // shows its name.
    const int port = ui->cbPort->findText(skaner.PortName, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    ui->cbPort->setCurrentIndex(port);
    ui->cbPort->setEditText(skaner.PortName);
    ui->cbPredkosc->setCurrentIndex(ui->cbPredkosc->findText(QString::number(skaner.BaudRate)));
    ui->cbBityDanych->setCurrentIndex(ui->cbBityDanych->findText(QString::number(skaner.ByteSize)));
    ui->cbParzystosc->setCurrentIndex(pozycja(skaner.Parity, ui->cbParzystosc->count()));
    ui->cbBityStopu->setCurrentIndex(pozycja(skaner.StopBits, ui->cbBityStopu->count()));

    ui->cbObslugaRUD3->setChecked(k.Czytnik().ObslugaRUD3);

    ui->cbPoPrzyjeciu->setChecked(p.DoAdresata);
    ui->cbPoStarcie->setChecked(p.PoStarcie);
    ui->cbCyklicznie->setChecked(p.Cyklicznie);
    ui->seCoGodz->setValue(p.CoGodz);
    ui->lblLicznik->setText(Powiadomienia.TekstLicznika());
    ui->cbPrzezSMTP->setChecked(p.PrzezSMTP);
    ui->cbListaPaczek->setChecked(p.ListaPaczek);
    ui->cbUpowaznieni->setChecked(p.Upowaznieni);
    ui->edtTemat->setText(p.EMail.Temat);
    ui->memTresc->setPlainText(p.EMail.Tresc);

    ui->edtHost->setText(p.SMTP.Host);
    // Shown as text; PobierzEMail and SprawdzPort read it back as a number.
    ui->edtPort->setText(QString::number(p.SMTP.Port));
    ui->cbSslTls->setChecked(p.SMTP.SslTls);
    ui->cbSslMethod->setCurrentIndex(pozycja(p.SMTP.SslMethod, ui->cbSslMethod->count()));
    ui->edtUser->setText(p.SMTP.User);
    ui->edtPass->setText(p.SMTP.Passwd);
    ui->edtEMail->setText(p.SMTP.Adress);

    ui->cbWydanieDodaj->setChecked(k.WydanieDodaj());
    const kalm::UstawieniaPotwierdzenia& potwierdzenie = k.Potwierdzenie();
    ui->cbPotwierdzeniePoWydaniu->setChecked(potwierdzenie.PoWydaniu);
    // Any template other than the narrow one shows as position 0, A4.
    ui->cbSzablonPotwierdzenia->setCurrentIndex(
        potwierdzenie.Rodzaj == kalm::UstawieniaPotwierdzenia::Szablon::Waski80mm ? 1 : 0);
    // Shown with the platform's separators; ZastosujZmiany turns them back into "/".
    ui->edtFolderPotwierdzen->setText(QDir::toNativeSeparators(potwierdzenie.FolderPDF));

    // The password is hidden again at every show.
    ui->cbPokazHaslo->setChecked(false);
    ui->memWyniki->clear();
}

// Copies the subject, body and SMTP fields into the two records; no checks here. The body is
// written with CR LF line ends.
void TForm_Opcje::PobierzEMail(TEMail& email, TSMTP& smtp) const
{
    email.Temat = ui->edtTemat->text();
    // One CR LF after every line, the last one too; an empty editor has no line at all.
    QString tekst = ui->memTresc->toPlainText();
    // Example: "a\nb\n" and "a\nb" both give "a\r\nb\r\n". An editor holding only "\n" gives one
    // "\r\n", because the emptiness test below uses the unchopped text.
    if (tekst.endsWith(QLatin1Char('\n')))
        tekst.chop(1);
    email.Tresc.clear();
    if (!ui->memTresc->toPlainText().isEmpty()) {
        for (const QString& linia : tekst.split(QLatin1Char('\n')))
            email.Tresc += linia + QStringLiteral("\r\n");
    }

    smtp.Adress = ui->edtEMail->text();
    smtp.Host = ui->edtHost->text();
    // toInt gives 0 for empty or non-numeric text; callers that need a valid port run SprawdzPort
    // first.
    smtp.Port = ui->edtPort->text().toInt();
    smtp.SslTls = ui->cbSslTls->isChecked();
    smtp.SslMethod = ui->cbSslMethod->currentIndex();
    smtp.User = ui->edtUser->text();
    smtp.Passwd = ui->edtPass->text();
}

// Rejects a password holding any character above U+00FF, naming the first such character, because
// the password is stored one byte per character. Goes to the SMTP page only when its node is
// enabled, since the tree refuses a disabled node.
bool TForm_Opcje::SprawdzHaslo()
{
    const QString haslo = ui->edtPass->text();
    for (const QChar c : haslo) {
        if (c.unicode() <= 0xff)
            continue;
        if (wezly[tsSMTP]->flags() & Qt::ItemIsEnabled) {
            ui->tvKategorie->setCurrentItem(wezly[tsSMTP]);
            ui->edtPass->setFocus();
        }
        kalm::ui::message(
            QStringLiteral("Hasło SMTP zawiera znak „%1”, którego nie można zapisać: hasło może "
                           "zawierać tylko znaki o kodach do 255 (bez liter takich jak ą, ć, ę, ł, "
                           "ń, ś, ź, ż).\nZmień hasło na stronie „Parametry SMTP”.")
                .arg(c));
        return false;
    }
    return true;
}

// Checks the fields in the table's order and stops at the first one BladZnakuUstawien faults (a
// non-empty text). It goes to that field's page when the page is enabled, then shows the message.
bool TForm_Opcje::SprawdzZnaki()
{
    const struct {
        QWidget* pole;
        const QLabel* etykieta;
        Strona strona;
        QString tekst;
    } pola[] = {
        {ui->cbPort, ui->lblPort, tsSkanerCOMM, ui->cbPort->currentText()},
        {ui->edtTemat, ui->lblTemat, tsEMail, ui->edtTemat->text()},
        {ui->memTresc, ui->lblTresc, tsEMail, ui->memTresc->toPlainText()},
        {ui->edtHost, ui->lblHost, tsSMTP, ui->edtHost->text()},
        {ui->edtUser, ui->lblUser, tsSMTP, ui->edtUser->text()},
        {ui->edtEMail, ui->lblEMailAdres, tsSMTP, ui->edtEMail->text()},
        {ui->edtFolderPotwierdzen, ui->lblFolderPotwierdzen, tsInne, ui->edtFolderPotwierdzen->text()},
    };
    for (const auto& p : pola) {
        // The label names the field in the message: "Temat:" becomes "Temat".
        QString nazwa = p.etykieta->text();
        if (nazwa.endsWith(u':'))
            nazwa.chop(1);
        const QString blad = kalm::BladZnakuUstawien(QStringLiteral("Pole „%1”").arg(nazwa), p.tekst);
        if (blad.isEmpty())
            continue;
        if (wezly[p.strona]->flags() & Qt::ItemIsEnabled) {
            ui->tvKategorie->setCurrentItem(wezly[p.strona]);
            p.pole->setFocus();
        }
        kalm::ui::message(blad);
        return false;
    }
    return true;
}

// Example: "587" passes, while "", "0" and "70000" fail. On failure the port text is selected so
// that the operator can type over it.
bool TForm_Opcje::SprawdzPort()
{
    bool liczba = false;
    const int port = ui->edtPort->text().toInt(&liczba);
    if (liczba && port >= 1 && port <= 65535)
        return true;
    if (wezly[tsSMTP]->flags() & Qt::ItemIsEnabled) {
        ui->tvKategorie->setCurrentItem(wezly[tsSMTP]);
        ui->edtPort->setFocus();
        ui->edtPort->selectAll();
    }
    kalm::ui::message(
        QStringLiteral("Nieprawidłowy port serwera SMTP: „%1”.\nPort musi być liczbą od 1 do 65535.")
            .arg(ui->edtPort->text()));
    return false;
}

// Every check runs before anything is written, so a refusal leaves the settings as they were. The
// scanner, reader, notification, issue and confirmation sections are then rebuilt from the
// controls.
bool TForm_Opcje::ZastosujZmiany()
{
    if (!SprawdzHaslo() || !SprawdzZnaki())
        return false;
    // A port out of range would be taken modulo 65536 by the mail layer: refused while the
    // notifications go through SMTP. Otherwise the page cannot even be reached, and its value
    // is kept as shown.
    if ((wezly[tsSMTP]->flags() & Qt::ItemIsEnabled) && !SprawdzPort())
        return false;
    // A reference: the desk's settings change in place, which is why btnOKClick keeps a copy to
    // put back.
    kalm::Konfiguracja& k = S.Ustawienia();
    // A copy of the notification settings, handed back whole through Ustaw below.
    kalm::UstawieniaPowiadomien p = Powiadomienia.Ustawienia();

    TCommParam skaner;
    skaner.PortName = ui->cbPort->currentText();
    // With no rate chosen the text is empty and toInt gives 0.
    skaner.BaudRate = ui->cbPredkosc->currentText().toInt();
    skaner.ByteSize = ui->cbBityDanych->currentText().toInt();
    skaner.Parity = ui->cbParzystosc->currentIndex();
    skaner.StopBits = ui->cbBityStopu->currentIndex();
    k.UstawSkaner(skaner);

    k.UstawCzytnik({ui->cbObslugaRUD3->isChecked()});

    p.DoAdresata = ui->cbPoPrzyjeciu->isChecked();
    p.PoStarcie = ui->cbPoStarcie->isChecked();
    p.Cyklicznie = ui->cbCyklicznie->isChecked();
    p.CoGodz = ui->seCoGodz->value();
    p.PrzezSMTP = ui->cbPrzezSMTP->isChecked();
    p.ListaPaczek = ui->cbListaPaczek->isChecked();
    p.Upowaznieni = ui->cbUpowaznieni->isChecked();
    PobierzEMail(p.EMail, p.SMTP);
    // The section edited goes whole to the desk's settings, where the notifications read it.
    Powiadomienia.Ustaw(p);

    k.UstawWydanieDodaj(ui->cbWydanieDodaj->isChecked());
    kalm::UstawieniaPotwierdzenia potwierdzenie;
    potwierdzenie.PoWydaniu = ui->cbPotwierdzeniePoWydaniu->isChecked();
    potwierdzenie.Rodzaj = ui->cbSzablonPotwierdzenia->currentIndex() == 1
                               ? kalm::UstawieniaPotwierdzenia::Szablon::Waski80mm
                               : kalm::UstawieniaPotwierdzenia::Szablon::A4DwieKopie;
    // Trimmed and stored with "/" separators, whatever the platform shows.
    potwierdzenie.FolderPDF = QDir::fromNativeSeparators(ui->edtFolderPotwierdzen->text().trimmed());
    k.UstawPotwierdzenie(potwierdzenie);
    return true;
}

void TForm_Opcje::ZmianyNaTRUE()
{
    Zmiany = true;
}

// Called by the notification service's LicznikZmieniony signal, connected in the constructor.
void TForm_Opcje::PokazLicznik(const QString& tekst)
{
    ui->lblLicznik->setText(tekst);
}

// --- Closing ---

void TForm_Opcje::btnOKClick()
{
    // What the controls replace, for a write that fails: the settings in memory then stay as
    // the file has them, and the window keeps what was typed.
    const kalm::Konfiguracja ustawienia = S.Ustawienia();
    // On a refused value the window stays open with the field in focus; nothing has been changed.
    if (!ZastosujZmiany())
        return;
    // When no saver is set, the settings only change in memory.
    if (ZapiszUstawienia) {
        try {
            ZapiszUstawienia();
        } catch (const std::exception& e) {
            // Puts back the copy made before ZastosujZmiany, so memory matches the file while the
            // window keeps the typed values.
            S.Ustawienia() = ustawienia;
            kalm::ui::message(QStringLiteral("Nie zapisano ustawień:\n") + kalm::errorText(e));
            return;
        }
    }
    // The reader follows the settings once they are kept; the scanner takes its section at its
    // next opening.
    DevRUD3.Zastosuj(S.Ustawienia().Czytnik());
    // Only when the "cyclically" box or the interval changed since the window was shown.
    if (ZmianaLicznika)
        Powiadomienia.RestartLicznika();
    // Cleared before closing, so nothing asks whether to save.
    Zmiany = false;
    accept();
}

// Discards the edits: nothing is written, and the next show reloads the controls from the
// settings.
void TForm_Opcje::btnAnulujClick()
{
    Zmiany = false;
    QDialog::reject();
}

// Routes Esc and other rejects through Anuluj. btnAnulujClick calls QDialog::reject, not this
// override, so there is no loop.
void TForm_Opcje::reject()
{
    // Esc is the "Anuluj" button.
    btnAnulujClick();
}

// Returns true when the window may close: at once without changes, after a successful save on
// "Yes", and after dropping the changes on "No"; "Cancel" or dismissing the question keeps it
// open.
bool TForm_Opcje::CzyZapisac()
{
    if (!Zmiany)
        return true;
    switch (kalm::ui::ui().question(this, windowTitle(), QStringLiteral("Czy zapisać zmiany?"),
                                    static_cast<int>(kalm::ui::Button::Yes) |
                                        static_cast<int>(kalm::ui::Button::No) |
                                        static_cast<int>(kalm::ui::Button::Cancel),
                                    kalm::ui::Button::Yes)) {
    case kalm::ui::Button::Yes:
        btnOKClick();
        // A value that cannot be kept keeps the window open.
        return result() == QDialog::Accepted && !isVisible();
    case kalm::ui::Button::No:
        Zmiany = false;
        return true;
    default:
        return false;
    }
}

// Asks about unsaved changes first and keeps the window open if told so.
void TForm_Opcje::closeEvent(QCloseEvent* event)
{
    bool zamknij = true;
    kalm::ui::guard([&] { zamknij = CzyZapisac(); });
    if (!zamknij) {
        event->ignore();
        return;
    }
    // Still visible when nothing was saved ("No" or no changes): the close then goes through
    // Anuluj, so the result is Rejected and done runs.
    if (isVisible())
        btnAnulujClick();
    event->accept();
}

// Runs for OK, Anuluj and closing alike. It closes a port opened for the test and shows the test
// button off again without its handler.
void TForm_Opcje::done(int wynik)
{
    // FormClose: a port test still running ends with the window.
    kalm::ui::guard([this] {
        DevScanerCOMM.Zamknij();
        const QSignalBlocker b(ui->btnTestComm);
        ui->btnTestComm->setChecked(false);
        UstawStanCOMM();
    });
    QDialog::done(wynik);
}

// --- Tree ---

std::pair<QColor, QColor> TForm_Opcje::KoloryWezla(const QTreeWidgetItem* wezel, bool zaznaczony) const
{
    const QPalette& paleta = ui->tvKategorie->palette();
    const bool wlaczony = wezel && (wezel->flags() & Qt::ItemIsEnabled);
    const QColor tekst = wlaczony ? paleta.color(QPalette::Active, QPalette::Text)
                                  : paleta.color(QPalette::Disabled, QPalette::Text);
    QColor tlo = paleta.color(QPalette::Active, QPalette::Base);
    if (zaznaczony)
        tlo = ui->tvKategorie->hasFocus() ? QColor(166, 202, 240) : QColor(204, 204, 204);
    return {tekst, tlo};
}

// Puts the node's path in the header ("Wysyłanie powiadomień >> Parametry SMTP" for the SMTP node)
// and turns to the page with the node's index. A null node changes nothing.
void TForm_Opcje::tvKategorieChange(QTreeWidgetItem* wezel)
{
    if (!wezel)
        return;
    QString tekst = wezel->text(0);
    for (QTreeWidgetItem* w = wezel->parent(); w; w = w->parent())
        tekst = w->text(0) + QStringLiteral(" >> ") + tekst;
    ui->lblNaglowek->setText(tekst);
    for (int i = 0; i < LiczbaStron; ++i) {
        if (wezly[i] == wezel)
            ui->pcStrony->setCurrentIndex(i);
    }
}

// A node is enabled and selectable exactly when its page is enabled relative to pcStrony. The
// viewport is repainted because the delegate's colours depend on these flags.
void TForm_Opcje::UstawWezly()
{
    for (int i = 0; i < LiczbaStron; ++i) {
        const bool wlaczona = ui->pcStrony->widget(i)->isEnabledTo(ui->pcStrony);
        Qt::ItemFlags flagi = wezly[i]->flags();
        flagi.setFlag(Qt::ItemIsEnabled, wlaczona);
        flagi.setFlag(Qt::ItemIsSelectable, wlaczona);
        wezly[i]->setFlags(flagi);
    }
    ui->tvKategorie->viewport()->update();
}

// --- Check boxes of the reader and notification pages ---

void TForm_Opcje::cbPowiadomienia_OnClick(QCheckBox* nadawca)
{
    // okazja: at least one occasion to notify is ticked. Without one, the mail fields and the SMTP
    // page are all disabled.
    const bool cyklicznie = ui->cbCyklicznie->isChecked();
    const bool okazja = ui->cbPoPrzyjeciu->isChecked() || ui->cbPoStarcie->isChecked() || cyklicznie;
    ui->seCoGodz->setEnabled(cyklicznie);
    ui->lblLicznik->setVisible(cyklicznie);
    ui->cbPrzezSMTP->setEnabled(okazja);
    ui->edtTemat->setEnabled(okazja);
    ui->memTresc->setEnabled(okazja);
    // tsSMTP here is the SMTP page widget; UstawWezly below greys its node to match.
    ui->tsSMTP->setEnabled(okazja && ui->cbPrzezSMTP->isChecked());
    // The mail program always gets the one common message.
    ui->cbListaPaczek->setEnabled(okazja && ui->cbPrzezSMTP->isChecked());
    ui->cbUpowaznieni->setEnabled(okazja && ui->cbPrzezSMTP->isChecked());
    UstawWezly();
    // Loading the controls while Pokazane is false is not a change of the countdown; only a tick
    // by the operator is.
    if (Pokazane && nadawca == ui->cbCyklicznie)
        ZmianaLicznika = true;
    ZmianyNaTRUE();
}

// Also fires while FormShow loads the value; FormShow clears both flags at its end.
void TForm_Opcje::seCoGodzChange()
{
    ZmianaLicznika = true;
    ZmianyNaTRUE();
}

// The method list is usable only with SSL/TLS on. Otherwise its background is greyed (238, 238,
// 238) in all three colour groups, so it looks the same whether the window is active or not.
void TForm_Opcje::cbSslTlsClick()
{
    const bool ssl = ui->cbSslTls->isChecked();
    ui->cbSslMethod->setEnabled(ssl);
    QPalette paleta = ui->cbSslMethod->palette();
    const QColor tlo = ssl ? palette().color(QPalette::Active, QPalette::Base) : QColor(238, 238, 238);
    for (const auto grupa : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        paleta.setColor(grupa, QPalette::Base, tlo);
        paleta.setColor(grupa, QPalette::Button, tlo);
    }
    ui->cbSslMethod->setPalette(paleta);
    PokazOstrzezenieTLS();
    ZmianyNaTRUE();
}

void TForm_Opcje::PokazOstrzezenieTLS()
{
    // Every send logs in with the user and password: without TLS they cross the network as
    // they are typed.
    ui->lblBezTLS->setVisible(!ui->cbSslTls->isChecked() && !ui->edtUser->text().isEmpty());
}

// Showing the password turns echo to normal and clears the field's style sheet; hiding it applies
// maskPassword again, as the constructor does.
void TForm_Opcje::cbPokazHasloClick()
{
    if (ui->cbPokazHaslo->isChecked()) {
        ui->edtPass->setEchoMode(QLineEdit::Normal);
        ui->edtPass->setStyleSheet(QString());
    } else {
        kalm::ui::maskPassword(ui->edtPass);
    }
}

// --- Scanner page ---

void TForm_Opcje::UstawStanCOMM()
{
    // While a test runs, the port and its parameters are locked so that they stay as the open port
    // has them. The test button stays enabled whenever a port is chosen, so the test can be
    // stopped.
    const bool wybrany = !ui->cbPort->currentText().isEmpty();
    const bool test = ui->btnTestComm->isChecked();
    ui->cbPort->setEnabled(!test);
    ui->btnPrzeladujCL->setEnabled(!test);
    for (QWidget* w : {static_cast<QWidget*>(ui->cbPredkosc), static_cast<QWidget*>(ui->cbBityDanych),
                       static_cast<QWidget*>(ui->cbParzystosc), static_cast<QWidget*>(ui->cbBityStopu),
                       static_cast<QWidget*>(ui->btnDomyslneCP)})
        w->setEnabled(wybrany && !test);
    ui->btnTestComm->setEnabled(wybrany);
    ui->edtKodTestowy->setEnabled(wybrany && test);
    ui->imgTestPortu->setVisible(test);
}

void TForm_Opcje::PokazUwageStopu()
{
#ifdef Q_OS_WIN
    // The note never shows on Windows.
    ui->lblStopPortu->hide();
#else
    // The file keeps 1.5 for a desk that moves to Windows; here the line runs with one stop bit.
    ui->lblStopPortu->setVisible(ui->cbBityStopu->currentIndex() == 1);
#endif
}

void TForm_Opcje::cbPort_OnChange()
{
    UstawStanCOMM();
    ZmianyNaTRUE();
}

// The signals are blocked during the refill, so UstawStanCOMM is called by hand after it.
void TForm_Opcje::btnPrzeladujCL_OnClick()
{
    // Refilling the list is no edit: the port field keeps its text, chosen from the new list
    // when the list holds it.
    const QString tekst = ui->cbPort->currentText();
    {
        const QSignalBlocker b(ui->cbPort);
        WypelnijPorty();
        ui->cbPort->setCurrentIndex(
            ui->cbPort->findText(tekst, Qt::MatchFixedString | Qt::MatchCaseSensitive));
        // The text is put back even when the new list lacks it.
        ui->cbPort->setEditText(tekst);
    }
    UstawStanCOMM();
}

// Sets 9600 baud, 8 data bits, parity position 0 ("Brak") and stop-bit position 0 ("1").
void TForm_Opcje::btnDomyslneCP_OnClick()
{
    ui->cbPredkosc->setCurrentIndex(ui->cbPredkosc->findText(QStringLiteral("9600")));
    ui->cbBityDanych->setCurrentIndex(ui->cbBityDanych->findText(QStringLiteral("8")));
    ui->cbParzystosc->setCurrentIndex(0);
    ui->cbBityStopu->setCurrentIndex(0);
    ZmianyNaTRUE();
}

// The test button is checkable: checking it opens the port with the parameters shown, which are
// not stored, and each code read appears in the test field; unchecking it closes the port.
void TForm_Opcje::btnTestComm_OnClick()
{
    if (ui->btnTestComm->isChecked()) {
        TCommParam param;
        param.PortName = ui->cbPort->currentText();
        param.BaudRate = ui->cbPredkosc->currentText().toInt();
        param.ByteSize = ui->cbBityDanych->currentText().toInt();
        param.Parity = ui->cbParzystosc->currentIndex();
        param.StopBits = ui->cbBityStopu->currentIndex();
        ui->edtKodTestowy->clear();
        DevScanerCOMM.Otworz(
            param, [this](const QString& kod) { kalm::ui::guard([&] { ui->edtKodTestowy->setText(kod); }); });
        // The module has said why the port did not open; the test is over before it began.
        if (!DevScanerCOMM.Otwarty()) {
            // Turned off without a click signal, so the handler does not run again.
            const QSignalBlocker b(ui->btnTestComm);
            ui->btnTestComm->setChecked(false);
        }
    } else {
        DevScanerCOMM.Zamknij();
    }
    UstawStanCOMM();
}

// --- SMTP page ---

namespace {
// The filter for both the open and save dialogs of SMTP profiles.
const QString filtrSMTP = QStringLiteral("Pliki SMTP (*.smtp);;Wszystkie pliki (*)");
}

// A cancelled dialog returns an empty name and changes nothing. WczytajPlikSMTP throws when the
// file cannot be read, before any field is touched.
void TForm_Opcje::btnEMailOtworzClick()
{
    const QString plik =
        kalm::ui::ui().openFileName(this, QStringLiteral("Otwórz"), filtrSMTP, QStringLiteral("smtp"));
    if (plik.isEmpty())
        return;
    // Read first: a file that cannot be read leaves every field as it was.
    const kalm::ProfilSMTP profil = kalm::WczytajPlikSMTP(plik);
    // Through the fields' own handlers: the loaded values count as edits.
    ui->edtHost->setText(profil.Host);
    ui->edtPort->setText(profil.Port);
    ui->cbSslTls->setChecked(profil.SslTls);
    // An out-of-range method leaves the list with no choice.
    ui->cbSslMethod->setCurrentIndex(pozycja(profil.SslMethod, ui->cbSslMethod->count()));
    ui->edtUser->setText(profil.User);
    ui->edtPass->setText(profil.Pass);
    ui->edtEMail->setText(profil.EMail);
}

// Writes the SMTP fields as they stand to a profile file, with the port text saved unchanged.
// NazwaPlikuSMTP adds ".smtp" to a name typed without an extension.
void TForm_Opcje::btnEMailZapiszClick()
{
    // The file keeps one byte per character of the password, as the settings file does.
    if (!SprawdzHaslo())
        return;
    const QString plik = kalm::ui::ui().saveFileName(this, QStringLiteral("Zapisz"), filtrSMTP,
                                                     QStringLiteral("smtp"), QString());
    if (plik.isEmpty())
        return;
    kalm::ProfilSMTP profil;
    profil.Host = ui->edtHost->text();
    profil.Port = ui->edtPort->text();
    profil.SslTls = ui->cbSslTls->isChecked();
    profil.SslMethod = ui->cbSslMethod->currentIndex();
    profil.User = ui->edtUser->text();
    profil.Pass = ui->edtPass->text();
    profil.EMail = ui->edtEMail->text();
    // Written whole or not at all; a failure reaches the general error display.
    kalm::ZapiszPlikSMTP(kalm::NazwaPlikuSMTP(plik), profil);
}

// Sends a test message to the address in the e-mail field with the page's current settings and
// reports success or failure. If the server's certificate was rejected, it then asks whether to
// trust it.
void TForm_Opcje::btnEMailTestClick()
{
    if (!SprawdzPort())
        return;
    TSMTP smtp;
    kalm::smtp::Certificate odrzucony;
    {
        // Busy state and a disabled button for the duration of the block; the destructor restores
        // both even when sending throws.
        struct Zajety {
            QWidget* przycisk;
            Zajety(QWidget* p) : przycisk(p)
            {
                kalm::ui::ui().setBusy(true);
                przycisk->setEnabled(false);
            }
            ~Zajety()
            {
                przycisk->setEnabled(true);
                kalm::ui::ui().setBusy(false);
            }
        } zajety(ui->btnEMailTest);

        const QString adres = ui->edtEMail->text();
        TEMail email;
        PobierzEMail(email, smtp);
        // Sent as a notification run would send it, after the messages already on their way.
        const QPointer<QPlainTextEdit> wyniki = ui->memWyniki;
        wyniki->clear();
        const kalm::WynikWysylki wynik = Powiadomienia.WyslijTeraz(
            adres, email, smtp, [wyniki](const QString& linia) { kalm::DopiszDoLogu(wyniki, linia); });
        odrzucony = wynik.odrzucony;
        kalm::ui::message(QStringLiteral("Wynik testu: ") +
                          (wynik.ok ? QStringLiteral("POZYTYWNY") : QStringLiteral("NEGATYWNY")));
    }
    // Asked only after the busy state has ended, so the question does not come up under the busy
    // cursor.
    if (!odrzucony.isNull())
        ZaufajCertyfikatowi(smtp, odrzucony);
}

// Shows the server and the certificate's owner and SHA-256 fingerprint, and stores trust for this
// host and port only on an explicit "Yes"; the default is "No". The message differs depending on
// whether another certificate was trusted before.
void TForm_Opcje::ZaufajCertyfikatowi(const TSMTP& smtp, const kalm::smtp::Certificate& certyfikat)
{
    kalm::smtp::TrustedCertificates zaufane(Powiadomienia.PlikZaufanychCertyfikatow());
    // With no trusted-certificates file named, trust has nowhere to be kept, so nothing is asked.
    if (zaufane.fileName().isEmpty())
        return;
    // Example: host " smtp " on port 587 is shown as "smtp:587".
    const QString serwer = QStringLiteral("%1:%2").arg(smtp.Host.trimmed()).arg(smtp.Port);
    const QString odcisk = kalm::smtp::fingerprintText(certyfikat.sha256);
    // Empty when no certificate has been trusted yet for this host and port.
    const QByteArray dotychczasowy = zaufane.find(smtp.Host, smtp.Port).sha256;
    QString tekst;
    if (dotychczasowy.isEmpty()) {
        tekst = QStringLiteral("Nie można zweryfikować certyfikatu serwera %1: nie podpisał go znany urząd "
                               "certyfikacji albo nie wystawiono go na nazwę tego serwera.\n\n"
                               "Właściciel: %2\nOdcisk SHA-256:\n%3\n\n"
                               "Porównaj odcisk z podanym przez administratora serwera poczty.\n"
                               "Czy ufać temu certyfikatowi na tym stanowisku?")
                    .arg(serwer, certyfikat.subject, odcisk);
    } else {
        tekst = QStringLiteral("Certyfikat serwera %1 zmienił się: nie jest tym, któremu zaufano na tym "
                               "stanowisku.\n\nWłaściciel: %2\nNowy odcisk SHA-256:\n%3\n"
                               "Zaufany odcisk SHA-256:\n%4\n\n"
                               "Porównaj odcisk z podanym przez administratora serwera poczty.\n"
                               "Czy ufać nowemu certyfikatowi zamiast dotychczasowego?")
                    .arg(serwer, certyfikat.subject, odcisk, kalm::smtp::fingerprintText(dotychczasowy));
    }
    if (kalm::ui::ui().question(this, windowTitle(), tekst,
                                int(kalm::ui::Button::Yes) | int(kalm::ui::Button::No),
                                kalm::ui::Button::No) != kalm::ui::Button::Yes)
        return;
    // Throws when the file cannot be written; the general error display says so.
    zaufane.trust(smtp.Host, smtp.Port, certyfikat);
    ui->memWyniki->appendPlainText(
        QStringLiteral("Zaufano certyfikatowi serwera %1 na tym stanowisku.").arg(serwer));
}

} // namespace kalm
