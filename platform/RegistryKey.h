#pragma once

#include <QSettings>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/RegistryFileFormat.h"

namespace platform {

// A registry operation that cannot be done: a read of a missing value, or a write to a key that is
// not open for writing.
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A read of a value stored with the other type: an integer read of a string or the reverse.
class RegistryTypeMismatch : public RegistryError {
 public:
  using RegistryError::RegistryError;
};

// One key of the current user's registry. On Linux the key "\SOFTWARE\<path>" is the file
// $XDG_CONFIG_HOME/<path>.conf (~/.config when the variable is unset or empty) in the text form of
// RegistryFileFormat.h; on Windows it is the real key under HKEY_CURRENT_USER.
//
// The key is read whole when it is opened, so each open sees the file as it is then. Value names
// match without regard to case, as in the registry: a read finds any case variant, a write
// replaces every case variant with the name written. Writes are held until CloseKey (or the
// destructor), which replaces the file atomically: a crash mid-save never leaves a torn file.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // The file that holds the key, from the environment as it is now.
  static std::string FilePathFor(const std::string& keyPath);

  // False when the key does not exist or cannot be read.
  bool OpenKeyReadOnly(const std::string& keyPath);
  // Opens the key for writing, creating it when canCreate allows; false with LastError() set when
  // it can be neither opened nor created.
  bool OpenKey(const std::string& keyPath, bool canCreate);

  bool ValueExists(const std::string& name) const;
  bool HasValues() const { return !values.isEmpty(); }
  // Throw RegistryError for a missing value and RegistryTypeMismatch for a value of the other type.
  std::int32_t ReadInteger(const std::string& name) const;
  bool ReadBool(const std::string& name) const;  // non-zero is true
  std::string ReadString(const std::string& name) const;

  // Throw RegistryError when the key is not open for writing.
  void WriteInteger(const std::string& name, std::int32_t value);
  void WriteBool(const std::string& name, bool value);  // stored as 0 or 1
  void WriteString(const std::string& name, const std::string& value);

  // Writes what is pending and closes the key; false with LastError() set when the write failed.
  // True when no key is open.
  bool CloseKey();
  // The file and the reason of the last failure to open or write; the reason alone.
  const std::string& LastError() const { return lastError; }
  const std::string& LastReason() const { return lastReason; }
  // After an open: whether the key was there, readable or not, and which lines of its file could
  // not be read.
  bool KeyExisted() const { return existed; }
  const std::vector<UnreadableLine>& UnreadableLines() const { return unreadableLines; }
  // Closes the key and moves what is stored under keyPath aside, readable or not, so that a
  // write cannot destroy it: on Linux to a file beside it with a time stamp in its name, keptAs
  // (left empty when nothing is stored). False with LastError() set when it cannot.
  bool KeepAside(const std::string& keyPath, std::string& keptAs);

 private:
  enum class Access { None, ReadOnly, Writable };

  bool Open(const std::string& keyPath, Access access, bool canCreate);
  bool Fail(const std::string& reason);
  QString StoredName(const std::string& name) const;
  QVariant Stored(const std::string& name) const;
  void Write(const std::string& name, const QVariant& value);

  Access access = Access::None;
  bool changed = false;
  bool existed = false;
  std::vector<UnreadableLine> unreadableLines;
  QSettings::SettingsMap values;
  std::string location;
  std::string lastError;
  std::string lastReason;
};

}  // namespace platform
