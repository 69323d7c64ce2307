/*
 * Holds one registry key in memory between open and close. An open loads the whole key into a map
 * through the storage functions. Reads answer from that map and writes only change it, and
 * CloseKey hands the map back to storage when a writable key was changed. The access mode decides
 * whether a write is accepted and whether a close stores anything. Failures of storage are
 * returned as false with the reason kept, while bad reads and writes throw.
 */
#include "platform/RegistryKey.h"

#include "platform/RegistryFileFormat.h"
#include "platform/RegistryStorage.h"

namespace platform {
// The result is dropped here, so a caller that must know whether the save worked calls CloseKey
// itself first.
RegistryKey::~RegistryKey() {
  CloseKey();
}

std::string RegistryKey::FilePathFor(const std::string& keyPath) {
  return RegistryLocation(keyPath);
}

bool RegistryKey::OpenKeyReadOnly(const std::string& keyPath) {
  return Open(keyPath, Access::ReadOnly, false);
}

bool RegistryKey::OpenKey(const std::string& keyPath, bool canCreate) {
  return Open(keyPath, Access::Writable, canCreate);
}

bool RegistryKey::Open(const std::string& keyPath, Access wanted, bool canCreate) {
  // Pending writes of the previously open key are stored while location still names that key.
  CloseKey();
  lastError.clear();
  lastReason.clear();
  location = RegistryLocation(keyPath);
  LoadedKey key = LoadKey(location);
  existed = key.state != LoadedKey::State::Missing;
  unreadableLines = std::move(key.unreadableLines);
  switch (key.state) {
    case LoadedKey::State::Unreadable:
      return Fail(key.reason);
    case LoadedKey::State::Missing:
      if (wanted == Access::ReadOnly || !canCreate) return Fail("no such key");
      if (const auto problem = PrepareKey(location)) return Fail(*problem);
      changed = true;  // a created key is stored even when nothing is written to it
      break;
    case LoadedKey::State::Loaded:
      values = std::move(key.values);
      break;
  }
  // Set only on success: after a failed open access stays None, so a write throws and a close
  // stores nothing.
  access = wanted;
  return true;
}

bool RegistryKey::KeepAside(const std::string& keyPath, std::string& keptAs) {
  CloseKey();
  lastError.clear();
  lastReason.clear();
  location = RegistryLocation(keyPath);
  if (const auto problem = KeepKeyAside(location, keptAs)) return Fail(*problem);
  return true;
}

bool RegistryKey::Fail(const std::string& reason) {
  lastReason = reason;
  lastError = location + ": " + reason;
  return false;
}

// An exact match wins, then the first name equal without case: with only "Port" stored, "PORT"
// yields "Port". An empty result means not found.
QString RegistryKey::StoredName(const std::string& name) const {
  QString wanted = QString::fromStdString(name);
  if (values.contains(wanted)) return wanted;
  for (auto it = values.keyBegin(); it != values.keyEnd(); ++it)
    if (it->compare(wanted, Qt::CaseInsensitive) == 0) return *it;
  return {};
}

bool RegistryKey::ValueExists(const std::string& name) const {
  return !StoredName(name).isEmpty();
}

QVariant RegistryKey::Stored(const std::string& name) const {
  const QString key = StoredName(name);
  if (key.isEmpty()) throw RegistryError("value " + name + " does not exist");
  return values.value(key);
}

std::int32_t RegistryKey::ReadInteger(const std::string& name) const {
  const QVariant value = Stored(name);
  if (!IsRegistryInteger(value)) throw RegistryTypeMismatch("value " + name + " is no integer");
  return static_cast<std::int32_t>(value.toLongLong());
}

bool RegistryKey::ReadBool(const std::string& name) const {
  return ReadInteger(name) != 0;
}

std::string RegistryKey::ReadString(const std::string& name) const {
  const QVariant value = Stored(name);
  if (value.typeId() != QMetaType::QString)
    throw RegistryTypeMismatch("value " + name + " is no string");
  return value.toString().toStdString();
}

void RegistryKey::WriteInteger(const std::string& name, std::int32_t value) {
  Write(name, QVariant(static_cast<int>(value)));
}

void RegistryKey::WriteBool(const std::string& name, bool value) {
  WriteInteger(name, value ? 1 : 0);
}

void RegistryKey::WriteString(const std::string& name, const std::string& value) {
  Write(name, QVariant(QString::fromStdString(value)));
}

void RegistryKey::Write(const std::string& name, const QVariant& value) {
  if (access != Access::Writable) throw RegistryError("key is not open for writing: " + name);
  QString wanted = QString::fromStdString(name);
  if (wanted.isEmpty()) throw RegistryError("a value needs a name");
  // Each pass removes one spelling until none is left: with "port" and "Port" stored, writing
  // "PORT" leaves just "PORT".
  for (QString variant = StoredName(name); !variant.isEmpty(); variant = StoredName(name))
    values.remove(variant);
  values.insert(wanted, value);
  changed = true;
}

// The state is reset even after a failed save, so a second call returns true without trying again.
bool RegistryKey::CloseKey() {
  bool written = true;
  if (access == Access::Writable && changed) {
    if (const auto problem = SaveKey(location, values)) written = Fail(*problem);
  }
  access = Access::None;
  changed = false;
  values.clear();
  return written;
}

}  // namespace platform
