#pragma once

#include "notify/Powiadamiacz.h"

#include <QDialog>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

class Stanowisko;

class QPlainTextEdit;
class QTimer;

namespace kalm {
class Konfiguracja;
}
namespace kalm::db {
class DataSet;
}
namespace kalm::smtp {
struct Certificate;
}
namespace Ui {
class TForm_Powiadomienia;
}

namespace kalm {
// Appends a line to a log; the whole log is kept trimmed at both ends.
void DopiszDoLogu(QPlainTextEdit* cel, const QString& linia);
} // namespace kalm

// A parcel waiting at the reception, as a notification lists it.
struct TPaczkaAdresata {
    QString Kod;
    // The delivery's date and time as the reception list shows it.
    QString Dostawa;
};

// E-mail notifications of waiting parcels: owner of the notification and SMTP settings and
// of the countdown to the periodic runs. As a window it is the small log shown while a
// notification goes out through SMTP.
//
// The messages go out through its notifier (Powiadamiacz), one at a time, the desk going on
// meanwhile; the window shows the lines the notifier reports for its notification runs, and
// each other send's lines go into the log it was given, whatever was started after it. A run
// for given addressees waits for its turn; a collective run that falls due while a message is
// on its way waits until nothing is on its way any more and then runs once, however often it
// fell due meanwhile.
class TForm_Powiadomienia : public QDialog
{
    Q_OBJECT

public:
    TForm_Powiadomienia(Stanowisko& stan, QWidget* parent = nullptr);
    // Waits for the message on its way (its time-outs bound the wait); the queued ones are dropped.
    ~TForm_Powiadomienia() override;

    // The notification settings (the countdown set anew by them), and back into them.
    void WczytajUstawienia(const kalm::Konfiguracja& k);
    void ZapiszUstawienia(kalm::Konfiguracja& k) const;

    // The addresses of everybody with a parcel waiting, ";"-separated, in the query's order.
    QString AdresyOczekujacych();
    // A collective run: everybody with a parcel waiting.
    void PowiadomOczekujacych();
    // One message to the ";"-separated addresses, through SMTP or the mail program; through
    // SMTP with `ListaPaczek` on, one message to each address instead, listing its parcels.
    void PowiadomAdresatow(const QString& adresy);
    // For each address, the parcels waiting for the persons with that e-mail address, oldest
    // delivery first; all of them read at once.
    QList<QList<TPaczkaAdresata>> PaczkiAdresatow(const QStringList& adresy);
    // For each address, the names of those the persons with that address authorised to
    // collect for them now, ", "-separated (empty: nobody, or no authorisations kept).
    QStringList UpowaznieniAdresow(const QStringList& adresy);
    // The body of a message to one address: the notification text, then its parcels (if any).
    QString TrescZPaczkami(const QList<TPaczkaAdresata>& paczki) const;
    // Sends one message and waits for the outcome; the window repaints meanwhile but takes no
    // input. Logs into the current log target. `odrzucony` receives the server's certificate
    // when the send failed because it was not accepted.
    bool WyslijSMTP(const QString& adresy, const TEMail& email, const TSMTP& smtp,
                    kalm::smtp::Certificate* odrzucony = nullptr);
    // The SMTP test: clears `linie`, logs into it and sends as a notification run would.
    bool WyslijTest(const QString& adresy, const TEMail& email, const TSMTP& smtp, QPlainTextEdit* linie,
                    kalm::smtp::Certificate* odrzucony = nullptr);
    // The file of server certificates trusted on this workstation, in the settings folder
    // beside kalm.ini (never inside it); empty without a workstation.
    QString PlikZaufanychCertyfikatow() const;
    // Hands a prepared message to the desktop's mail program.
    void WyslijMailto(const QString& adresy, const QString& temat, const QString& tresc);
    // Appends a line to the log target.
    void Loguj(const QString& linia);

    // Starts the countdown from `CoGodz` hours when `Cyklicznie` is on and it is stopped,
    // stops it when `Cyklicznie` is off; then shows it.
    void UstawLicznik();
    // One minute of the countdown; a collective run on the minute after 00:00.
    void tmrMinutaTimer();
    // Announces the countdown text through LicznikZmieniony (the options window shows it).
    void PokazLicznik();
    // The countdown starts again from `CoGodz` hours.
    void RestartLicznika();
    // "HH:MM" left while the countdown runs, empty while it is stopped.
    QString TekstLicznika() const;

    // A message is on its way (or waiting for its turn).
    bool WysylkaTrwa() const;
    // What sends the messages, one at a time.
    kalm::Powiadamiacz& Powiadamiacz() { return *powiadamiacz; }
    // A collective run waits for the messages on their way.
    bool ZbiorczyCzeka() const { return zbiorczyCzeka; }

    bool DoAdresata = false;
    bool PoStarcie = false;
    bool Cyklicznie = false;
    int CoGodz = 5;
    bool PrzezSMTP = false;
    // Each addressee gets a message of their own that lists their waiting parcels (SMTP only).
    bool ListaPaczek = false;
    // Each addressee's message also says who may collect for them (SMTP only).
    bool Upowaznieni = false;
    TEMail EMail;
    TSMTP SMTP;

    int LicznikGodz = 0;
    int LicznikMin = 0;
    // The one-minute countdown step; stopped at creation.
    QTimer* tmrMinuta;

    // The window's own log, and where log lines go now.
    QPlainTextEdit* memLog;
    QPointer<QPlainTextEdit> Log;

Q_SIGNALS:
    // The options window shows this text in its countdown label.
    void LicznikZmieniony(const QString& tekst);
    // A send has ended (after its last log line), successfully or not.
    void WysylkaZakonczona(bool wynik);

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* obiekt, QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    // A notification run's message, as the window shows it.
    struct Pokazywane {
        // Messages of one run share the window's log: the first starts it, the last may close
        // the window.
        bool pierwsze = true;
        bool ostatnie = true;
    };
    kalm::Wysylka NowaWysylka(const QString& adresy, const TEMail& email) const;
    void Powiadom(const kalm::Wysylka& wysylka, Pokazywane pokaz);
    void PowiadomKazdego(const QStringList& adresy);
    void Rozpoczete(quint64 numer);
    void Linia(quint64 numer, const QString& linia);
    void Zakonczone(quint64 numer, const kalm::WynikWysylki& wynik);
    void Wolny();
    void ZbiorczyGdyWolne();
    void PokazOkno();
    // The window, frame and all, in the bottom right corner of the screen's available area.
    void UmiescWRogu();
    void PrzeniesDo(QWidget* rodzic);

    Stanowisko& S;
    std::unique_ptr<Ui::TForm_Powiadomienia> ui;
    kalm::db::DataSet* sqlAdresyEmail;
    kalm::db::DataSet* sqlPaczkiAdresata;
    QWidget* rodzicWlasny;

    std::unique_ptr<kalm::Powiadamiacz> powiadamiacz;
    // The notification runs' messages not ended yet, by their number.
    std::map<quint64, Pokazywane> pokazywane;
    // The window shows a failed run the operator has not closed yet: later runs append to it
    // and a success does not close it.
    bool pokazujeBlad = false;
    // A collective run fell due while a modal window was open: it runs once they are all closed.
    QTimer* timerZalegly;
    // A collective run fell due while a message was on its way: it runs once the last one ends.
    bool zbiorczyCzeka = false;
    // The frame's margins as they were known when the window was put in its corner.
    QMargins ramkaUmieszczenia;
};
