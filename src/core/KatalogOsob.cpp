/*
 * Keeps an in-memory directory of persons in the order they were added, and answers lookups by ID,
 * display name and card number. Each change (Dodaj, Wyczysc, Podmien) marks the index stale, and
 * the next lookup runs indeksuj. It rebuilds the per-ID slots, kept in a dense array or a hash,
 * and three open-addressed tables: by active name, by any name and by active card. It also builds
 * one UTF-8 buffer holding all the names. Name and card comparisons ignore letter case, and card
 * keys pass through NumerKartyBezZer. References and views returned into the index last until the
 * next rebuild.
 */
#include "core/KatalogOsob.h"

#include "core/NumerKarty.h"

#include "platform/locale/Polski.h"

#include <algorithm>
#include <limits>

namespace kalm {

namespace {

// Blanks and control characters, as the display name is trimmed of them.
QString przytnij(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    // Code units up to 32 are the space and the control characters; a non-breaking space is kept.
    while (b < e && s.at(b).unicode() <= 32)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

// The ID that `tekst` is the decimal text of ("7", "-3"; not "07", "+7" or " 7").
bool liczbaId(const QString& tekst, qint64* id)
{
    const qsizetype n = tekst.size();
    const bool ujemna = n > 0 && tekst.at(0) == QLatin1Char('-');
    const qsizetype start = ujemna ? 1 : 0;
    // At most 10 digits, so v fits in qint64 before the int range check. "2147483648" parses but
    // is refused, and both "-0" and "007" are refused by the zero rule.
    if (n == start || n - start > 10)
        return false;
    if (tekst.at(start) == QLatin1Char('0') && (n - start > 1 || ujemna))
        return false;
    qint64 v = 0;
    for (qsizetype i = start; i < n; ++i) {
        const char16_t c = tekst.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
    }
    *id = ujemna ? -v : v;
    return *id >= std::numeric_limits<int>::min() && *id <= std::numeric_limits<int>::max();
}

// IDs up to this far beyond the number of persons are kept in the plain array.
constexpr qint64 zapasTablicy = 1024;

// A UTF-16 unit without letter case.
inline char16_t zlozony(char16_t c)
{
    // ASCII letters are lowered directly; other units go through Qt's case folding, one UTF-16
    // unit at a time.
    if (c < 128)
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
    return QChar(c).toCaseFolded().unicode();
}

std::uint32_t skrot(QStringView tekst)
{
    // A 32-bit xor-then-multiply hash over folded units, so names that rowneBezWielkosci finds
    // equal always get the same hash.
    std::uint32_t h = 2166136261u;
    for (const QChar c : tekst)
        h = (h ^ zlozony(c.unicode())) * 16777619u;
    return h | 1u; // never 0
}

bool rowneBezWielkosci(QStringView a, QStringView b)
{
    // Folding maps one unit to one unit, so strings of different lengths are never equal here.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (zlozony(a.at(i).unicode()) != zlozony(b.at(i).unicode()))
            return false;
    return true;
}

// Adds the UTF-8 of `s` to `out`, as toUtf8() makes it: written here, with no text made per
// name, for a directory of tens of thousands; a name with a lone surrogate goes through Qt,
// whatever it makes of one.
void dopiszUtf8(const QString& s, std::string& out)
{
    const std::size_t start = out.size();
    // A surrogate pair is two units and four bytes, so three bytes per unit always suffice; the
    // final resize trims the rest.
    out.resize(start + 3 * std::size_t(s.size())); // no UTF-16 unit takes more than 3 bytes
    char* z = out.data() + start;
    const char16_t* p = reinterpret_cast<const char16_t*>(s.constData());
    const char16_t* const e = p + s.size();
    for (; p < e; ++p) {
        const char16_t c = *p;
        if (c < 0x80) {
            *z++ = char(c);
        } else if (c < 0x800) {
            *z++ = char(0xC0 | c >> 6);
            *z++ = char(0x80 | (c & 0x3F));
        } else if (!QChar::isSurrogate(c)) {
            *z++ = char(0xE0 | c >> 12);
            *z++ = char(0x80 | ((c >> 6) & 0x3F));
            *z++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && p + 1 < e && QChar::isLowSurrogate(p[1])) {
            const char32_t u = QChar::surrogateToUcs4(c, p[1]);
            ++p;
            *z++ = char(0xF0 | u >> 18);
            *z++ = char(0x80 | ((u >> 12) & 0x3F));
            *z++ = char(0x80 | ((u >> 6) & 0x3F));
            *z++ = char(0x80 | (u & 0x3F));
        } else {
            // A lone surrogate abandons the partial output and appends Qt's own conversion of the
            // whole name instead.
            const QByteArray qt = s.toUtf8();
            out.resize(start);
            out.append(qt.constData(), std::size_t(qt.size()));
            return;
        }
    }
    out.resize(std::size_t(z - out.data()));
}

} // namespace

void KatalogOsob::Indeks::przygotuj(std::size_t ile)
{
    // The table size is a power of two, at least 16 and at least twice the count. Masking can then
    // replace a modulo, and at least half the slots stay empty, which ends every probe. For
    // example, 20 entries go from 16 to 32 to 64 slots.
    std::size_t rozmiar = 16;
    while (rozmiar < 2 * ile)
        rozmiar *= 2;
    skroty.assign(rozmiar, 0);
    miejsca.assign(rozmiar, 0);
}

QStringView KatalogOsob::Indeks::klucz(QStringView tekst) const
{
    // A card index compares the number after NumerKartyBezZer; any other index compares the field
    // as it is.
    return karty ? kalm::NumerKartyBezZer(tekst) : tekst;
}

QStringView KatalogOsob::Indeks::klucz(const Osoba& o) const
{
    // pole points to the Osoba member that this index is keyed on.
    return klucz(QStringView(o.*pole));
}

bool KatalogOsob::Indeks::dodaj(const std::vector<Osoba>& osoby, int p)
{
    const QStringView tekst = klucz(osoby[std::size_t(p)]);
    // A person without a card holds none: no lookup finds him by an empty number.
    if (karty && tekst.isEmpty())
        return false;
    const std::uint32_t h = skrot(tekst);
    const std::size_t maska = miejsca.size() - 1;
    // Linear probing from the hashed slot. miejsca holds the position plus one, so 0 marks an
    // empty slot.
    for (std::size_t i = h & maska;; i = (i + 1) & maska) {
        if (miejsca[i] == 0) {
            skroty[i] = h;
            miejsca[i] = p + 1;
            return true;
        }
        // A key that is already present, ignoring case, is not added again: the earlier person
        // keeps the entry and false tells the caller.
        if (skroty[i] == h && rowneBezWielkosci(klucz(osoby[std::size_t(miejsca[i] - 1)]), tekst))
            return false;
    }
}

int KatalogOsob::Indeks::znajdz(const std::vector<Osoba>& osoby, const QString& szukany) const
{
    const QStringView tekst = klucz(QStringView(szukany));
    // Before the first przygotuj the table is empty, and an empty card number never matches
    // anything.
    if (miejsca.empty() || (karty && tekst.isEmpty()))
        return -1;
    const std::uint32_t h = skrot(tekst);
    const std::size_t maska = miejsca.size() - 1;
    for (std::size_t i = h & maska; miejsca[i] != 0; i = (i + 1) & maska) {
        if (skroty[i] == h && rowneBezWielkosci(klucz(osoby[std::size_t(miejsca[i] - 1)]), tekst))
            return miejsca[i] - 1;
    }
    return -1;
}

QString KatalogOsob::NazwaWyswietlana(const QString& imie, const QString& nazwisko)
{
    // Surname, a space, then the first name, built in one allocation. Trimming removes the space
    // when either part is empty.
    QString nazwa(nazwisko.size() + 1 + imie.size(), Qt::Uninitialized);
    QChar* z = nazwa.data();
    std::copy(nazwisko.cbegin(), nazwisko.cend(), z);
    z[nazwisko.size()] = QLatin1Char(' ');
    std::copy(imie.cbegin(), imie.cend(), z + nazwisko.size() + 1);
    return przytnij(nazwa);
}

void KatalogOsob::Wyczysc()
{
    osoby.clear();
    zaindeksowany = false;
    poPolsku.reset();
}

void KatalogOsob::Dodaj(int id, const QString& imie, const QString& nazwisko, QString nrRFID, QString email,
                        bool aktywny)
{
    osoby.push_back({id, aktywny, NazwaWyswietlana(imie, nazwisko), std::move(nrRFID), std::move(email)});
    zaindeksowany = false;
    poPolsku.reset();
}

void KatalogOsob::Podmien(const QSet<qint64>& ids, KatalogOsob&& nowi)
{
    const auto mniejsza = [](const Osoba& a, const Osoba& b) { return kalm::lessPolish(a.nazwa, b.nazwa); };
    std::vector<Osoba>& dodawani = nowi.osoby;
    // The stable sort by Polish order keeps the database's order among equal names. The moves
    // below empty nowi.
    std::stable_sort(dodawani.begin(), dodawani.end(), mniejsza);
    // One pass: the persons kept and the ones read again, each of these after every kept
    // person of an equal name, as a read in the order of names gives them.
    std::vector<Osoba> razem;
    razem.reserve(osoby.size() + dodawani.size());
    auto d = dodawani.begin();
    // Persons whose IDs are in ids are dropped. The merge gives Polish order only if osoby already
    // had it: kept A, C and new B, C2, with C equal to C2, give A, B, C, C2.
    for (Osoba& o : osoby) {
        if (ids.contains(o.id))
            continue;
        for (; d != dodawani.end() && mniejsza(*d, o); ++d)
            razem.push_back(std::move(*d));
        razem.push_back(std::move(o));
    }
    for (; d != dodawani.end(); ++d)
        razem.push_back(std::move(*d));
    osoby = std::move(razem);
    zaindeksowany = false;
    poPolsku.reset();
}

void OsobyNieaktualne::Zglos(const QList<qint64>& ktore)
{
    // The set grows only while every report since the last Wez has named IDs and the total stays
    // within Najwiecej. An empty list, an overflow or an earlier such report empties it. For
    // example, Zglos({3}) then Zglos({}) leaves an empty set with sa true.
    const bool tylkoNazwani = !sa || !ktore_.isEmpty();
    if (tylkoNazwani && !ktore.isEmpty() && ktore_.size() + ktore.size() <= Najwiecej)
        ktore_.unite(QSet<qint64>(ktore.cbegin(), ktore.cend()));
    else
        ktore_.clear();
    sa = true;
}

QSet<qint64> OsobyNieaktualne::Wez()
{
    sa = false;
    // Returns what was gathered and starts over with nothing reported.
    return std::exchange(ktore_, {});
}

void KatalogOsob::indeksuj() const
{
    wedlugId.clear();
    nazwyWedlugId.clear();
    wedlugIdRzadkich.clear();
    qint64 najwieksze = -1;
    std::size_t aktywnych = 0;
    for (const Osoba& o : osoby) {
        najwieksze = std::max(najwieksze, qint64(o.id));
        aktywnych += o.aktywny;
    }
    // IDs up to granica get array slots. 100 persons with a largest ID of 5000 give min(5000,
    // 1424) = 1424, so ID 5000 and any negative ID go to the hash. With no persons granica is -1
    // and the arrays are empty.
    const qint64 granica = std::min(najwieksze, 4 * qint64(osoby.size()) + zapasTablicy);
    wedlugId.resize(std::size_t(granica + 1));
    nazwyWedlugId.resize(std::size_t(granica + 1));
    utf8WedlugId.assign(std::size_t(granica + 1), Utf8());
    nazwyUtf8.clear();
    std::size_t jednostek = 0;
    for (const Osoba& o : osoby)
        jednostek += std::size_t(o.nazwa.size());
    nazwyUtf8.reserve(jednostek + jednostek / 4 + 64); // Polish letters take two bytes
    utf8Osob.resize(osoby.size());
    aktywniWedlugNazwy.przygotuj(aktywnych);
    wszyscyWedlugNazwy.przygotuj(osoby.size());
    aktywniWedlugKarty.przygotuj(aktywnych);
    for (int p = 0; p < int(osoby.size()); ++p) {
        const Osoba& o = osoby[std::size_t(p)];
        const std::size_t od = nazwyUtf8.size();
        dopiszUtf8(o.nazwa, nazwyUtf8);
        // Each name is later found by its offset and length in the shared buffer.
        utf8Osob[std::size_t(p)] = {std::uint32_t(od), std::uint32_t(nazwyUtf8.size() - od)};
        // Negative IDs and IDs above granica go to the hash instead of the array.
        Miejsca& m = o.id >= 0 && o.id <= granica ? wedlugId[std::size_t(o.id)] : wedlugIdRzadkich[o.id];
        // Only the first entry of an ID fills its name slots. Later entries with the same ID are
        // still indexed by name and card.
        if (m.pierwsza < 0) {
            m.pierwsza = p;
            if (o.id >= 0 && o.id <= granica) {
                nazwyWedlugId[std::size_t(o.id)] = o.nazwa;
                utf8WedlugId[std::size_t(o.id)] = utf8Osob[std::size_t(p)];
            }
        }
        wszyscyWedlugNazwy.dodaj(osoby, p);
        if (!o.aktywny)
            continue;
        // aktywna remembers the ID's first active entry, which is the one EMailOsoby reads.
        if (m.aktywna < 0)
            m.aktywna = p;
        aktywniWedlugNazwy.dodaj(osoby, p);
        // A card belongs to its first active holder; a later holder has none of its own.
        if (aktywniWedlugKarty.dodaj(osoby, p) && m.zKarta < 0)
            m.zKarta = p;
    }
    zaindeksowany = true;
}

const KatalogOsob::Miejsca* KatalogOsob::miejsca(qint64 id) const
{
    if (!zaindeksowany)
        indeksuj();
    if (id >= 0 && id < qint64(wedlugId.size()))
        return &wedlugId[std::size_t(id)];
    // IDs outside the int range cannot be in the hash, which is keyed by int.
    if (id < std::numeric_limits<int>::min() || id > std::numeric_limits<int>::max())
        return nullptr;
    const auto it = wedlugIdRzadkich.constFind(int(id));
    return it == wedlugIdRzadkich.constEnd() ? nullptr : &it.value();
}

void KatalogOsob::PoPolsku(QStringList& lista) const
{
    // A connection without a Polish collation orders by code points (Ł after Z); equal names
    // keep the database's order.
    const auto mniejsza = [](const QString& a, const QString& b) { return kalm::lessPolish(a, b); };
    // Whether osoby is already in Polish order is computed once per change. The lists follow
    // osoby's order, so when it is in that order no sort is needed.
    if (!poPolsku)
        poPolsku = std::is_sorted(osoby.cbegin(), osoby.cend(),
                                  [&](const Osoba& a, const Osoba& b) { return mniejsza(a.nazwa, b.nazwa); });
    if (!*poPolsku)
        std::stable_sort(lista.begin(), lista.end(), mniejsza);
}

QStringList KatalogOsob::ListaAktywnych() const
{
    QStringList lista;
    lista.reserve(qsizetype(osoby.size()));
    for (const Osoba& o : osoby)
        if (o.aktywny)
            lista.append(o.nazwa);
    PoPolsku(lista);
    return lista;
}

QStringList KatalogOsob::ListaWszystkich() const
{
    QStringList lista;
    lista.reserve(qsizetype(osoby.size()));
    for (const Osoba& o : osoby)
        lista.append(o.nazwa);
    PoPolsku(lista);
    return lista;
}

QString KatalogOsob::NazwaOsoby(qint64 id) const
{
    return NazwaOsobyRef(id);
}

const QString& KatalogOsob::NazwaOsobyRef(qint64 id) const
{
    // Returned by reference for a missing ID, so the caller always gets a valid string.
    static const QString brak;
    if (!zaindeksowany)
        indeksuj();
    if (id >= 0 && id < qint64(nazwyWedlugId.size()))
        return nazwyWedlugId[std::size_t(id)];
    const Miejsca* m = miejsca(id);
    return m && m->pierwsza >= 0 ? osoby[std::size_t(m->pierwsza)].nazwa : brak;
}

std::string_view KatalogOsob::NazwaOsobyUtf8(qint64 id) const
{
    if (!zaindeksowany)
        indeksuj();
    Utf8 u;
    if (id >= 0 && id < qint64(utf8WedlugId.size())) {
        u = utf8WedlugId[std::size_t(id)];
    } else {
        const Miejsca* m = miejsca(id);
        if (!m || m->pierwsza < 0)
            return {};
        u = utf8Osob[std::size_t(m->pierwsza)];
    }
    // The view points into nazwyUtf8 and stays valid until a change leads to the next indeksuj.
    return std::string_view(nazwyUtf8).substr(u.od, u.dlugosc);
}

QString KatalogOsob::EMailOsoby(qint64 id) const
{
    const Miejsca* m = miejsca(id);
    // Only an active entry gives an e-mail; an ID held only by inactive entries gives none.
    return m && m->aktywna >= 0 ? osoby[std::size_t(m->aktywna)].email : QString();
}

QString KatalogOsob::KartaOsoby(qint64 id) const
{
    const Miejsca* m = miejsca(id);
    // A card is returned only when this ID's active entry was the first active holder of that
    // card.
    return m && m->zKarta >= 0 ? osoby[std::size_t(m->zKarta)].karta : QString();
}

QString KatalogOsob::NazwaOsoby(const QString& id) const
{
    qint64 n = 0;
    // Text that liczbaId rejects, such as " 7" or "07", gives an empty name.
    return liczbaId(id, &n) ? NazwaOsoby(n) : QString();
}

QString KatalogOsob::IdOsoby(const QString& nazwa) const
{
    if (!zaindeksowany)
        indeksuj();
    // Finds the first active entry with this name, ignoring case.
    const int p = aktywniWedlugNazwy.znajdz(osoby, nazwa);
    return p < 0 ? QString() : QString::number(osoby[std::size_t(p)].id);
}

QString KatalogOsob::IdOsobyWszystkich(const QString& nazwa) const
{
    if (!zaindeksowany)
        indeksuj();
    const int p = wszyscyWedlugNazwy.znajdz(osoby, nazwa);
    return p < 0 ? QString() : QString::number(osoby[std::size_t(p)].id);
}

QString KatalogOsob::EMailOsoby(const QString& id) const
{
    qint64 n = 0;
    return liczbaId(id, &n) ? EMailOsoby(n) : QString();
}

int KatalogOsob::IdKarty(const QString& nrKarty) const
{
    if (!zaindeksowany)
        indeksuj();
    const int p = aktywniWedlugKarty.znajdz(osoby, nrKarty);
    // 0 stands for no active holder.
    return p < 0 ? 0 : osoby[std::size_t(p)].id;
}

QString KatalogOsob::NazwaKarty(const QString& nrKarty) const
{
    if (!zaindeksowany)
        indeksuj();
    const int p = aktywniWedlugKarty.znajdz(osoby, nrKarty);
    // The name is looked up by ID, so it comes from that ID's first entry, which may differ from
    // the holder's entry when an ID repeats.
    return p < 0 ? QString() : NazwaOsoby(qint64(osoby[std::size_t(p)].id));
}

QString KatalogOsob::KartaOsoby(const QString& id) const
{
    qint64 n = 0;
    return liczbaId(id, &n) ? KartaOsoby(n) : QString();
}

} // namespace kalm
