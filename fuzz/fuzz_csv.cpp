// The persons import's CSV reader: any bytes as a file. Promises:
// - one row per line of the file (lines end at CR LF, LF or CR), or a refusal when a row has
//   more fields than a persons list can (the fuzzer's inputs are too short for the rows'
//   limit);
// - no field holds a CR or a VT (a VT becomes a line break, LF), and without a separator no
//   row has more than one field;
// - every row, written back with the guessed separator (each field in double quotes, its
//   quotes doubled, its line breaks as VT), splits into the same fields again.
//
// The seeds are the import test's files.

#include "Wspolne.h"

#include "platform/codepage/CodePage.h"
#include "platform/error/Error.h"
#include "registers/CzytnikCSV.h"

#include <QRegularExpression>

using kalm::fuzz::expectEqual;

namespace {

qsizetype lineCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    qsizetype n = text.split(lineEnd).size();
    if (text.endsWith(u'\r') || text.endsWith(u'\n'))
        --n; // a line end at the end starts no line
    return n;
}

QString quoted(const QStringList& fields, QChar separator)
{
    QStringList q;
    for (QString f : fields)
        q << u'"' + f.replace(u'"', QStringLiteral("\"\"")).replace(u'\n', QChar(0x0b)) + u'"';
    return q.join(separator.isNull() ? QString() : QString(separator));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    kalm::TabelaCSV tabela;
    try {
        tabela = kalm::CzytajCSV(bytes);
    } catch (const kalm::Error& e) {
        // A row of more fields holds at least as many separators.
        expectEqual(e.text().contains(QStringLiteral(" pól")) && bytes.size() > kalm::NajwiecejPolCSV, true,
                    "a refusal only past the limit of fields");
        return 0;
    }

    expectEqual(tabela.Wiersze.size(), lineCount(kalm::codepage::decodeText(bytes)), "number of rows");
    for (const QStringList& wiersz : tabela.Wiersze) {
        if (tabela.Separator.isNull() && wiersz.size() > 1)
            expectEqual(wiersz.size(), qsizetype(1), "fields of a row without a separator");
        for (const QString& pole : wiersz) {
            if (pole.contains(u'\r') || pole.contains(QChar(0x0b)))
                expectEqual(pole, QString(), "a field without CR and VT");
        }
        expectEqual(kalm::PolaLiniiCSV(quoted(wiersz, tabela.Separator), tabela.Separator), wiersz,
                    "a row written back in quotes");
    }
    return 0;
}
