#pragma once

#include <QLocale>
#include <QStringView>

namespace kalm {

// The desk speaks Polish whatever the machine's language: dates, numbers, the calendars of
// date fields and the order of names are Polish on every workstation.
QLocale polishLocale();
// Makes the Polish locale the default of every QLocale made from now on (QLocale(), the date
// fields and their calendars, QString::arg with %L).
void usePolishLocale();

// Names compared in Polish alphabetical order (Ł after L, Ó after O, Ż last), letter case
// counting only between otherwise equal names; names equal to the collation are ordered by
// their code points, so that the order is total. Negative, zero or positive.
int comparePolish(QStringView a, QStringView b);
inline bool lessPolish(QStringView a, QStringView b)
{
    return comparePolish(a, b) < 0;
}

// Searching as a clerk types, often without Polish letters: letter case and diacritics do not
// count ("wisn" finds Wiśniewska, "zak" finds Żak; ł counts as l). One character folded so.
QChar foldForSearch(QChar c);
// A whole text folded so, character by character (one character for one).
QString foldForSearch(QStringView text);
// Whether `text` begins with, or holds, `folded` (already folded): `text` is folded only as
// far as it is compared, and nothing is allocated.
bool startsWithFolded(QStringView text, QStringView folded);
bool containsFolded(QStringView text, QStringView folded);

} // namespace kalm
