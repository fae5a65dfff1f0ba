// Profile strings on an INI file, with the semantics the settings rely on:
// sections and keys are compared case-blind, values are trimmed of blanks and
// of one pair of enclosing quotes, and every write goes to the file at once
// (through a temporary file renamed over it).  The file holds Latin-1 bytes,
// as the program's texts do: a write keeps every other byte as it was, and
// characters outside Latin-1 (and line breaks in a value) are written as
// numeric references ("&#n;") that read back as the characters.
#pragma once

#include <QString>

namespace platform {

// The value of key in section, or def when the key is missing.  The result is
// cut to size - 1 characters, as a caller's buffer of that size would cut it.
QString GetPrivateProfileString(const QString& section, const QString& key, const QString& def,
                                int size, const QString& path);

// The key's value read as a whole number from its start (leading blanks and
// a sign allowed), def when the key is missing, 0 when it holds no number.
int GetPrivateProfileInt(const QString& section, const QString& key, int def,
                         const QString& path);

// Writes key=value into section, creating the file and the section when
// needed.  False when the file cannot be written, or is there but cannot be
// read whole (not a regular file, over 4 MB): such a file is left alone.
// reason says why.
bool WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& path, QString* reason = nullptr);

}  // namespace platform
