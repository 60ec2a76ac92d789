#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QRegularExpression>
#include <QString>
#include <QStringView>

namespace kalm {

// How a carrier's code proves itself: by no digit, by the postal S10 digit or by UPS's.
enum class KontrolaCyfry { Brak, S10, Ups };

struct RegulaPrzewoznika {
    QString nazwa;
    QRegularExpression wzorzec; // anchored to the whole code
    KontrolaCyfry kontrola = KontrolaCyfry::Brak;
};

// What a code's shape says: the carrier ("" when no shape fits) and whether the code fits a
// shape with a check digit and that digit is wrong (most likely a misread or mistyped code).
struct Rozpoznanie {
    QString przewoznik;
    bool zlaCyfraKontrolna = false;
};

// The check digit of an S10 postal item from its eight serial digits (weights 8 6 4 2 3 5 9 7,
// mod 11; 10 gives 0 and 11 gives 5), or -1 when the text is not eight digits.
int CyfraKontrolnaS10(QStringView osiemCyfr);
// The check digit of a UPS 1Z number from the fifteen characters between "1Z" and the digit
// (letters count as (letter - 'A' + 2) mod 10; odd places once, even places twice, mod 10),
// or -1 when the text is not fifteen digits or capital letters.
int CyfraKontrolnaUps(QStringView pietnascieZnakow);
// Whether a whole code (already without blanks, in capitals) carries a right digit by the rule.
bool CyfraKontrolnaZgodna(KontrolaCyfry kontrola, QStringView kod);

// The carriers' table: rules tried in order. A code is compared after its blanks are removed
// and its letters made capital; the first rule whose shape fits and whose digit is right wins,
// and when every fitting rule's digit is wrong, the first fitting one, flagged.
class Przewoznicy
{
public:
    Przewoznicy() = default;
    Przewoznicy(const Przewoznicy&) = delete;
    Przewoznicy& operator=(const Przewoznicy&) = delete;

    // Reads the table's text (UTF-8, ';' between fields, '#' starts a comment line, the line
    // "Nazwa;Wzorzec;Kontrola" is the header). A bad line throws Error naming the file and line.
    void Wczytaj(const QByteArray& tekst, const QString& nazwaPliku);
    void WczytajPlik(const QString& sciezka);

    // Cached per code and safe to call from any thread.
    Rozpoznanie Rozpoznaj(const QString& kod) const;
    QString Przewoznik(const QString& kod) const { return Rozpoznaj(kod).przewoznik; }

    const QList<RegulaPrzewoznika>& Reguly() const { return reguly_; }

    // The program's table, read once: przewoznicy.csv in share/kalm beside the program's
    // folder, then beside the program (the build tree), else the copy built into the program.
    // A table that cannot be read leaves the built-in one and its error in BladWczytania().
    static const Przewoznicy& Programu();
    static QString BladWczytania();
    // Where Programu() reads the table from ("" for the built-in copy).
    static QString PlikTabeli(const QString& folderProgramu);

private:
    Rozpoznanie rozpoznajBezPamieci(const QString& kod) const;

    QList<RegulaPrzewoznika> reguly_;
    mutable QMutex pamiecMutex_;
    mutable QHash<QString, Rozpoznanie> pamiec_;
};

} // namespace kalm
