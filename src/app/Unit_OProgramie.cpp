/*
 * Shows the program's about dialog and supplies the program's icon and version texts. The
 * constructor fixes the fonts, fills the maker's block and makes the web and e-mail labels act as
 * links by filtering their events. Each showEvent fills the name, description and version again
 * from WartoscWersji. A link's target is its label's tooltip: the web label gets it in the
 * constructor, and the e-mail label gets a mailto address built in showEvent. A left click hands
 * that tooltip to the platform's shellOpen.
 */
#include "app/Unit_OProgramie.h"
#include "ui_Unit_OProgramie.h"

#include "app/Wersja.h"
#include "platform/ui/Ui.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMouseEvent>

// The library's resources are not registered by themselves; the macro declares its function in
// the namespace it is used in, so it is used outside ours.
static void zarejestrujIkone()
{
    Q_INIT_RESOURCE(ikona);
}

namespace kalm {

const QString TForm_OProgramie::Producent = QStringLiteral("Pracownia Przykładowa");
const QString TForm_OProgramie::OpisProducenta =
    QStringLiteral("Oprogramowanie dla recepcji i biur podawczych");
const QString TForm_OProgramie::StronaProducenta = QStringLiteral("https://www.example.com/");
const QString TForm_OProgramie::EMailProducenta = QStringLiteral("kontakt@example.com");

QIcon IkonaAplikacji()
{
    // The resource is registered before any ":/kalm/" path is read, so each call registers it
    // first.
    zarejestrujIkone();
    // The box of the desktop entry's icon, drawn for each size.
    QIcon ikona;
    // Each size is added with its own file, so QIcon can hand out the image drawn for that size,
    // such as the 48×48 one that showEvent asks for.
    for (int rozmiar : {16, 22, 24, 32, 48, 64, 128, 256})
        ikona.addFile(QStringLiteral(":/kalm/ikona-%1.png").arg(rozmiar), QSize(rozmiar, rozmiar));
    return ikona;
}

QString WartoscWersji(const QString& klucz, const QString& plik)
{
    // canonicalFilePath resolves links and gives an empty text for a file that does not exist. A
    // named file therefore counts only when it is the running executable itself, and an empty plik
    // means the program itself.
    if (!plik.isEmpty() && QFileInfo(plik).canonicalFilePath() !=
                               QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath())
        return QString();
    // The values come from build-time macros, not from the file that was named.
    if (klucz == QLatin1String("ProductName"))
        return QStringLiteral(KALM_PRODUCT_NAME);
    if (klucz == QLatin1String("Comments"))
        return QStringLiteral(KALM_COMMENTS);
    if (klucz == QLatin1String("ProductVersion"))
        return QStringLiteral(KALM_PRODUCT_VERSION);
    return QString();
}

TForm_OProgramie::TForm_OProgramie(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TForm_OProgramie>())
{
    ui->setupUi(this);
    // With the customize hint and only the title and close flags, the title bar has no minimize,
    // maximize or help buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The dialog's base font is set to 13 px first. The label fonts are copies of it, so they keep
    // its family and change only size or weight.
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
    QFont f1 = f;
    f1.setPixelSize(21);
    f1.setBold(true);
    ui->lblNazwa->setFont(f1);
    QFont f2 = f;
    f2.setPixelSize(19);
    ui->lblOpis->setFont(f2);
    QFont f5 = f;
    f5.setBold(true);
    ui->lblProducent->setFont(f5);

    ui->lblProducent->setText(Producent);
    ui->lblOpisProducenta->setText(OpisProducenta);
    ui->lblStrona->setText(StronaProducenta);
    ui->lblStrona->setToolTip(StronaProducenta);
    ui->lblEMail->setText(EMailProducenta);
    // Both link labels start in the normal colour without underline, and this dialog filters their
    // events for hover and click.
    for (QLabel* link : {ui->lblStrona, ui->lblEMail}) {
        UstawKolorLinku(link, false);
        link->installEventFilter(this);
    }
    // With a fixed size constraint the dialog follows its layout's size hint. It grows to fit the
    // texts set later in showEvent, and the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

TForm_OProgramie::~TForm_OProgramie() = default;

QLabel* TForm_OProgramie::lblNazwa() const
{
    return ui->lblNazwa;
}

QLabel* TForm_OProgramie::lblStrona() const
{
    return ui->lblStrona;
}

QLabel* TForm_OProgramie::lblEMail() const
{
    return ui->lblEMail;
}

void TForm_OProgramie::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The texts are set again on every show. The name must be set before the e-mail tooltip below,
    // which puts it into the mail subject.
    ui->lblNazwa->setText(WartoscWersji(QStringLiteral("ProductName")));
    ui->lblOpis->setText(WartoscWersji(QStringLiteral("Comments")));
    ui->lblWersja->setText(QStringLiteral("ver.: ") + WartoscWersji(QStringLiteral("ProductVersion")));
    ui->lblEMail->setToolTip(QStringLiteral("mailto:") + EMailProducenta + QStringLiteral("?subject=") +
                             ui->lblNazwa->text());
    ui->imgIkona->setPixmap(IkonaAplikacji().pixmap(48, 48));
}

void TForm_OProgramie::UstawKolorLinku(QLabel* label, bool podswietlony)
{
    // Changes only the text colour and the underline and keeps the rest of the label's font:
    // bright blue and underlined while hovered, dark blue otherwise.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, podswietlony ? QColor(0, 0, 255) : QColor(0, 0, 128));
    label->setPalette(pal);
    QFont f = label->font();
    f.setUnderline(podswietlony);
    label->setFont(f);
}

bool TForm_OProgramie::eventFilter(QObject* obj, QEvent* event)
{
    auto* label = qobject_cast<QLabel*>(obj);
    // Only the two link labels are handled here; events of any other watched object go straight to
    // QDialog.
    if (label && (label == ui->lblStrona || label == ui->lblEMail)) {
        switch (event->type()) {
        case QEvent::Enter:
            UstawKolorLinku(label, true);
            break;
        case QEvent::Leave:
            UstawKolorLinku(label, false);
            break;
        case QEvent::MouseButtonRelease:
            // The cast is sound because the event type was checked first. Returning true consumes
            // the release so the label never sees it; other buttons fall through.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                kalm::ui::ui().shellOpen(label->toolTip());
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(obj, event);
}

} // namespace kalm
