#pragma once

#include "core/Konfiguracja.h"
#include "notify/Powiadamiacz.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace kalm {

class Stanowisko;

namespace db {
class DataSet;
}

// A parcel waiting at the reception, as a notification lists it.
struct TPaczkaAdresata {
    QString Kod;
    // The delivery's date and time as the reception list shows it.
    QString Dostawa;
};

// E-mail notifications of waiting parcels, without any window: the notification and SMTP
// settings, the countdown to the periodic runs, the queries that find whom to tell and what,
// the messages' bodies, and their queue on the notifier (Powiadamiacz), one message at a time,
// the desk going on meanwhile. The notifications window only shows what it announces.
//
// A run for given addressees waits for its turn; a collective run that falls due while a
// message is on its way waits until nothing is on its way any more and then runs once, however
// often it fell due meanwhile; one that falls due while a modal window is open waits until
// the last one has closed.
class UslugaPowiadomien : public QObject
{
    Q_OBJECT

public:
    explicit UslugaPowiadomien(Stanowisko& stan, QObject* parent = nullptr);
    // Waits for the message on its way (its time-outs bound the wait); the queued ones are dropped.
    ~UslugaPowiadomien() override;

    // The notification settings. They live in the desk's settings (Konfiguracja), the one place
    // that holds them: read from there and changed there, never copied.
    const UstawieniaPowiadomien& Ustawienia() const;
    // New settings; the countdown goes on as it was (UstawLicznik, RestartLicznika).
    void Ustaw(const UstawieniaPowiadomien& u);
    // The settings from another settings file, the countdown set anew by them; and into one.
    void WczytajUstawienia(const Konfiguracja& k);
    void ZapiszUstawienia(Konfiguracja& k) const;

    // The addresses of everybody with a parcel waiting, ";"-separated, in the query's order.
    QString AdresyOczekujacych();
    // A collective run: everybody with a parcel waiting.
    void PowiadomOczekujacych();
    // One message to the ";"-separated addresses, through SMTP or the mail program; through
    // SMTP with `ListaPaczek` or `Upowaznieni` on, one message to each address instead.
    void PowiadomAdresatow(const QString& adresy);
    // For each address, the parcels waiting for the persons with that e-mail address, oldest
    // delivery first; all of them read at once.
    QList<QList<TPaczkaAdresata>> PaczkiAdresatow(const QStringList& adresy);
    // For each address, the names of those the persons with that address authorised to
    // collect for them now, ", "-separated (empty: nobody, or no authorisations kept).
    QStringList UpowaznieniAdresow(const QStringList& adresy);
    // The body of a message to one address: the notification text, then its parcels (if any).
    QString TrescZPaczkami(const QList<TPaczkaAdresata>& paczki) const;
    // Sends one message after those on their way and waits for its end, as a notification run
    // would send it (the SMTP test); the thread's events go on meanwhile, not the user's input.
    // `linia` gets each of its log lines; no window shows them.
    WynikWysylki WyslijTeraz(const QString& adresy, const TEMail& email, const TSMTP& smtp,
                             const std::function<void(const QString&)>& linia);
    // The file of server certificates trusted on this workstation, in the settings folder
    // beside kalm.ini (never inside it); empty without a workstation's folder.
    QString PlikZaufanychCertyfikatow() const;
    // Hands a prepared message to the desktop's mail program.
    void WyslijMailto(const QString& adresy, const QString& temat, const QString& tresc);

    // Starts the countdown from `CoGodz` hours when `Cyklicznie` is on and it is stopped,
    // stops it when `Cyklicznie` is off; then announces it.
    void UstawLicznik();
    // One minute of the countdown; a collective run on the minute after 00:00.
    void tmrMinutaTimer();
    // Announces the countdown text through LicznikZmieniony.
    void PokazLicznik();
    // The countdown starts again from `CoGodz` hours.
    void RestartLicznika();
    // "HH:MM" left while the countdown runs, empty while it is stopped.
    QString TekstLicznika() const;
    // What is left of the countdown.
    int LicznikGodz() const { return licznikGodz; }
    int LicznikMin() const { return licznikMin; }
    // The countdown's minute step, stopped at creation (a test gives the ticks by hand).
    QTimer& Minuta() { return *tmrMinuta; }
    const QTimer& Minuta() const { return *tmrMinuta; }

    // A message is on its way (or waiting for its turn).
    bool WysylkaTrwa() const;
    // What sends the messages, one at a time.
    kalm::Powiadamiacz& Powiadamiacz() { return *powiadamiacz; }
    // A collective run waits for the messages on their way.
    bool ZbiorczyCzeka() const { return zbiorczyCzeka; }

Q_SIGNALS:
    // The countdown's text, "HH:MM" or empty while it is stopped.
    void LicznikZmieniony(const QString& tekst);
    // A notification run's message has started; `pierwsza` when it is the first of its run.
    void PowiadomienieRozpoczete(bool pierwsza);
    // A line a notification run's message logged.
    void LiniaPowiadomienia(const QString& linia);
    // A notification run's message has ended: `udane` when it went to every address,
    // `ostatnia` when it was the last of its run.
    void PowiadomienieZakonczone(bool udane, bool ostatnia);
    // Any send has ended (after its last line and the above), successfully or not.
    void WysylkaZakonczona(bool wynik);

private:
    // Where a notification run's message stands in its run.
    struct Miejsce {
        bool pierwsze = true;
        bool ostatnie = true;
    };
    Wysylka NowaWysylka(const QString& adresy, const TEMail& email) const;
    void Powiadom(const Wysylka& wysylka, Miejsce miejsce);
    void PowiadomKazdego(const QStringList& adresy);
    void Rozpoczete(quint64 numer);
    void Linia(quint64 numer, const QString& linia);
    void Zakonczone(quint64 numer, const WynikWysylki& wynik);
    void Wolny();
    void ZbiorczyGdyWolne();

    Stanowisko& S;
    db::DataSet* sqlAdresyEmail;
    db::DataSet* sqlPaczkiAdresata;
    int licznikGodz = 0;
    int licznikMin = 0;
    QTimer* tmrMinuta;
    std::unique_ptr<kalm::Powiadamiacz> powiadamiacz;
    // The notification runs' messages not ended yet, by their number.
    std::map<quint64, Miejsce> powiadomienia;
    // A collective run fell due while a modal window was open: it runs once they are all closed.
    QTimer* timerZalegly;
    // A collective run fell due while a message was on its way: it runs once the last one ends.
    bool zbiorczyCzeka = false;
};

} // namespace kalm
