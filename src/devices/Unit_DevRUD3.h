#pragma once

#include "devices/Unit_DevScanerCOMM.h"

#include <QObject>

namespace kalm {
class IniFile;
}

// The one module that talks to the RFID card reader.
class TDevRUD3 : public QObject
{
    Q_OBJECT
public:
    explicit TDevRUD3(QObject* parent = nullptr);
    ~TDevRUD3() override;

    void WczytajUstawienia(const kalm::IniFile& ini);
    void ZapiszUstawienia(kalm::IniFile& ini) const;

    // Starts polling for cards with the handler (nothing when card handling is off).
    void Uruchom(TOdczytEvent handler);
    void Zatrzymaj();

    bool ObslugaRUD3 = false;
};
