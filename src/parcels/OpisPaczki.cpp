#include "parcels/OpisPaczki.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <algorithm>

namespace kalm::OpisPaczki {

QString DoEdycji(const QString& tekst)
{
    QString wynik = tekst;
    wynik.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    wynik.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // QPlainTextEdit gives paragraph separators for line breaks.
    wynik.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    wynik.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return wynik;
}

QString DoZapisu(const QString& tekst)
{
    QString wynik = DoEdycji(tekst);
    wynik.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return wynik;
}

int Dlugosc(const QString& tekst)
{
    return int(DoZapisu(tekst).size());
}

QString Przytnij(const QString& tekst, int limit)
{
    const QString zapis = DoZapisu(tekst);
    if (zapis.size() <= limit)
        return zapis;
    int n = limit;
    // Half a CR LF is no line break.
    if (n > 0 && zapis.at(n - 1) == QLatin1Char('\r'))
        --n;
    return zapis.left(n);
}

namespace {

// The stored length the editor's text had after its last change.
const char* const DlugoscPoprzednia = "kalmDlugoscOpisu";

} // namespace

void Ogranicz(QPlainTextEdit* edytor, int limit)
{
    QObject::connect(edytor, &QPlainTextEdit::textChanged, edytor, [edytor, limit] {
        const QString tekst = DoEdycji(edytor->toPlainText());
        const int dlugosc = Dlugosc(tekst);
        // A text over the limit as it was put in keeps its length until it is shortened.
        const int dozwolona = std::max(limit, edytor->property(DlugoscPoprzednia).toInt());
        int nadmiar = dlugosc - dozwolona;
        if (nadmiar <= 0) {
            edytor->setProperty(DlugoscPoprzednia, dlugosc);
            return;
        }
        // What was just typed or pasted stands before the cursor: that is what goes.
        QTextCursor kursor = edytor->textCursor();
        int koniec = kursor.position();
        int poczatek = koniec;
        while (nadmiar > 0 && poczatek > 0) {
            --poczatek;
            nadmiar -= tekst.at(poczatek) == QLatin1Char('\n') ? 2 : 1;
        }
        if (nadmiar > 0) {
            // Nothing before the cursor (a text put in whole): the end goes instead.
            edytor->setPlainText(DoEdycji(Przytnij(tekst, dozwolona)));
            edytor->moveCursor(QTextCursor::End);
            return;
        }
        kursor.setPosition(poczatek);
        kursor.setPosition(koniec, QTextCursor::KeepAnchor);
        kursor.removeSelectedText();
        edytor->setTextCursor(kursor);
    });
}

void Wczytaj(QPlainTextEdit* edytor, const QString& tekst)
{
    // Whole: the limit holds what is typed, not what was stored.
    edytor->setProperty(DlugoscPoprzednia, Dlugosc(tekst));
    edytor->setPlainText(DoEdycji(tekst));
}

} // namespace kalm::OpisPaczki
