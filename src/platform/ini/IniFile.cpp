#include "platform/ini/IniFile.h"

#include "platform/codepage/CodePage.h"
#include "platform/error/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <vector>

namespace kalm {

namespace {

struct Line {
    enum class Kind { Other, Section, Key };
    Kind kind = Kind::Other;
    QString text;  // the line as it stands in the file (without its line end)
    QString name;  // section or key name, trimmed
    QString value; // key's value, trimmed
};

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

Line parseLine(const QString& text)
{
    Line line;
    line.text = text;
    const QString t = text.trimmed();
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        if (close > 0) {
            line.kind = Line::Kind::Section;
            line.name = t.mid(1, close - 1).trimmed();
        }
        return line;
    }
    if (t.startsWith(u';'))
        return line;
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0)
        return line;
    const QString key = text.left(eq).trimmed();
    if (key.isEmpty())
        return line;
    line.kind = Line::Kind::Key;
    line.name = key;
    line.value = text.mid(eq + 1).trimmed();
    return line;
}

Line keyLine(const QString& key, const QString& value)
{
    Line line;
    line.kind = Line::Kind::Key;
    line.name = key;
    line.value = value;
    line.text = key + u'=' + value;
    return line;
}

bool anyoneMayWrite(const QFileInfo& info)
{
    // The mode bits only: WriteUser tells what the current user may do, and root may do anything.
    return info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther);
}

} // namespace

struct IniFile::Data {
    QString fileName;
    std::vector<Line> lines;

    // Index of the first section line with this name, or -1.
    qsizetype section(const QString& name) const
    {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].kind == Line::Kind::Section && sameName(lines[i].name, name))
                return static_cast<qsizetype>(i);
        }
        return -1;
    }

    // Index one past the last line of the section that starts at `start`.
    qsizetype sectionEnd(qsizetype start) const
    {
        auto i = static_cast<std::size_t>(start) + 1;
        while (i < lines.size() && lines[i].kind != Line::Kind::Section)
            ++i;
        return static_cast<qsizetype>(i);
    }

    // Index of the first line of `key` in the first section `sectionName`, or -1.
    qsizetype key(const QString& sectionName, const QString& keyName) const
    {
        const qsizetype s = section(sectionName);
        if (s < 0)
            return -1;
        const qsizetype end = sectionEnd(s);
        for (qsizetype i = s + 1; i < end; ++i) {
            const Line& l = lines[static_cast<std::size_t>(i)];
            if (l.kind == Line::Kind::Key && sameName(l.name, keyName))
                return i;
        }
        return -1;
    }

    const Line* keyLine(const QString& sectionName, const QString& keyName) const
    {
        const qsizetype i = key(sectionName, keyName);
        return i < 0 ? nullptr : &lines[static_cast<std::size_t>(i)];
    }

    // The key lines of the first section `name`, in file order.
    std::vector<const Line*> keys(const QString& name) const
    {
        std::vector<const Line*> found;
        const qsizetype s = section(name);
        if (s < 0)
            return found;
        const qsizetype end = sectionEnd(s);
        for (qsizetype i = s + 1; i < end; ++i) {
            const Line& l = lines[static_cast<std::size_t>(i)];
            if (l.kind == Line::Kind::Key)
                found.push_back(&l);
        }
        return found;
    }
};

IniFile::IniFile(const QString& fileName) : d(std::make_unique<Data>())
{
    d->fileName = fileName;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QStringList texts = codepage::fromAnsi(file.readAll()).split(u'\n');
    if (!texts.isEmpty() && texts.last().isEmpty())
        texts.removeLast(); // the line end of the last line, not an empty line
    d->lines.reserve(static_cast<std::size_t>(texts.size()));
    for (QString& text : texts) {
        if (text.endsWith(u'\r'))
            text.chop(1);
        d->lines.push_back(parseLine(text));
    }
}

IniFile::~IniFile() = default;

QString IniFile::fileName() const
{
    return d->fileName;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    const Line* l = d->keyLine(section, key);
    return l ? l->value : def;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    const Line* l = d->keyLine(section, key);
    if (!l)
        return def;
    bool ok = false;
    const int n = l->value.toInt(&ok, 10);
    return ok ? n : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    // A value that is not an integer must give `def`, so no integer default can stand in for it.
    const Line* l = d->keyLine(section, key);
    if (!l)
        return def;
    bool ok = false;
    const int n = l->value.toInt(&ok, 10);
    return ok ? n != 0 : def;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // A line break would end the value and start a line of its own.
    QString v = value;
    v.replace(u'\r', u' ').replace(u'\n', u' ');

    const qsizetype k = d->key(section, key);
    if (k >= 0) {
        Line& l = d->lines[static_cast<std::size_t>(k)];
        l = keyLine(l.name, v); // the key keeps its spelling in the file
        return;
    }
    const qsizetype s = d->section(section);
    if (s < 0) {
        d->lines.push_back(parseLine(u'[' + section + u']'));
        d->lines.push_back(keyLine(key, v));
        return;
    }
    // After the section's last non-blank line, so blank lines keep separating the sections.
    qsizetype pos = d->sectionEnd(s);
    while (pos - 1 > s && d->lines[static_cast<std::size_t>(pos - 1)].text.trimmed().isEmpty())
        --pos;
    d->lines.insert(d->lines.begin() + pos, keyLine(key, v));
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList IniFile::sectionKeys(const QString& section) const
{
    QStringList names;
    for (const Line* l : d->keys(section))
        names.append(l->name);
    return names;
}

QStringList IniFile::sectionValues(const QString& section) const
{
    QStringList values;
    for (const Line* l : d->keys(section))
        values.append(l->value);
    return values;
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    const qsizetype k = d->key(section, key);
    if (k >= 0)
        d->lines.erase(d->lines.begin() + k);
}

void IniFile::eraseSectionKeys(const QString& section)
{
    const qsizetype s = d->section(section);
    if (s < 0)
        return;
    const auto first = d->lines.begin() + s + 1;
    const auto last = d->lines.begin() + d->sectionEnd(s);
    d->lines.erase(std::remove_if(first, last, [](const Line& l) { return l.kind == Line::Kind::Key; }),
                   last);
}

void IniFile::save() const
{
    const auto fail = [this](const QString& reason) {
        throw Error(QStringLiteral("Nie można zapisać pliku %1: %2")
                        .arg(QDir::toNativeSeparators(d->fileName), reason));
    };

    // A file or folder that nobody may write counts as read-only, as the read-only attribute
    // does on Windows; without this check root would write through it.
    const QFileInfo file(d->fileName);
    const QFileInfo folder(file.absolutePath());
    if (folder.isDir() && !anyoneMayWrite(folder))
        fail(QStringLiteral("folder jest tylko do odczytu"));
    if (file.isFile() && !anyoneMayWrite(file))
        fail(QStringLiteral("plik jest tylko do odczytu"));

    QString text;
    for (const Line& l : d->lines)
        text += l.text + QStringLiteral("\r\n");

    QSaveFile out(d->fileName);
    if (!out.open(QIODevice::WriteOnly))
        fail(out.errorString());
    // A short write (disk full, file size limit) sets no error of its own, and committing
    // would put the cut file in place of the old one.
    const QByteArray bytes = codepage::toAnsi(text);
    if (out.write(bytes) != bytes.size())
        fail(out.error() != QFileDevice::NoError ? out.errorString()
                                                 : QStringLiteral("nie udało się zapisać całej treści"));
    if (!out.commit())
        fail(out.errorString());
}

} // namespace kalm
