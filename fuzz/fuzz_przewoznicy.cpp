// The carriers' table, a file an administrator writes: any bytes as the table's text. Promises:
// - the text either loads or throws kalm::Error (its message names the file);
// - a table that loads classifies every code without crashing or hanging, and each answer is
//   the rules' own: the first rule whose regular expression fits the code (its blanks removed,
//   its letters capital) and whose check digit is right, else the first that fits, flagged
//   (the quick way over plain shapes must not answer otherwise);
// - a code gets the same answer as text, as UTF-8 and from the cache.
// The codes: a few of every shipped shape, for each plain shape of the table one code of its
// first and one of its last allowed characters, and every field of the input's lines.
//
// The seeds are the shipped table and variants of it.

#include "Wspolne.h"

#include "core/Przewoznik.h"
#include "platform/error/Error.h"

using kalm::fuzz::expectEqual;

namespace {

// The answer by the rules' regular expressions alone.
kalm::Przewoznicy::Numer wgWyrazen(const kalm::Przewoznicy& t, const QString& kod)
{
    QString k;
    for (const QChar c : kod)
        if (!c.isSpace())
            k.append(c.toUpper());
    int pierwsza = -1;
    for (const kalm::RegulaPrzewoznika& r : t.Reguly()) {
        if (!r.wzorzec.match(k).hasMatch())
            continue;
        if (kalm::CyfraKontrolnaZgodna(r.kontrola, k))
            return {r.numer, false};
        if (pierwsza < 0)
            pierwsza = r.numer;
    }
    return pierwsza < 0 ? kalm::Przewoznicy::Numer{} : kalm::Przewoznicy::Numer{pierwsza, true};
}

QString opis(const kalm::Przewoznicy::Numer& n)
{
    return QString::number(n.przewoznik) +
           (n.zlaCyfraKontrolna ? QStringLiteral(" (wrong digit)") : QString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray tekst(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    kalm::Przewoznicy tabela;
    try {
        tabela.Wczytaj(tekst, QStringLiteral("przewoznicy.csv"));
    } catch (const kalm::Error& e) {
        if (!e.text().contains(QStringLiteral("\"przewoznicy.csv\"")))
            expectEqual(e.text(), QStringLiteral("an error naming the file"), "the error");
        return 0;
    }

    QStringList kody = {
        QStringLiteral("RR123456785PL"),
        QStringLiteral("rr 123 456 785 pl"),
        QStringLiteral("RR123456780PL"),
        QStringLiteral("CP123456785DE"),
        QStringLiteral("1Z999AA10123456784"),
        QStringLiteral("1Z999AA10123456785"),
        QStringLiteral("00123456789012345678"),
        QStringLiteral("123456789012345678901234"),
        QStringLiteral("1234567890123A"),
        QStringLiteral("123456789012"),
        QStringLiteral("JJD123456789012345678"),
        QStringLiteral("ŻÓŁĆ123"),
        QString(),
        QStringLiteral("  "),
    };
    for (const kalm::RegulaPrzewoznika& r : tabela.Reguly()) {
        if (r.pozycje.empty())
            continue;
        QString pierwsze, ostatnie;
        for (const auto& m : r.pozycje) {
            int od = -1, doo = -1;
            for (int c = 0; c < 128; ++c)
                if ((m[std::size_t(c / 64)] >> (c % 64)) & 1) {
                    if (od < 0)
                        od = c;
                    doo = c;
                }
            pierwsze.append(QChar(od < 0 ? u'?' : char16_t(od)));
            ostatnie.append(QChar(doo < 0 ? u'?' : char16_t(doo)));
        }
        kody << pierwsze << ostatnie;
    }
    for (const QByteArray& linia : tekst.split('\n').mid(0, 64))
        for (const QByteArray& pole : linia.split(';'))
            kody << QString::fromUtf8(pole.left(80));

    for (const QString& kod : std::as_const(kody)) {
        const kalm::Przewoznicy::Numer wzor = wgWyrazen(tabela, kod);
        const kalm::Przewoznicy::Numer n = tabela.RozpoznajNumer(QStringView(kod));
        expectEqual(opis(n), opis(wzor), qPrintable(QStringLiteral("the carrier of \"%1\"").arg(kod)));
        const QByteArray utf8 = kod.toUtf8();
        expectEqual(opis(tabela.RozpoznajNumer(std::string_view(utf8.constData(), std::size_t(utf8.size())))),
                    opis(wzor), "the carrier of the code in UTF-8");
        for (int raz = 0; raz < 2; ++raz) { // the second answer comes from the cache
            const kalm::Rozpoznanie r = tabela.Rozpoznaj(kod);
            expectEqual(r.przewoznik, wzor.przewoznik < 0 ? QString() : tabela.Nazwy().at(wzor.przewoznik),
                        "the carrier's name");
            expectEqual(r.zlaCyfraKontrolna, wzor.zlaCyfraKontrolna, "the wrong digit's flag");
        }
    }
    return 0;
}
