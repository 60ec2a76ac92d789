#include "app/Unit_OProgramie.h"
#include "ui_Unit_OProgramie.h"

#include "app/Wersja.h"
#include "platform/ui/Ui.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

const QString TForm_OProgramie::Producent = QStringLiteral("Pracownia Przykładowa");
const QString TForm_OProgramie::OpisProducenta =
    QStringLiteral("Oprogramowanie dla recepcji i biur podawczych");
const QString TForm_OProgramie::StronaProducenta = QStringLiteral("https://www.example.com/");
const QString TForm_OProgramie::EMailProducenta = QStringLiteral("kontakt@example.com");

QIcon IkonaAplikacji()
{
    QIcon ikona;
    for (int rozmiar : {16, 32, 48, 64, 128}) {
        QPixmap obraz(rozmiar, rozmiar);
        obraz.fill(Qt::transparent);
        QPainter p(&obraz);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(rozmiar / 64.0, rozmiar / 64.0);
        // A brown box seen from the front, with a strap and a label.
        p.setPen(QPen(QColor(90, 55, 20), 2));
        p.setBrush(QColor(205, 150, 85));
        p.drawRect(QRectF(8, 18, 48, 38));
        QPainterPath wieko;
        wieko.moveTo(8, 18);
        wieko.lineTo(16, 8);
        wieko.lineTo(56, 8);
        wieko.lineTo(56, 18);
        wieko.closeSubpath();
        p.setBrush(QColor(225, 175, 110));
        p.drawPath(wieko);
        p.fillRect(QRectF(28, 8, 8, 48), QColor(150, 100, 45));
        p.setBrush(Qt::white);
        p.setPen(QPen(QColor(40, 40, 120), 1.5));
        p.drawRect(QRectF(40, 38, 12, 12));
        p.end();
        ikona.addPixmap(obraz);
    }
    return ikona;
}

QString WartoscWersji(const QString& klucz, const QString& plik)
{
    if (!plik.isEmpty() && QFileInfo(plik).canonicalFilePath() !=
                               QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath())
        return QString();
    if (klucz == QLatin1String("ProductName"))
        return QStringLiteral(KALM_PRODUCT_NAME);
    if (klucz == QLatin1String("Comments"))
        return QStringLiteral(KALM_COMMENTS);
    if (klucz == QLatin1String("ProductVersion"))
        return QStringLiteral(KALM_PRODUCT_VERSION);
    return QString();
}

TForm_OProgramie::TForm_OProgramie(Okna&, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TForm_OProgramie>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
    QFont f1 = f;
    f1.setPixelSize(21);
    f1.setBold(true);
    ui->Label1->setFont(f1);
    QFont f2 = f;
    f2.setPixelSize(19);
    ui->Label2->setFont(f2);
    QFont f5 = f;
    f5.setBold(true);
    ui->Label5->setFont(f5);

    ui->Label5->setText(Producent);
    ui->Label6->setText(OpisProducenta);
    ui->Label7->setText(StronaProducenta);
    ui->Label7->setToolTip(StronaProducenta);
    ui->Label8->setText(EMailProducenta);
    for (QLabel* link : {ui->Label7, ui->Label8}) {
        UstawKolorLinku(link, false);
        link->installEventFilter(this);
    }
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

TForm_OProgramie::~TForm_OProgramie() = default;

QLabel* TForm_OProgramie::Label1() const
{
    return ui->Label1;
}

QLabel* TForm_OProgramie::Label7() const
{
    return ui->Label7;
}

QLabel* TForm_OProgramie::Label8() const
{
    return ui->Label8;
}

void TForm_OProgramie::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    ui->Label1->setText(WartoscWersji(QStringLiteral("ProductName")));
    ui->Label2->setText(WartoscWersji(QStringLiteral("Comments")));
    ui->Label3->setText(QStringLiteral("ver.: ") + WartoscWersji(QStringLiteral("ProductVersion")));
    ui->Label8->setToolTip(QStringLiteral("mailto:") + EMailProducenta + QStringLiteral("?subject=") +
                           ui->Label1->text());
    ui->Image1->setPixmap(IkonaAplikacji().pixmap(48, 48));
}

void TForm_OProgramie::UstawKolorLinku(QLabel* label, bool podswietlony)
{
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
    if (label && (label == ui->Label7 || label == ui->Label8)) {
        switch (event->type()) {
        case QEvent::Enter:
            UstawKolorLinku(label, true);
            break;
        case QEvent::Leave:
            UstawKolorLinku(label, false);
            break;
        case QEvent::MouseButtonRelease:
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
