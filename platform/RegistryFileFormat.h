#pragma once

#include <QByteArray>
#include <QSettings>
#include <string>
#include <vector>

namespace platform {

// The text form of one registry key on disk, UTF-8, one value per line:
//
//   "PORT"=dword:0000000e         an integer (REG_DWORD): 1 to 8 hex digits, unsigned 32 bits
//   "myIp"="192.168.0.5"          a string (REG_SZ)
//
// Names and strings are quoted; inside the quotes \\ stands for a backslash, \" for a quote,
// \n \r \t for those controls and \uXXXX for any other control character. Blank lines and lines
// beginning with ';' or '#' are comments. A line of any other form, or one with an empty name, is
// skipped and listed in unreadable, so a damaged file still yields every value that can be read;
// the next save leaves such lines out. Of two lines with the same name the later one counts.
// Integers are held as int (the 32 bits reinterpreted as signed), strings as QString.
struct UnreadableLine {
  int number = 0;    // from 1; 0 for a registry value, which has no line
  std::string name;  // the quoted name it begins with; empty when it has none
  bool operator==(const UnreadableLine&) const = default;
};
QSettings::SettingsMap ParseRegistryText(const QByteArray& text,
                                         std::vector<UnreadableLine>* unreadable = nullptr);

// True for the value types that are stored as integers; every other type is stored as a string.
bool IsRegistryInteger(const QVariant& value);

// Writes every value of the map, names in natural order ("Pad 2" before "Pad 10"). The comment
// lines of previous (the text the file held) are kept: those above a value stay above it, the
// others follow the values, so that an admin's notes outlive the save.
QByteArray FormatRegistryText(const QSettings::SettingsMap& values,
                              const QByteArray& previous = {});

}  // namespace platform
