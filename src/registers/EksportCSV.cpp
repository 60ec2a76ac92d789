/*
 * Writes CSV files through kalm::file::AtomicWriter. WierszCSV appends quoted UTF-8 values to one
 * std::string that starts with the byte-order mark and the header row, and the string goes to the
 * file whenever it reaches about 256 KiB. ZapiszCSV adapts a per-cell text callback to
 * ZapiszCSVUtf8. PoleCSV runs a single value through the same quoting.
 */
#include "registers/EksportCSV.h"

#include "platform/file/File.h"

#include <QByteArray>

namespace kalm {

namespace {

// Rows written between two progress reports.
constexpr int wierszyNaPorcje = 512;
// Bytes gathered before they go to the file.
constexpr std::size_t porcjaBajtow = 256 * 1024;

std::string_view widok(const QByteArray& b)
{
    return std::string_view(b.constData(), std::size_t(b.size()));
}

} // namespace

// With `linie` set, CR LF becomes one VT and a lone CR stays; without it, every CR is dropped, and
// double quotes are always doubled.
void WierszCSV::wCudzyslowie(std::string_view v, bool linie)
{
    out += '"';
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c == '"') {
            out += "\"\"";
        } else if (c != '\r') {
            out += c;
        } else if (linie && i + 1 < v.size() && v[i + 1] == '\n') {
            out += '\v';
            ++i;
        } else if (linie) {
            out += '\r'; // a CR of its own stays in a value quoted for its line breaks
        }
    }
    out += '"';
}

QString PoleCSV(const QString& wartosc)
{
    std::string s;
    WierszCSV(s).pole(widok(wartosc.toUtf8()));
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

bool ZapiszCSVUtf8(const QString& plik, const QStringList& naglowki, int wiersze,
                   const std::function<void(int, WierszCSV&)>& wiersz, const std::function<bool(int)>& postep)
{
    kalm::file::AtomicWriter out(plik);
    std::string porcja;
    // The extra 64 KiB gives room for the row that carries the buffer past the flush size.
    porcja.reserve(porcjaBajtow + 64 * 1024);
    porcja += "\xEF\xBB\xBF"; // the byte-order mark
    WierszCSV w(porcja);
    for (const QString& n : naglowki)
        w.pole(widok(n.toUtf8()));
    w.koniec();
    for (int r = 0; r < wiersze; ++r) {
        wiersz(r, w);
        w.koniec();
        if (porcja.size() >= porcjaBajtow) {
            out.write(porcja);
            porcja.clear();
        }
        // `postep` is asked after rows 512, 1024 and so on; false returns before commit, so
        // nothing replaces the target file.
        if ((r + 1) % wierszyNaPorcje == 0 && postep && !postep(r + 1))
            return false; // the writer removes its temporary file
    }
    // The last partial chunk is written before commit finishes the atomic save.
    out.write(porcja);
    out.commit();
    return true;
}

bool ZapiszCSV(const QString& plik, const QStringList& naglowki, int wiersze,
               const std::function<QString(int, int)>& tekst, const std::function<bool(int)>& postep)
{
    const int kolumny = int(naglowki.size());
    return ZapiszCSVUtf8(
        plik, naglowki, wiersze,
        [&](int r, WierszCSV& w) {
            // Each cell is fetched as a QString and converted to UTF-8 once.
            for (int k = 0; k < kolumny; ++k)
                w.pole(widok(tekst(r, k).toUtf8()));
        },
        postep);
}

} // namespace kalm
