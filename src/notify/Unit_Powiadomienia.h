#pragma once

#include <QDialog>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <memory>

class QPlainTextEdit;
namespace Ui {
class TForm_Powiadomienia;
}

namespace kalm {

class UslugaPowiadomien;

// Appends a line to a log; the whole log is kept trimmed at both ends.
void DopiszDoLogu(QPlainTextEdit* cel, const QString& linia);

// The small log shown in the corner of the screen while a notification run's messages go out
// through SMTP (kalm::UslugaPowiadomien decides and sends them). A run opens it and clears it;
// a success closes it; a failure keeps it open, with the later runs' lines below, until the
// operator closes it.
class TForm_Powiadomienia : public QDialog
{
    Q_OBJECT

public:
    TForm_Powiadomienia(kalm::UslugaPowiadomien& usluga, QWidget* parent = nullptr);
    ~TForm_Powiadomienia() override;

    // The window's log.
    QPlainTextEdit* memLog;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* obiekt, QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void Rozpoczete(bool pierwsza);
    void Linia(const QString& linia);
    void Zakonczone(bool udane, bool ostatnia);
    void PokazOkno();
    // The window, frame and all, in the bottom right corner of the screen's available area.
    void UmiescWRogu();
    void PrzeniesDo(QWidget* rodzic);

    std::unique_ptr<Ui::TForm_Powiadomienia> ui;
    QWidget* rodzicWlasny;
    // The window shows a failed run the operator has not closed yet: later runs append to it
    // and a success does not close it.
    bool pokazujeBlad = false;
    // The frame's margins as they were known when the window was put in its corner.
    QMargins ramkaUmieszczenia;
};

} // namespace kalm
