#include "platform/ui/QtUi.h"
#include "platform/ui/Dzwieki.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStyle>
#include <QUrl>

namespace kalm::ui {

namespace {

// Button::None gives QMessageBox::NoButton, so passing None as the default button leaves the box
// to choose its own default.
QMessageBox::StandardButton toStandard(Button b)
{
    switch (b) {
    case Button::Ok:
        return QMessageBox::Ok;
    case Button::Yes:
        return QMessageBox::Yes;
    case Button::No:
        return QMessageBox::No;
    case Button::Cancel:
        return QMessageBox::Cancel;
    case Button::None:
        break;
    }
    return QMessageBox::NoButton;
}

// Takes an int because standardButton() returns QMessageBox's own enum; NoButton, and any button
// that is not one of the four, becomes Button::None.
Button fromStandard(int b)
{
    switch (b) {
    case QMessageBox::Ok:
        return Button::Ok;
    case QMessageBox::Yes:
        return Button::Yes;
    case QMessageBox::No:
        return Button::No;
    case QMessageBox::Cancel:
        return Button::Cancel;
    default:
        return Button::None;
    }
}

// A message box is as narrow as its text, and a window manager then cuts its title ("K…l"):
// it is made wide enough for the title and the title bar's buttons.
void szerokoscTytulu(QMessageBox& box)
{
    auto* siatka = qobject_cast<QGridLayout*>(box.layout());
    if (!siatka)
        return;
    // The bold title-bar font stands in for the window manager's title font, which Qt cannot
    // query.
    QFont czcionka = QApplication::font("QMdiSubWindowTitleBar");
    czcionka.setBold(true);
    const int tytul = QFontMetrics(czcionka).horizontalAdvance(box.windowTitle());
    // The title bar's icon and buttons, with the frame's margins.
    const int przyciski = 4 * box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box) + 40;
    // The spacer sits in a new row spanning every column, so only the box's minimum width changes.
    // Example: a 100 px title and a 20 px PM_TitleBarHeight give 100 + 4*20 + 40 = 220 px.
    siatka->addItem(new QSpacerItem(tytul + przyciski, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                    siatka->rowCount(), 0, 1, siatka->columnCount());
}

} // namespace

QtUi::QtUi() = default;

QtUi::~QtUi() = default;

void QtUi::message(const QString& text)
{
    // The active window is the parent, so the box is modal over whichever window is in front.
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    szerokoscTytulu(box);
    box.exec();
}

Button QtUi::question(QWidget* parent, const QString& title, const QString& text, int buttons,
                      Button defaultButton)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    // The Button values are single bits, so buttons = Yes|No = 6 adds Yes and No and skips Ok and
    // Cancel.
    for (Button b : {Button::Yes, Button::No, Button::Ok, Button::Cancel}) {
        if (buttons & static_cast<int>(b))
            box.addButton(toStandard(b));
    }
    box.setDefaultButton(toStandard(defaultButton));
    szerokoscTytulu(box);
    // Esc picks Cancel when it is offered, else No; with neither, no escape button is set.
    if (buttons & static_cast<int>(Button::Cancel))
        box.setEscapeButton(QMessageBox::Cancel);
    else if (buttons & static_cast<int>(Button::No))
        box.setEscapeButton(QMessageBox::No);
    box.exec();
    Button answer = fromStandard(box.standardButton(box.clickedButton()));
    // A box closed without a standard button maps to None and becomes Cancel if it was offered,
    // else No. Example: Yes|No closed from the title bar returns No.
    if (answer == Button::None)
        answer = (buttons & static_cast<int>(Button::Cancel)) ? Button::Cancel : Button::No;
    return answer;
}

std::optional<QString> QtUi::input(QWidget* parent, const QString& caption, const QString& prompt,
                                   const QString& initial)
{
    bool ok = false;
    // ok stays false when the dialog is cancelled, even if text was typed, and that gives nullopt.
    const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, initial, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

QString QtUi::openFileName(QWidget* parent, const QString& caption, const QString& filter,
                           const QString& defaultSuffix)
{
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(defaultSuffix);
    // A rejected dialog or an empty selection yields an empty text, which is the interface's sign
    // of a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

QString QtUi::saveFileName(QWidget* parent, const QString& caption, const QString& filter,
                           const QString& defaultSuffix, const QString& initialName)
{
    QFileDialog dialog(parent, caption, initialName, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    // QFileDialog asks before overwriting unless told otherwise.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

Dzwieki& QtUi::dzwieki()
{
    // The beep lambda is what Dzwieki calls when libcanberra is missing or fails.
    if (!dzwieki_)
        dzwieki_ =
            std::make_unique<Dzwieki>(QCoreApplication::applicationDirPath(), [] { QApplication::beep(); });
    return *dzwieki_;
}

void QtUi::soundSuccess()
{
    dzwieki().Graj(Dzwieki::Dzwiek::Sukces);
}

void QtUi::soundFailure()
{
    dzwieki().Graj(Dzwieki::Dzwiek::Blad);
}

bool QtUi::shellOpen(const QString& target)
{
    // An existing path becomes a file URL; any other text is parsed as a URL as it stands.
    const QUrl url = QFileInfo::exists(target) ? QUrl::fromLocalFile(target) : QUrl(target);
    return QDesktopServices::openUrl(url);
}

void QtUi::setBusy(bool busy)
{
    // Each true pushes one wait cursor onto Qt's stack. False pops one only while one is set, so
    // an unmatched false does nothing.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

int QtUi::execDialog(QDialog& dialog)
{
    return dialog.exec();
}

} // namespace kalm::ui
