#pragma once

#include <QElapsedTimer>
#include <QString>

class QAbstractItemModel;

namespace kalm::ui {

// The first row of `model` (its display texts in `kolumna`), from row `od` on and round from the
// top, whose text begins with `poczatek`, letter case aside: a row with the letters as typed
// comes before one that fits only when diacritics are left out ("Zak" finds Zakrzewski before
// Żak, and Żak when nobody's name begins with Zak). -1 when no row fits.
int wierszZPoczatkiem(const QAbstractItemModel& model, const QString& poczatek, int od = 0, int kolumna = 0);

// Type-ahead over a list, as list views do it, but blind to diacritics: keys typed in quick
// succession make one text that the list goes to; a key typed after a pause starts a new text
// from the row after the current one, and the same key typed again goes on to the next row
// that begins with it.
class SzukanieWpisywaniem
{
public:
    // The row the keys typed so far lead to, given the key typed now and the current row (-1
    // for none); -1 when none fits.
    int szukaj(const QAbstractItemModel& model, int biezacy, const QString& klawisz, int kolumna = 0);

private:
    QString wpisane_;
    QElapsedTimer czas_;
};

} // namespace kalm::ui
