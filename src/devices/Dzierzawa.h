#pragma once

#include "core/Typy.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace kalm {

class TDevRUD3;
class TDevScanerCOMM;

// A window's hold on the barcode scanner. Made, it opens the port for its handler; the device
// keeps a stack of its holders, and when a lease ends the holder before it gets the port back
// with its own handler. Only the newest lease moves the port: an older one paused or resumed
// meanwhile waits for its turn.
//
// No code is lost while a window of the desk is open. A paused lease keeps the port open: what
// is scanned while its window shows a message or another window waits, in order, and reaches
// the handler once the lease is resumed (after the message has closed, never under it). The
// codes still waiting when a lease ends go to the holder before it, which gets the port back:
// the window then in front handles them as its own scans, and says what it made of them (the
// main window finds the parcel or says it is not at the reception). Only with no holder left,
// when nobody works at the desk, are they dropped.
class DzierzawaSkanera
{
public:
    // `param` is read at every opening (options changed meanwhile count), so it must outlive
    // the lease.
    DzierzawaSkanera(TDevScanerCOMM& skaner, const TCommParam& param, TOdczytEvent handler);
    ~DzierzawaSkanera();
    DzierzawaSkanera(const DzierzawaSkanera&) = delete;
    DzierzawaSkanera& operator=(const DzierzawaSkanera&) = delete;

    // The holder shows something of its own (a message, another window): codes wait.
    void Wstrzymaj();
    // They reach the handler again, those that waited first, once the caller has returned to
    // the event loop. The port is opened anew only when somebody else used it meanwhile or the
    // parameters changed.
    void Wznow();
    bool Wstrzymana() const { return FWstrzymana; }
    // How many codes wait for the handler.
    qsizetype Czekajace() const { return FCzekajace.size(); }

private:
    bool Aktywna() const;
    void Otworz();
    // A code from the port: to the handler now, or to the end of the queue.
    void Odebrany(const QString& kod);
    // Hands the waiting codes over, one by one, while the lease is in front and not paused.
    void Dostarcz();
    // The same at the next turn of the event loop.
    void DostarczPozniej();

    QPointer<TDevScanerCOMM> FSkaner;
    const TCommParam& FParam;
    TOdczytEvent FHandler;
    bool FWstrzymana = false;
    QStringList FCzekajace;
    // The device's opening this lease made, and with what, so that a resume knows whether the
    // port still serves it.
    quint64 FOtwarcie = 0;
    TCommParam FOtwartyZ;
    // A handler call in progress (it may run the event loop): codes meanwhile queue behind it.
    bool FDostarczanie = false;
    bool FZaplanowane = false;
    // False once the lease has gone: the port's handler and a delivery planned for later may
    // outlive it by a moment.
    std::shared_ptr<bool> FZyje = std::make_shared<bool>(true);
};

// The same for the RFID card reader, except that a paused reader rests: a card is read again
// when it is presented again, so nothing waits.
class DzierzawaCzytnika
{
public:
    DzierzawaCzytnika(TDevRUD3& czytnik, TOdczytEvent handler);
    ~DzierzawaCzytnika();
    DzierzawaCzytnika(const DzierzawaCzytnika&) = delete;
    DzierzawaCzytnika& operator=(const DzierzawaCzytnika&) = delete;

    void Wstrzymaj();
    void Wznow();
    bool Wstrzymana() const { return FWstrzymana; }

private:
    bool Aktywna() const;

    QPointer<TDevRUD3> FCzytnik;
    TOdczytEvent FHandler;
    bool FWstrzymana = false;
};

// A refusal while a device is held: the lease is paused while the failure sounds and the message
// is up (a code or card meanwhile must not reach the window behind the message: a scanned code
// waits for it, a card reader rests), then it serves the holder again. Without a lease only the sound and the
// message. Both go through the refusal sink the program installs (core/BledyUrzadzen), so the devices show
// nothing themselves.
void Odmowa(std::optional<DzierzawaSkanera>& dzierzawa, const QString& tekst);
void Odmowa(std::optional<DzierzawaCzytnika>& dzierzawa, const QString& tekst);

// For a window that holds its lease while shown: pauses or resumes it, nothing without one.
template <typename Dzierzawa> void Wstrzymaj(std::optional<Dzierzawa>& dzierzawa)
{
    if (dzierzawa)
        dzierzawa->Wstrzymaj();
}

template <typename Dzierzawa> void Wznow(std::optional<Dzierzawa>& dzierzawa)
{
    if (dzierzawa)
        dzierzawa->Wznow();
}

} // namespace kalm
