#include "devices/Unit_DevScanerCOMM.h"

#include "platform/codepage/CodePage.h"
#include "platform/ui/Ui.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace {

constexpr int Interwal = 100;
// Taken per poll: the size of the port's input queue.
constexpr qint64 NajwiecejNaOdczyt = 1024;
// A line this long without a terminator is noise, not a code still coming: hand it over.
constexpr qsizetype NajdluzszyKod = 1024;

QString Przytnij(const QString& tekst)
{
    qsizetype poczatek = 0;
    qsizetype koniec = tekst.size();
    while (poczatek < koniec && tekst.at(poczatek).unicode() <= 32)
        ++poczatek;
    while (koniec > poczatek && tekst.at(koniec - 1).unicode() <= 32)
        --koniec;
    return tekst.mid(poczatek, koniec - poczatek);
}

QString Tekst(QByteArray bajty)
{
    const qsizetype zero = bajty.indexOf('\0');
    if (zero >= 0)
        bajty.truncate(zero);
    return Przytnij(kalm::codepage::fromAnsi(bajty));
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
    Timer1.setSingleShot(true);
    Timer1.setInterval(Interwal);
    connect(&Timer1, &QTimer::timeout, this, &TDevScanerCOMM::Timer1Timer);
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
    OnOdczyt = std::move(handler);
    Uchwyt->setPortName(SciezkaPortu(param.PortName));
    FOtwarty = Uchwyt->open(QIODevice::ReadWrite);
    if (!FOtwarty) {
        Uchwyt->clearError();
        Timer1.stop();
        kalm::ui::message(QStringLiteral("Błąd portu COMM:\nNiewłaściwa identyfikacja urządzenia"));
        return;
    }
    Ustaw(param);
    // What reached the line while the port was closed was scanned for another window (or
    // for nobody): a freshly opened port starts empty, as a real one does.
    Uchwyt->clear(QSerialPort::Input);
    Timer1.start();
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
    Uchwyt->clearError();
}

void TDevScanerCOMM::Zamknij()
{
    Timer1.stop();
    if (!FOtwarty)
        return;
    // Closing ends the session: bytes not handed over yet belong to the handler that is going away.
    Uchwyt->close();
    Uchwyt->clearError();
    OnOdczyt = nullptr;
    FOtwarty = false;
    FReszta.clear();
    ++FSesja;
}

void TDevScanerCOMM::Timer1Timer()
{
    Timer1.stop();
    Odpytaj();
    if (FOtwarty)
        Timer1.start();
}

void TDevScanerCOMM::Odpytaj()
{
    if (!FOtwarty)
        return;
    // Only bytes already received: the read never waits.
    const QByteArray odczyt = Uchwyt->read(NajwiecejNaOdczyt);
    Uchwyt->clearError();

    // Each CR or LF ends a code; a code without a terminator is complete once the line has been
    // quiet for a whole poll, so scanners without a suffix work too.
    QList<QByteArray> kody;
    if (odczyt.isEmpty()) {
        if (!FReszta.isEmpty())
            kody.append(std::exchange(FReszta, QByteArray()));
    }
    for (const char znak : odczyt) {
        if (znak == '\r' || znak == '\n') {
            if (!FReszta.isEmpty())
                kody.append(std::exchange(FReszta, QByteArray()));
            continue;
        }
        FReszta.append(znak);
        if (FReszta.size() >= NajdluzszyKod)
            kody.append(std::exchange(FReszta, QByteArray()));
    }

    const quint64 sesja = FSesja;
    for (const QByteArray& bajty : std::as_const(kody)) {
        const QString kod = Tekst(bajty);
        if (kod.isEmpty())
            continue;
        // A copy: the handler may close or reopen the port, replacing OnOdczyt while it runs.
        const TOdczytEvent handler = OnOdczyt;
        if (!handler)
            return;
        handler(kod);
        // The handler closed the port (and maybe opened it again, for itself or another window):
        // the remaining codes were scanned for the session that ended, so they are dropped, as a
        // closing port drops what it has not delivered.
        if (sesja != FSesja)
            return;
    }
}

void TDevScanerCOMM::ListaPortow(QStringList& lista)
{
    lista.clear();
    const QList<QSerialPortInfo> porty = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& port : porty)
        lista.append(port.portName());
    SortujPorty(lista);
}
