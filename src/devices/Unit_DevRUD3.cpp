#include "devices/Unit_DevRUD3.h"

#include "core/BledyUrzadzen.h"
#include "core/Konfiguracja.h"
#include "platform/codepage/CodePage.h"

namespace kalm {

namespace {

constexpr int Interwal = 100;

QString TekstStatusu(int32_t status)
{
    switch (status) {
    case 1:
        return QStringLiteral("RUD3_ERROR :: Error");
    case 2:
        return QStringLiteral("RUD3_DEVICE_NOT_FOUND :: Error - device not found - USB HID");
    case 4:
        return QStringLiteral("RUD3_DEVICE_CANNOT_OPEN :: Error - cannot open connection with the reader");
    case 5:
        return QStringLiteral("RUD3_INVALID_BUFFER_SIZE :: Error - invali dbuffer size");
    case 6:
        return QStringLiteral("RUD3_EPSO_ERROR :: ");
    case 7:
        return QStringLiteral("RUD3_USB_HID_ERROR :: USB HID protocol returned error");
    case 8:
        return QStringLiteral("RUD3_TIMEOUT :: Error - timeout elapsed - functions rud3Write or rud3Read");
    case 9:
        return QStringLiteral("RUD3_CARD_NOT_FOUND :: ");
    case 10:
        return QStringLiteral("RUD3_DEVICE_CANNOT_CLOSE :: Error - cannot close connection with the reader");
    case 11:
        return QStringLiteral("RUD3_WRITE_ERROR :: Write function rud3Write returned error");
    case 12:
        return QStringLiteral("RUD3_READ_ERROR :: Read function rud3Read returned error");
    default:
        return QString();
    }
}

} // namespace

TDevRUD3::TDevRUD3(QObject* parent) : QObject(parent)
{
    tmrOdpytaj.setSingleShot(true);
    tmrOdpytaj.setInterval(Interwal);
    connect(&tmrOdpytaj, &QTimer::timeout, this,
            kalm::urzadzenia::chronione(this, &TDevRUD3::tmrOdpytajTimer));
}

TDevRUD3::~TDevRUD3()
{
    Zatrzymaj();
}

void TDevRUD3::Zastosuj(const kalm::UstawieniaCzytnika& u)
{
    FObslugaRUD3 = u.ObslugaRUD3;
}

void TDevRUD3::Uruchom(TOdczytEvent handler)
{
    if (!FObslugaRUD3)
        return;
    OnOdczyt = std::move(handler);
    FZgloszone.clear();
    // A window may start the reader over another's without a stop between (a lease made over
    // one still running): the open connection serves the new handler; opening it again would
    // leave the first connection open in the library with nobody to close it.
    if (!FOtwarty)
        OtworzCzytnik();
    tmrOdpytaj.start();
}

void TDevRUD3::Zatrzymaj()
{
    tmrOdpytaj.stop();
    OnOdczyt = nullptr;
    ZamknijCzytnik();
}

void TDevRUD3::ZglosBlad(int32_t status, const QString& tag)
{
    if (status == 0)
        return;
    const QString klucz = tag + QLatin1Char(' ') + QString::number(status);
    if (FZgloszone.contains(klucz))
        return;
    FZgloszone.insert(klucz);
    QString tekst = QStringLiteral("Błąd (RUD3.") + tag + QStringLiteral(")\n") + TekstStatusu(status);
    // Without the library every call fails as "device not found"; the user (or whoever sets up
    // the desk) needs to read why it did not load.
    if (!FBiblioteka.isLoaded() && !FBiblioteka.errorString().isEmpty())
        tekst += QLatin1Char('\n') + FBiblioteka.errorString();
    kalm::urzadzenia::ZglosBlad(tekst);
}

int TDevRUD3::LiczbaCzytnikow()
{
    uint32_t liczba = 0;
    FStatus = FBiblioteka.functions().getDeviceCount(&liczba, 0);
    const int32_t status = FStatus;
    ZglosBlad(status, QStringLiteral("IU.110"));
    return status == 0 ? static_cast<int>(liczba) : 0;
}

void TDevRUD3::OtworzCzytnik()
{
    if (LiczbaCzytnikow() == 0)
        return;
    const kalm::rud3::Functions& f = FBiblioteka.functions();
    FOpis.fill(0);
    FStatus = f.getSerialNumber(0, 0, FOpis.data());
    ZglosBlad(FStatus, QStringLiteral("O.64"));
    FStatus = f.open(&Urzadzenie, FOpis.data());
    FOtwarty = FStatus == 0;
    ZglosBlad(FStatus, QStringLiteral("O.67"));
}

void TDevRUD3::ZamknijCzytnik()
{
    if (!FOtwarty)
        return;
    FStatus = FBiblioteka.functions().close(&Urzadzenie);
    FOtwarty = false;
    ZglosBlad(FStatus, QStringLiteral("Z.74"));
}

QString TDevRUD3::CzytajKarte()
{
    // A reader that is not open is not asked: polling without one simply finds no card.
    if (!FOtwarty)
        return QString();
    const kalm::rud3::Functions& f = FBiblioteka.functions();
    FStatus = f.write(&Urzadzenie, kalm::rud3::ReadCommand, sizeof kalm::rud3::ReadCommand, 0, 0);
    if (FStatus != 0)
        return QString();
    std::array<uint8_t, kalm::rud3::ReplyLength> odpowiedz{};
    uint32_t odebrane = 0;
    FStatus = f.read(&Urzadzenie, odpowiedz.data(), kalm::rud3::ReplyLength, &odebrane, 0);
    const int32_t status = FStatus;
    ZglosBlad(status, QStringLiteral("NK.93"));
    if (status != 0)
        return QString();
    // The reader works again: should it fail anew, that is news.
    FZgloszone.clear();
    if (odebrane != kalm::rud3::ReplyLength)
        return QString();
    const char* karta = reinterpret_cast<const char*>(odpowiedz.data() + kalm::rud3::CardOffset);
    return kalm::codepage::fromAnsi(QByteArray(karta, qstrnlen(karta, kalm::rud3::CardLength)));
}

void TDevRUD3::tmrOdpytajTimer()
{
    tmrOdpytaj.stop();
    const QString karta = CzytajKarte();
    if (!OnOdczyt)
        return;
    qsizetype zera = 0;
    while (zera < karta.size() && karta.at(zera) == QLatin1Char('0'))
        ++zera;
    if (zera < karta.size()) {
        // A copy: a handler commonly stops and restarts the module, replacing OnOdczyt.
        const TOdczytEvent handler = OnOdczyt;
        // A window's error is shown here; the reader goes on polling for it.
        kalm::urzadzenia::chron([&] { handler(karta.mid(zera)); });
    }
    tmrOdpytaj.start();
}

} // namespace kalm
