#pragma once

#include "stores/MagazynPaczek.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <optional>

class QTimer;

namespace kalm::db {
class DataSet;
class Database;
} // namespace kalm::db

namespace kalm {

// What a read of the reception list found changed since the read before it.
struct ZmianyRecepcji {
    QList<qint64> dodane;
    QList<qint64> zmienione;         // another addressee or description
    QHash<qint64, QString> usuniete; // parcels no longer waiting, with their codes
    bool puste() const { return dodane.isEmpty() && zmienione.isEmpty() && usuniete.isEmpty(); }
};

// The parcels waiting at the reception, one list for every window of the desk. It reads the
// list, answers whether a code waits and what waits for a person, and stores deliveries,
// handouts and edits through MagazynPaczek; after its own write, and after a change announced
// from elsewhere (Zglos), it reads the list again and says what changed. Windows show it and
// follow its signals; none of them reads it for another.
class ListaRecepcji : public QObject
{
    Q_OBJECT
public:
    explicit ListaRecepcji(db::Database& baza, QObject* parent = nullptr);
    ~ListaRecepcji() override;

    // The rows (every column of the waiting parcels, in the order they came) for a grid to
    // show; its current row is the grid's.
    db::DataSet& Dane() { return *lista_; }
    const db::DataSet& Dane() const { return *lista_; }
    bool Otwarta() const;

    // Reads the list now (an operator begins work) or forgets it (nobody is at work): a closed
    // list is not read again by an announcement.
    void Otworz();
    void Zamknij();
    // Reads the list again now, keeping the current parcel where it stays. A failed read
    // throws MagazynPaczek::BladListy and leaves the list closed until the next read.
    void Odswiez();
    // Reads again what waits for one addressee (and what was announced changed meanwhile),
    // the rest of the list as it is; without an addressee the whole list. Throws as Odswiez.
    void OdswiezDla(std::optional<qint64> adresat);
    // Something changed in the database (another desk's write): the list is read again soon,
    // at most about once a second however many come, and never inside a transaction. Only the
    // parcels `ktore` when the change names them; the whole list when it names none.
    void Zglos(const QList<qint64>& ktore = {});
    // More parcels than this named as changed make the whole list read again instead.
    static constexpr int NajwiecejWierszy = 1000;
    // An announced change not read yet is read now (throwing as Odswiez does): the desk is back
    // from a window, and the clerk looks at the list.
    void CzytajZgloszone();
    // The least time between two reads that follow announcements.
    static constexpr int OdstepOdczytow = 1000;

    // Whether a parcel with this code waits. A list whose read failed is read first (and a
    // failure throws, as Odswiez does): a code that waits must not pass for want of it.
    bool Czeka(const QString& kod);
    struct Paczka {
        qint64 id = 0;
        QString kod;
        QVariant adresat; // null: none
        QString opis;
        QDateTime dostawa;
    };
    // The waiting parcels of one addressee, or every one without it, in the order they came;
    // from the list as last read.
    QList<Paczka> CzekajaceDla(std::optional<qint64> adresat) const;

    // The writes, as MagazynPaczek does them; the list is read again after each (also after
    // one that fails, so that it shows what the database holds). A read that fails does not
    // make the write fail, nor hide why a write failed: its reason goes to `bladListy`.
    void ZapiszDostawe(const QList<MagazynPaczek::NowaPaczka>& paczki, int operatorId, const QDateTime& kiedy,
                       const QList<QDateTime>& wczesniej, QString& bladListy);
    MagazynPaczek::WynikWydania Wydaj(const QList<MagazynPaczek::DoWydania>& paczki, int operatorId,
                                      const QVariant& odbiorca, const QDateTime& kiedy, QString& bladListy);
    bool ZmienCzekajaca(const QVariant& id, const QVariant& adresat, const std::optional<QString>& opis,
                        QString& bladListy);

Q_SIGNALS:
    // Right before each read (a grid keeps its scroll position across it).
    void Odczytywana();
    // After every read, with what it found changed since the read before (nothing after the
    // first read); also when the list closes (a failed read, or Zamknij), with nothing.
    void Zmieniona(const kalm::ZmianyRecepcji& zmiany);
    // A read that followed an announcement failed: the list stays closed until the next read.
    void NieOdczytana(const QString& przyczyna);

private:
    struct Wiersz {
        QString kod;
        QVariant adresat;
        QString opis;
        bool operator==(const Wiersz&) const = default;
    };
    QHash<qint64, Wiersz> migawka() const;
    // Takes the rows read now for parcels `ids` (one of `ids` not in `teraz` waits no more) into
    // the list as last read and its codes, and says what changed.
    ZmianyRecepcji przyjmij(const QHash<qint64, Wiersz>& teraz, const QSet<qint64>& ids);
    // Reads only parcels `ids`, those announced changed and, with `adresat`, those waiting for
    // that addressee, and puts them into the list as they are now; the whole list instead when
    // that is not possible or not cheaper.
    void odswiezWiersze(QSet<qint64> ids, std::optional<qint64> adresat);
    // After a write of parcels `ids` (none: not known): the list read again, a failure said in
    // `bladListy`.
    void poZapisie(QString* bladListy, const QList<qint64>& ids = {});
    void odczytajZgloszone();
    bool zgloszona() const { return zgloszonaCala_ || !zgloszone_.isEmpty(); }
    void dodajKod(const QString& kod) { ++kody_[kod]; }
    void usunKod(const QString& kod);

    db::Database& baza_;
    db::DataSet* lista_;
    db::DataSet* swieze_; // the rows read again by ID
    // The list as last read, by ID, and its codes: what the next read is compared with (kept
    // while a failed read leaves the list closed).
    QHash<qint64, Wiersz> ostatnia_;
    bool maOstatnia_ = false;  // false until the first read: nothing counts as added then
    QHash<QString, int> kody_; // how many waiting parcels carry each code
    QTimer* zegar_;
    QElapsedTimer odOdczytu_;
    // Opened by an operator at work: announcements read it again, also after a failed read.
    bool wUzyciu_ = false;
    // Announced and not read yet: the whole list, or these parcels.
    bool zgloszonaCala_ = false;
    QSet<qint64> zgloszone_;
};

} // namespace kalm

Q_DECLARE_METATYPE(kalm::ZmianyRecepcji)
