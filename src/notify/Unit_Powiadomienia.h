#pragma once

#include "core/Okna.h"

#include <QDialog>
#include <QString>

class QTimer;

namespace kalm {
class IniFile;
}

// The notification text.
struct TEMail {
    QString Temat;
    QString Tresc;
};

// The SMTP settings; `Passwd` in plain text.
struct TSMTP {
    QString Adress;
    QString Host;
    int Port = 25;
    bool SslTls = false;
    int SslMethod = 0;
    QString User;
    QString Passwd;
};

// E-mail notifications of waiting parcels: owner of the notification and SMTP settings and
// of the countdown to the periodic runs.
class TForm_Powiadomienia : public QDialog
{
    Q_OBJECT

public:
    explicit TForm_Powiadomienia(Okna& okna, QWidget* parent = nullptr);

    // Sections `PowiadomienieEMail`, `TrescPowiadomienia` and `SMTP`.
    void WczytajUstawienia(const kalm::IniFile& ini);
    void ZapiszUstawienia(kalm::IniFile& ini) const;

    // Starts the countdown from `CoGodz` hours when `Cyklicznie` is on and it is stopped,
    // stops it when `Cyklicznie` is off; then shows it.
    void UstawLicznik();
    // Announces the countdown text through LicznikZmieniony.
    void PokazLicznik();
    // "HH:MM" left while the countdown runs, empty while it is stopped.
    QString TekstLicznika() const;

    bool DoAdresata = false;
    bool PoStarcie = false;
    bool Cyklicznie = false;
    int CoGodz = 5;
    bool PrzezSMTP = false;
    TEMail EMail;
    TSMTP SMTP;

    int LicznikGodz = 0;
    int LicznikMin = 0;
    // The one-minute countdown step; stopped at creation.
    QTimer* Timer1;

Q_SIGNALS:
    // The options window shows this text in its countdown label.
    void LicznikZmieniony(const QString& tekst);

private:
    [[maybe_unused]] Okna& okna;
};
