/*
 * Runs notification e-mails one at a time: each Dodaj makes a numbered Zadanie that either starts
 * at once or waits in the deque. Rozpocznij builds an SMTP request and runs SmtpClient::send on a
 * std::thread held by Watek. The worker posts its log lines and its result back to this object as
 * queued calls, so Loguj and Zakoncz run on the owning thread. Zakoncz joins the worker, emits
 * ZadanieZakonczone and starts the next queued job, or emits Wolny when nothing is left. Wyslij
 * wraps Dodaj in a local event loop that waits for its own job's number.
 */
#include "notify/Powiadamiacz.h"

#include "platform/smtp/TrustedCertificates.h"
#include "platform/ui/Guard.h"

#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace kalm {

// Held by shared_ptr because the client's logging lambdas capture it too, so a line posted late
// still finds its job after Zakoncz has dropped it from biezace.
struct Powiadamiacz::Zadanie {
    quint64 numer = 0;
    Wysylka wysylka;
    WynikWysylki wynik;
};

// The worker that carries one message to the server at a time.
struct Powiadamiacz::Watek {
    std::thread watek;
    std::unique_ptr<kalm::smtp::SmtpClient> klient;
    // True while no send runs: cleared just before the thread starts, set again only after the
    // worker has posted its result.
    std::atomic<bool> gotowy{true};

    void czekaj()
    {
        if (watek.joinable())
            watek.join();
        // The client is freed only after the join, because the worker uses it through a raw
        // pointer.
        klient.reset();
    }

    // At closing: the exchange gets the time its time-outs allow (a connection and one reply),
    // then it is broken off.
    void zakoncz()
    {
        using namespace std::chrono_literals;
        // Polls every 20 ms for up to 15 s; a send still running after that is aborted, and only
        // then joined.
        const auto koniec = std::chrono::steady_clock::now() + 15s;
        while (!gotowy && std::chrono::steady_clock::now() < koniec)
            std::this_thread::sleep_for(20ms);
        if (!gotowy && klient)
            klient->abort();
        czekaj();
    }
};

Powiadamiacz::Powiadamiacz(QObject* parent) : QObject(parent), watek(std::make_unique<Watek>()) {}

Powiadamiacz::~Powiadamiacz()
{
    // Cleared first, so the destructor waits only for the message already on its way.
    kolejka.clear();
    watek->zakoncz();
}

quint64 Powiadamiacz::Biezace() const
{
    return biezace ? biezace->numer : 0;
}

QStringList Powiadamiacz::LinieBiezacego() const
{
    return biezace ? biezace->wynik.linie : QStringList();
}

quint64 Powiadamiacz::Dodaj(const Wysylka& wysylka)
{
    auto z = std::make_shared<Zadanie>();
    // Numbers start at 1, which leaves 0 free to mean "none" in Biezace.
    z->numer = ++ostatniNumer;
    z->wysylka = wysylka;
    const quint64 numer = z->numer;
    if (biezace)
        kolejka.push_back(std::move(z));
    else
        Rozpocznij(std::move(z));
    return numer;
}

WynikWysylki Powiadamiacz::Wyslij(const Wysylka& wysylka, const std::function<void(const QString&)>& linia)
{
    WynikWysylki wynik;
    bool gotowe = false;
    QEventLoop petla;
    // The number is taken and both connections are made before Dodaj, because a job with missing
    // settings ends inside Dodaj; gotowe is then already true and the loop is never entered.
    const quint64 numer = NastepnyNumer();
    // Connected with petla as context, so both lambdas are disconnected when the loop is destroyed
    // on return.
    connect(this, &Powiadamiacz::LiniaLogu, &petla, [&](quint64 n, const QString& tekst) {
        if (n == numer && linia)
            linia(tekst);
    });
    connect(this, &Powiadamiacz::ZadanieZakonczone, &petla, [&](quint64 n, const WynikWysylki& w) {
        if (n != numer)
            return;
        wynik = w;
        gotowe = true;
        petla.quit();
    });
    Dodaj(wysylka);
    if (!gotowe)
        petla.exec(QEventLoop::ExcludeUserInputEvents);
    return wynik;
}

void Powiadamiacz::Loguj(Zadanie& z, const QString& linia)
{
    // A line with either prefix marks the job as sent to only part of its recipients.
    if (linia.startsWith(QStringLiteral("Serwer odrzucił adres:")) ||
        linia.startsWith(QStringLiteral("Nieprawidłowy adres pominięty:")))
        z.wynik.pominiete = true;
    z.wynik.linie.append(linia);
    Q_EMIT LiniaLogu(z.numer, linia);
}

void Powiadamiacz::Rozpocznij(std::shared_ptr<Zadanie> z)
{
    biezace = z;
    Q_EMIT ZadanieRozpoczete(z->numer);
    const Wysylka& w = z->wysylka;
    const TSMTP& smtp = w.smtp;
    // Settings that cannot work end the job at once, with no thread started and the missing fields
    // listed in the error.
    if (smtp.Adress.isEmpty() || smtp.Host.isEmpty() || smtp.User.isEmpty()) {
        const QString brak = QStringLiteral("Brak danych do wysłania maila.");
        Loguj(*z, brak);
        // Which fields, by their labels in the options' SMTP page.
        QStringList pola;
        if (smtp.Host.isEmpty())
            pola << QStringLiteral("Serwer");
        if (smtp.User.isEmpty())
            pola << QStringLiteral("Użytkownik");
        if (smtp.Adress.isEmpty())
            pola << QStringLiteral("Adres nadawcy");
        const QString ktore = QStringLiteral("Nie podano: ") + pola.join(QStringLiteral(", ")) + u'.';
        Loguj(*z, ktore);
        kalm::smtp::Result r;
        r.error = brak + u'\n' + ktore;
        Zakoncz(r);
        return;
    }
    Loguj(*z, QStringLiteral("Wysyłanie powiadomienia e-mail..."));
    Loguj(*z, QStringLiteral("Wyślij do: ") + w.adresy);
    if (!w.kody.isEmpty())
        Loguj(*z, QStringLiteral("Paczki: ") + w.kody.join(QStringLiteral(", ")));
    Loguj(*z, QStringLiteral("Temat: ") + w.email.Temat);

    kalm::smtp::Request r;
    r.host = smtp.Host;
    r.port = smtp.Port;
    r.tls = smtp.SslTls;
    r.sslMethod = smtp.SslMethod;
    r.user = smtp.User;
    r.password = smtp.Passwd;
    if (!w.nadawca.isEmpty())
        r.senderName = w.nadawca;
    r.senderAddress = smtp.Adress;
    r.recipients = kalm::smtp::splitAddresses(w.adresy);
    r.subject = w.email.Temat;
    r.body = w.email.Tresc;
    // A certificate the operator trusted for this server is the only one it may show.
    if (smtp.SslTls)
        r.pinnedSha256 = kalm::smtp::TrustedCertificates(w.plikZaufanych).find(smtp.Host, smtp.Port).sha256;

    // The previous worker must be joined before its std::thread is replaced; assigning over a
    // joinable thread would end the program.
    watek->czekaj();
    // The lines are posted to this object, so they keep their order and vanish with it.
    watek->klient = std::make_unique<kalm::smtp::SmtpClient>([this, z](const QString& linia) {
        QMetaObject::invokeMethod(
            this, [this, z, linia] { kalm::ui::guard([&] { Loguj(*z, linia); }); }, Qt::QueuedConnection);
    });
    watek->gotowy = false;
    watek->watek = std::thread([this, r = std::move(r), klient = watek->klient.get()] {
        const kalm::smtp::Result wynik = klient->send(r);
        QMetaObject::invokeMethod(
            this, [this, wynik] { kalm::ui::guard([&] { Zakoncz(wynik); }); }, Qt::QueuedConnection);
        // Set after posting Zakoncz; Zakoncz itself still joins before it reads anything.
        watek->gotowy = true;
    });
}

void Powiadamiacz::Zakoncz(const kalm::smtp::Result& wynik)
{
    // biezace is emptied before the signal, so a receiver sees Zajety false, and a Dodaj it calls
    // starts at once instead of queueing.
    const std::shared_ptr<Zadanie> z = std::exchange(biezace, nullptr);
    watek->czekaj();
    if (z) {
        z->wynik.ok = wynik.ok;
        z->wynik.blad = wynik.error;
        z->wynik.odrzucony = wynik.refusedCertificate;
        Q_EMIT ZadanieZakonczone(z->numer, z->wynik);
    }
    // A receiver may have started a job of its own meanwhile; the queue then waits for it.
    if (!biezace && !kolejka.empty()) {
        std::shared_ptr<Zadanie> nastepne = std::move(kolejka.front());
        kolejka.pop_front();
        Rozpocznij(std::move(nastepne));
    }
    if (!biezace)
        Q_EMIT Wolny();
}

} // namespace kalm
