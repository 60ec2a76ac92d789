#include "devices/Unit_DevScanerCOMM.h"

#include "core/BledyUrzadzen.h"
#include "platform/codepage/CodePage.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <termios.h>

namespace kalm {

#endif

namespace {

constexpr int Interwal = 100;
// How often a lost line is tried again.
constexpr int InterwalWznowienia = 2000;
// The longest code: a run without a terminator that grows past it is noise.
constexpr qsizetype NajdluzszyKod = 1024;

QString Tekst(QByteArray bajty)
{
    const qsizetype zero = bajty.indexOf('\0');
    if (zero >= 0)
        bajty.truncate(zero);
    // A control byte inside a code (a scanner's prefix, ESC, DEL) is no part of any code.
    return kalm::codepage::trimControl(kalm::codepage::removeControl(kalm::codepage::fromAnsi(bajty)));
}

struct KluczPortu {
    QString rdzen; // the name without its trailing digits
    QString numer; // the trailing digits without leading zeros, compared as a number
    bool maNumer;
};

KluczPortu Klucz(const QString& nazwa)
{
    qsizetype cyfry = nazwa.size();
    while (cyfry > 0 && nazwa.at(cyfry - 1) >= QLatin1Char('0') && nazwa.at(cyfry - 1) <= QLatin1Char('9'))
        --cyfry;
    if (cyfry == nazwa.size())
        return {nazwa, QString(), false};
    qsizetype znaczace = cyfry;
    while (znaczace < nazwa.size() - 1 && nazwa.at(znaczace) == QLatin1Char('0'))
        ++znaczace;
    return {nazwa.left(cyfry), nazwa.mid(znaczace), true};
}

bool Przed(const KluczPortu& a, const KluczPortu& b)
{
    if (a.maNumer != b.maNumer)
        return a.maNumer;
    if (const int r = a.rdzen.compare(b.rdzen, Qt::CaseInsensitive))
        return r < 0;
    if (a.numer.size() != b.numer.size())
        return a.numer.size() < b.numer.size();
    return a.numer < b.numer;
}

} // namespace

QString SciezkaPortu(const QString& nazwa)
{
#ifdef Q_OS_WIN
    return nazwa; // QSerialPort itself opens "\\.\" + name
#else
    if (nazwa.contains(QLatin1Char('/')))
        return QFileInfo(nazwa).absoluteFilePath();
    return QStringLiteral("/dev/") + nazwa;
#endif
}

void SortujPorty(QStringList& lista)
{
    std::vector<std::pair<KluczPortu, QString>> porty;
    for (const QString& nazwa : std::as_const(lista))
        porty.emplace_back(Klucz(nazwa), nazwa);
    std::stable_sort(porty.begin(), porty.end(),
                     [](const auto& a, const auto& b) { return Przed(a.first, b.first); });
    lista.clear();
    for (const auto& port : porty)
        lista.append(port.second);
}

TDevScanerCOMM::TDevScanerCOMM(QObject* parent) : QObject(parent), Uchwyt(new QSerialPort(this))
{
    tmrOdpytaj.setSingleShot(true);
    tmrOdpytaj.setInterval(Interwal);
    connect(&tmrOdpytaj, &QTimer::timeout, this,
            kalm::urzadzenia::chronione(this, &TDevScanerCOMM::tmrOdpytajTimer));
    TimerWznowienia.setSingleShot(true);
    TimerWznowienia.setInterval(InterwalWznowienia);
    connect(&TimerWznowienia, &QTimer::timeout, this,
            kalm::urzadzenia::chronione(this, &TDevScanerCOMM::Wznow));
    connect(Uchwyt, &QSerialPort::errorOccurred, this,
            kalm::urzadzenia::chronione([this](QSerialPort::SerialPortError blad) { BladPortu(blad); }));
}

TDevScanerCOMM::~TDevScanerCOMM()
{
    Zamknij();
}

bool TDevScanerCOMM::Otwarty() const
{
    return FOtwarty;
}

void TDevScanerCOMM::Otworz(TCommParam param, TOdczytEvent handler)
{
    if (param.PortName.isEmpty())
        return;
    // No caller opens an open port; should one, the port is exclusive, so end the old session
    // rather than fail on our own lock.
    Zamknij();
    ++FSesja;
    FOtwarcie = ++FOtwarcia;
    OnOdczyt = std::move(handler);
    FParam = param;
    Uchwyt->setPortName(SciezkaPortu(param.PortName));
    FOtwarty = Uchwyt->open(QIODevice::ReadWrite);
    if (!FOtwarty) {
        Uchwyt->clearError();
        tmrOdpytaj.stop();
        kalm::urzadzenia::ZglosBlad(QStringLiteral("Błąd portu COMM:\nNiewłaściwa identyfikacja urządzenia"));
        return;
    }
    Ustaw(param);
    // What reached the line while the port was closed was scanned for another window (or
    // for nobody): a freshly opened port starts empty, as a real one does.
    Uchwyt->clear(QSerialPort::Input);
    tmrOdpytaj.start();
}

// The results are not examined: a port that refuses a setting still reads what the scanner sends.
void TDevScanerCOMM::Ustaw(const TCommParam& param)
{
    static constexpr QSerialPort::Parity parzystosci[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                          QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                          QSerialPort::SpaceParity};
    static constexpr QSerialPort::StopBits stopy[] = {QSerialPort::OneStop, QSerialPort::OneAndHalfStop,
                                                      QSerialPort::TwoStop};
    Uchwyt->setBaudRate(param.BaudRate);
    if (param.ByteSize >= 5 && param.ByteSize <= 8)
        Uchwyt->setDataBits(static_cast<QSerialPort::DataBits>(param.ByteSize));
    if (param.Parity >= 0 && param.Parity < static_cast<int>(std::size(parzystosci)))
        Uchwyt->setParity(parzystosci[param.Parity]);
    if (param.StopBits >= 0 && param.StopBits < static_cast<int>(std::size(stopy)))
        Uchwyt->setStopBits(stopy[param.StopBits]);
    Uchwyt->setFlowControl(QSerialPort::NoFlowControl);
    // Pseudo-terminals refuse the modem lines (UnsupportedOperationError); a real port takes them.
    Uchwyt->setDataTerminalReady(false);
    Uchwyt->setRequestToSend(false);
    FZnaczniki = false;
#ifdef Q_OS_UNIX
    // With parity on, Qt leaves input parity checking off (IGNPAR without INPCK), so a byte
    // garbled on the line would reach the codes; with IGNPAR the kernel would drop it silently,
    // and "12345" would arrive as "1245". Checked and marked instead (PARMRK: a byte that fails
    // its parity or framing comes as \377 \0 byte, a break as \377 \0 \0, a true \377 doubled),
    // so that the code it belongs to can be thrown away whole.
    // Decided by the parameter: a pseudo-terminal reports no parity whatever it was given.
    termios linia{};
    if (param.Parity != 0 && tcgetattr(Uchwyt->handle(), &linia) == 0) {
        linia.c_iflag |= INPCK | PARMRK;
        linia.c_iflag &= ~tcflag_t(IGNPAR | ISTRIP);
        FZnaczniki = tcsetattr(Uchwyt->handle(), TCSANOW, &linia) == 0;
    }
#endif
    Uchwyt->clearError();
}

void TDevScanerCOMM::Zamknij()
{
    tmrOdpytaj.stop();
    TimerWznowienia.stop();
    FOtwarcie = 0;
    if (!FOtwarty && !FUtracony)
        return;
    // Closing ends the session: bytes not handed over yet belong to the handler that is going away.
    if (FOtwarty) {
        Uchwyt->close();
        Uchwyt->clearError();
    }
    OnOdczyt = nullptr;
    FOtwarty = false;
    FUtrata = false;
    FUtracony = false;
    FReszta.clear();
    FSzum = false;
    FZepsuty = false;
    FZnacznik = 0;
    ++FSesja;
}

void TDevScanerCOMM::tmrOdpytajTimer()
{
    tmrOdpytaj.stop();
    Odpytaj();
    if (FOtwarty)
        tmrOdpytaj.start();
}

void TDevScanerCOMM::Odpytaj()
{
    if (!FOtwarty)
        return;
    // Everything received so far, however much: only bytes already waiting, so the read never waits.
    Przetworz(Uchwyt->readAll(), false);
}

void TDevScanerCOMM::Przetworz(const QByteArray& odczyt, bool koniec)
{
    // Each CR or LF ends a code; a code without a terminator is complete once the line has been
    // quiet for a whole poll, so scanners without a suffix work too. A run longer than any code
    // is noise (a device babbling, a wrong baud rate): dropped, never handed over as a code. A
    // code with a byte garbled on the line is refused whole: with the byte missing it could be
    // another parcel's code.
    struct Kod {
        QByteArray bajty;
        bool zepsuty;
    };
    QList<Kod> kody;
    const auto zakonczBieg = [&] {
        if (FZnacznik != 0)
            FZepsuty = true; // a mark cut off by the end of the run
        if (!FSzum && (!FReszta.isEmpty() || FZepsuty))
            kody.append({FReszta, FZepsuty});
        FReszta.clear();
        FSzum = false;
        FZepsuty = false;
        FZnacznik = 0;
    };
    const auto dodaj = [&](char znak) {
        if (znak == '\r' || znak == '\n') {
            zakonczBieg();
            return;
        }
        if (FSzum)
            return;
        if (FReszta.size() == NajdluzszyKod) {
            FSzum = true;
            FReszta.clear();
            return;
        }
        FReszta.append(znak);
    };
    for (const char znak : odczyt) {
        if (!FZnaczniki) {
            dodaj(znak);
            continue;
        }
        const bool ff = znak == '\xff';
        switch (FZnacznik) {
        case 0:
            if (ff)
                FZnacznik = 1;
            else
                dodaj(znak);
            break;
        case 1: // after \377: a true \377 doubled, or the start of a line error's mark
            FZnacznik = 0;
            if (znak == '\0') {
                FZnacznik = 2;
            } else {
                dodaj('\xff');
                if (!ff)
                    dodaj(znak);
            }
            break;
        default: // \377 \0 and the garbled byte itself, whatever it was
            FZnacznik = 0;
            FZepsuty = true;
            break;
        }
    }
    if (odczyt.isEmpty() || koniec)
        zakonczBieg();

    const quint64 sesja = FSesja;
    for (const Kod& k : std::as_const(kody)) {
        if (k.zepsuty) {
            Odmow(QStringLiteral("Kod ze skanera nadszedł z błędem transmisji i został odrzucony.\n"
                                 "Zeskanuj go ponownie."));
            // The port rested while the refusal was shown: what followed in this read belongs
            // to the session that ended.
            if (sesja != FSesja)
                return;
            continue;
        }
        const QString kod = Tekst(k.bajty);
        if (kod.isEmpty())
            continue;
        // A copy: the handler may close or reopen the port, replacing OnOdczyt while it runs.
        const TOdczytEvent handler = OnOdczyt;
        if (!handler)
            return;
        // A window's error is shown here; the port goes on reading for it.
        ++FWywolania;
        kalm::urzadzenia::chron([&] { handler(kod); });
        --FWywolania;
        // The handler closed the port (and maybe opened it again, for itself or another window),
        // or the line went while it ran: the remaining codes were scanned for the session that
        // ended, so they are dropped, as a closing port drops what it has not delivered.
        if (sesja != FSesja)
            return;
    }
}

void TDevScanerCOMM::Odmow(const QString& tekst)
{
    if (!FOtwarty || !OnOdczyt) {
        kalm::urzadzenia::ZglosOdmowe(tekst);
        return;
    }
    // As a window's refusal does: the port rests while the failure sounds and the message is
    // up, so that a code scanned meanwhile does not reach the window behind the message, then
    // it serves the same handler again, unless someone opened or closed it meanwhile.
    const TCommParam param = FParam;
    const TOdczytEvent handler = OnOdczyt;
    Zamknij();
    const quint64 sesja = FSesja;
    kalm::urzadzenia::ZglosOdmowe(tekst);
    if (sesja == FSesja)
        Otworz(param, handler);
}

// Called as the port reports an error, from inside its own reading: only noted here, handled
// at the next turn of the event loop, where the port may be closed.
void TDevScanerCOMM::BladPortu(int blad)
{
    if (!FOtwarty || FUtrata)
        return;
    // A read that fails or finds the end of the line: the device is gone (a pulled USB scanner,
    // a hung-up line). The port would report readable for ever, so it must be closed.
    if (blad == QSerialPort::ResourceError)
        FPowod = Uchwyt->errorString();
    else if (blad == QSerialPort::ReadError)
        // The port's own text names whatever failed last, not the read that found the end.
        FPowod = QStringLiteral("Połączenie z urządzeniem zostało przerwane.");
    else
        return;
    FUtrata = true;
    QMetaObject::invokeMethod(this, kalm::urzadzenia::chronione(this, &TDevScanerCOMM::Utrata),
                              Qt::QueuedConnection);
}

void TDevScanerCOMM::Utrata()
{
    if (!FUtrata || !FOtwarty)
        return;
    // Closed first: a port at the end of its line reports readable for ever.
    const QByteArray reszta = Uchwyt->readAll();
    tmrOdpytaj.stop();
    Uchwyt->close();
    Uchwyt->clearError();
    FOtwarty = false;
    FUtrata = false;
    FUtracony = true;
    ++FSesja;
    // Codes that arrived before the line went are still the handler's; not from inside a handler
    // call, though (it waits in a modal window): the poll that called it drops what is left.
    const quint64 sesja = FSesja;
    if (FWywolania == 0)
        Przetworz(reszta, true);
    FReszta.clear();
    FSzum = false;
    FZepsuty = false;
    FZnacznik = 0;
    // The handler closed the port, or opened it anew: the line is its business now.
    if (sesja != FSesja)
        return;
    kalm::urzadzenia::ZglosBlad(QStringLiteral("Błąd portu COMM:\n") + FPowod);
    // The owner may have closed the port while the message was shown.
    if (FUtracony)
        TimerWznowienia.start();
}

void TDevScanerCOMM::Wznow()
{
    if (!FUtracony)
        return;
    Uchwyt->setPortName(SciezkaPortu(FParam.PortName));
    if (!Uchwyt->open(QIODevice::ReadWrite)) {
        // Still gone: no message, the owner was told once.
        Uchwyt->clearError();
        TimerWznowienia.start();
        return;
    }
    FUtracony = false;
    FOtwarty = true;
    ++FSesja;
    Ustaw(FParam);
    Uchwyt->clear(QSerialPort::Input);
    tmrOdpytaj.start();
}

void TDevScanerCOMM::ListaPortow(QStringList& lista)
{
    lista.clear();
    const QList<QSerialPortInfo> porty = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& port : porty)
        lista.append(port.portName());
    SortujPorty(lista);
}

} // namespace kalm
