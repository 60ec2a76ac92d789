#include "registers/EksportCSV.h"

#include "platform/file/File.h"

#include <QByteArray>

namespace {

// Rows written between two progress reports and buffered between two writes.
constexpr int wierszyNaPorcje = 512;

void dopisz(QString& wiersz, const QString& wartosc)
{
    if (wartosc.isEmpty()) {
        wiersz += QStringLiteral("\"\"");
        return;
    }
    bool przecinek = false, nowaLinia = false, cudzyslow = false;
    for (const QChar c : wartosc) {
        const char16_t u = c.unicode();
        przecinek |= u == u',';
        nowaLinia |= u == u'\n';
        cudzyslow |= u == u'"';
    }
    if (!przecinek && !nowaLinia && !cudzyslow) {
        wiersz += wartosc;
        return;
    }
    QString v = wartosc;
    v.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    if (przecinek || nowaLinia)
        v.replace(QStringLiteral("\r\n"), QString(QChar(11)));
    else
        v.remove(QLatin1Char('\r'));
    wiersz += QLatin1Char('"');
    wiersz += v;
    wiersz += QLatin1Char('"');
}

} // namespace

QString PoleCSV(const QString& wartosc)
{
    QString s;
    dopisz(s, wartosc);
    return s;
}

bool ZapiszCSV(const QString& plik, const QStringList& naglowki, int wiersze,
               const std::function<QString(int, int)>& tekst, const std::function<bool(int)>& postep)
{
    kalm::file::AtomicWriter out(plik);
    const int kolumny = int(naglowki.size());
    QString porcja;
    porcja.reserve(64 * 1024);
    porcja += QChar(0xFEFF); // the byte-order mark, EF BB BF in UTF-8
    for (int k = 0; k < kolumny; ++k) {
        if (k > 0)
            porcja += QLatin1Char(',');
        dopisz(porcja, naglowki.at(k));
    }
    porcja += QStringLiteral("\r\n");
    for (int r = 0; r < wiersze; ++r) {
        for (int k = 0; k < kolumny; ++k) {
            if (k > 0)
                porcja += QLatin1Char(',');
            dopisz(porcja, tekst(r, k));
        }
        porcja += QStringLiteral("\r\n");
        if ((r + 1) % wierszyNaPorcje == 0) {
            out.write(porcja.toUtf8());
            porcja.clear();
            if (postep && !postep(r + 1))
                return false; // the writer removes its temporary file
        }
    }
    out.write(porcja.toUtf8());
    out.commit();
    return true;
}
