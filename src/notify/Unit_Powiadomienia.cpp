#include "notify/Unit_Powiadomienia.h"
#include "ui_Unit_Powiadomienia.h"

#include "notify/UslugaPowiadomien.h"
#include "platform/ui/Guard.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>
#include <algorithm>

namespace kalm {

void DopiszDoLogu(QPlainTextEdit* cel, const QString& linia)
{
    if (!cel)
        return;
    QString tekst = cel->toPlainText();
    if (!tekst.isEmpty())
        tekst += QLatin1Char('\n');
    tekst += linia;
    cel->setPlainText(tekst.trimmed());
    cel->verticalScrollBar()->setValue(cel->verticalScrollBar()->maximum());
}

TForm_Powiadomienia::TForm_Powiadomienia(kalm::UslugaPowiadomien& usluga, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TForm_Powiadomienia>()), rodzicWlasny(parent)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    memLog = ui->memLog;
    memLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    UmiescWRogu();

    connect(&usluga, &kalm::UslugaPowiadomien::PowiadomienieRozpoczete, this,
            kalm::ui::guarded(this, &TForm_Powiadomienia::Rozpoczete));
    connect(&usluga, &kalm::UslugaPowiadomien::LiniaPowiadomienia, this,
            kalm::ui::guarded(this, &TForm_Powiadomienia::Linia));
    connect(&usluga, &kalm::UslugaPowiadomien::PowiadomienieZakonczone, this,
            kalm::ui::guarded(this, &TForm_Powiadomienia::Zakonczone));
}

TForm_Powiadomienia::~TForm_Powiadomienia() = default;

void TForm_Powiadomienia::Rozpoczete(bool pierwsza)
{
    // A failure the operator has not closed yet stays above this run's lines.
    if (!pokazujeBlad && pierwsza)
        memLog->clear();
    PokazOkno();
}

void TForm_Powiadomienia::Linia(const QString& linia)
{
    kalm::DopiszDoLogu(memLog, linia);
}

void TForm_Powiadomienia::Zakonczone(bool udane, bool ostatnia)
{
    if (!udane)
        pokazujeBlad = true;
    else if (!pokazujeBlad && ostatnia)
        hide();
}

// --- The window ---

void TForm_Powiadomienia::UmiescWRogu()
{
    QScreen* ekran = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!ekran)
        return;
    const QRect obszar = ekran->availableGeometry();
    const QRect ramka = frameGeometry();
    ramkaUmieszczenia = QMargins(geometry().left() - ramka.left(), geometry().top() - ramka.top(),
                                 ramka.right() - geometry().right(), ramka.bottom() - geometry().bottom());
    // Never larger than the area, whole inside it.
    const int szerokosc = std::min(ramka.width(), obszar.width());
    const int wysokosc = std::min(ramka.height(), obszar.height());
    if (szerokosc != ramka.width() || wysokosc != ramka.height())
        resize(szerokosc - (ramka.width() - width()), wysokosc - (ramka.height() - height()));
    move(obszar.left() + obszar.width() - szerokosc, obszar.top() + obszar.height() - wysokosc);
}

void TForm_Powiadomienia::PokazOkno()
{
    if (isVisible()) {
        raise();
    } else {
        UmiescWRogu();
        show();
        // Now the frame is known.
        UmiescWRogu();
    }
    PrzeniesDo(QApplication::activeModalWidget());
}

// The window stays usable above a modal window: it becomes that window's transient, which no
// modal window blocks; when that window goes, it returns to its own parent.
void TForm_Powiadomienia::PrzeniesDo(QWidget* modalne)
{
    if (!isVisible() || !windowHandle())
        return;
    QWidget* nad = modalne && modalne != this ? modalne : rodzicWlasny;
    QWindow* okno = nad ? nad->window()->windowHandle() : nullptr;
    if (windowHandle()->transientParent() != okno)
        windowHandle()->setTransientParent(okno);
    if (modalne && modalne != this)
        modalne->installEventFilter(this);
}

bool TForm_Powiadomienia::event(QEvent* e)
{
    // The window manager tells the frame only after the window is shown (a title bar that
    // pushed the bottom off the screen): once it does, the window goes to the corner again,
    // frame and all. A window the operator drags keeps its frame and stays where it is put.
    if ((e->type() == QEvent::Move || e->type() == QEvent::Resize) && isVisible()) {
        const QRect ramka = frameGeometry();
        const QMargins teraz(geometry().left() - ramka.left(), geometry().top() - ramka.top(),
                             ramka.right() - geometry().right(), ramka.bottom() - geometry().bottom());
        if (teraz != ramkaUmieszczenia)
            QTimer::singleShot(0, this, [this] { UmiescWRogu(); });
    }
    if (e->type() == QEvent::WindowBlocked)
        QTimer::singleShot(0, this, [this] { PrzeniesDo(QApplication::activeModalWidget()); });
    return QDialog::event(e);
}

bool TForm_Powiadomienia::eventFilter(QObject* obiekt, QEvent* e)
{
    if (e->type() == QEvent::Hide && obiekt->isWidgetType()) {
        obiekt->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { PrzeniesDo(QApplication::activeModalWidget()); });
    }
    return QDialog::eventFilter(obiekt, e);
}

void TForm_Powiadomienia::hideEvent(QHideEvent* e)
{
    QDialog::hideEvent(e);
    if (!e->spontaneous())
        pokazujeBlad = false;
}

} // namespace kalm
