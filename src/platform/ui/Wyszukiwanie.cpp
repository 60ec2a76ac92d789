/*
 * Prefix search over one model column that ignores diacritics through kalm::foldForSearch and
 * kalm::startsWithFolded. SzukanieWpisywaniem holds the text typed so far and a timer; on each key
 * it builds the text to search and hands it to wierszZPoczatkiem.
 */
#include "platform/ui/Wyszukiwanie.h"

#include "platform/locale/Polski.h"

#include <QAbstractItemModel>
#include <QApplication>

namespace kalm::ui {

int wierszZPoczatkiem(const QAbstractItemModel& model, const QString& poczatek, int od, int kolumna)
{
    const int n = model.rowCount();
    if (n == 0 || poczatek.isEmpty())
        return -1;
    // A start outside the rows falls back to row 0.
    if (od < 0 || od >= n)
        od = 0;
    const QString klucz = kalm::foldForSearch(poczatek);
    int bezZnakow = -1;
    for (int i = 0; i < n; ++i) {
        // Wraps round: with n=5 and od=3, rows 3, 4, 0, 1, 2 are checked.
        const int w = (od + i) % n;
        const QString tekst = model.index(w, kolumna).data(Qt::DisplayRole).toString();
        if (!kalm::startsWithFolded(tekst, klucz))
            continue;
        // A case-insensitive match on the letters as typed returns at once; the first match that
        // fits only once diacritics are folded is kept as the fallback.
        if (tekst.startsWith(poczatek, Qt::CaseInsensitive))
            return w;
        if (bezZnakow < 0)
            bezZnakow = w;
    }
    return bezZnakow;
}

int SzukanieWpisywaniem::szukaj(const QAbstractItemModel& model, int biezacy, const QString& klawisz,
                                int kolumna)
{
    if (klawisz.isEmpty())
        return -1;
    // After a pause the text starts again, from the row after the current one.
    bool dalej = false;
    // restart() returns the time since the last key and starts the timer again; a gap longer than
    // the platform's keyboard interval begins a new text.
    if (!czas_.isValid() || czas_.restart() > QApplication::keyboardInputInterval()) {
        wpisane_ = klawisz;
        dalej = biezacy >= 0;
        czas_.start();
    } else {
        wpisane_ += klawisz;
    }
    // "aaa": the next row that begins with a, not one that begins with aaa.
    QString szukane = wpisane_;
    // Example: "aaa" has three of its last letter out of three characters, so the search is "a"
    // from the row after the current one.
    if (wpisane_.size() > 1 && wpisane_.count(wpisane_.back()) == wpisane_.size()) {
        szukane = wpisane_.back();
        dalej = true;
    }
    const int od = biezacy < 0 ? 0 : (dalej ? biezacy + 1 : biezacy);
    return wierszZPoczatkiem(model, szukane, od, kolumna);
}

} // namespace kalm::ui
