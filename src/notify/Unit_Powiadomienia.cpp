#include "notify/Unit_Powiadomienia.h"
#include "ui_Unit_Powiadomienia.h"

#include "core/Konfiguracja.h"
#include "core/Stanowisko.h"
#include "core/Zegar.h"
#include "notify/Unit_Opcje.h"
#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/error/Error.h"
#include "platform/smtp/SmtpClient.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Ui.h"
#include "stores/MagazynPaczek.h"
#include "stores/MagazynUpowaznien.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <vector>

void kalm::DopiszDoLogu(QPlainTextEdit* cel, const QString& linia)
{
    if (!cel)
        return;
    QString tekst = cel->toPlainText();
    if (!tekst.isEmpty())
        tekst += QLatin1Char('\n');
    tekst += linia;
    cel->setPlainText(tekst.trimmed());
    cel->verticalScrollBar()->setValue(cel->verticalScrollBar()->maximum());
}

TForm_Powiadomienia::TForm_Powiadomienia(Stanowisko& stan, QWidget* parent)
    : QDialog(parent), tmrMinuta(new QTimer(this)), S(stan), ui(std::make_unique<Ui::TForm_Powiadomienia>()),
      rodzicWlasny(parent), powiadamiacz(std::make_unique<kalm::Powiadamiacz>()),
      timerZalegly(new QTimer(this))
{
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    memLog = ui->memLog;
    memLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Log = memLog;
    UmiescWRogu();

    EMail.Temat = QStringLiteral("Powiadomienie o paczce");
    EMail.Tresc = QStringLiteral("Powiadomienie o paczce do odbioru w recepcji.");
    tmrMinuta->setInterval(60000);
    connect(tmrMinuta, &QTimer::timeout, this, kalm::ui::guarded(this, &TForm_Powiadomienia::tmrMinutaTimer));

    connect(powiadamiacz.get(), &kalm::Powiadamiacz::ZadanieRozpoczete, this,
            kalm::ui::guarded(this, &TForm_Powiadomienia::Rozpoczete));
    connect(powiadamiacz.get(), &kalm::Powiadamiacz::LiniaLogu, this,
            kalm::ui::guarded(this, &TForm_Powiadomienia::Linia));
    connect(powiadamiacz.get(), &kalm::Powiadamiacz::ZadanieZakonczone, this,
            kalm::ui::guarded(this, &TForm_Powiadomienia::Zakonczone));
    connect(powiadamiacz.get(), &kalm::Powiadamiacz::Wolny, this,
            kalm::ui::guarded(this, &TForm_Powiadomienia::Wolny));

    timerZalegly->setInterval(200);
    connect(timerZalegly, &QTimer::timeout, this,
            kalm::ui::guarded(this, &TForm_Powiadomienia::ZbiorczyGdyWolne));

    sqlAdresyEmail = new kalm::db::DataSet(S.Polaczenie(), this);
    sqlPaczkiAdresata = new kalm::db::DataSet(S.Polaczenie(), this);
    kalm::MagazynPaczek(*S.Polaczenie()).UstawAdresyCzekajacych(*sqlAdresyEmail);
    // As the reception list shows it.
    sqlPaczkiAdresata->setDisplayFormat(QStringLiteral("DTDostawy"), QStringLiteral("dd-MM-yyyy HH:mm"));
}

TForm_Powiadomienia::~TForm_Powiadomienia()
{
    // Whatever it still reports goes nowhere.
    powiadamiacz->disconnect(this);
    powiadamiacz.reset();
}

// --- Settings ---

void TForm_Powiadomienia::WczytajUstawienia(const kalm::Konfiguracja& k)
{
    const kalm::UstawieniaPowiadomien& u = k.Powiadomienia();
    DoAdresata = u.DoAdresata;
    PoStarcie = u.PoStarcie;
    Cyklicznie = u.Cyklicznie;
    CoGodz = u.CoGodz;
    PrzezSMTP = u.PrzezSMTP;
    ListaPaczek = u.ListaPaczek;
    Upowaznieni = u.Upowaznieni;
    EMail = u.EMail;
    SMTP = u.SMTP;
    UstawLicznik();
}

void TForm_Powiadomienia::ZapiszUstawienia(kalm::Konfiguracja& k) const
{
    k.UstawPowiadomienia(
        {DoAdresata, PoStarcie, Cyklicznie, CoGodz, PrzezSMTP, ListaPaczek, EMail, SMTP, Upowaznieni});
}

// --- Runs ---

QString TForm_Powiadomienia::AdresyOczekujacych()
{
    QString adresy;
    sqlAdresyEmail->open();
    const int n = sqlAdresyEmail->recordCount();
    for (int r = 0; r < n; ++r)
        adresy += QLatin1Char(';') + sqlAdresyEmail->value(r, QStringLiteral("EMail")).toString();
    sqlAdresyEmail->close();
    return adresy.mid(1);
}

void TForm_Powiadomienia::PowiadomOczekujacych()
{
    // Its addresses are read when it really goes, so that it tells everybody waiting by then.
    if (WysylkaTrwa()) {
        zbiorczyCzeka = true;
        return;
    }
    if (PrzezSMTP && (ListaPaczek || Upowaznieni)) {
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

void TForm_Powiadomienia::PowiadomAdresatow(const QString& adresy)
{
    if (!PrzezSMTP) {
        WyslijMailto(adresy, EMail.Temat, EMail.Tresc);
        return;
    }
    if (ListaPaczek || Upowaznieni) {
        QStringList kazdy;
        for (const QString& adres : kalm::smtp::splitAddresses(adresy))
            if (!kazdy.contains(adres, Qt::CaseInsensitive))
                kazdy.append(adres);
        PowiadomKazdego(kazdy);
        return;
    }
    Powiadom(NowaWysylka(adresy, EMail), {});
}

// One statement for every address (each of them queried on its own froze the desk after a
// large delivery), the rows shared out as the database's own `=` would match them.
QList<QList<TPaczkaAdresata>> TForm_Powiadomienia::PaczkiAdresatow(const QStringList& adresy)
{
    const kalm::db::Kind rodzaj = S.Polaczenie()->kind();
    QList<QList<TPaczkaAdresata>> paczki(adresy.size());
    // The first of the addresses that match alike gathers the parcels; the others copy them.
    QStringList klucze;
    QHash<QString, qsizetype> ktory;
    for (qsizetype i = 0; i < adresy.size(); ++i) {
        klucze.append(kalm::MagazynPaczek::KluczAdresu(rodzaj, adresy[i]));
        if (!ktory.contains(klucze.last()))
            ktory.insert(klucze.last(), i);
    }
    sqlPaczkiAdresata->close();
    kalm::MagazynPaczek(*S.Polaczenie()).UstawCzekajaceZAdresem(*sqlPaczkiAdresata);
    sqlPaczkiAdresata->open();
    const auto zamknij = qScopeGuard([this] { sqlPaczkiAdresata->close(); });
    const int email = sqlPaczkiAdresata->fieldIndex(QStringLiteral("EMail"));
    const int kod = sqlPaczkiAdresata->fieldIndex(QStringLiteral("PKod"));
    const int dostawa = sqlPaczkiAdresata->fieldIndex(QStringLiteral("DTDostawy"));
    const int n = sqlPaczkiAdresata->recordCount();
    for (int r = 0; r < n; ++r) {
        const auto i =
            ktory.constFind(kalm::MagazynPaczek::KluczAdresu(rodzaj, sqlPaczkiAdresata->text(r, email)));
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

QStringList TForm_Powiadomienia::UpowaznieniAdresow(const QStringList& adresy)
{
    QStringList wynik(adresy.size());
    const kalm::MagazynUpowaznien magazyn(*S.Polaczenie());
    // A database without authorisations: the messages are as they always were.
    if (!magazyn.Zalozone())
        return wynik;
    const kalm::db::Kind rodzaj = S.Polaczenie()->kind();
    QHash<QString, QStringList> wgAdresu;
    for (const auto& [adres, upowazniony] : magazyn.UpowaznieniWgAdresu(kalm::Teraz())) {
        QStringList& nazwy = wgAdresu[kalm::MagazynPaczek::KluczAdresu(rodzaj, adres)];
        const QString nazwa = S.NazwaOsoby(upowazniony);
        if (!nazwa.isEmpty() && !nazwy.contains(nazwa))
            nazwy.append(nazwa);
    }
    for (qsizetype i = 0; i < adresy.size(); ++i)
        wynik[i] =
            wgAdresu.value(kalm::MagazynPaczek::KluczAdresu(rodzaj, adresy[i])).join(QStringLiteral(", "));
    return wynik;
}

QString TForm_Powiadomienia::TrescZPaczkami(const QList<TPaczkaAdresata>& paczki) const
{
    if (paczki.isEmpty())
        return EMail.Tresc;
    QString tresc = EMail.Tresc;
    tresc += QStringLiteral("\n\nPaczki do odbioru w recepcji:");
    for (const TPaczkaAdresata& p : paczki)
        tresc += QStringLiteral("\n- ") + p.Kod + QStringLiteral(", dostarczona ") + p.Dostawa;
    return tresc;
}

// One job per address, each listing that address's parcels, shown as one run in the window.
// The parcels are read when the run is queued, all of them before the first message goes.
void TForm_Powiadomienia::PowiadomKazdego(const QStringList& adresy)
{
    const QList<QList<TPaczkaAdresata>> wszystkie = PaczkiAdresatow(adresy);
    const QStringList upowaznieni = Upowaznieni ? UpowaznieniAdresow(adresy) : QStringList();
    std::vector<kalm::Wysylka> wysylki;
    for (qsizetype i = 0; i < adresy.size(); ++i) {
        const QList<TPaczkaAdresata>& paczki = wszystkie[i];
        QString tresc = ListaPaczek ? TrescZPaczkami(paczki) : EMail.Tresc;
        if (!upowaznieni.value(i).isEmpty())
            tresc +=
                QStringLiteral("\n\nPaczkę może odebrać również: ") + upowaznieni.value(i) + QLatin1Char('.');
        kalm::Wysylka w = NowaWysylka(adresy[i], {EMail.Temat, tresc});
        for (const TPaczkaAdresata& p : paczki)
            w.kody.append(p.Kod);
        wysylki.push_back(std::move(w));
    }
    for (std::size_t i = 0; i < wysylki.size(); ++i)
        Powiadom(wysylki[i], {i == 0, i + 1 == wysylki.size()});
}

kalm::Wysylka TForm_Powiadomienia::NowaWysylka(const QString& adresy, const TEMail& email) const
{
    kalm::Wysylka w;
    w.adresy = adresy;
    w.email = email;
    w.smtp = SMTP;
    w.nadawca = kalm::ui::applicationTitle();
    w.plikZaufanych = PlikZaufanychCertyfikatow();
    return w;
}

// A message that may end before it is queued (its settings incomplete) is known by its number
// beforehand.
void TForm_Powiadomienia::Powiadom(const kalm::Wysylka& wysylka, Pokazywane pokaz)
{
    pokazywane[powiadamiacz->NastepnyNumer()] = pokaz;
    powiadamiacz->Dodaj(wysylka);
}

bool TForm_Powiadomienia::WyslijSMTP(const QString& adresy, const TEMail& email, const TSMTP& smtp,
                                     kalm::smtp::Certificate* odrzucony)
{
    kalm::Wysylka w = NowaWysylka(adresy, email);
    w.smtp = smtp;
    // Every line of this send goes to the log named now, whichever is named after it.
    const QPointer<QPlainTextEdit> cel = Log;
    const kalm::WynikWysylki wynik =
        powiadamiacz->Wyslij(w, [cel](const QString& linia) { kalm::DopiszDoLogu(cel, linia); });
    if (odrzucony)
        *odrzucony = wynik.odrzucony;
    return wynik.ok;
}

bool TForm_Powiadomienia::WyslijTest(const QString& adresy, const TEMail& email, const TSMTP& smtp,
                                     QPlainTextEdit* linie, kalm::smtp::Certificate* odrzucony)
{
    Log = linie;
    const auto przywroc = qScopeGuard([this] { Log = memLog; });
    if (linie)
        linie->clear();
    return WyslijSMTP(adresy, email, smtp, odrzucony);
}

QString TForm_Powiadomienia::PlikZaufanychCertyfikatow() const
{
    if (S.FolderUstawien().isEmpty())
        return {};
    return S.FolderUstawien() + QStringLiteral("zaufane-certyfikaty.ini");
}

bool TForm_Powiadomienia::WysylkaTrwa() const
{
    return powiadamiacz->Zajety();
}

void TForm_Powiadomienia::Rozpoczete(quint64 numer)
{
    const auto p = pokazywane.find(numer);
    if (p == pokazywane.end())
        return;
    // A failure the operator has not closed yet stays above this run's lines.
    if (!pokazujeBlad && p->second.pierwsze)
        memLog->clear();
    PokazOkno();
}

void TForm_Powiadomienia::Linia(quint64 numer, const QString& linia)
{
    if (pokazywane.count(numer))
        kalm::DopiszDoLogu(memLog, linia);
}

void TForm_Powiadomienia::Zakonczone(quint64 numer, const kalm::WynikWysylki& wynik)
{
    const auto p = pokazywane.find(numer);
    if (p != pokazywane.end()) {
        const bool ostatnie = p->second.ostatnie;
        pokazywane.erase(p);
        if (!wynik.ok || wynik.pominiete)
            pokazujeBlad = true;
        else if (!pokazujeBlad && ostatnie)
            hide();
    }
    Q_EMIT WysylkaZakonczona(wynik.ok);
}

// The collective run held back by the sends comes once they are all over (and, like any
// collective run, not under a modal window). Its own failure (the address query) is shown on
// its own and never taken for the failure of whatever ended the last send.
void TForm_Powiadomienia::Wolny()
{
    if (zbiorczyCzeka) {
        zbiorczyCzeka = false;
        kalm::ui::guard([this] { ZbiorczyGdyWolne(); });
    }
}

void TForm_Powiadomienia::Loguj(const QString& linia)
{
    kalm::DopiszDoLogu(Log, linia);
}

void TForm_Powiadomienia::WyslijMailto(const QString& adresy, const QString& temat, const QString& tresc)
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
    if (!kalm::ui::ui().shellOpen(adres))
        kalm::ui::message(
            QStringLiteral("Nie można otworzyć programu pocztowego, powiadomienie nie zostało "
                           "wysłane.\nSprawdź, czy na tym komputerze jest program do poczty e-mail."));
}

// --- The window ---

void TForm_Powiadomienia::UmiescWRogu()
{
    QScreen* ekran = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!ekran)
        return;
    const QRect obszar = ekran->availableGeometry();
    const QRect ramka = frameGeometry();
    ramkaUmieszczenia = QMargins(geometry().left() - ramka.left(), geometry().top() - ramka.top(),
                                 ramka.right() - geometry().right(), ramka.bottom() - geometry().bottom());
    // Never larger than the area, whole inside it.
    const int szerokosc = std::min(ramka.width(), obszar.width());
    const int wysokosc = std::min(ramka.height(), obszar.height());
    if (szerokosc != ramka.width() || wysokosc != ramka.height())
        resize(szerokosc - (ramka.width() - width()), wysokosc - (ramka.height() - height()));
    move(obszar.left() + obszar.width() - szerokosc, obszar.top() + obszar.height() - wysokosc);
}

void TForm_Powiadomienia::PokazOkno()
{
    if (isVisible()) {
        raise();
    } else {
        UmiescWRogu();
        show();
        // Now the frame is known.
        UmiescWRogu();
    }
    PrzeniesDo(QApplication::activeModalWidget());
}

// The window stays usable above a modal window: it becomes that window's transient, which no
// modal window blocks; when that window goes, it returns to its own parent.
void TForm_Powiadomienia::PrzeniesDo(QWidget* modalne)
{
    if (!isVisible() || !windowHandle())
        return;
    QWidget* nad = modalne && modalne != this ? modalne : rodzicWlasny;
    QWindow* okno = nad ? nad->window()->windowHandle() : nullptr;
    if (windowHandle()->transientParent() != okno)
        windowHandle()->setTransientParent(okno);
    if (modalne && modalne != this)
        modalne->installEventFilter(this);
}

bool TForm_Powiadomienia::event(QEvent* e)
{
    // The window manager tells the frame only after the window is shown (a title bar that
    // pushed the bottom off the screen): once it does, the window goes to the corner again,
    // frame and all. A window the operator drags keeps its frame and stays where it is put.
    if ((e->type() == QEvent::Move || e->type() == QEvent::Resize) && isVisible()) {
        const QRect ramka = frameGeometry();
        const QMargins teraz(geometry().left() - ramka.left(), geometry().top() - ramka.top(),
                             ramka.right() - geometry().right(), ramka.bottom() - geometry().bottom());
        if (teraz != ramkaUmieszczenia)
            QTimer::singleShot(0, this, [this] { UmiescWRogu(); });
    }
    if (e->type() == QEvent::WindowBlocked)
        QTimer::singleShot(0, this, [this] { PrzeniesDo(QApplication::activeModalWidget()); });
    return QDialog::event(e);
}

bool TForm_Powiadomienia::eventFilter(QObject* obiekt, QEvent* e)
{
    if (e->type() == QEvent::Hide && obiekt->isWidgetType()) {
        obiekt->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { PrzeniesDo(QApplication::activeModalWidget()); });
    }
    return QDialog::eventFilter(obiekt, e);
}

void TForm_Powiadomienia::hideEvent(QHideEvent* e)
{
    QDialog::hideEvent(e);
    if (!e->spontaneous())
        pokazujeBlad = false;
}

// --- Countdown ---

void TForm_Powiadomienia::UstawLicznik()
{
    if (Cyklicznie && !tmrMinuta->isActive()) {
        LicznikGodz = CoGodz;
        LicznikMin = 0;
        tmrMinuta->start();
    } else if (!Cyklicznie && tmrMinuta->isActive()) {
        tmrMinuta->stop();
    }
    PokazLicznik();
}

void TForm_Powiadomienia::tmrMinutaTimer()
{
    if (LicznikGodz == 0 && LicznikMin == 0) {
        LicznikGodz = CoGodz;
        LicznikMin = 0;
        ZbiorczyGdyWolne();
    } else if (LicznikMin == 0) {
        --LicznikGodz;
        LicznikMin = 59;
    } else {
        --LicznikMin;
    }
    PokazLicznik();
}

// A run does not start under a modal window (a delivery being typed, a question asked): it
// waits until the last one has closed, then runs once.
void TForm_Powiadomienia::ZbiorczyGdyWolne()
{
    if (QApplication::activeModalWidget()) {
        timerZalegly->start();
        return;
    }
    timerZalegly->stop();
    PowiadomOczekujacych();
}

void TForm_Powiadomienia::PokazLicznik()
{
    const QString tekst = TekstLicznika();
    Q_EMIT LicznikZmieniony(tekst);
}

void TForm_Powiadomienia::RestartLicznika()
{
    tmrMinuta->stop();
    UstawLicznik();
}

QString TForm_Powiadomienia::TekstLicznika() const
{
    if (!tmrMinuta->isActive())
        return QString();
    return QString::asprintf("%02d:%02d", LicznikGodz, LicznikMin);
}
