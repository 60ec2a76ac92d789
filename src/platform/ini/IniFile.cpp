#include "platform/ini/IniFile.h"

#include "platform/codepage/CodePage.h"
#include "platform/error/Error.h"
#include "platform/file/File.h"

#include <QFile>
#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kalm {

namespace {

enum class Kind : quint8 { Section, Key, Other, Blank };

// What one line of the file is, and for a section or key line its name and value (trimmed).
struct Parsed {
    Kind kind = Kind::Other;
    QStringView name;
    QStringView value;
};

Parsed parse(QStringView line)
{
    const QStringView t = line.trimmed();
    if (t.isEmpty())
        return {Kind::Blank, {}, {}};
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        if (close > 0)
            return {Kind::Section, t.sliced(1, close - 1).trimmed(), {}};
        return {};
    }
    if (t.startsWith(u';'))
        return {};
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return {};
    const QStringView key = line.first(eq).trimmed();
    if (key.isEmpty())
        return {};
    return {Kind::Key, key, line.sliced(eq + 1).trimmed()};
}

// Names are compared without letter case: code point by code point after case folding.
class Folded
{
public:
    explicit Folded(QStringView s) : s(s) {}
    bool next(char32_t& c)
    {
        if (i >= s.size())
            return false;
        c = s[i++].unicode();
        if (QChar::isHighSurrogate(c) && i < s.size() && s[i].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), s[i++].unicode());
        c = QChar::toCaseFolded(c);
        return true;
    }

private:
    QStringView s;
    qsizetype i = 0;
};

std::size_t nameHash(QStringView name)
{
    std::size_t h = 14695981039346656037u; // FNV-1a
    Folded f(name);
    for (char32_t c; f.next(c);)
        h = (h ^ c) * 1099511628211u;
    return h;
}

bool sameName(QStringView a, QStringView b)
{
    Folded fa(a);
    Folded fb(b);
    for (;;) {
        char32_t ca = 0;
        char32_t cb = 0;
        const bool moreA = fa.next(ca);
        if (moreA != fb.next(cb))
            return false;
        if (!moreA)
            return true;
        if (ca != cb)
            return false;
    }
}

// The first entry of each name among numbered entries (sections, or the lines of a section).
// It holds numbers only; `nameOf` gives an entry's name. No string is copied, so indexing a
// section of a million keys stays cheap.
class NameIndex
{
public:
    using NameOf = std::function<QStringView(std::size_t)>;

    std::optional<std::size_t> find(QStringView name, const NameOf& nameOf) const
    {
        const auto [first, last] = byHash.equal_range(nameHash(name));
        for (auto it = first; it != last; ++it) {
            if (sameName(nameOf(it->second), name))
                return it->second;
        }
        return std::nullopt;
    }

    // Keeps the first entry of a name: the first of duplicates wins.
    void add(std::size_t entry, const NameOf& nameOf)
    {
        const QStringView name = nameOf(entry);
        if (!find(name, nameOf))
            byHash.emplace(nameHash(name), entry);
    }

    void clear() { byHash.clear(); }

private:
    std::unordered_multimap<std::size_t, std::size_t> byHash;
};

// A value as the file will hold it, so that the memory copy reads as the saved file: one
// line (a line break becomes a blank), in the code page ("?" for what it lacks).
QString stored(const QString& value)
{
    QString t = value;
    t.replace(u'\r', u' ').replace(u'\n', u' ');
    return codepage::fromAnsi(codepage::toAnsi(t));
}

// A name that reads back as itself: on one line, and within the code page.
bool storable(const QString& name)
{
    return !name.contains(u'\r') && !name.contains(u'\n') && stored(name) == name;
}

// One or more lines of the file: a section line, a key line, or a run of other lines (blank
// ones, or comments and other text). Runs keep a file of a million blank lines a few pieces.
struct Piece {
    qsizetype at = 0;   // in the file's text, or in the text written since
    qsizetype size = 0; // a run holds the line ends between its lines, as LF
    Kind kind = Kind::Other;
    bool written = false;
};

struct Section {
    Piece header; // unused in the part before the first section line
    std::vector<Piece> pieces;
    // The key lines in `pieces`; made at the first lookup, so a section that is only listed
    // (a long notification body) costs no index.
    mutable NameIndex keys;
    mutable bool indexed = false;
};

} // namespace

struct IniFile::Data {
    QString fileName;
    QString text;                  // the file as read, every line end made one LF
    QString written;               // lines written since
    std::vector<Section> sections; // [0]: the lines before the first section line
    NameIndex sectionIndex;

    QStringView view(const Piece& p) const
    {
        return QStringView(p.written ? written : text).sliced(p.at, p.size);
    }
    QStringView name(const Piece& p) const { return parse(view(p)).name; }

    NameIndex::NameOf sectionName() const
    {
        return [this](std::size_t i) { return name(sections[i].header); };
    }
    NameIndex::NameOf keyName(const Section& s) const
    {
        return [this, &s](std::size_t i) { return name(s.pieces[i]); };
    }

    Piece addWritten(const QString& line, Kind kind)
    {
        const Piece p{written.size(), line.size(), kind, true};
        written += line;
        return p;
    }

    void addSection(Piece header)
    {
        Section s;
        s.header = header;
        s.header.kind = Kind::Section;
        sections.push_back(std::move(s));
        sectionIndex.add(sections.size() - 1, sectionName());
    }

    void addLine(qsizetype at, qsizetype size)
    {
        const Piece line{at, size, Kind::Other, false};
        const Kind kind = parse(view(line)).kind;
        if (kind == Kind::Section) {
            addSection(line);
            return;
        }
        Section& s = sections.back();
        if (kind != Kind::Key && !s.pieces.empty() && s.pieces.back().kind == kind) {
            Piece& run = s.pieces.back();
            run.size = at + size - run.at; // while reading, the lines of a run stand one after the other
            return;
        }
        s.pieces.push_back({at, size, kind, false});
    }

    // The first section of that name, or null.
    const Section* section(const QString& name) const
    {
        const auto i = sectionIndex.find(QStringView(name).trimmed(), sectionName());
        return i ? &sections[*i] : nullptr;
    }
    Section* section(const QString& name)
    {
        const auto i = sectionIndex.find(QStringView(name).trimmed(), sectionName());
        return i ? &sections[*i] : nullptr;
    }

    // The first line of the key in the section, or none.
    std::optional<std::size_t> key(const Section& s, const QString& keyName) const
    {
        if (!s.indexed) {
            for (std::size_t i = 0; i < s.pieces.size(); ++i) {
                if (s.pieces[i].kind == Kind::Key)
                    s.keys.add(i, this->keyName(s));
            }
            s.indexed = true;
        }
        return s.keys.find(QStringView(keyName).trimmed(), this->keyName(s));
    }

    std::optional<QString> value(const QString& sectionName, const QString& keyName) const
    {
        const Section* s = section(sectionName);
        if (!s)
            return std::nullopt;
        const auto i = key(*s, keyName);
        if (!i)
            return std::nullopt;
        return parse(view(s->pieces[*i])).value.toString();
    }
};

IniFile::IniFile(const QString& fileName) : d(std::make_unique<Data>())
{
    d->fileName = fileName;
    d->sections.emplace_back();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    d->text = codepage::decodeText(file.readAll());
    file.close();

    // CR LF, LF and a lone CR all end a line; from here on only LF does.
    QString& t = d->text;
    QChar* c = t.data();
    qsizetype w = 0;
    for (qsizetype r = 0; r < t.size(); ++r) {
        if (c[r] == u'\r') {
            c[w++] = u'\n';
            if (r + 1 < t.size() && c[r + 1] == u'\n')
                ++r;
        } else {
            c[w++] = c[r];
        }
    }
    t.truncate(w);

    for (qsizetype at = 0; at < t.size();) {
        qsizetype end = t.indexOf(u'\n', at);
        if (end < 0)
            end = t.size(); // the last line may lack its line end
        d->addLine(at, end - at);
        at = end + 1;
    }
}

IniFile::~IniFile() = default;

QString IniFile::fileName() const
{
    return d->fileName;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    return d->value(section, key).value_or(def);
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    bool ok = false;
    const int n = d->value(section, key).value_or(QString()).toInt(&ok, 10);
    return ok ? n : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    // A value that is not an integer must give `def`, so no integer default can stand in for it.
    bool ok = false;
    const int n = d->value(section, key).value_or(QString()).toInt(&ok, 10);
    return ok ? n != 0 : def;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // A name that would read back as another name, or as no name, cannot be stored.
    const QString s = section.trimmed();
    const QString k = key.trimmed();
    if (s.contains(u']') || !storable(s))
        throw Error(QStringLiteral("Nieprawidłowa nazwa sekcji: %1").arg(section));
    if (k.isEmpty() || k.contains(u'=') || k.startsWith(u'[') || k.startsWith(u';') || !storable(k))
        throw Error(QStringLiteral("Nieprawidłowa nazwa klucza: %1").arg(key));
    const QString v = stored(value);

    Section* sec = d->section(s);
    if (!sec) {
        d->addSection(d->addWritten(u'[' + s + u']', Kind::Section));
        sec = &d->sections.back();
    }
    if (const auto i = d->key(*sec, k)) {
        Piece& p = sec->pieces[*i]; // the key keeps its spelling in the file
        p = d->addWritten(d->name(p).toString() + u'=' + v, Kind::Key);
        return;
    }
    // After the section's last non-blank line, so blank lines keep separating the sections;
    // only blank runs follow, so no key line moves.
    auto pos = sec->pieces.size();
    while (pos > 0 && sec->pieces[pos - 1].kind == Kind::Blank)
        --pos;
    sec->pieces.insert(sec->pieces.begin() + static_cast<std::ptrdiff_t>(pos),
                       d->addWritten(k + u'=' + v, Kind::Key));
    sec->keys.add(pos, d->keyName(*sec));
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList IniFile::sectionNames() const
{
    QStringList names;
    for (std::size_t i = 1; i < d->sections.size(); ++i) {
        const QStringView name = d->name(d->sections[i].header);
        if (d->sectionIndex.find(name, d->sectionName()) == i)
            names.append(name.toString());
    }
    return names;
}

QStringList IniFile::sectionKeys(const QString& section) const
{
    QStringList names;
    if (const Section* s = d->section(section)) {
        for (const Piece& p : s->pieces) {
            if (p.kind == Kind::Key)
                names.append(d->name(p).toString());
        }
    }
    return names;
}

QStringList IniFile::sectionValues(const QString& section) const
{
    QStringList values;
    if (const Section* s = d->section(section)) {
        for (const Piece& p : s->pieces) {
            if (p.kind == Kind::Key)
                values.append(parse(d->view(p)).value.toString());
        }
    }
    return values;
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    Section* s = d->section(section);
    if (!s)
        return;
    const auto i = d->key(*s, key);
    if (!i)
        return;
    s->pieces.erase(s->pieces.begin() + static_cast<std::ptrdiff_t>(*i));
    s->keys.clear(); // the lines after the erased one moved
    s->indexed = false;
}

void IniFile::eraseSectionKeys(const QString& section)
{
    Section* s = d->section(section);
    if (!s)
        return;
    std::erase_if(s->pieces, [](const Piece& p) { return p.kind == Kind::Key; });
    s->keys.clear();
    s->indexed = true;
}

void IniFile::save() const
{
    QString out;
    out.reserve(d->text.size() + d->written.size() + d->text.size() / 4);
    const auto append = [&out](QStringView lines) {
        for (qsizetype at = 0;;) {
            const qsizetype end = lines.indexOf(u'\n', at);
            out += lines.sliced(at, (end < 0 ? lines.size() : end) - at);
            out += QStringLiteral("\r\n");
            if (end < 0)
                break;
            at = end + 1;
        }
    };
    for (std::size_t i = 0; i < d->sections.size(); ++i) {
        const Section& s = d->sections[i];
        if (i > 0)
            append(d->view(s.header));
        for (const Piece& p : s.pieces)
            append(d->view(p));
    }
    // The file holds passwords: a new one is for its owner alone.
    file::writeAtomically(d->fileName, codepage::toAnsi(out), file::NewFile::OwnerOnly);
}

} // namespace kalm
