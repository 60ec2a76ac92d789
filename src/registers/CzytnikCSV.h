#pragma once

#include <QByteArrayView>
#include <QChar>
#include <QList>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>

namespace kalm {

// A persons import file as read: the rows of the grid, before any column is given a field.
struct TabelaCSV {
    // One row per line of the file, the first line included (a file has no header line of its
    // own), each the fields of its line. Rows may differ in length; an empty line gives a
    // row without fields.
    QList<QStringList> Wiersze;
    // The separator guessed from the first two lines; null when neither holds any of the
    // candidates, and then every line is one field.
    QChar Separator;
};

// A persons list has no more rows than this, nor a row more fields: a file past them would
// take the grid gigabytes (50 MB of bare line ends are 52 million rows).
constexpr qsizetype NajwiecejWierszyCSV = 100000;
constexpr qsizetype NajwiecejPolCSV = 100;

// Reads the whole content of a CSV file. Pure: no window, no file; any bytes within the
// limits above give rows, and past them it throws kalm::Error naming the limit (and the row)
// as soon as it gets there. The rules:
// - Encoding: as codepage::decodeText: a UTF-8 or UTF-16 byte-order mark names it; without
//   one, valid UTF-8 holding a byte above 127 is UTF-8, anything else Windows-1250. The mark
//   is not text, and neither are more marks straight after it (a file that went twice
//   through a program adding one).
// - Lines end at CR LF, LF or a lone CR; a line end at the end of the file starts no line.
//   An empty file (or one with nothing but marks) gives no rows.
// - Separator: the candidates are , ; # TAB | @ * - + & in this order of preference. First,
//   the candidate found the same number of times in the first two lines, and more often than
//   any earlier such candidate, wins; in this count a run of an even number of the same
//   character (",," as an empty field) does not count. Failing that, the same comparison
//   counting every occurrence. Failing that too (and always for a file of one line), the
//   candidate found most often in one of the two lines wins, the earlier on a tie.
// - Fields: as PolaLiniiCSV() with that separator.
TabelaCSV CzytajCSV(QByteArrayView bytes);
// The same, reporting as it goes: `postep` is called now and then with the code units read so
// far and all of them, from the calling thread; when it returns false the reading stops and
// nothing is returned.
std::optional<TabelaCSV>
CzytajCSV(QByteArrayView bytes, const std::function<bool(qsizetype zrobione, qsizetype wszystkie)>& postep);

// The fields of one line (without its line end) split at `separator` (null: the line is one
// field). Blanks before a field are dropped. A field that then starts with a double quote
// runs to its closing double quote, may hold separators, and stands for the text between
// the quotes with every doubled double quote made single; anything after the closing quote
// up to the next separator is dropped; a quote never closed makes the field empty and ends
// the line. The last field (no separator after its start) that starts with a double quote
// loses that quote and a double quote at its very end, and its doubled double quotes become
// single; so an unclosed quote there keeps the text. A separator at the end of the line is
// followed by an empty field; an empty line has no fields. A VT character (code 11) in a
// field becomes a line break (LF).
QStringList PolaLiniiCSV(QStringView line, QChar separator);

} // namespace kalm
