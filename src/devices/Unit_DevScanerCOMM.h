#pragma once

#include "core/Typy.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class QSerialPort;

namespace kalm {

class DzierzawaSkanera;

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
    // Closes the port and forgets the handler; a port whose line was lost is no longer reopened.
    void Zamknij();
    // Replaces `lista` by the machine's serial ports, sorted by their trailing number.
    void ListaPortow(QStringList& lista);

    // Whether the port is open; false also while its line is lost.
    bool Otwarty() const;
    // Whether the line behind the open port went away and the module waits for it to come back.
    bool Utracony() const { return FUtracony; }
    // Which Otworz the port serves now (each call has a number of its own), 0 after Zamknij: a
    // lease that paused tells by it whether somebody else used the port meanwhile.
    quint64 Otwarcie() const { return FOtwarcie; }

    // The poll: a one-shot of 100 ms that each tick re-arms while the port is open.
    QTimer tmrOdpytaj;
    // While the line is lost: a one-shot (2 s) that tries to open the same port again for the
    // same handler, silently, and re-arms itself until it succeeds or the owner closes the port.
    QTimer TimerWznowienia;

    // The windows' leases on the port, the newest (the one it serves) last; kept by the leases.
    QList<DzierzawaSkanera*> Dzierzawy;

private:
    void tmrOdpytajTimer();
    void Odpytaj();
    // Splits the bytes read into codes and hands them over; `koniec`: the line has ended, so a
    // code still without its terminator is complete.
    void Przetworz(const QByteArray& odczyt, bool koniec);
    // Refuses a code through the devices' refusal sink, the port resting meanwhile.
    void Odmow(const QString& tekst);
    void Ustaw(const TCommParam& param);
    void BladPortu(int blad);
    void Utrata();
    void Wznow();

    TOdczytEvent OnOdczyt;
    QSerialPort* Uchwyt;
    bool FOtwarty = false;
    // The parameters of the open (or lost) port, for reopening it.
    TCommParam FParam;
    // The line went away; the loss is handled at the next turn of the event loop (FUtrata),
    // then the port stays closed until the line is back (FUtracony).
    bool FUtrata = false;
    bool FUtracony = false;
    QString FPowod;
    // Handler calls in progress: a loss noticed inside one (a modal window runs the event loop)
    // must not call the handler again.
    int FWywolania = 0;
    // Bytes of a code whose terminator has not come yet.
    QByteArray FReszta;
    // The current run grew past the longest code: noise, dropped up to the end of the run.
    bool FSzum = false;
    // The line marks bytes garbled on it (parity on): FZnacznik counts the bytes of a mark
    // read so far (1 after \377, 2 after \377 \0), FZepsuty says the current run held one.
    bool FZnaczniki = false;
    int FZnacznik = 0;
    bool FZepsuty = false;
    // Counts the openings and closings, so a delivery notices that its handler closed the port.
    quint64 FSesja = 0;
    quint64 FOtwarcie = 0;
    quint64 FOtwarcia = 0;
};

// The device a port name stands for: a name with "/" is a path, a bare name a system port
// ("/dev/" + name on Linux; on Windows the name itself).
QString SciezkaPortu(const QString& nazwa);

// Orders port names by their trailing number within names of the same stem (COM1, COM2, COM10;
// ttyS0, ttyS1, ttyUSB0); names without a number come last, by name. Equal keys keep their order.
void SortujPorty(QStringList& lista);

} // namespace kalm
