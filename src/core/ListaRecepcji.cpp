/*
 * Keeps one list of waiting parcels in step with the database and reports what each read found
 * different from the one before. Every read, whole (Odswiez) or row by row (odswiezWiersze),
 * passes through przyjmij, which updates ostatnia_ and the code counts in kody_ and yields the
 * added, changed and removed IDs that Zmieniona carries. Announcements from Zglos collect in
 * zgloszone_ or zgloszonaCala_ until the single-shot timer reads them, no sooner than
 * OdstepOdczytow after the last read and not while a transaction is open. Each write calls
 * MagazynPaczek, then poZapisie reads the touched rows back and turns a read failure into text
 * instead of an exception.
 */
#include "core/ListaRecepcji.h"

#include "platform/db/DataSet.h"
#include "platform/db/Database.h"
#include "platform/error/Error.h"

#include <QTimer>
#include <algorithm>

namespace kalm {

namespace {

// A read due while a transaction is open waits this long for it to end.
constexpr int czekanieNaTransakcje = 200;

} // namespace

ListaRecepcji::ListaRecepcji(db::Database& baza, QObject* parent)
    : QObject(parent), baza_(baza), lista_(new db::DataSet(&baza, this)),
      swieze_(new db::DataSet(&baza, this)), zegar_(new QTimer(this))
{
    // Only sets up the query of lista_; nothing is read until Otworz or another read opens it.
    MagazynPaczek(baza_).UstawListeCzekajacych(*lista_);
    zegar_->setSingleShot(true);
    // Single-shot, so a burst of announcements starts one read; Zglos and odczytajZgloszone
    // restart it by hand.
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
    // Clearing ostatnia_ and maOstatnia_ too means that after the next Otworz the first read
    // reports nothing as added, as on a fresh start.
    wUzyciu_ = false;
    zegar_->stop();
    zgloszonaCala_ = false;
    zgloszone_.clear();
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
    // Keyed by ID, the form przyjmij compares with ostatnia_.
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
    // Restarted before the read, so the gap Zglos keeps runs from the start of this read.
    odOdczytu_.start();
    zgloszonaCala_ = false;
    // A whole read covers every pending announcement, so they are dropped and the timer stopped.
    zgloszone_.clear();
    zegar_->stop();
    try {
        MagazynPaczek::OdswiezListeCzekajacych(*lista_);
    } catch (...) {
        // Zmieniona with nothing is sent only when a shown list went away; ostatnia_ is left as it
        // was, so the next good read still compares with the last good one.
        if (byla)
            Q_EMIT Zmieniona({});
        throw;
    }
    const QHash<qint64, Wiersz> teraz = migawka();
    // The union of old and new IDs lets przyjmij see removals: with ostatnia_ {1, 2} and a read of
    // {2, 3}, ID 1 is removed with its code, 3 added and 2 compared field by field.
    QSet<qint64> ids(teraz.keyBegin(), teraz.keyEnd());
    for (auto it = ostatnia_.keyBegin(); it != ostatnia_.keyEnd(); ++it)
        ids.insert(*it);
    ZmianyRecepcji zmiany = przyjmij(teraz, ids);
    if (!maOstatnia_)
        zmiany.dodane.clear(); // the first read adds nothing
    maOstatnia_ = true;
    Q_EMIT Zmieniona(zmiany);
}

ZmianyRecepcji ListaRecepcji::przyjmij(const QHash<qint64, Wiersz>& teraz, const QSet<qint64>& ids)
{
    ZmianyRecepcji zmiany;
    // An ID that was neither in ostatnia_ nor in teraz is skipped: it is neither added nor
    // removed.
    for (const qint64 id : ids) {
        const auto przed = ostatnia_.find(id);
        const auto jest = teraz.constFind(id);
        if (przed == ostatnia_.end()) {
            if (jest == teraz.cend())
                continue;
            zmiany.dodane.append(id);
            // Each parcel's code is counted once in kody_, so a changed code moves its count from
            // the old code to the new one.
            dodajKod(jest->kod);
            ostatnia_.insert(id, *jest);
        } else if (jest == teraz.cend()) {
            zmiany.usuniete.insert(id, przed->kod);
            usunKod(przed->kod);
            ostatnia_.erase(przed);
        } else if (!(*przed == *jest)) {
            zmiany.zmienione.append(id);
            usunKod(przed->kod);
            dodajKod(jest->kod);
            *przed = *jest;
        }
    }
    // In the order they came, as the list holds them.
    std::sort(zmiany.dodane.begin(), zmiany.dodane.end());
    std::sort(zmiany.zmienione.begin(), zmiany.zmienione.end());
    return zmiany;
}

void ListaRecepcji::usunKod(const QString& kod)
{
    const auto it = kody_.find(kod);
    // Counts let several parcels share a code: with two parcels coded "X" the count is 2, and
    // after one is removed Czeka("X") still holds.
    if (it != kody_.end() && --*it <= 0)
        kody_.erase(it);
}

void ListaRecepcji::OdswiezDla(std::optional<qint64> adresat)
{
    if (!adresat) {
        Odswiez();
        return;
    }
    QSet<qint64> jego;
    // The addressee's rows come from the list as last read; odswiezWiersze adds those the new read
    // returns, so a parcel newly assigned to the addressee is found too.
    for (const Paczka& p : CzekajaceDla(adresat))
        jego.insert(p.id);
    odswiezWiersze(std::move(jego), adresat);
}

void ListaRecepcji::odswiezWiersze(QSet<qint64> ids, std::optional<qint64> adresat)
{
    // Pending announced IDs join this read; zgloszone_ is emptied only after the read succeeds, so
    // a failed read keeps them.
    ids.unite(zgloszone_);
    // A list not read yet, or one announced changed anywhere, is read whole: only a list
    // known to be right but for the named rows may be mended row by row.
    if (!lista_->isActive() || !maOstatnia_ || zgloszonaCala_ || ids.size() > NajwiecejWierszy ||
        lista_->state() != db::DataSet::State::Browse) {
        Odswiez();
        return;
    }
    wUzyciu_ = true;
    Q_EMIT Odczytywana();
    const QList<qint64> lista(ids.cbegin(), ids.cend());
    try {
        MagazynPaczek(baza_).UstawWierszeListy(*swieze_, lista, adresat);
        swieze_->open();
    } catch (const std::exception& e) {
        // As a whole read that failed: the list is closed until the next read, which compares
        // with the list as it was.
        lista_->close();
        Q_EMIT Zmieniona({});
        throw MagazynPaczek::BladListy(errorText(e));
    }
    zgloszone_.clear();
    zegar_->stop();
    odOdczytu_.start();
    const int fId = swieze_->fieldIndex(QStringLiteral("ID"));
    const int fKod = swieze_->fieldIndex(QStringLiteral("PKod"));
    const int fAdresat = swieze_->fieldIndex(QStringLiteral("AdresatID"));
    const int fOpis = swieze_->fieldIndex(QStringLiteral("Opis"));
    const int fOdbiorca = swieze_->fieldIndex(QStringLiteral("OdbiorcaID"));
    QHash<qint64, Wiersz> czekajace;
    QList<int> wiersze;
    for (int r = 0; r < swieze_->recordCount(); ++r) {
        const qint64 id = swieze_->number(r, fId);
        // IDs returned by the query are added so rows found only through the addressee are also
        // compared and replaced.
        ids.insert(id);
        // A row with a recipient has been handed out: it is left out of czekajace, so przyjmij
        // counts it as removed and replaceRows drops it from the list.
        if (!swieze_->isNull(r, fOdbiorca))
            continue;
        wiersze.append(r);
        czekajace.insert(id, {swieze_->text(r, fKod), swieze_->value(r, fAdresat), swieze_->text(r, fOpis)});
    }
    const ZmianyRecepcji zmiany = przyjmij(czekajace, ids);
    // Rows of lista_ whose ID is in ids are replaced by the chosen rows of swieze_; an ID with no
    // chosen row leaves the list.
    lista_->replaceRows(lista_->fieldIndex(QStringLiteral("ID")), ids, *swieze_, wiersze);
    swieze_->close();
    Q_EMIT Zmieniona(zmiany);
}

void ListaRecepcji::Zglos(const QList<qint64>& ktore)
{
    // A closed list ignores announcements; Otworz reads it whole anyway.
    if (!wUzyciu_)
        return;
    if (ktore.isEmpty())
        zgloszonaCala_ = true;
    else
        zgloszone_.unite(QSet<qint64>(ktore.cbegin(), ktore.cend()));
    // While the timer runs, the new IDs just join the pending read.
    if (zegar_->isActive())
        return;
    // With no read yet the whole gap counts as passed; otherwise 300 ms after the last read the
    // timer waits 700 ms.
    const qint64 minelo = odOdczytu_.isValid() ? odOdczytu_.elapsed() : OdstepOdczytow;
    zegar_->start(int(std::max<qint64>(0, OdstepOdczytow - minelo)));
}

void ListaRecepcji::CzytajZgloszone()
{
    // Unlike the timer path, this neither waits for a transaction to end nor catches a failed
    // read; a read put off here stays pending for the timer.
    if (zgloszona() && wUzyciu_ && !baza_.inTransaction())
        odswiezWiersze({}, std::nullopt);
}

void ListaRecepcji::odczytajZgloszone()
{
    if (!zgloszona() || !wUzyciu_)
        return;
    // A read inside a transaction of this desk would see its uncommitted rows.
    if (baza_.inTransaction()) {
        zegar_->start(czekanieNaTransakcje);
        return;
    }
    try {
        odswiezWiersze({}, std::nullopt);
    } catch (const std::exception& e) {
        // A timer slot has no caller to throw to, so a failure becomes the NieOdczytana signal.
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
        // With an addressee, rows with a null addressee are skipped as well as those of another
        // one.
        if (adresat && (lista_->isNull(r, fAdresat) || lista_->number(r, fAdresat) != *adresat))
            continue;
        wynik.append({lista_->number(r, fId), lista_->text(r, fKod), lista_->value(r, fAdresat),
                      lista_->text(r, fOpis), lista_->value(r, fDostawa).toDateTime()});
    }
    return wynik;
}

void ListaRecepcji::poZapisie(QString* bladListy, const QList<qint64>& ids)
{
    try {
        // No IDs means the writes are not known, so the whole list is read.
        if (ids.isEmpty())
            Odswiez();
        else
            odswiezWiersze(QSet<qint64>(ids.cbegin(), ids.cend()), std::nullopt);
    } catch (const std::exception& e) {
        *bladListy = MagazynPaczek::PrzyczynaBleduListy(e);
    }
}

void ListaRecepcji::ZapiszDostawe(const QList<MagazynPaczek::NowaPaczka>& paczki, int operatorId,
                                  const QDateTime& kiedy, const QList<QDateTime>& wczesniej,
                                  QString& bladListy)
{
    QList<qint64> ids;
    try {
        ids = MagazynPaczek(baza_).ZapiszDostawe(paczki, operatorId, kiedy, wczesniej);
    } catch (...) {
        // Whatever happened, the list shows what the database holds now.
        poZapisie(&bladListy);
        throw;
    }
    poZapisie(&bladListy, ids);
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
    // Handed out, or refused for what another desk did to them: these parcels are what changed.
    QList<qint64> ids;
    // The IDs come from the request, not from the result, so refused parcels are read back too.
    for (const MagazynPaczek::DoWydania& p : paczki)
        ids.append(p.id);
    poZapisie(&bladListy, ids);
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
    // The one parcel edited is read back, whatever ZmienCzekajaca returned.
    poZapisie(&bladListy, {id.toLongLong()});
    return zapisane;
}

} // namespace kalm
