#pragma once

#include "core/Konfiguracja.h"
#include "devices/Unit_DevScanerCOMM.h"
#include "platform/rud3/Rud3Library.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <array>
#include <cstdint>

namespace kalm {

class DzierzawaCzytnika;

// The one module that talks to the RFID card reader.
class TDevRUD3 : public QObject
{
    Q_OBJECT
public:
    explicit TDevRUD3(QObject* parent = nullptr);
    ~TDevRUD3() override;

    // The reader's section of the settings, given whenever it changed (read at start, kept by
    // the options).
    void Zastosuj(const kalm::UstawieniaCzytnika& u);
    // Whether cards are handled at all: without it Uruchom starts nothing.
    bool ObslugaRUD3() const { return FObslugaRUD3; }

    // Starts polling for cards with the handler (nothing when card handling is off). Called
    // again while the reader is open, it only hands the cards to the new handler.
    void Uruchom(TOdczytEvent handler);
    void Zatrzymaj();

    // The reader operations behind Uruchom, Zatrzymaj and the poll. Each failing library call
    // but the write is shown through ZglosBlad.

    // One exchange with the reader: the 16 card characters of a 26-byte reply, else empty.
    QString CzytajKarte();
    // The number of readers attached, 0 when the library says otherwise.
    int LiczbaCzytnikow();
    void OtworzCzytnik();
    void ZamknijCzytnik();
    // Shows "Błąd (RUD3.<tag>)\n<status text>" for a non-zero status, followed by the reason when
    // the reader library could not be loaded. A given error is shown once per start of the reader
    // (Uruchom) or until a read succeeds: a reader that keeps failing must not bury the window
    // in messages, one every poll.
    void ZglosBlad(int32_t status, const QString& tag);

    bool Otwarty() const { return FOtwarty; }
    // The status of the last library call.
    int32_t Status() const { return FStatus; }

    // The poll: a one-shot of 100 ms that each tick re-arms while a handler is installed.
    QTimer tmrOdpytaj;

    // The windows' leases on the reader, the newest (the one it serves) last; kept by the leases.
    QList<DzierzawaCzytnika*> Dzierzawy;

private:
    void tmrOdpytajTimer();

    bool FObslugaRUD3 = false;
    TOdczytEvent OnOdczyt;
    kalm::rud3::Library FBiblioteka;
    uint32_t Urzadzenie = 0;
    int32_t FStatus = 0;
    bool FOtwarty = false;
    // The errors shown since the reader was started or last read well, as tag and status.
    QSet<QString> FZgloszone;
    // The reader's description, given to rud3Open as rud3GetSerialNumber left it.
    std::array<char, kalm::rud3::DescriptionSize> FOpis{};
};

} // namespace kalm
