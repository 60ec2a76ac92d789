#pragma once

#include <QString>

namespace kalm {

class IniFile;

// The formats of kalm.ini's values, for Konfiguracja (which alone reads and writes the file's
// keys), and where the settings live.

// The database password `Pass`: UTF-16LE bytes in Base64, so every character survives.
// Decoding gives the empty password for a value that is not valid Base64 or holds an odd
// number of bytes.
QString KodujHasloBazy(const QString& haslo);
QString DekodujHasloBazy(const QString& zapis);

// The SMTP password `Passwd`: one byte per UTF-16 code unit in Base64, "?" for a unit above
// 255; each decoded byte is the character of that code. Invalid Base64 gives the empty password.
QString KodujHasloSmtp(const QString& haslo);
QString DekodujHasloSmtp(const QString& zapis);

// A multi-line text kept one line per key (`L0`, `L1`, ...) in `section`. Reading takes the
// values in file order whatever the keys' names, joins them with LF and trims blanks and
// control characters at both ends; a section without keys gives `domyslna`. Writing deletes
// the section's keys first; lines end at CR LF, LF or CR, and a line end at the very end closes
// the last line rather than starting an empty one; an empty text is written as one empty line.
QString CzytajTresc(const IniFile& ini, const QString& section, const QString& domyslna);
void ZapiszTresc(IniFile& ini, const QString& section, const QString& tresc);

// Folder of the settings file, with a trailing separator: the folder named on the command line
// (UstawFolderUstawien), else $XDG_CONFIG_HOME/Davrik/KALM/ (~/.config when unset); on Windows
// the common application-data folder + Davrik\KALM\.
QString ZnajdzFolderUstawien();
// Names the settings folder for the rest of the process (made absolute); empty goes back to
// the usual place.
void UstawFolderUstawien(const QString& folder);
// Folder of the program file, with a trailing separator.
QString ZnajdzFolderProgramu();
// Creates the folder with its parents, each new one for its owner alone (the settings hold
// passwords); a failure shows later as a failing write.
void UtworzFolder(const QString& folder);

} // namespace kalm
