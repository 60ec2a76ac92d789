// The persons import's CSV reader: any bytes as a file. Promises:
// - one row per line of the file (lines end at CR LF, LF or CR), the lines counted here from the
//   bytes themselves: after a UTF-16 mark in 16-bit units of its order, else in bytes (CR and
//   LF are the same byte in UTF-8 and Windows-1250); marks at the start are no text; or a
//   refusal when a row has more fields than a persons list can (the fuzzer's inputs are too
//   short for the rows' limit);
// - a line of ASCII characters without a double quote (in a file without a UTF-16 mark) gives
//   its text split at the guessed separator, each field without the blanks before it, a VT in
//   it a line break;
// - no field holds a CR or a VT (a VT becomes a line break, LF), and without a separator no
//   row has more than one field;
// - every row, written back with the guessed separator (each field in double quotes, its
//   quotes doubled, its line breaks as VT), splits into the same fields again.
//
// The seeds are the import test's files, and what fuzz runs found.

#include "Wspolne.h"

#include "platform/codepage/CodePage.h"
#include "platform/error/Error.h"
#include "registers/CzytnikCSV.h"

#include <optional>
#include <vector>

using kalm::fuzz::expectEqual;

namespace {

// A line of the file: its units, as bytes or as 16-bit units.
struct Linia {
    std::vector<char16_t> jednostki;
};

// The file's lines, found without the decoder.
std::vector<Linia> linie(QByteArrayView bajty, bool& szesnastkowe)
{
    static constexpr QByteArrayView utf8("\xEF\xBB\xBF"), le("\xFF\xFE"), be("\xFE\xFF");
    std::vector<char16_t> u;
    szesnastkowe = bajty.startsWith(le) || bajty.startsWith(be);
    if (szesnastkowe) {
        const bool duze = bajty.startsWith(be);
        const QByteArrayView znacznik = duze ? be : le;
        while (bajty.startsWith(znacznik))
            bajty = bajty.sliced(2);
        for (qsizetype i = 0; i + 1 < bajty.size(); i += 2) {
            const auto a = static_cast<unsigned char>(bajty[i]), b = static_cast<unsigned char>(bajty[i + 1]);
            u.push_back(char16_t(duze ? a << 8 | b : b << 8 | a));
        }
        if (bajty.size() % 2 != 0)
            u.push_back(u'?'); // half a unit: a character of its own, not a line end
    } else {
        if (bajty.startsWith(utf8))
            while (bajty.startsWith(utf8))
                bajty = bajty.sliced(3);
        for (const char c : bajty)
            u.push_back(char16_t(static_cast<unsigned char>(c)));
    }
    std::vector<Linia> wynik;
    Linia biezaca;
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (u[i] != u'\r' && u[i] != u'\n') {
            biezaca.jednostki.push_back(u[i]);
            continue;
        }
        if (u[i] == u'\r' && i + 1 < u.size() && u[i + 1] == u'\n')
            ++i;
        wynik.push_back(std::move(biezaca));
        biezaca = {};
    }
    if (!u.empty() && u.back() != u'\r' && u.back() != u'\n')
        wynik.push_back(std::move(biezaca));
    return wynik;
}

// The fields of a line of ASCII characters without a double quote, by the rules alone; nullopt
// for any other line.
std::optional<QStringList> polaProstejLinii(const Linia& l, QChar separator)
{
    QString tekst;
    for (const char16_t c : l.jednostki) {
        if (c >= 0x80 || c == u'"')
            return std::nullopt;
        tekst.append(QChar(c));
    }
    if (tekst.isEmpty())
        return QStringList();
    QStringList pola = separator.isNull() ? QStringList{tekst} : tekst.split(separator);
    for (QString& p : pola) {
        qsizetype blanki = 0;
        while (blanki < p.size() && p.at(blanki) == u' ')
            ++blanki;
        p = p.mid(blanki).replace(QChar(0x0b), u'\n');
    }
    return pola;
}

QString quoted(const QStringList& fields, QChar separator)
{
    QStringList q;
    for (QString f : fields)
        q << u'"' + f.replace(u'"', QStringLiteral("\"\"")).replace(u'\n', QChar(0x0b)) + u'"';
    return q.join(separator.isNull() ? QString() : QString(separator));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    kalm::TabelaCSV tabela;
    try {
        tabela = kalm::CzytajCSV(bytes);
    } catch (const kalm::Error& e) {
        // A row of more fields holds at least as many separators.
        expectEqual(e.text().contains(QStringLiteral(" pól")) && bytes.size() > kalm::NajwiecejPolCSV, true,
                    "a refusal only past the limit of fields");
        return 0;
    }

    bool szesnastkowe = false;
    const std::vector<Linia> wzor = linie(bytes, szesnastkowe);
    expectEqual(tabela.Wiersze.size(), qsizetype(wzor.size()), "number of rows");
    for (qsizetype i = 0; i < tabela.Wiersze.size(); ++i) {
        const QStringList& wiersz = tabela.Wiersze.at(i);
        if (!szesnastkowe) {
            if (const auto pola = polaProstejLinii(wzor[std::size_t(i)], tabela.Separator))
                expectEqual(wiersz, *pola, "the fields of a plain line");
        }
        if (tabela.Separator.isNull() && wiersz.size() > 1)
            expectEqual(wiersz.size(), qsizetype(1), "fields of a row without a separator");
        for (const QString& pole : wiersz) {
            if (pole.contains(u'\r') || pole.contains(QChar(0x0b)))
                expectEqual(pole, QString(), "a field without CR and VT");
        }
        expectEqual(kalm::PolaLiniiCSV(quoted(wiersz, tabela.Separator), tabela.Separator), wiersz,
                    "a row written back in quotes");
    }
    return 0;
}
