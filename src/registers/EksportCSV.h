#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kalm {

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

// One row of the file being written: its values in order, each given in UTF-8 and written as
// it is, quoted as PoleCSV quotes (the characters the rules look at are ASCII, and no byte of
// a multi-byte character can be taken for one of them).
class WierszCSV
{
public:
    explicit WierszCSV(std::string& bufor) : out(bufor) {}
    void pole(std::string_view v)
    {
        if (!pierwsze)
            out += ',';
        pierwsze = false;
        if (v.empty()) {
            out += "\"\"";
            return;
        }
        bool przecinek = false, nowaLinia = false, cudzyslow = false;
        for (const char c : v) {
            przecinek |= c == ',';
            nowaLinia |= c == '\n';
            cudzyslow |= c == '"';
        }
        if (!przecinek && !nowaLinia && !cudzyslow)
            out += v;
        else
            wCudzyslowie(v, przecinek || nowaLinia);
    }
    void koniec()
    {
        out += "\r\n";
        pierwsze = true;
    }

private:
    void wCudzyslowie(std::string_view v, bool linie);
    std::string& out;
    bool pierwsze = true;
};

// The same for exports of many rows, with no UTF-16 text made on the way: `wiersz(row, w)`
// gives the row's values to `w`, as many as there are headers.
bool ZapiszCSVUtf8(const QString& plik, const QStringList& naglowki, int wiersze,
                   const std::function<void(int wiersz, WierszCSV& w)>& wiersz,
                   const std::function<bool(int zrobione)>& postep = {});

// Texts by an integer key (a person's name by ID) in UTF-8, each made once: a desk's thousands
// of persons stand in the hundred thousand rows of an export.
class TekstyWedlugKlucza
{
public:
    // The text of `klucz`; `zrob()` gives it (a QString) the first time.
    template <typename Zrob> std::string_view tekst(qint64 klucz, Zrob&& zrob)
    {
        Miejsce* m = nullptr;
        if (klucz >= 0 && klucz < qint64(1) << 20) { // keys near their count, as identities are
            if (std::size_t(klucz) >= wedlugKlucza.size())
                wedlugKlucza.resize(std::size_t(klucz) + 1);
            m = &wedlugKlucza[std::size_t(klucz)];
        } else {
            m = &inne[klucz];
        }
        if (m->dlugosc < 0) {
            const QByteArray t = zrob().toUtf8();
            m->od = std::uint32_t(bajty.size());
            m->dlugosc = std::int32_t(t.size());
            bajty.append(t.constData(), std::size_t(t.size()));
        }
        return std::string_view(bajty).substr(m->od, std::size_t(m->dlugosc));
    }

private:
    struct Miejsce {
        std::uint32_t od = 0;
        std::int32_t dlugosc = -1; // not made yet
    };
    std::vector<Miejsce> wedlugKlucza;
    QHash<qint64, Miejsce> inne;
    std::string bajty;
};

} // namespace kalm
