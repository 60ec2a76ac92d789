// The settings file: any bytes as a file, read, edited, saved and read again. Promises:
// - right after a write, the key reads as the value the file will hold (one line, in
//   Windows-1250, blanks around it dropped); after erasing a section's keys it has none;
// - the saved file reads as the memory copy did: the same sections, keys and values in the
//   same order, when the file read held nothing Windows-1250 lacks (saving turns that into
//   "?") and the saved bytes do not happen to be valid UTF-8 (then they read as UTF-8);
// - saving the saved file again gives the same bytes.
//
// The input's last bytes choose the edits; the rest is the file, so a seed is a settings file
// followed by a few bytes of edits.

#include "Wspolne.h"

#include "platform/codepage/CodePage.h"
#include "platform/error/Error.h"
#include "platform/ini/IniFile.h"

#include <fuzzer/FuzzedDataProvider.h>

using kalm::IniFile;
using kalm::fuzz::expectEqual;

namespace {

const QString sections[] = {
    QStringLiteral("BazaDanych"),         QStringLiteral("bazadanych"), QStringLiteral("SMTP"),
    QStringLiteral("TrescPowiadomienia"), QStringLiteral(" Nowa "),     QStringLiteral("Zażółć"),
};
const QString keys[] = {
    QStringLiteral("Host"), QStringLiteral("HOST"), QStringLiteral("L0"),  QStringLiteral("L1"),
    QStringLiteral("Pass"), QStringLiteral("Gęś"),  QStringLiteral("GĘŚ"), QStringLiteral("a b"),
};
const QString values[] = {
    QString(),
    QStringLiteral("1"),
    QStringLiteral("  z blankami \t"),
    QStringLiteral("a=b"),
    QStringLiteral("[Sekcja]"),
    QStringLiteral(";x"),
    QStringLiteral("dwie\r\nlinie"),
    QStringLiteral("CR\rsam"),
    QStringLiteral("Zażółć gęślą jaźń"),
    QStringLiteral("中😀"),
    QStringLiteral("\u00a0nbsp\u00a0"),
    QStringLiteral("\x01\x7f"),
};

template <typename T, std::size_t N> const T& pick(FuzzedDataProvider& fdp, const T (&table)[N])
{
    return table[fdp.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

// Every section the file offers, with its keys and values in file order.
QStringList state(const IniFile& ini)
{
    QStringList all;
    for (const QString& s : ini.sectionNames())
        all << u'[' + s + u']' << ini.sectionKeys(s).join(u'\x1f') << ini.sectionValues(s).join(u'\x1f');
    return all;
}

QString asStored(const QString& value)
{
    QString v = value;
    v.replace(u'\r', u' ').replace(u'\n', u' ');
    return kalm::codepage::fromAnsi(kalm::codepage::toAnsi(v)).trimmed();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    struct Edit {
        int op;
        QString section;
        QString key;
        QString value;
        int fromFile;
    };
    std::vector<Edit> edits(fdp.ConsumeIntegralInRange(0, 6));
    for (Edit& e : edits) {
        e.op = fdp.ConsumeIntegralInRange(0, 3);
        e.section = pick(fdp, sections);
        e.key = pick(fdp, keys);
        e.value = pick(fdp, values);
        e.fromFile = fdp.ConsumeIntegralInRange(0, 3); // 1: the file's first section, 2: also its first key
    }
    const std::vector<char> rest = fdp.ConsumeRemainingBytes<char>();
    const QByteArray bytes(rest.data(), static_cast<qsizetype>(rest.size()));

    const QString path = kalm::fuzz::folder() + QStringLiteral("/kalm.ini");
    kalm::fuzz::put(path, bytes);
    IniFile ini(path);
    for (Edit& e : edits) {
        const QStringList inFile = ini.sectionNames();
        if (e.fromFile >= 1 && !inFile.isEmpty()) {
            e.section = inFile.first();
            const QStringList k = ini.sectionKeys(e.section);
            if (e.fromFile >= 2 && !k.isEmpty())
                e.key = k.first();
        }
        try {
            switch (e.op) {
            case 0:
            case 1:
                ini.writeString(e.section, e.key, e.value);
                expectEqual(ini.readString(e.section, e.key, QStringLiteral("(brak)")), asStored(e.value),
                            "value read after the write");
                break;
            case 2:
                ini.deleteKey(e.section, e.key);
                break;
            case 3:
                ini.eraseSectionKeys(e.section);
                expectEqual(ini.sectionKeys(e.section), QStringList(), "keys after erasing the section");
                break;
            }
        } catch (const kalm::Error&) {
            // A name from the file that Windows-1250 cannot hold: refused, nothing written.
        }
    }

    const QStringList before = state(ini);
    ini.save();
    const QByteArray saved = kalm::fuzz::get(path);
    if (kalm::codepage::detectEncoding(saved) != kalm::codepage::Encoding::Windows1250)
        return 0; // Windows-1250 bytes that are also UTF-8: they read as UTF-8

    const IniFile again(path);
    const QString text = kalm::codepage::decodeText(bytes);
    if (kalm::codepage::fromAnsi(kalm::codepage::toAnsi(text)) == text)
        expectEqual(state(again), before, "the saved file");
    again.save();
    expectEqual(kalm::fuzz::get(path), saved, "the file saved twice");
    return 0;
}
