#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kalm {

class Stanowisko;

// A delivery being registered: its rows, the rules a code must pass to join them, and their
// save as parcels waiting at the reception. No widgets: the delivery window shows it through
// ModelDostawy and keeps only the editing, the keys and the focus.
//
// There is always at least one row: a delivery without parcels has one blank row (number 0),
// which the first code fills.
class Dostawa
{
public:
    // Characters column PKod holds.
    static constexpr int DlugoscKodu = 32;

    struct Wiersz {
        // The row's number as shown; 0 in the blank row. Numbers are given by Numeruj, so they
        // may lag after a row is removed, until the next code.
        int lp = 0;
        QString kod;
        // None: not given yet; 0: given as nobody.
        std::optional<int> adresat;
        QString nazwaAdresata;
        QString opis;
        // Computed from the code: never edited, never saved.
        QString przewoznik;
        bool zlaCyfra = false;

        bool maPaczke() const { return lp != 0; }
        bool bezAdresata() const { return adresat.value_or(0) == 0; }
    };

    // Why a code does not join the rows.
    struct Odmowa {
        enum Rodzaj {
            ZaDlugi,      // longer than the column holds
            NaLiscie,     // already in a row (`wiersz`)
            Czeka,        // waits at the reception
            Niesprawdzony // whether it waits could not be learnt
        };
        Rodzaj rodzaj;
        // What the desk is told.
        QString powod;
        int wiersz = -1;
    };

    // What a save ended with. Not saved: `blad` says why. Saved: `adresy` are the addressees'
    // e-mail addresses for the notice, each once, in the order of their first rows. Either way
    // `uwaga`, when not empty, says that the reception list could not be read after the write
    // (it lags until its next read), said apart after `blad` or after the window has closed.
    struct WynikZapisu {
        bool zapisano = false;
        QString blad;
        QStringList adresy;
        QString uwaga;
    };

    explicit Dostawa(Stanowisko& stan);

    const QList<Wiersz>& Wiersze() const { return wiersze_; }
    int Liczba() const { return int(wiersze_.size()); }
    const Wiersz& operator[](int wiersz) const { return wiersze_.at(wiersz); }

    // A new delivery: one blank row, and no earlier save whose outcome is unknown.
    void Zacznij();
    // One blank row; the earlier saves are still remembered.
    void Wyczysc();

    // Whether `kod` may join the rows: not longer than the column, not in a row already (in any
    // letter case), not waiting at the reception (asked of the live reception list).
    std::optional<Odmowa> Sprawdz(const QString& kod) const;
    // Adds the code (checked already) in the blank row, or after the rows when `biezacy` holds
    // a parcel; with `powtarzajAdresata` its addressee is that of the last parcel added. The
    // rows are numbered again. Returns the row.
    int Dodaj(const QString& kod, bool powtarzajAdresata, int biezacy);
    // Removes the row; the only row is blanked instead.
    void Usun(int wiersz);
    // Numbers every row with a code by its place.
    void Numeruj();
    // The last row added that holds a parcel, -1 when none does.
    int OstatniWiersz() const;

    // A code typed into its cell; its carrier and check-digit mark follow.
    void UstawKod(int wiersz, const QString& kod);
    void UstawAdresata(int wiersz, std::optional<int> id, const QString& nazwa);
    void UstawOpis(int wiersz, const QString& opis);

    // Whether every row has a code: only then can the delivery be saved.
    bool Kompletna() const;
    // The rows whose parcel has no addressee.
    QList<int> BezAdresata() const;

    // Stores every row in one transaction through the reception list. A save whose outcome
    // could not be learnt is remembered: the next one stores no parcel that one kept.
    WynikZapisu Zapisz();

private:
    Stanowisko& S;
    QList<Wiersz> wiersze_;
    // The times of this delivery's saves whose outcome could not be learnt.
    QList<QDateTime> niepewne_;
};

} // namespace kalm
