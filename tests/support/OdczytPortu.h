#pragma once

#include "devices/Unit_DevScanerCOMM.h"

#include <QSerialPort>
#include <QSignalSpy>

// Whether the scanner module has taken what came to its open port since this was made: the
// port has received bytes and the module's poll has read them all, which is when it hands a
// code to its window. Made before the write, checked in a QTRY_VERIFY.
class OdczytPortu
{
public:
    explicit OdczytPortu(kalm::TDevScanerCOMM& skaner)
        : port(skaner.findChild<QSerialPort*>()), nadeszlo(port, &QSerialPort::readyRead)
    {}

    bool odczytany() const { return port && !nadeszlo.isEmpty() && port->bytesAvailable() == 0; }

private:
    QSerialPort* port;
    QSignalSpy nadeszlo;
};
