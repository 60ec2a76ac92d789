#pragma once

#include "core/Typy.h"

#include <QPointer>
#include <QString>
#include <optional>

class TDevRUD3;
class TDevScanerCOMM;

// A window's hold on the barcode scanner. Made, it opens the port for its handler; the device
// keeps a stack of its holders, and when a lease ends the holder before it gets the port back
// with its own handler (unless it is paused). Only the newest lease moves the port: an older
// one paused or resumed meanwhile waits for its turn.
class DzierzawaSkanera
{
public:
    // `param` is read at every opening (options changed meanwhile count), so it must outlive
    // the lease.
    DzierzawaSkanera(TDevScanerCOMM& skaner, const TCommParam& param, TOdczytEvent handler);
    ~DzierzawaSkanera();
    DzierzawaSkanera(const DzierzawaSkanera&) = delete;
    DzierzawaSkanera& operator=(const DzierzawaSkanera&) = delete;

    // Closes the port while the holder shows something of its own (a message, another window).
    void Wstrzymaj();
    // Opens it again for the handler.
    void Wznow();
    bool Wstrzymana() const { return FWstrzymana; }

private:
    bool Aktywna() const;
    void Otworz();

    QPointer<TDevScanerCOMM> FSkaner;
    const TCommParam& FParam;
    TOdczytEvent FHandler;
    bool FWstrzymana = false;
};

// The same for the RFID card reader.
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

// A refusal while a device is held: the device rests while the failure sounds and the message
// is up (a code or card meanwhile must not reach the window behind the message), then it serves
// the holder again. Without a lease only the sound and the message. Both go through the
// refusal sink the program installs (core/BledyUrzadzen), so the devices show nothing themselves.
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
