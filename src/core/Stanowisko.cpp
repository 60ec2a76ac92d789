#include "core/Stanowisko.h"

#include "core/KartyOsob.h"
#include "core/ListaRecepcji.h"
#include "core/Ustawienia.h"
#include "core/ZmianyBazy.h"
#include "platform/db/DataSet.h"
#include "platform/error/Error.h"
#include "stores/MagazynOsob.h"
#include "stores/ZmianyDanych.h"

#include <QFileInfo>
#include <QTimer>
#include <system_error>
#include <thread>

namespace kalm {

namespace {

// The directory from the rows of MagazynOsob::UstawKatalog's statement, opened.
void wypelnij(kalm::db::DataSet& ds, KatalogOsob& katalog)
{
    const int id = ds.fieldIndex(QStringLiteral("ID"));
    const int imie = ds.fieldIndex(QStringLiteral("Imie"));
    const int nazwisko = ds.fieldIndex(QStringLiteral("Nazwisko"));
    const int karta = ds.fieldIndex(QStringLiteral("NrRFID"));
    const int email = ds.fieldIndex(QStringLiteral("EMail"));
    const int aktywny = ds.fieldIndex(QStringLiteral("Aktywny"));
    const int n = ds.recordCount();
    katalog.Rezerwuj(std::size_t(n));
    for (int r = 0; r < n; ++r) {
        // Typed reads: no variant per cell over tens of thousands of persons.
        katalog.Dodaj(int(ds.number(r, id)), ds.text(r, imie), ds.text(r, nazwisko), ds.text(r, karta),
                      ds.text(r, email), ds.number(r, aktywny) != 0);
    }
}

// The directory read on a connection of its own, made and closed in the calling thread (a Qt
// connection belongs to the thread that made it), with its lookups' indexes made there too.
void wczytajOsobno(const kalm::db::ConnectionParams& parametry, KatalogOsob& katalog)
{
    kalm::db::Database baza;
    baza.open(parametry);
    kalm::db::DataSet ds(&baza);
    kalm::MagazynOsob(baza).UstawKatalog(ds);
    ds.open();
    wypelnij(ds, katalog);
    ds.close();
    katalog.Przygotuj();
}

} // namespace

struct Stanowisko::Wczytywanie {
    kalm::db::ConnectionParams parametry;
    KatalogOsob katalog;
    bool wczytany = false; // set by the worker, read after it is joined
    std::thread watek;     // not joinable until started

    void uruchom()
    {
        if (watek.joinable())
            return;
        // Whatever fails here, the read is done again on the desk's own connection at the
        // first lookup, which reports what goes wrong there; nothing leaves the timer's call.
        try {
            watek = std::thread([this] {
                try {
                    wczytajOsobno(parametry, katalog);
                    wczytany = true;
                } catch (...) {
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had.
        }
    }
    void zakoncz()
    {
        if (watek.joinable())
            watek.join();
    }
};

Stanowisko::Stanowisko(QObject* parent)
    : QObject(parent), folderProgramu(kalm::ZnajdzFolderProgramu()),
      folderUstawien(kalm::ZnajdzFolderUstawien()), ustawienia(PlikUstawien())
{
    polaczenie = new kalm::db::Database(this);
    recepcja = new kalm::ListaRecepcji(*polaczenie, this);
    zmiany = new kalm::ZmianyBazy(*polaczenie, this);
    connect(zmiany, &kalm::ZmianyBazy::Paczki, recepcja, &kalm::ListaRecepcji::Zglos);
    connect(zmiany, &kalm::ZmianyBazy::Osoby, this, &Stanowisko::osobyNieaktualne);
    // This desk's own writes of persons (any window's) make the directory out of date at once.
    connect(&kalm::OgloszeniaZmian::Dla(*polaczenie), &kalm::OgloszeniaZmian::Zmiana, this,
            [this](kalm::Tabela t, const QList<qint64>& ktore) {
                if (t == kalm::Tabela::Osoby)
                    osobyNieaktualne(ktore);
            });
    zegarOsob = new QTimer(this);
    zegarOsob->setSingleShot(true);
    connect(zegarOsob, &QTimer::timeout, this, [this] { odswiezOsoby(); });
    connect(recepcja, &kalm::ListaRecepcji::Zmieniona, this, [this] {
        if (recepcja->Otwarta() && !zmiany->Dziala()) {
            try {
                zmiany->Uruchom();
            } catch (const std::exception&) {
                // Without it the desk still reads its lists at each of its own needs.
            }
        }
    });
    connect(polaczenie, &kalm::db::Database::closing, zmiany, &kalm::ZmianyBazy::Zatrzymaj);
    sqlOsoby = new kalm::db::DataSet(polaczenie, this);
    kalm::UtworzFolder(folderUstawien);
    // Nothing is stored in the name of an operator who may no longer work: one made inactive
    // or no operator at another desk is refused at this desk's next write.
    polaczenie->setCommitCheck([this] {
        if (const QString powod = SprawdzOperatora(); !powod.isEmpty())
            throw kalm::Error(powod + QStringLiteral("\nNic nie zapisano."));
    });
}

QString Stanowisko::SprawdzOperatora()
{
    if (idOperatora == 0)
        return {};
    const std::optional<kalm::StanOsoby> o = kalm::MagazynOsob(*polaczenie).Osoba(idOperatora);
    QString powod;
    if (!o)
        powod = QStringLiteral("Operatora o ID %1 nie ma już w bazie danych.").arg(idOperatora);
    else if (!o->operatorOsoba)
        powod = QStringLiteral("Osoba „%1” nie jest już operatorem KALM.")
                    .arg(KatalogOsob::NazwaWyswietlana(o->imie, o->nazwisko));
    else if (!o->aktywny && idOperatora != kalm::IdAdministratora)
        powod = QStringLiteral("Wpis operatora „%1” został oznaczony jako nieaktywny.")
                    .arg(KatalogOsob::NazwaWyswietlana(o->imie, o->nazwisko));
    if (!powod.isEmpty() && odwolanie.isEmpty()) {
        odwolanie = powod;
        Q_EMIT OperatorOdwolany(powod);
    }
    return powod;
}

Stanowisko::~Stanowisko()
{
    // The watcher's worker goes before the connection it was made for.
    zmiany->Zatrzymaj();
    // A read still running is waited for: its connection goes with its thread.
    if (wTle)
        wTle->zakoncz();
}

QString Stanowisko::PlikUstawien() const
{
    return folderUstawien + QStringLiteral("kalm.ini");
}

bool Stanowisko::BazaWskazana() const
{
    return ustawienia.Baza().Wskazana();
}

QString Stanowisko::NazwaBazy() const
{
    const kalm::UstawieniaBazy& baza = ustawienia.Baza();
    if (baza.Typ == kalm::db::Kind::SQLite)
        return QFileInfo(baza.Nazwa).fileName();
    return baza.Host;
}

void Stanowisko::Zaloguj(int id)
{
    odwolanie.clear();
    if (id == idOperatora)
        return;
    idOperatora = id;
    Q_EMIT OperatorZmieniony(id);
}

void Stanowisko::Wyloguj()
{
    if (idOperatora == 0)
        return;
    idOperatora = 0;
    Q_EMIT OperatorZmieniony(0);
}

void Stanowisko::WczytajOsoby()
{
    porzucWczytywanie();
    nieaktualne.Wyczysc();
    katalog.Wyczysc();
    katalogCaly = false;
    wczytajTutaj();
}

void Stanowisko::osobyNieaktualne(const QList<qint64>& ktore)
{
    nieaktualne.Zglos(ktore);
    if (!zegarOsob->isActive())
        zegarOsob->start(kalm::ListaRecepcji::OdstepOdczytow);
}

void Stanowisko::odswiezOsoby() const
{
    if (!nieaktualne.Sa() || wTle)
        return;
    // Inside a transaction the read would see what may still be rolled back: it waits.
    if (!polaczenie->isOpen() || polaczenie->inTransaction()) {
        if (polaczenie->isOpen())
            zegarOsob->start(200);
        return;
    }
    zegarOsob->stop();
    const QSet<qint64> ktore = nieaktualne.Wez();
    auto* stan = const_cast<Stanowisko*>(this);
    try {
        // Only a directory read whole before may be mended person by person.
        if (ktore.isEmpty() || !katalogCaly)
            wczytajTutaj();
        else
            wczytajOsoby(ktore);
    } catch (const std::exception& e) {
        // What the directory missed is not known any more: the next change reads it whole.
        katalogCaly = false;
        QMetaObject::invokeMethod(
            stan, [stan, blad = kalm::errorText(e)] { Q_EMIT stan->OsobyNieWczytane(blad); },
            Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        stan, [stan] { Q_EMIT stan->OsobyZmienione(); }, Qt::QueuedConnection);
}

void Stanowisko::wczytajTutaj() const
{
    // The directory keeps what it held until the read is done: a failed read changes nothing.
    KatalogOsob nowy;
    sqlOsoby->close();
    kalm::MagazynOsob(*polaczenie).UstawKatalog(*sqlOsoby);
    sqlOsoby->open();
    wypelnij(*sqlOsoby, nowy);
    sqlOsoby->close();
    katalog = std::move(nowy);
    katalogCaly = true;
}

void Stanowisko::wczytajOsoby(const QSet<qint64>& ktore) const
{
    KatalogOsob nowi;
    sqlOsoby->close();
    kalm::MagazynOsob(*polaczenie).UstawOsobyKatalogu(*sqlOsoby, QList<qint64>(ktore.cbegin(), ktore.cend()));
    sqlOsoby->open();
    wypelnij(*sqlOsoby, nowi);
    sqlOsoby->close();
    katalog.Podmien(ktore, std::move(nowi));
}

void Stanowisko::porzucWczytywanie()
{
    // A read in the worker is older than the one about to start: it is waited for and dropped.
    if (wTle) {
        wTle->zakoncz();
        wTle.reset();
    }
}

void Stanowisko::WczytajOsobyWTle()
{
    porzucWczytywanie();
    // Closed or lost, the connection says so here, as the read on it would.
    polaczenie->ensureOpen();
    katalog.Wyczysc();
    katalogCaly = false;
    wTle = std::make_unique<Wczytywanie>();
    wTle->parametry = polaczenie->params();
    // The worker starts once the event loop runs again: the window about to be shown (the
    // login) is shown and painted first, with the processor to itself. A lookup before that
    // starts it and waits.
    QTimer::singleShot(0, this, [this] {
        if (wTle)
            wTle->uruchom();
    });
}

void Stanowisko::zaczekajNaOsoby() const
{
    if (nieaktualne.Sa() && !wTle)
        odswiezOsoby();
    if (!wTle)
        return;
    const std::unique_ptr<Wczytywanie> w = std::move(wTle);
    w->uruchom();
    w->zakoncz();
    if (w->wczytany) {
        katalog = std::move(w->katalog);
        katalogCaly = true;
        return;
    }
    try {
        wczytajTutaj();
    } catch (const std::exception& e) {
        katalog.Wyczysc();
        katalogCaly = false;
        auto* stan = const_cast<Stanowisko*>(this);
        QMetaObject::invokeMethod(
            stan, [stan, blad = kalm::errorText(e)] { Q_EMIT stan->OsobyNieWczytane(blad); },
            Qt::QueuedConnection);
    }
}

const KatalogOsob& Stanowisko::Katalog() const
{
    zaczekajNaOsoby();
    return katalog;
}

void Stanowisko::ListaAktywnych(QStringList& lista) const
{
    zaczekajNaOsoby();
    lista = katalog.ListaAktywnych();
}

void Stanowisko::ListaWszystkich(QStringList& lista) const
{
    zaczekajNaOsoby();
    lista = katalog.ListaWszystkich();
}

QString Stanowisko::NazwaOsoby(const QString& id) const
{
    zaczekajNaOsoby();
    return katalog.NazwaOsoby(id);
}

QString Stanowisko::NazwaOsoby(qint64 id) const
{
    zaczekajNaOsoby();
    return katalog.NazwaOsoby(id);
}

QString Stanowisko::IdOsoby(const QString& nazwa) const
{
    zaczekajNaOsoby();
    return katalog.IdOsoby(nazwa);
}

QString Stanowisko::IdOsobyWszystkich(const QString& nazwa) const
{
    zaczekajNaOsoby();
    return katalog.IdOsobyWszystkich(nazwa);
}

QString Stanowisko::EMailOsoby(const QString& id) const
{
    zaczekajNaOsoby();
    return katalog.EMailOsoby(id);
}

int Stanowisko::IdKarty(const QString& nrKarty) const
{
    zaczekajNaOsoby();
    return katalog.IdKarty(nrKarty);
}

QString Stanowisko::NazwaKarty(const QString& nrKarty) const
{
    zaczekajNaOsoby();
    return katalog.NazwaKarty(nrKarty);
}

QString Stanowisko::KartaOsoby(const QString& id) const
{
    zaczekajNaOsoby();
    return katalog.KartaOsoby(id);
}

} // namespace kalm
