#include "core/ListaRecepcji.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/error/Error.h"

#include <QTimer>

namespace kalm {

namespace {

// A read due while a transaction is open waits this long for it to end.
constexpr int czekanieNaTransakcje = 200;

} // namespace

ListaRecepcji::ListaRecepcji(db::Database& baza, QObject* parent)
    : QObject(parent), baza_(baza), lista_(new db::DataSet(&baza, this)), zegar_(new QTimer(this))
{
    MagazynPaczek(baza_).UstawListeCzekajacych(*lista_);
    zegar_->setSingleShot(true);
    connect(zegar_, &QTimer::timeout, this, &ListaRecepcji::odczytajZgloszone);
}

ListaRecepcji::~ListaRecepcji() = default;

bool ListaRecepcji::Otwarta() const
{
    return lista_->isActive();
}

void ListaRecepcji::Otworz()
{
    Odswiez();
}

void ListaRecepcji::Zamknij()
{
    wUzyciu_ = false;
    zegar_->stop();
    zgloszona_ = false;
    ostatnia_.clear();
    maOstatnia_ = false;
    kody_.clear();
    const bool byla = lista_->isActive();
    lista_->close();
    if (byla)
        Q_EMIT Zmieniona({});
}

QHash<qint64, ListaRecepcji::Wiersz> ListaRecepcji::migawka() const
{
    QHash<qint64, Wiersz> wynik;
    const int fId = lista_->fieldIndex(QStringLiteral("ID"));
    const int fKod = lista_->fieldIndex(QStringLiteral("PKod"));
    const int fAdresat = lista_->fieldIndex(QStringLiteral("AdresatID"));
    const int fOpis = lista_->fieldIndex(QStringLiteral("Opis"));
    const int n = lista_->recordCount();
    wynik.reserve(n);
    for (int r = 0; r < n; ++r)
        wynik.insert(lista_->number(r, fId),
                     {lista_->text(r, fKod), lista_->value(r, fAdresat), lista_->text(r, fOpis)});
    return wynik;
}

void ListaRecepcji::Odswiez()
{
    wUzyciu_ = true;
    const bool byla = lista_->isActive();
    Q_EMIT Odczytywana();
    odOdczytu_.start();
    zgloszona_ = false;
    zegar_->stop();
    try {
        MagazynPaczek::OdswiezListeCzekajacych(*lista_);
    } catch (...) {
        kody_.clear();
        if (byla)
            Q_EMIT Zmieniona({});
        throw;
    }
    QHash<qint64, Wiersz> teraz = migawka();
    ZmianyRecepcji zmiany;
    for (auto it = ostatnia_.cbegin(); it != ostatnia_.cend(); ++it)
        if (!teraz.contains(it.key()))
            zmiany.usuniete.insert(it.key(), it->kod);
    const int fId = lista_->fieldIndex(QStringLiteral("ID"));
    kody_.clear();
    kody_.reserve(teraz.size());
    for (int r = 0; r < lista_->recordCount(); ++r) {
        const qint64 id = lista_->number(r, fId);
        const Wiersz& w = teraz[id];
        kody_.insert(w.kod);
        const auto przed = ostatnia_.constFind(id);
        if (przed == ostatnia_.cend()) {
            if (maOstatnia_)
                zmiany.dodane.append(id);
        } else if (!(*przed == w))
            zmiany.zmienione.append(id);
    }
    ostatnia_ = std::move(teraz);
    maOstatnia_ = true;
    Q_EMIT Zmieniona(zmiany);
}

void ListaRecepcji::Zglos()
{
    if (!wUzyciu_)
        return;
    zgloszona_ = true;
    if (zegar_->isActive())
        return;
    const qint64 minelo = odOdczytu_.isValid() ? odOdczytu_.elapsed() : OdstepOdczytow;
    zegar_->start(int(std::max<qint64>(0, OdstepOdczytow - minelo)));
}

void ListaRecepcji::CzytajZgloszone()
{
    if (zgloszona_ && wUzyciu_ && !baza_.inTransaction())
        Odswiez();
}

void ListaRecepcji::odczytajZgloszone()
{
    if (!zgloszona_ || !wUzyciu_)
        return;
    // A read inside a transaction of this desk would see its uncommitted rows.
    if (baza_.inTransaction()) {
        zegar_->start(czekanieNaTransakcje);
        return;
    }
    try {
        Odswiez();
    } catch (const std::exception& e) {
        Q_EMIT NieOdczytana(MagazynPaczek::PrzyczynaBleduListy(e));
    }
}

bool ListaRecepcji::Czeka(const QString& kod)
{
    if (!lista_->isActive())
        Odswiez();
    return kody_.contains(kod);
}

QList<ListaRecepcji::Paczka> ListaRecepcji::CzekajaceDla(std::optional<qint64> adresat) const
{
    QList<Paczka> wynik;
    if (!lista_->isActive())
        return wynik;
    const int fId = lista_->fieldIndex(QStringLiteral("ID"));
    const int fKod = lista_->fieldIndex(QStringLiteral("PKod"));
    const int fAdresat = lista_->fieldIndex(QStringLiteral("AdresatID"));
    const int fOpis = lista_->fieldIndex(QStringLiteral("Opis"));
    const int fDostawa = lista_->fieldIndex(QStringLiteral("DTDostawy"));
    for (int r = 0; r < lista_->recordCount(); ++r) {
        if (adresat && (lista_->isNull(r, fAdresat) || lista_->number(r, fAdresat) != *adresat))
            continue;
        wynik.append({lista_->number(r, fId), lista_->text(r, fKod), lista_->value(r, fAdresat),
                      lista_->text(r, fOpis), lista_->value(r, fDostawa).toDateTime()});
    }
    return wynik;
}

void ListaRecepcji::poZapisie(QString* bladListy)
{
    try {
        Odswiez();
    } catch (const std::exception& e) {
        *bladListy = MagazynPaczek::PrzyczynaBleduListy(e);
    }
}

void ListaRecepcji::ZapiszDostawe(const QList<MagazynPaczek::NowaPaczka>& paczki, int operatorId,
                                  const QDateTime& kiedy, const QList<QDateTime>& wczesniej,
                                  QString& bladListy)
{
    try {
        MagazynPaczek(baza_).ZapiszDostawe(paczki, operatorId, kiedy, wczesniej);
    } catch (...) {
        // Whatever happened, the list shows what the database holds now.
        poZapisie(&bladListy);
        throw;
    }
    poZapisie(&bladListy);
}

MagazynPaczek::WynikWydania ListaRecepcji::Wydaj(const QList<MagazynPaczek::DoWydania>& paczki,
                                                 int operatorId, const QVariant& odbiorca,
                                                 const QDateTime& kiedy, QString& bladListy)
{
    MagazynPaczek::WynikWydania wynik;
    try {
        wynik = MagazynPaczek(baza_).Wydaj(paczki, operatorId, odbiorca, kiedy);
    } catch (...) {
        poZapisie(&bladListy);
        throw;
    }
    poZapisie(&bladListy);
    return wynik;
}

bool ListaRecepcji::ZmienCzekajaca(const QVariant& id, const QVariant& adresat,
                                   const std::optional<QString>& opis, QString& bladListy)
{
    bool zapisane = false;
    try {
        zapisane = MagazynPaczek(baza_).ZmienCzekajaca(id, adresat, opis);
    } catch (...) {
        poZapisie(&bladListy);
        throw;
    }
    poZapisie(&bladListy);
    return zapisane;
}

} // namespace kalm
