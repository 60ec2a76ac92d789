#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace kalm {

// A private-profile INI file: sections and keys compared without letter case, the first
// match wins, blanks around values dropped on reading, a write replaces the value in place
// or appends the key to its section (creating the section as needed). The file is
// Windows-1250 with CR LF line ends. Reading happens once, in the constructor (a missing
// or unreadable file reads as empty); writes change the memory copy and save() stores the
// whole file atomically (temporary file renamed over the old one).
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

    // A line break inside `value` is stored as a blank: a value is one line of the file.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);

    // Keys of a section in file order (empty when the section is missing).
    QStringList sectionKeys(const QString& section) const;
    // Values of a section's keys in file order, one per key line (duplicate keys included).
    QStringList sectionValues(const QString& section) const;
    void deleteKey(const QString& section, const QString& key);
    // Removes every key of the section (the section line stays).
    void eraseSectionKeys(const QString& section);

    // Writes the file (creating it); throws kalm::Error with the reason when it cannot,
    // leaving the old file untouched. A file or folder without any write permission counts
    // as read-only, for root too.
    void save() const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace kalm
