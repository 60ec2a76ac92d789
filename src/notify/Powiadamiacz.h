#pragma once

#include "core/Typy.h"
#include "platform/smtp/SmtpClient.h"

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

namespace kalm {

// One message to send, with its own copy of the settings as they were when it was queued.
struct Wysylka {
    // ";"-separated.
    QString adresy;
    TEMail email;
    TSMTP smtp;
    // The parcels the message lists, named in the log.
    QStringList kody;
    // The name the message comes from; empty: the SMTP layer's default.
    QString nadawca;
    // The file of server certificates trusted on this workstation; empty: none.
    QString plikZaufanych;
};

// How a message's send ended.
struct WynikWysylki {
    bool ok = false;
    // The error's own text when !ok.
    QString blad;
    // The server refused an address, or one was not an address: the message went to the
    // others only.
    bool pominiete = false;
    // The server's certificate, when the send failed because it was not accepted.
    kalm::smtp::Certificate odrzucony;
    // Every line the job logged, in order.
    QStringList linie;
};

// Sends notification e-mails through SMTP, one message at a time, in a worker thread, so the
// desk never freezes while a server thinks. Messages queue up in the order they are added.
// Every job has a number; its start, each of its log lines and its end are announced with that
// number, on the thread that owns the notifier, in that order. A job whose settings lack the
// sender, the server or the user ends before Dodaj returns, without any connection.
class Powiadamiacz : public QObject
{
    Q_OBJECT

public:
    explicit Powiadamiacz(QObject* parent = nullptr);
    // Waits for the message on its way (its time-outs bound the wait); the queued ones are
    // dropped unannounced.
    ~Powiadamiacz() override;

    // Queues a message, or starts it at once when nothing is on its way; returns its number.
    quint64 Dodaj(const Wysylka& wysylka);
    // The number the next Dodaj gives, for a caller that must know a job before it can end.
    quint64 NastepnyNumer() const { return ostatniNumer + 1; }
    // Sends one message after the ones queued before it and waits for its end; the thread's
    // events go on meanwhile, but not the user's input. `linia` gets each of its log lines.
    WynikWysylki Wyslij(const Wysylka& wysylka, const std::function<void(const QString&)>& linia = {});

    // A message is on its way (the queue is empty otherwise).
    bool Zajety() const { return biezace != nullptr; }
    // The number of the message on its way, 0 when none.
    quint64 Biezace() const;
    // The lines logged so far by the message on its way.
    QStringList LinieBiezacego() const;

Q_SIGNALS:
    void ZadanieRozpoczete(quint64 numer);
    void LiniaLogu(quint64 numer, const QString& linia);
    // Once the job is no longer on its way; the next one starts after every receiver returned.
    void ZadanieZakonczone(quint64 numer, const kalm::WynikWysylki& wynik);
    // The last job has ended and nothing waits in the queue.
    void Wolny();

private:
    struct Zadanie;
    struct Watek;
    void Rozpocznij(std::shared_ptr<Zadanie> z);
    void Loguj(Zadanie& z, const QString& linia);
    void Zakoncz(const kalm::smtp::Result& wynik);

    std::unique_ptr<Watek> watek;
    std::shared_ptr<Zadanie> biezace;
    std::deque<std::shared_ptr<Zadanie>> kolejka;
    quint64 ostatniNumer = 0;
};

} // namespace kalm

Q_DECLARE_METATYPE(kalm::WynikWysylki)
