#pragma once

#include <QString>

class QPlainTextEdit;

// A parcel's description as both parcel windows store it: line breaks as CR LF, and at most
// as many characters as column Opis holds, each line break counted as the two it takes there.
namespace kalm::OpisPaczki {

// Characters column Opis holds.
constexpr int Limit = 255;

// The text as it is stored: every line break (CR LF, LF or a lone CR) written as CR LF.
QString DoZapisu(const QString& tekst);
// The text for a multi-line editor: line breaks as LF.
QString DoEdycji(const QString& tekst);
// Characters the text takes once stored.
int Dlugosc(const QString& tekst);
// The longest beginning of the text that fits `limit` once stored; a line break is never split.
QString Przytnij(const QString& tekst, int limit = Limit);

// Keeps the editor's text within `limit` stored characters: what a typing or a paste adds
// beyond it is dropped, as a length-limited edit does. A text already longer (one put in by
// Wczytaj) is never cut; it only cannot grow.
void Ogranicz(QPlainTextEdit* edytor, int limit = Limit);
// Puts a stored text into a limited editor whole, even one that does not fit the limit.
void Wczytaj(QPlainTextEdit* edytor, const QString& tekst);

} // namespace kalm::OpisPaczki
