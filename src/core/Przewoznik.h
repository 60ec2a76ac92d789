#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <string_view>
#include <vector>

namespace kalm {

// How a carrier's code proves itself: by no digit, by the postal S10 digit or by UPS's.
enum class KontrolaCyfry { Brak, S10, Ups };

struct RegulaPrzewoznika {
    QString nazwa;
    QRegularExpression wzorzec; // anchored to the whole code
    KontrolaCyfry kontrola = KontrolaCyfry::Brak;
    // A shape of plain characters and classes, each maybe repeated an exact number of times
    // ("[A-Z]{2}[0-9]{9}PL"), is also kept as the ASCII characters allowed at each position: it
    // is then matched without the regular expression. Empty for any other shape.
    std::vector<std::array<quint64, 2>> pozycje;
    int numer = 0; // of the carrier's name in Przewoznicy::Nazwy()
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
// What the desk says of a code whose check digit is wrong, wherever it shows one.
QString TekstZlejCyfry();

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
    // "Nazwa;Wzorzec;Kontrola" is the header). A bad line throws Error naming the file and line;
    // so does, with `sprawdzCzas`, a rule that is not a plain shape and takes too long over
    // some code (probed at load: a few milliseconds a rule). The program's own copy, which its
    // tests probe, is read without.
    void Wczytaj(const QByteArray& tekst, const QString& nazwaPliku, bool sprawdzCzas = true);
    void WczytajPlik(const QString& sciezka);

    // Cached per code and safe to call from any thread.
    Rozpoznanie Rozpoznaj(const QString& kod) const;
    QString Przewoznik(const QString& kod) const { return Rozpoznaj(kod).przewoznik; }

    // The same answer as the carrier's position in Nazwy() (-1 when no shape fits), with no
    // cache and no text made for a code of ASCII characters: for the codes of a whole register.
    // Rules are looked at only when their shape has the code's length (or is not a plain one).
    struct Numer {
        int przewoznik = -1;
        bool zlaCyfraKontrolna = false;
    };
    Numer RozpoznajNumer(QStringView kod) const;
    // A code in UTF-8 as the database gives it.
    Numer RozpoznajNumer(std::string_view kodUtf8) const;
    // The carriers' names, each once, in the table's order.
    const QStringList& Nazwy() const { return nazwy_; }

    const QList<RegulaPrzewoznika>& Reguly() const { return reguly_; }

    // The program's table, read once: przewoznicy.csv in share/kalm beside the program's
    // folder, then beside the program (the build tree), else the copy built into the program.
    // A table that cannot be read leaves the built-in one and its error in BladWczytania().
    static const Przewoznicy& Programu();
    static QString BladWczytania();
    // Where Programu() reads the table from ("" for the built-in copy).
    static QString PlikTabeli(const QString& folderProgramu);

private:
    // Codes up to this length, of ASCII characters, take the fast way.
    static constexpr int najdluzszyProsty = 64;
    template <typename Znak> Numer rozpoznajZnaki(const Znak* kod, qsizetype dlugosc) const;
    Numer rozpoznajKrotki(const char* k, int dlugosc) const;
    // Any code: its blanks removed and letters made capital, every rule by its expression.
    Numer rozpoznajWyrazeniem(const QString& kod) const;

    QList<RegulaPrzewoznika> reguly_;
    QStringList nazwy_;
    // By length: the rules (their positions in reguly_, in order) whose shape has that length or
    // is not a plain one.
    std::array<std::vector<int>, najdluzszyProsty + 1> wgDlugosci_;
    mutable QMutex pamiecMutex_;
    mutable QHash<QString, Rozpoznanie> pamiec_;
};

} // namespace kalm
