#include "core/ZmianyBazy.h"

#include "platform/error/Error.h"
#include "stores/ZmianyDanych.h"

#include <QSqlDriver>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <optional>

namespace kalm {

// The worker: a connection of its own, made, used and closed in its thread, with the thread's
// event loop serving both the notifications' socket and the marker's timer.
class WatekZmian : public QThread
{
    Q_OBJECT
public:
    WatekZmian(const db::ConnectionParams& parametry, int sekundyZnacznika)
        : parametry_(parametry), sekundyZnacznika(sekundyZnacznika)
    {}
    ~WatekZmian() override
    {
        quit();
        wait();
    }

Q_SIGNALS:
    // `ktore`: the rows named by ID, none when any may have changed.
    void zmiana(kalm::Tabela tabela, const QList<qint64>& ktore);
    void sposob(kalm::ZmianyBazy::Sposob jak);

protected:
    void run() override
    {
        db::Database baza;
        QTimer znacznik;
        QTimer proba;
        proba.setSingleShot(true);
        bool polaczona = false;
        bool nasluch = false;
        std::optional<ZnacznikZmian> przed;
        const bool pg = parametry_.kind == db::Kind::PostgreSQL;

        const auto ustawNasluch = [&](bool tak) {
            nasluch = tak;
            znacznik.start((tak ? sekundyZnacznika : ZmianyBazy::SekundyBezNasluchu) * 1000);
            Q_EMIT sposob(tak ? ZmianyBazy::Sposob::Nasluch : ZmianyBazy::Sposob::Znacznik);
        };
        const auto polacz = [&] {
            baza.open(parametry_);
            polaczona = true;
            przed.reset();
            if (!pg) {
                ustawNasluch(false);
                return;
            }
            // Through a pool in transaction mode the listening server session goes back to the
            // pool after each transaction, and other desks' notifications reach it there, not
            // us; our own probe, sent in our own transaction, would still come back and mislead.
            if (baza.throughPool()) {
                ustawNasluch(false);
                return;
            }
            QSqlDriver* sterownik = baza.connection().driver();
            if (!sterownik || !sterownik->subscribeToNotification(KanalZmian())) {
                ustawNasluch(false);
                return;
            }
            QObject::connect(sterownik, &QSqlDriver::notification, &znacznik,
                             [&](const QString&, QSqlDriver::NotificationSource, const QVariant& tresc) {
                                 Tabela t;
                                 QList<qint64> ktore;
                                 if (tresc.toString() == TrescProby()) {
                                     if (proba.isActive()) {
                                         proba.stop();
                                         ustawNasluch(true);
                                     }
                                 } else if (TabelaZmiany(tresc.toString(), t, &ktore)) {
                                     Q_EMIT zmiana(t, ktore);
                                 }
                             });
            // Until the probe comes back the marker is looked at often.
            ustawNasluch(false);
            proba.start(ZmianyBazy::MilisekundyProby);
            WyslijProbe(baza);
        };
        const auto sprawdz = [&] {
            try {
                if (!polaczona) {
                    polacz();
                    // Whatever was missed while the connection was away.
                    Q_EMIT zmiana(Tabela::Paczki, {});
                    Q_EMIT zmiana(Tabela::Osoby, {});
                }
                const ZnacznikZmian teraz = CzytajZnacznik(baza);
                if (przed) {
                    if (teraz.paczki != przed->paczki)
                        Q_EMIT zmiana(Tabela::Paczki, {});
                    if (teraz.osoby != przed->osoby)
                        Q_EMIT zmiana(Tabela::Osoby, {});
                }
                przed = teraz;
            } catch (const std::exception&) {
                // The server is away: tried again at the next tick, on a new connection.
                polaczona = false;
                try {
                    baza.close();
                } catch (const std::exception&) {
                }
                znacznik.start(ZmianyBazy::SekundyBezNasluchu * 1000);
                Q_EMIT sposob(ZmianyBazy::Sposob::Brak);
            }
        };
        QObject::connect(&znacznik, &QTimer::timeout, &znacznik, sprawdz);
        QObject::connect(&proba, &QTimer::timeout, &znacznik, [&] {
            // No notification comes back on this connection: the marker is looked at often.
            if (QSqlDriver* sterownik = baza.connection().driver())
                sterownik->unsubscribeFromNotification(KanalZmian());
            ustawNasluch(false);
        });
        sprawdz();
        exec();
        try {
            baza.close();
        } catch (const std::exception&) {
        }
    }

private:
    db::ConnectionParams parametry_;
    const int sekundyZnacznika;
};

namespace {
std::atomic<int> innyOkresZnacznika{0};
} // namespace

void ZmianyBazy::UstawSekundyZnacznika(int sekundy)
{
    innyOkresZnacznika = sekundy;
}

ZmianyBazy::ZmianyBazy(db::Database& baza, QObject* parent)
    : QObject(parent), baza_(baza), zegar_(new QTimer(this))
{
    qRegisterMetaType<kalm::Tabela>("kalm::Tabela");
    qRegisterMetaType<kalm::ZmianyBazy::Sposob>("kalm::ZmianyBazy::Sposob");
    qRegisterMetaType<QList<qint64>>();
    zegar_->setInterval(MilisekundySQLite);
    connect(zegar_, &QTimer::timeout, this, &ZmianyBazy::sprawdzWersje);
}

ZmianyBazy::~ZmianyBazy()
{
    Zatrzymaj();
}

bool ZmianyBazy::Dziala() const
{
    return zegar_->isActive() || watek_;
}

void ZmianyBazy::Zatrzymaj()
{
    zegar_->stop();
    watek_.reset();
    wersja_.clear();
    ustawSposob(Sposob::Brak);
}

void ZmianyBazy::Uruchom()
{
    Zatrzymaj();
    if (!baza_.isOpen())
        return;
    if (baza_.kind() == db::Kind::SQLite) {
        wersja_ = CzytajZnacznik(baza_).paczki;
        zegar_->start();
        ustawSposob(Sposob::WersjaDanych);
        return;
    }
    const int okres = innyOkresZnacznika;
    watek_ = std::make_unique<WatekZmian>(baza_.params(), okres > 0 ? okres : SekundyZnacznika);
    connect(watek_.get(), &WatekZmian::zmiana, this, [this](Tabela t, const QList<qint64>& ktore) {
        if (t == Tabela::Paczki)
            Q_EMIT Paczki(ktore);
        else
            Q_EMIT Osoby(ktore);
    });
    connect(watek_.get(), &WatekZmian::sposob, this, &ZmianyBazy::ustawSposob);
    watek_->start();
}

void ZmianyBazy::SprawdzTeraz()
{
    if (zegar_->isActive())
        sprawdzWersje();
}

void ZmianyBazy::ustawSposob(Sposob jak)
{
    if (jak == jak_)
        return;
    jak_ = jak;
    Q_EMIT SposobZmieniony(jak);
}

void ZmianyBazy::sprawdzWersje()
{
    // Never inside this desk's own transaction, nor on a connection that is away.
    if (!baza_.isOpen() || baza_.inTransaction())
        return;
    QString teraz;
    try {
        teraz = CzytajZnacznik(baza_).paczki;
    } catch (const std::exception&) {
        // The connection's own handling says what is wrong; the next tick looks again.
        return;
    }
    if (teraz == wersja_)
        return;
    wersja_ = teraz;
    // data_version does not say which table nor which rows: both are read again whole, each at
    // its own pace.
    Q_EMIT Paczki({});
    Q_EMIT Osoby({});
}

} // namespace kalm

#include "ZmianyBazy.moc"
