#pragma once

#include "parcels/PotwierdzenieWydania.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

namespace kalm {

class Stanowisko;

struct ZmianyRecepcji;

// What a handout holds before it is saved: the parcels listed (those of one addressee, or
// everybody's, below the ones marked), which of them are marked for handing over, and the
// rules of marking, of refusing a code, of following other desks' changes and of the save.
// It knows no widgets; the handout window shows it through ModelWydania.
class ListaWydania
{
public:
    struct Paczka {
        qint64 id = 0;
        QString kod;
        // The addressee the parcel was listed under (null: none): the handout holds only while
        // the parcel is still addressed so.
        QVariant adresat;
        // The addressee as shown; an authorisation's parcel says so after the name.
        QString nazwaAdresata;
        QString opis;
        QDateTime dostawa;
        bool zaznaczona = false;
    };

    // The parcel whose scan waits for an addressee not listed, and that addressee's name
    // (empty: everybody's parcels are to be listed).
    struct Przelaczenie {
        QString kod;
        QString adresat;
    };

    explicit ListaWydania(Stanowisko& stan);

    const QList<Paczka>& Paczki() const { return FPaczki; }
    int Ilosc() const { return int(FPaczki.size()); }
    // The row of the parcel with this ID, -1 when it is not listed.
    int Wiersz(qint64 id) const;
    bool Zaznaczona(int wiersz) const;
    int DoWydania() const;

    // Forgets everything: the window is shown afresh.
    void Wyczysc();
    // Lists the waiting parcels of `adresat` (everybody's when none) below the marked ones,
    // which stay whoever they belong to; from the reception list read again first when
    // `odczytaj` (and whenever it is not open).
    void Wypisz(std::optional<qint64> adresat, bool odczytaj);
    // Below what is listed: the waiting parcels of those who authorised `idOdbiorcy` to collect
    // for them today, each addressee named with "(upoważnienie)". Their names, none when nobody
    // did (or the database keeps no authorisations).
    QStringList DopiszUpowaznien(int idOdbiorcy);

    // Marking by scan: the listed parcel of this code (any letter case) is marked; its row, or
    // -1 when no listed parcel has it.
    int ZaznaczKod(const QString& kod);
    // Marking by hand, which the desk's settings may forbid.
    bool MoznaZaznaczyc(int wiersz) const;
    void Zaznacz(int wiersz);
    void Odznacz(int wiersz);

    // Why a scanned code marks nothing: it waits for an addressee not listed (named, with
    // `klawisz` offering their parcels, when `wybieralny` says the name can be chosen), it was
    // handed out (when and to whom), or it is not at the reception. A parcel that waits is
    // remembered for the switch.
    QString PowodOdmowy(const QString& kod, const QString& klawisz,
                        const std::function<bool(const QString&)>& wybieralny);
    const std::optional<Przelaczenie>& Przelacz() const { return FPrzelaczenie; }
    void ZapomnijPrzelaczenie() { FPrzelaczenie.reset(); }

    // "wydana 03-12-2026 Nowak Anna" for the code of a parcel already handed out (the latest
    // such parcel), empty when no parcel of that code has been handed out.
    static QString OpisWydanej(Stanowisko& stan, const QString& kod);

    // The reception list changed. Another desk's change (not this list's own read or save)
    // unmarks the marked parcels it handed out, one note for each ("K-2: wydana na innym
    // stanowisku 03-12-2026 14:05 Nowak Anna"), and lists `adresat`'s parcels again without
    // reading. Nothing when there was nothing to follow.
    std::optional<QStringList> Zmieniona(const ZmianyRecepcji& zmiany, std::optional<qint64> adresat);
    // Whether the reception list is being read or saved by this list itself right now.
    bool WlasnyOdczyt() const { return FWlasnyOdczyt; }

    // The addressees of the marked parcels (0 for none), each once, in list order.
    QList<qint64> AdresaciZaznaczonych() const;

    // Hands the marked parcels over to `idOdbiorcy`, confirmed with card `nrKarty`; the receipt
    // of it. Parcels handed out at another desk, or given another addressee there, refuse the
    // whole save with a kalm::Error naming them, and lose their marks.
    PotwierdzenieWydania Wydaj(int idOdbiorcy, const QString& nrKarty);

private:
    // Appends a parcel not listed yet; a listed one only takes its delivery time.
    void Dopisz(Paczka p);
    // "wydana na innym stanowisku 03-12-2026 14:05 Nowak Anna" for a parcel of this code.
    QString OpisWydanejGdzieIndziej(const QString& kod) const;

    Stanowisko& S;
    QList<Paczka> FPaczki;
    std::optional<Przelaczenie> FPrzelaczenie;
    // Set while this list reads or saves the reception list itself.
    bool FWlasnyOdczyt = false;
};

} // namespace kalm
