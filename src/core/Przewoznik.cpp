#include "core/Przewoznik.h"

#include "platform/error/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <chrono>
#include <type_traits>

// The built-in table lives in a static library, so its resource is registered by hand (outside
// our namespace: the macro declares the registering function in the namespace it is used in).
static void zarejestrujTabele()
{
    Q_INIT_RESOURCE(przewoznicy);
}

namespace kalm {

namespace {

// A desk scans a few hundred codes a day and the register shows up to a million: the cache
// holds the recent ones and starts again when full, so it never grows with the register.
constexpr qsizetype pojemnoscPamieci = 65536;
// What the fast way answers for a code it leaves to the regular expressions.
constexpr int ogolnaDroga = -2;

QString bezOdstepowWielkimi(const QString& kod)
{
    QString wynik;
    wynik.reserve(kod.size());
    for (const QChar c : kod) {
        if (!c.isSpace())
            wynik.append(c.toUpper());
    }
    return wynik;
}

struct TabelaProgramu {
    Przewoznicy tabela;
    QString blad;

    TabelaProgramu()
    {
        zarejestrujTabele();
        QFile wbudowana(QStringLiteral(":/kalm/przewoznicy.csv"));
        const QString plik = Przewoznicy::PlikTabeli(QCoreApplication::applicationDirPath());
        try {
            if (!plik.isEmpty()) {
                tabela.WczytajPlik(plik);
                return;
            }
        } catch (const std::exception& e) {
            blad = errorText(e);
        }
        if (!wbudowana.open(QIODevice::ReadOnly))
            return;
        // The program's own table: a load made slow by a busy machine must not refuse it.
        tabela.Wczytaj(wbudowana.readAll(), wbudowana.fileName(), false);
    }
};

TabelaProgramu& tabelaProgramu()
{
    static TabelaProgramu t;
    return t;
}

// The check digits over any kind of characters: the UTF-16 of a text or the bytes of a code.
template <typename Znak> int cyfraS10(const Znak* z, qsizetype dlugosc)
{
    static constexpr int wagi[8] = {8, 6, 4, 2, 3, 5, 9, 7};
    if (dlugosc != 8)
        return -1;
    int suma = 0;
    for (int i = 0; i < 8; ++i) {
        const auto c = char16_t(static_cast<std::make_unsigned_t<Znak>>(z[i]));
        if (c < u'0' || c > u'9')
            return -1;
        suma += (c - u'0') * wagi[i];
    }
    const int cyfra = 11 - suma % 11;
    return cyfra == 10 ? 0 : cyfra == 11 ? 5 : cyfra;
}

template <typename Znak> int cyfraUps(const Znak* z, qsizetype dlugosc)
{
    if (dlugosc != 15)
        return -1;
    int suma = 0;
    for (int i = 0; i < 15; ++i) {
        const auto c = char16_t(static_cast<std::make_unsigned_t<Znak>>(z[i]));
        int wartosc;
        if (c >= u'0' && c <= u'9')
            wartosc = c - u'0';
        else if (c >= u'A' && c <= u'Z')
            wartosc = (c - u'A' + 2) % 10;
        else
            return -1;
        suma += (i % 2 == 0) ? wartosc : 2 * wartosc;
    }
    return (10 - suma % 10) % 10;
}

template <typename Znak> bool cyfraZgodna(KontrolaCyfry kontrola, const Znak* kod, qsizetype dlugosc)
{
    const auto cyfra = [&](qsizetype i) {
        const auto c = char16_t(static_cast<std::make_unsigned_t<Znak>>(kod[i]));
        return c >= u'0' && c <= u'9' ? int(c - u'0') : -2;
    };
    switch (kontrola) {
    case KontrolaCyfry::Brak:
        return true;
    case KontrolaCyfry::S10:
        // Two letters, eight serial digits, the check digit, two letters.
        return dlugosc == 13 && cyfraS10(kod + 2, 8) == cyfra(10);
    case KontrolaCyfry::Ups:
        // "1Z", fifteen characters, the check digit.
        return dlugosc == 18 && cyfraUps(kod + 2, 15) == cyfra(17);
    }
    return true;
}

// The ASCII characters allowed at each position of a plain shape: characters, classes of
// characters and ranges ("[0-9A-Z]", "\d"), each maybe repeated an exact number of times ("{9}").
// Empty for any other pattern, which is then matched by its expression only.
std::vector<std::array<quint64, 2>> pozycjeWzorca(const QString& w, int najdluzszy)
{
    using Maska = std::array<quint64, 2>;
    std::vector<Maska> wynik;
    const auto dodaj = [](Maska& m, char16_t c) { m[c / 64] |= quint64(1) << (c % 64); };
    const auto cyfry = [&](Maska& m) {
        for (char16_t c = u'0'; c <= u'9'; ++c)
            dodaj(m, c);
    };
    // An escaped character that stands for itself: punctuation, not a letter or digit (those
    // are classes, anchors or references).
    const auto zwykly = [](char16_t c) {
        return c < 128 && !(c >= u'0' && c <= u'9') && !(c >= u'A' && c <= u'Z') && !(c >= u'a' && c <= u'z');
    };
    static const QString meta = QStringLiteral(".^$|?*+()[]{}\\");
    const qsizetype n = w.size();
    qsizetype i = 0;
    while (i < n) {
        Maska m{0, 0};
        const char16_t c = w[i].unicode();
        if (c >= 128 || c < 32)
            return {};
        if (c == u'[') {
            ++i;
            if (i < n && (w[i] == u'^' || w[i] == u']'))
                return {};
            bool pusta = true;
            while (i < n && w[i] != u']') {
                char16_t a = w[i].unicode();
                if (a >= 128 || a < 32 || a == u'[')
                    return {};
                if (a == u'\\') {
                    if (i + 1 >= n)
                        return {};
                    const char16_t e = w[i + 1].unicode();
                    if (e == u'd') {
                        cyfry(m);
                        i += 2;
                        pusta = false;
                        continue;
                    }
                    if (!zwykly(e))
                        return {};
                    a = e;
                    ++i;
                }
                ++i;
                if (i + 1 < n && w[i] == u'-' && w[i + 1] != u']') {
                    const char16_t b = w[i + 1].unicode();
                    if (b >= 128 || b == u'\\' || b == u'[' || b < a)
                        return {};
                    for (char16_t x = a; x <= b; ++x)
                        dodaj(m, x);
                    i += 2;
                } else {
                    dodaj(m, a);
                }
                pusta = false;
            }
            if (i >= n || pusta)
                return {};
            ++i;
        } else if (c == u'\\') {
            if (i + 1 >= n)
                return {};
            const char16_t e = w[i + 1].unicode();
            if (e == u'd')
                cyfry(m);
            else if (zwykly(e))
                dodaj(m, e);
            else
                return {};
            i += 2;
        } else if (meta.contains(QChar(c))) {
            return {};
        } else {
            dodaj(m, c);
            ++i;
        }
        int razy = 1;
        if (i < n && w[i] == u'{') {
            razy = 0;
            qsizetype j = i + 1;
            for (; j < n && w[j] >= u'0' && w[j] <= u'9' && razy <= najdluzszy; ++j)
                razy = razy * 10 + (w[j].unicode() - u'0');
            if (j == i + 1 || j >= n || w[j] != u'}')
                return {};
            i = j + 1;
        }
        if (i < n && (w[i] == u'?' || w[i] == u'*' || w[i] == u'+' || w[i] == u'{'))
            return {};
        if (qsizetype(wynik.size()) + razy > najdluzszy)
            return {};
        wynik.insert(wynik.end(), std::size_t(razy), m);
    }
    return wynik;
}

// How long a rule that is not a plain shape may take one code at its worst: the register
// matches up to a million codes, and a rule with nested repetitions ("(A+)+B") can take
// seconds over one.
constexpr std::chrono::microseconds najdluzejNaKod{2000};
// Probes grow up to this length: longer than any code the register holds.
constexpr int najdluzszaProba = 64;

// Whether matching `tekst` takes the rule longer than a code may: the shortest of three runs,
// so that a thread put aside for a moment does not count; `dopasowanie` gets the last result.
bool zbytWolno(const QRegularExpression& wzorzec, const QString& tekst, QRegularExpression::MatchType typ,
               QRegularExpressionMatch& dopasowanie)
{
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        dopasowanie = wzorzec.match(tekst, 0, typ);
        if (std::chrono::steady_clock::now() - start <= najdluzejNaKod)
            return false;
    }
    return true;
}

// A code on which the rule takes too long, or an empty text. The probe is the worst case of
// a backtracking match: the longest text the rule still reads as the beginning of a code,
// grown a character at a time (the one before first, so that runs form, where nested
// repetitions try every way to split them), each step timed: the text as a whole code, and
// followed by each character tried, most of which end every match. Each character at most
// multiplies the time by a small factor, so the growth stops soon after the limit and never
// runs away itself.
QString zbytWolnyKod(const QRegularExpression& wzorzec, const QString& tekstWzorca)
{
    QString kandydaci = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!");
    for (const QChar c : tekstWzorca)
        if (c.unicode() > 32 && c.unicode() < 127 && !c.isLower() && !kandydaci.contains(c))
            kandydaci += c;
    QRegularExpressionMatch m;
    QString proba;
    while (proba.size() < najdluzszaProba) {
        if (zbytWolno(wzorzec, proba, QRegularExpression::NormalMatch, m))
            return proba;
        QChar nastepny;
        for (qsizetype i = -1; nastepny.isNull() && i < kandydaci.size(); ++i) {
            const QChar c = i < 0 ? (proba.isEmpty() ? QChar() : proba.back()) : kandydaci.at(i);
            if (c.isNull())
                continue;
            const QString dalej = proba + c;
            if (zbytWolno(wzorzec, dalej, QRegularExpression::PartialPreferFirstMatch, m))
                return dalej;
            if (m.hasMatch() || m.hasPartialMatch())
                nastepny = c;
        }
        if (nastepny.isNull())
            break;
        proba += nastepny;
    }
    return {};
}

} // namespace

QString TekstZlejCyfry()
{
    return QStringLiteral("Cyfra kontrolna kodu się nie zgadza — sprawdź, czy kod odczytano poprawnie");
}

int CyfraKontrolnaS10(QStringView osiemCyfr)
{
    return cyfraS10(osiemCyfr.utf16(), osiemCyfr.size());
}

int CyfraKontrolnaUps(QStringView pietnascieZnakow)
{
    return cyfraUps(pietnascieZnakow.utf16(), pietnascieZnakow.size());
}

bool CyfraKontrolnaZgodna(KontrolaCyfry kontrola, QStringView kod)
{
    return cyfraZgodna(kontrola, kod.utf16(), kod.size());
}

void Przewoznicy::Wczytaj(const QByteArray& tekst, const QString& nazwaPliku, bool sprawdzCzas)
{
    QList<RegulaPrzewoznika> reguly;
    QStringList nazwy;
    const QList<QByteArray> wiersze = tekst.split('\n');
    for (qsizetype n = 0; n < wiersze.size(); ++n) {
        QString wiersz = QString::fromUtf8(wiersze.at(n)).trimmed();
        if (n == 0 && wiersz.startsWith(QChar(0xFEFF)))
            wiersz.remove(0, 1);
        if (wiersz.isEmpty() || wiersz.startsWith(u'#'))
            continue;
        const auto blad = [&](const QString& co) {
            return Error(QStringLiteral("Tabela przewoźników \"%1\", wiersz %2: %3")
                             .arg(nazwaPliku)
                             .arg(n + 1)
                             .arg(co));
        };
        const QStringList pola = wiersz.split(u';');
        if (pola.size() < 2 || pola.size() > 3)
            throw blad(QStringLiteral("oczekiwano pól Nazwa;Wzorzec;Kontrola."));
        const QString nazwa = pola.at(0).trimmed();
        const QString wzorzec = pola.at(1).trimmed();
        const QString kontrola = pola.size() > 2 ? pola.at(2).trimmed().toUpper() : QString();
        if (nazwa.compare(QLatin1String("Nazwa"), Qt::CaseInsensitive) == 0 &&
            wzorzec.compare(QLatin1String("Wzorzec"), Qt::CaseInsensitive) == 0)
            continue;
        if (nazwa.isEmpty())
            throw blad(QStringLiteral("brak nazwy przewoźnika."));
        if (wzorzec.isEmpty())
            throw blad(QStringLiteral("brak wzorca kodu."));
        RegulaPrzewoznika r;
        r.nazwa = nazwa;
        r.wzorzec = QRegularExpression(QRegularExpression::anchoredPattern(wzorzec));
        if (!r.wzorzec.isValid())
            throw blad(QStringLiteral("błędny wzorzec \"%1\" (%2).").arg(wzorzec, r.wzorzec.errorString()));
        if (kontrola.isEmpty())
            r.kontrola = KontrolaCyfry::Brak;
        else if (kontrola == QLatin1String("S10"))
            r.kontrola = KontrolaCyfry::S10;
        else if (kontrola == QLatin1String("UPS"))
            r.kontrola = KontrolaCyfry::Ups;
        else
            throw blad(
                QStringLiteral("nieznana kontrola \"%1\" (dozwolone: S10, UPS albo nic).").arg(kontrola));
        r.wzorzec.optimize();
        r.pozycje = pozycjeWzorca(wzorzec, najdluzszyProsty);
        // A plain shape is matched without its expression; any other rule runs on every code.
        if (sprawdzCzas && r.pozycje.empty()) {
            // Probed without the shortcuts that look at the code first (a character every match
            // needs, the shortest length): a code that passes them backtracks all the same.
            QRegularExpression bezSkrotow(QStringLiteral("(*NO_START_OPT)") + r.wzorzec.pattern());
            bezSkrotow.optimize();
            if (const QString kod = zbytWolnyKod(bezSkrotow, wzorzec); !kod.isEmpty())
                throw blad(QStringLiteral("wzorzec \"%1\" sprawdza kod zbyt długo (ponad %2 ms dla kodu "
                                          "\"%3\"); trzeba go uprościć.")
                               .arg(wzorzec)
                               .arg(std::chrono::duration<double, std::milli>(najdluzejNaKod).count())
                               .arg(kod));
        }
        r.numer = int(nazwy.indexOf(nazwa));
        if (r.numer < 0) {
            r.numer = int(nazwy.size());
            nazwy.append(nazwa);
        }
        reguly.append(r);
    }
    std::array<std::vector<int>, najdluzszyProsty + 1> wgDlugosci;
    for (int i = 0; i < int(reguly.size()); ++i) {
        const auto& pozycje = reguly.at(i).pozycje;
        for (int d = 0; d <= najdluzszyProsty; ++d)
            if (pozycje.empty() || int(pozycje.size()) == d)
                wgDlugosci[std::size_t(d)].push_back(i);
    }
    QMutexLocker lock(&pamiecMutex_);
    reguly_ = reguly;
    nazwy_ = nazwy;
    wgDlugosci_ = std::move(wgDlugosci);
    pamiec_.clear();
}

void Przewoznicy::WczytajPlik(const QString& sciezka)
{
    QFile plik(sciezka);
    if (!plik.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Nie można odczytać tabeli przewoźników \"%1\": %2")
                        .arg(QDir::toNativeSeparators(sciezka), plik.errorString()));
    Wczytaj(plik.readAll(), QDir::toNativeSeparators(sciezka));
}

Przewoznicy::Numer Przewoznicy::rozpoznajWyrazeniem(const QString& kod) const
{
    const QString k = bezOdstepowWielkimi(kod);
    int pierwsza = -1;
    for (const RegulaPrzewoznika& r : reguly_) {
        if (!r.wzorzec.match(k).hasMatch())
            continue;
        if (CyfraKontrolnaZgodna(r.kontrola, k))
            return {r.numer, false};
        if (pierwsza < 0)
            pierwsza = r.numer;
    }
    return pierwsza < 0 ? Numer{} : Numer{pierwsza, true};
}

Przewoznicy::Numer Przewoznicy::rozpoznajKrotki(const char* k, int dlugosc) const
{
    int pierwsza = -1;
    QString tekst; // made only for a rule that is not a plain shape
    bool tekstGotowy = false;
    for (const int i : wgDlugosci_[std::size_t(dlugosc)]) {
        const RegulaPrzewoznika& r = reguly_.at(i);
        bool pasuje = true;
        if (!r.pozycje.empty()) {
            for (int p = 0; p < dlugosc && pasuje; ++p) {
                const auto c = static_cast<unsigned char>(k[p]);
                pasuje = (r.pozycje[std::size_t(p)][c / 64] >> (c % 64)) & 1;
            }
        } else {
            if (!tekstGotowy) {
                tekst = QString::fromLatin1(k, dlugosc);
                tekstGotowy = true;
            }
            pasuje = r.wzorzec.match(tekst).hasMatch();
        }
        if (!pasuje)
            continue;
        if (cyfraZgodna(r.kontrola, k, dlugosc))
            return {r.numer, false};
        if (pierwsza < 0)
            pierwsza = r.numer;
    }
    return pierwsza < 0 ? Numer{} : Numer{pierwsza, true};
}

template <typename Znak>
Przewoznicy::Numer Przewoznicy::rozpoznajZnaki(const Znak* kod, qsizetype dlugosc) const
{
    // Blanks out, letters in capitals, into a buffer on the stack; a character beyond ASCII or
    // a longer code goes the general way.
    char k[najdluzszyProsty];
    int n = 0;
    for (qsizetype i = 0; i < dlugosc; ++i) {
        const auto c = char16_t(static_cast<std::make_unsigned_t<Znak>>(kod[i]));
        if (c >= 0x80)
            return Numer{ogolnaDroga, false};
        if (c == u' ' || (c >= u'\t' && c <= u'\r'))
            continue;
        if (n == najdluzszyProsty)
            return Numer{ogolnaDroga, false};
        k[n++] = char(c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c);
    }
    return rozpoznajKrotki(k, n);
}

Przewoznicy::Numer Przewoznicy::RozpoznajNumer(QStringView kod) const
{
    const Numer n = rozpoznajZnaki(kod.utf16(), kod.size());
    return n.przewoznik == ogolnaDroga ? rozpoznajWyrazeniem(kod.toString()) : n;
}

Przewoznicy::Numer Przewoznicy::RozpoznajNumer(std::string_view kodUtf8) const
{
    const Numer n = rozpoznajZnaki(kodUtf8.data(), qsizetype(kodUtf8.size()));
    return n.przewoznik == ogolnaDroga
               ? rozpoznajWyrazeniem(QString::fromUtf8(kodUtf8.data(), qsizetype(kodUtf8.size())))
               : n;
}

Rozpoznanie Przewoznicy::Rozpoznaj(const QString& kod) const
{
    {
        QMutexLocker lock(&pamiecMutex_);
        const auto it = pamiec_.constFind(kod);
        if (it != pamiec_.constEnd())
            return *it;
    }
    const Numer n = RozpoznajNumer(QStringView(kod));
    const Rozpoznanie wynik{n.przewoznik < 0 ? QString() : nazwy_.at(n.przewoznik), n.zlaCyfraKontrolna};
    QMutexLocker lock(&pamiecMutex_);
    if (pamiec_.size() >= pojemnoscPamieci)
        pamiec_.clear();
    pamiec_.insert(kod, wynik);
    return wynik;
}

QString Przewoznicy::PlikTabeli(const QString& folderProgramu)
{
    const QDir folder(folderProgramu);
    for (const QString& wzgledna :
         {QStringLiteral("../share/kalm/przewoznicy.csv"), QStringLiteral("przewoznicy.csv")}) {
        const QString sciezka = QDir::cleanPath(folder.filePath(wzgledna));
        if (QFileInfo::exists(sciezka))
            return sciezka;
    }
    return {};
}

const Przewoznicy& Przewoznicy::Programu()
{
    return tabelaProgramu().tabela;
}

QString Przewoznicy::BladWczytania()
{
    return tabelaProgramu().blad;
}

} // namespace kalm
