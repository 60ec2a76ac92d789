#include "notify/UslugaPowiadomien.h"

#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/smtp/SmtpClient.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Komunikaty.h"
#include "stores/MagazynPaczek.h"
#include "stores/MagazynUpowaznien.h"

#include <QGuiApplication>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <vector>

namespace kalm {

namespace {

// A modal window is open (a delivery being typed, a question asked). Widget windows are
// windows of the GUI layer too, so the check needs no widget.
bool ModalneOtwarte()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QGuiApplication::modalWindow();
}

} // namespace

UslugaPowiadomien::UslugaPowiadomien(Stanowisko& stan, QObject* parent)
    : QObject(parent), S(stan), tmrMinuta(new QTimer(this)),
      powiadamiacz(std::make_unique<kalm::Powiadamiacz>()), timerZalegly(new QTimer(this))
{
    tmrMinuta->setInterval(60000);
    connect(tmrMinuta, &QTimer::timeout, this, ui::guarded(this, &UslugaPowiadomien::tmrMinutaTimer));

    connect(powiadamiacz.get(), &kalm::Powiadamiacz::ZadanieRozpoczete, this,
            ui::guarded(this, &UslugaPowiadomien::Rozpoczete));
    connect(powiadamiacz.get(), &kalm::Powiadamiacz::LiniaLogu, this,
            ui::guarded(this, &UslugaPowiadomien::Linia));
    connect(powiadamiacz.get(), &kalm::Powiadamiacz::ZadanieZakonczone, this,
            ui::guarded(this, &UslugaPowiadomien::Zakonczone));
    connect(powiadamiacz.get(), &kalm::Powiadamiacz::Wolny, this,
            ui::guarded(this, &UslugaPowiadomien::Wolny));

    timerZalegly->setInterval(200);
    connect(timerZalegly, &QTimer::timeout, this, ui::guarded(this, &UslugaPowiadomien::ZbiorczyGdyWolne));

    sqlAdresyEmail = new db::DataSet(S.Polaczenie(), this);
    sqlPaczkiAdresata = new db::DataSet(S.Polaczenie(), this);
    MagazynPaczek(*S.Polaczenie()).UstawAdresyCzekajacych(*sqlAdresyEmail);
    // As the reception list shows it.
    sqlPaczkiAdresata->setDisplayFormat(QStringLiteral("DTDostawy"), QStringLiteral("dd-MM-yyyy HH:mm"));
}

UslugaPowiadomien::~UslugaPowiadomien()
{
    // Whatever it still reports goes nowhere.
    powiadamiacz->disconnect(this);
    powiadamiacz.reset();
}

// --- Settings ---

const UstawieniaPowiadomien& UslugaPowiadomien::Ustawienia() const
{
    return S.Ustawienia().Powiadomienia();
}

void UslugaPowiadomien::Ustaw(const UstawieniaPowiadomien& u)
{
    S.Ustawienia().UstawPowiadomienia(u);
}

void UslugaPowiadomien::WczytajUstawienia(const Konfiguracja& k)
{
    Ustaw(k.Powiadomienia());
    UstawLicznik();
}

void UslugaPowiadomien::ZapiszUstawienia(Konfiguracja& k) const
{
    k.UstawPowiadomienia(Ustawienia());
}

// --- Runs ---

QString UslugaPowiadomien::AdresyOczekujacych()
{
    QString adresy;
    sqlAdresyEmail->open();
    const int n = sqlAdresyEmail->recordCount();
    for (int r = 0; r < n; ++r)
        adresy += QLatin1Char(';') + sqlAdresyEmail->value(r, QStringLiteral("EMail")).toString();
    sqlAdresyEmail->close();
    return adresy.mid(1);
}

void UslugaPowiadomien::PowiadomOczekujacych()
{
    // Its addresses are read when it really goes, so that it tells everybody waiting by then.
    if (WysylkaTrwa()) {
        zbiorczyCzeka = true;
        return;
    }
    if (Ustawienia().PrzezSMTP && (Ustawienia().ListaPaczek || Ustawienia().Upowaznieni)) {
        // Each stored address is one addressee's, whatever it holds.
        QStringList adresy;
        sqlAdresyEmail->open();
        const int n = sqlAdresyEmail->recordCount();
        for (int r = 0; r < n; ++r) {
            const QString adres = sqlAdresyEmail->value(r, QStringLiteral("EMail")).toString();
            if (!adres.trimmed().isEmpty())
                adresy.append(adres);
        }
        sqlAdresyEmail->close();
        PowiadomKazdego(adresy);
        return;
    }
    const QString adresy = AdresyOczekujacych();
    if (!adresy.isEmpty())
        PowiadomAdresatow(adresy);
}

void UslugaPowiadomien::PowiadomAdresatow(const QString& adresy)
{
    if (!Ustawienia().PrzezSMTP) {
        WyslijMailto(adresy, Ustawienia().EMail.Temat, Ustawienia().EMail.Tresc);
        return;
    }
    if (Ustawienia().ListaPaczek || Ustawienia().Upowaznieni) {
        QStringList kazdy;
        for (const QString& adres : smtp::splitAddresses(adresy))
            if (!kazdy.contains(adres, Qt::CaseInsensitive))
                kazdy.append(adres);
        PowiadomKazdego(kazdy);
        return;
    }
    Powiadom(NowaWysylka(adresy, Ustawienia().EMail), {});
}

// One statement for every address (each of them queried on its own froze the desk after a
// large delivery), the rows shared out as the database's own `=` would match them.
QList<QList<TPaczkaAdresata>> UslugaPowiadomien::PaczkiAdresatow(const QStringList& adresy)
{
    const db::Kind rodzaj = S.Polaczenie()->kind();
    QList<QList<TPaczkaAdresata>> paczki(adresy.size());
    // The first of the addresses that match alike gathers the parcels; the others copy them.
    QStringList klucze;
    QHash<QString, qsizetype> ktory;
    for (qsizetype i = 0; i < adresy.size(); ++i) {
        klucze.append(MagazynPaczek::KluczAdresu(rodzaj, adresy[i]));
        if (!ktory.contains(klucze.last()))
            ktory.insert(klucze.last(), i);
    }
    sqlPaczkiAdresata->close();
    MagazynPaczek(*S.Polaczenie()).UstawCzekajaceZAdresem(*sqlPaczkiAdresata);
    sqlPaczkiAdresata->open();
    const auto zamknij = qScopeGuard([this] { sqlPaczkiAdresata->close(); });
    const int email = sqlPaczkiAdresata->fieldIndex(QStringLiteral("EMail"));
    const int kod = sqlPaczkiAdresata->fieldIndex(QStringLiteral("PKod"));
    const int dostawa = sqlPaczkiAdresata->fieldIndex(QStringLiteral("DTDostawy"));
    const int n = sqlPaczkiAdresata->recordCount();
    for (int r = 0; r < n; ++r) {
        const auto i = ktory.constFind(MagazynPaczek::KluczAdresu(rodzaj, sqlPaczkiAdresata->text(r, email)));
        if (i != ktory.cend())
            paczki[*i].append({sqlPaczkiAdresata->value(r, kod).toString().trimmed(),
                               sqlPaczkiAdresata->displayText(r, dostawa)});
    }
    for (qsizetype i = 0; i < adresy.size(); ++i) {
        const qsizetype pierwszy = ktory.value(klucze[i]);
        if (pierwszy != i)
            paczki[i] = paczki[pierwszy];
    }
    return paczki;
}

QStringList UslugaPowiadomien::UpowaznieniAdresow(const QStringList& adresy)
{
    QStringList wynik(adresy.size());
    const MagazynUpowaznien magazyn(*S.Polaczenie());
    // A database without authorisations: the messages are as they always were.
    if (!magazyn.Zalozone())
        return wynik;
    const db::Kind rodzaj = S.Polaczenie()->kind();
    QHash<QString, QStringList> wgAdresu;
    for (const auto& [adres, upowazniony] : magazyn.UpowaznieniWgAdresu(Teraz())) {
        QStringList& nazwy = wgAdresu[MagazynPaczek::KluczAdresu(rodzaj, adres)];
        const QString nazwa = S.NazwaOsoby(upowazniony);
        if (!nazwa.isEmpty() && !nazwy.contains(nazwa))
            nazwy.append(nazwa);
    }
    for (qsizetype i = 0; i < adresy.size(); ++i)
        wynik[i] = wgAdresu.value(MagazynPaczek::KluczAdresu(rodzaj, adresy[i])).join(QStringLiteral(", "));
    return wynik;
}

QString UslugaPowiadomien::TrescZPaczkami(const QList<TPaczkaAdresata>& paczki) const
{
    if (paczki.isEmpty())
        return Ustawienia().EMail.Tresc;
    QString tresc = Ustawienia().EMail.Tresc;
    tresc += QStringLiteral("\n\nPaczki do odbioru w recepcji:");
    for (const TPaczkaAdresata& p : paczki)
        tresc += QStringLiteral("\n- ") + p.Kod + QStringLiteral(", dostarczona ") + p.Dostawa;
    return tresc;
}

// One job per address, each listing that address's parcels, shown as one run.
// The parcels are read when the run is queued, all of them before the first message goes.
void UslugaPowiadomien::PowiadomKazdego(const QStringList& adresy)
{
    const QList<QList<TPaczkaAdresata>> wszystkie = PaczkiAdresatow(adresy);
    const QStringList upowaznieni = Ustawienia().Upowaznieni ? UpowaznieniAdresow(adresy) : QStringList();
    std::vector<Wysylka> wysylki;
    for (qsizetype i = 0; i < adresy.size(); ++i) {
        const QList<TPaczkaAdresata>& paczki = wszystkie[i];
        QString tresc = Ustawienia().ListaPaczek ? TrescZPaczkami(paczki) : Ustawienia().EMail.Tresc;
        if (!upowaznieni.value(i).isEmpty())
            tresc +=
                QStringLiteral("\n\nPaczkę może odebrać również: ") + upowaznieni.value(i) + QLatin1Char('.');
        Wysylka w = NowaWysylka(adresy[i], {Ustawienia().EMail.Temat, tresc});
        for (const TPaczkaAdresata& p : paczki)
            w.kody.append(p.Kod);
        wysylki.push_back(std::move(w));
    }
    for (std::size_t i = 0; i < wysylki.size(); ++i)
        Powiadom(wysylki[i], {i == 0, i + 1 == wysylki.size()});
}

Wysylka UslugaPowiadomien::NowaWysylka(const QString& adresy, const TEMail& email) const
{
    Wysylka w;
    w.adresy = adresy;
    w.email = email;
    w.smtp = Ustawienia().SMTP;
    w.nadawca = ui::applicationTitle();
    w.plikZaufanych = PlikZaufanychCertyfikatow();
    return w;
}

// A message that may end before it is queued (its settings incomplete) is known by its number
// beforehand.
void UslugaPowiadomien::Powiadom(const Wysylka& wysylka, Miejsce miejsce)
{
    powiadomienia[powiadamiacz->NastepnyNumer()] = miejsce;
    powiadamiacz->Dodaj(wysylka);
}

WynikWysylki UslugaPowiadomien::WyslijTeraz(const QString& adresy, const TEMail& email, const TSMTP& smtp,
                                            const std::function<void(const QString&)>& linia)
{
    Wysylka w = NowaWysylka(adresy, email);
    w.smtp = smtp;
    return powiadamiacz->Wyslij(w, linia);
}

QString UslugaPowiadomien::PlikZaufanychCertyfikatow() const
{
    if (S.FolderUstawien().isEmpty())
        return {};
    return S.FolderUstawien() + QStringLiteral("zaufane-certyfikaty.ini");
}

bool UslugaPowiadomien::WysylkaTrwa() const
{
    return powiadamiacz->Zajety();
}

void UslugaPowiadomien::Rozpoczete(quint64 numer)
{
    const auto p = powiadomienia.find(numer);
    if (p != powiadomienia.end())
        Q_EMIT PowiadomienieRozpoczete(p->second.pierwsze);
}

void UslugaPowiadomien::Linia(quint64 numer, const QString& linia)
{
    if (powiadomienia.count(numer))
        Q_EMIT LiniaPowiadomienia(linia);
}

void UslugaPowiadomien::Zakonczone(quint64 numer, const WynikWysylki& wynik)
{
    const auto p = powiadomienia.find(numer);
    if (p != powiadomienia.end()) {
        const bool ostatnie = p->second.ostatnie;
        powiadomienia.erase(p);
        Q_EMIT PowiadomienieZakonczone(wynik.ok && !wynik.pominiete, ostatnie);
    }
    Q_EMIT WysylkaZakonczona(wynik.ok);
}

// The collective run held back by the sends comes once they are all over (and, like any
// collective run, not under a modal window). Its own failure (the address query) is shown on
// its own and never taken for the failure of whatever ended the last send.
void UslugaPowiadomien::Wolny()
{
    if (zbiorczyCzeka) {
        zbiorczyCzeka = false;
        ui::guard([this] { ZbiorczyGdyWolne(); });
    }
}

void UslugaPowiadomien::WyslijMailto(const QString& adresy, const QString& temat, const QString& tresc)
{
    // Every part percent-encoded as UTF-8 (RFC 6068): nothing in an address ("?", "#", "&",
    // "%", ...) can add a header field or cut off the subject and body, and nothing in the
    // subject or body can end them early. The addresses keep their ";" between them; line
    // breaks in the body go as CR LF, as a message's lines end.
    QStringList czesci;
    for (const QString& jeden : adresy.split(QLatin1Char(';')))
        czesci.append(QString::fromLatin1(QUrl::toPercentEncoding(jeden, QByteArrayLiteral("@"))));
    QString adres = QStringLiteral("mailto:") + czesci.join(QLatin1Char(';'));
    if (!temat.isEmpty())
        adres += QStringLiteral("?subject=") + QString::fromLatin1(QUrl::toPercentEncoding(temat));
    if (!tresc.isEmpty()) {
        static const QRegularExpression koniecLinii(QStringLiteral("\\r\\n|\\n|\\r"));
        QString linie = tresc;
        linie.replace(koniecLinii, QStringLiteral("\r\n"));
        adres += temat.isEmpty() ? QStringLiteral("?body=") : QStringLiteral("&body=");
        adres += QString::fromLatin1(QUrl::toPercentEncoding(linie));
    }
    // Without a mail program nobody would learn that nothing was sent.
    if (!ui::shellOpen(adres))
        ui::message(
            QStringLiteral("Nie można otworzyć programu pocztowego, powiadomienie nie zostało "
                           "wysłane.\nSprawdź, czy na tym komputerze jest program do poczty e-mail."));
}

// --- Countdown ---

void UslugaPowiadomien::UstawLicznik()
{
    if (Ustawienia().Cyklicznie && !tmrMinuta->isActive()) {
        licznikGodz = Ustawienia().CoGodz;
        licznikMin = 0;
        tmrMinuta->start();
    } else if (!Ustawienia().Cyklicznie && tmrMinuta->isActive()) {
        tmrMinuta->stop();
    }
    PokazLicznik();
}

void UslugaPowiadomien::tmrMinutaTimer()
{
    if (licznikGodz == 0 && licznikMin == 0) {
        licznikGodz = Ustawienia().CoGodz;
        licznikMin = 0;
        ZbiorczyGdyWolne();
    } else if (licznikMin == 0) {
        --licznikGodz;
        licznikMin = 59;
    } else {
        --licznikMin;
    }
    PokazLicznik();
}

// A run does not start under a modal window: it waits until the last one has closed, then
// runs once.
void UslugaPowiadomien::ZbiorczyGdyWolne()
{
    if (ModalneOtwarte()) {
        timerZalegly->start();
        return;
    }
    timerZalegly->stop();
    PowiadomOczekujacych();
}

void UslugaPowiadomien::PokazLicznik()
{
    Q_EMIT LicznikZmieniony(TekstLicznika());
}

void UslugaPowiadomien::RestartLicznika()
{
    tmrMinuta->stop();
    UstawLicznik();
}

QString UslugaPowiadomien::TekstLicznika() const
{
    if (!tmrMinuta->isActive())
        return QString();
    return QString::asprintf("%02d:%02d", licznikGodz, licznikMin);
}

} // namespace kalm
