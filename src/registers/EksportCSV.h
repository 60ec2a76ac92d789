#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The parcel list as a CSV file: UTF-8 with its byte-order mark, values separated by ","
// and rows ended by CR LF.

// One value as the file holds it: every double quote doubled; a value with a comma or a line
// break in double quotes, each CR LF inside written as the character 11 (vertical tab); a value
// with a double quote (and neither) in double quotes, CR dropped; an empty value as "".
QString PoleCSV(const QString& wartosc);

// Writes the header row and `wiersze` rows of `kolumny` values (`tekst(row, column)`) to
// `plik` through an atomic save. `postep(done)` is asked every few hundred rows; false cancels
// the export. Returns false when cancelled. A cancelled or failed export leaves no file and an
// earlier file of the name as it was; a failure throws kalm::Error.
bool ZapiszCSV(const QString& plik, const QStringList& naglowki, int wiersze,
               const std::function<QString(int wiersz, int kolumna)>& tekst,
               const std::function<bool(int zrobione)>& postep = {});
