#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace kalm {

// A private-profile INI file: sections and keys compared without letter case and without
// blanks around them, the first match wins, blanks around values dropped on reading, a write
// replaces the value in place or appends the key to its section (creating the section as
// needed). Reading happens once, in the constructor (a missing or unreadable file reads as
// empty); the text is decoded by codepage::decodeText (a byte-order mark, or valid UTF-8,
// gives Unicode; anything else is Windows-1250) and CR LF, LF and a lone CR all end a line.
// Writes change the memory copy; save() stores the whole file atomically, always in
// Windows-1250 with CR LF line ends. Time and memory grow linearly with the file.
class IniFile
{
public:
    explicit IniFile(const QString& fileName);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    QString fileName() const;

    QString readString(const QString& section, const QString& key, const QString& def) const;
    // A value that does not read as a decimal integer gives `def`.
    int readInteger(const QString& section, const QString& key, int def) const;
    // Any integer other than 0 is true; a value that is not an integer gives `def`.
    bool readBool(const QString& section, const QString& key, bool def) const;

    // The value is kept as the saved file will hold it: a line break becomes a blank (a value
    // is one line of the file), a character Windows-1250 lacks becomes "?"; so reading it back
    // from memory gives what reading the saved file gives. Throws kalm::Error for a name that
    // could not be read back as itself: a name with a line break or a character
    // Windows-1250 lacks, a section name with "]", a key name that is empty, holds "=", or
    // starts with "[" or ";".
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);

    // Names of the sections in file order, each once (the first of duplicates).
    QStringList sectionNames() const;
    // Keys of a section in file order (empty when the section is missing).
    QStringList sectionKeys(const QString& section) const;
    // Values of a section's keys in file order, one per key line (duplicate keys included).
    QStringList sectionValues(const QString& section) const;
    void deleteKey(const QString& section, const QString& key);
    // Removes every key of the section (the section line stays).
    void eraseSectionKeys(const QString& section);

    // Writes the file (creating it) through file::writeAtomically: throws kalm::Error with the
    // reason when it cannot (a full disk too), leaving the old file untouched. A new file is
    // readable by its owner alone (rw-------), an existing one keeps its permissions. A file
    // or folder without any write permission counts as read-only, for root too.
    void save() const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace kalm
