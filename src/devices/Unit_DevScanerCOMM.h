#pragma once

#include "core/Typy.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class QSerialPort;

// The one module that owns the barcode scanner's serial port.
class TDevScanerCOMM : public QObject
{
    Q_OBJECT
public:
    explicit TDevScanerCOMM(QObject* parent = nullptr);
    ~TDevScanerCOMM() override;

    // Opens the port with the handler; an empty port name does nothing. On a port that is
    // already open, the old session ends first (as by Zamknij) and the port is opened again
    // with the new parameters and handler.
    void Otworz(TCommParam param, TOdczytEvent handler);
    void Zamknij();
    // Replaces `lista` by the machine's serial ports, sorted by their trailing number.
    void ListaPortow(QStringList& lista);

    bool Otwarty() const;

    // The poll: a one-shot of 100 ms that each tick re-arms while the port is open.
    QTimer Timer1;

private:
    void Timer1Timer();
    void Odpytaj();
    void Ustaw(const TCommParam& param);

    TOdczytEvent OnOdczyt;
    QSerialPort* Uchwyt;
    bool FOtwarty = false;
    // Bytes of a code whose terminator has not come yet.
    QByteArray FReszta;
    // Counts the openings and closings, so a delivery notices that its handler closed the port.
    quint64 FSesja = 0;
};

// The device a port name stands for: a name with "/" is a path, a bare name a system port
// ("/dev/" + name on Linux; on Windows the name itself).
QString SciezkaPortu(const QString& nazwa);

// Orders port names by their trailing number within names of the same stem (COM1, COM2, COM10;
// ttyS0, ttyS1, ttyUSB0); names without a number come last, by name. Equal keys keep their order.
void SortujPorty(QStringList& lista);
