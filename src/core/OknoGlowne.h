
class QString;

namespace kalm {

#pragma once

// What other windows need of the main window's own behaviour. The main window implements
// it; a window that needs it is given it when built and never includes the main window's
// header.
class OknoGlowne
{
public:
    // Enables the actions for the current connection, operator and list.
    virtual void UstawAkcje() = 0;
    // Shows the connection and the operator in the status bar.
    virtual void PokazStatus() = 0;
    // A note in the status bar of what another window has just done ("Zapisano 5 paczek").
    virtual void PokazNotatke(const QString& tekst) = 0;

protected:
    ~OknoGlowne() = default;
};

} // namespace kalm
