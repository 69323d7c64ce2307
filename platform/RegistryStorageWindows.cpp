/*
 * Loads, saves and moves aside whole registry keys with the Win32 registry calls. Locations carry
 * the hive name for display and error texts, and it is cut off again before a call, which names
 * the hive by its handle. Loading enumerates the values by index into a map and lists those of
 * unsupported types apart. Saving first deletes stored values absent from the map, then writes the
 * rest and flushes. Both directions convert integers so that the same 32 bits come back.
 */
#include <windows.h>

#include <QDateTime>
#include <QStringList>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/RegistryFileFormat.h"
#include "platform/RegistryStorage.h"
#include "platform/Win32Error.h"

// The real key under HKEY_CURRENT_USER: integers are REG_DWORD and texts REG_SZ, as the settings
// of earlier installations are.
namespace platform {
namespace {

const QString kHive = QStringLiteral("HKEY_CURRENT_USER\\");
constexpr int kMostAsideNames = 100;
// A value that grows between the size query and the read is read again, this often at most.
constexpr int kMostValueReads = 5;

// Owns one key handle and closes it on every return path. Receive hands out the raw slot for an
// open call to fill, so it is used once per object; a second fill would lose the first handle
// unclosed.
class OpenedKey {
 public:
  OpenedKey() = default;
  ~OpenedKey() {
    if (handle != nullptr) RegCloseKey(handle);
  }
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;

  HKEY* Receive() { return &handle; }
  HKEY get() const { return handle; }

 private:
  HKEY handle = nullptr;
};

// Turns "HKEY_CURRENT_USER\SOFTWARE\A" into "SOFTWARE\A". A path without the hive in front passes
// unchanged.
std::wstring SubKeyOf(const std::string& location) {
  QString path = QString::fromStdString(location);
  if (path.startsWith(kHive, Qt::CaseInsensitive)) path.remove(0, kHive.size());
  return path.toStdWString();
}

std::string Problem(LONG result) {
  return Win32ErrorMessage(static_cast<unsigned long>(result));
}

struct ValueBuffers {
  std::vector<wchar_t> name;
  std::vector<BYTE> data;
};

ValueBuffers BuffersFor(HKEY key) {
  DWORD longestName = 0;
  DWORD largestData = 0;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName,
                   &largestData, nullptr, nullptr);
  // The reported name length leaves out the terminator, which the enumeration needs room for: a
  // longest name of 4 characters takes 5. The additions also keep both buffers non-empty for a key
  // without values.
  return {std::vector<wchar_t>(longestName + 1), std::vector<BYTE>(largestData + 2)};
}

// The length comes from the byte count, since stored text may or may not end in a terminator. "ab"
// stored with one is 6 bytes, read as 3 characters and cut to 2; zeros inside the text stay.
QString TextOf(const BYTE* data, DWORD bytes) {
  QString text = QString::fromWCharArray(reinterpret_cast<const wchar_t*>(data),
                                         static_cast<qsizetype>(bytes / sizeof(wchar_t)));
  while (text.endsWith(QChar(u'\0'))) text.chop(1);
  return text;
}

// The stored value as the settings hold it; an invalid one for a type they do not use.
QVariant SettingsValue(DWORD type, const BYTE* data, DWORD bytes) {
  if (type == REG_DWORD && bytes == sizeof(std::uint32_t)) {
    std::uint32_t number = 0;
    std::memcpy(&number, data, sizeof number);
    // The bits are reinterpreted as signed: ffffffff becomes -1.
    return QVariant(static_cast<int>(number));
  }
  if (type == REG_SZ) return QVariant(TextOf(data, bytes));
  return {};
}

// ERROR_NO_MORE_ITEMS after the last value.
LONG ReadValueAt(HKEY key, DWORD index, ValueBuffers& buffers, LoadedKey& loaded) {
  for (int read = 0; read < kMostValueReads; ++read) {
    // Both sizes are set anew on each pass because the call overwrites them with what it found.
    DWORD nameLength = static_cast<DWORD>(buffers.name.size());
    DWORD bytes = static_cast<DWORD>(buffers.data.size());
    DWORD type = REG_NONE;
    const LONG result = RegEnumValueW(key, index, buffers.name.data(), &nameLength, nullptr, &type,
                                      buffers.data.data(), &bytes);
    if (result == ERROR_MORE_DATA) {
      // The same index is read again with buffers sized to the key as it is now. They belong to
      // the caller, so the larger ones also serve the values that follow.
      buffers = BuffersFor(key);
      continue;
    }
    if (result != ERROR_SUCCESS) return result;
    const QVariant value = SettingsValue(type, buffers.data.data(), bytes);
    const QString name = QString::fromWCharArray(buffers.name.data(), nameLength);
    if (value.isValid())
      loaded.values.insert(name, value);
    else
      loaded.unreadableLines.push_back({0, name.toStdString()});
    return ERROR_SUCCESS;
  }
  return ERROR_MORE_DATA;
}

// The names of the values stored now.
std::vector<std::wstring> ValueNames(HKEY key) {
  std::vector<std::wstring> names;
  ValueBuffers buffers = BuffersFor(key);
  int reads = 0;
  for (DWORD index = 0; reads < kMostValueReads;) {
    DWORD nameLength = static_cast<DWORD>(buffers.name.size());
    const LONG result = RegEnumValueW(key, index, buffers.name.data(), &nameLength, nullptr,
                                      nullptr, nullptr, nullptr);
    if (result == ERROR_MORE_DATA) {
      buffers = BuffersFor(key);
      ++reads;
      continue;
    }
    if (result != ERROR_SUCCESS) break;
    names.emplace_back(buffers.name.data(), nameLength);
    ++index;
  }
  return names;
}

// Scans instead of using the map's own lookup, which heeds case: a stored "port" must count as
// kept when "PORT" is about to be written.
bool Kept(const QSettings::SettingsMap& values, const std::wstring& name) {
  const QString stored = QString::fromStdWString(name);
  for (auto it = values.keyBegin(); it != values.keyEnd(); ++it)
    if (it->compare(stored, Qt::CaseInsensitive) == 0) return true;
  return false;
}

LONG WriteValue(HKEY key, const QString& name, const QVariant& value) {
  const std::wstring wideName = name.toStdWString();
  if (IsRegistryInteger(value)) {
    // The reverse of the load: -1 is stored as ffffffff.
    const DWORD number = static_cast<std::uint32_t>(value.toLongLong());
    return RegSetValueExW(key, wideName.c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&number), sizeof number);
  }
  const std::wstring text = value.toString().toStdWString();
  // The size is in bytes and includes the terminator: "ab" gives (2 + 1) * 2 = 6.
  return RegSetValueExW(key, wideName.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// A key of that name made now by this call; false when one is there already.
bool CreateNewKey(const std::wstring& subKey, OpenedKey& key, LONG& result) {
  DWORD disposition = 0;
  result = RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, key.Receive(), &disposition);
  return result == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY;
}

}  // namespace

std::string RegistryLocation(const std::string& keyPath) {
  const QStringList parts = QString::fromStdString(keyPath).split('\\', Qt::SkipEmptyParts);
  return (kHive + parts.join('\\')).toStdString();
}

LoadedKey LoadKey(const std::string& location) {
  LoadedKey loaded;
  OpenedKey key;
  const LONG opened = RegOpenKeyExW(HKEY_CURRENT_USER, SubKeyOf(location).c_str(), 0,
                                    KEY_QUERY_VALUE, key.Receive());
  if (opened == ERROR_FILE_NOT_FOUND) return loaded;
  // Holds until the enumeration has reached its end, so each early return below reports the key as
  // unreadable.
  loaded.state = LoadedKey::State::Unreadable;
  if (opened != ERROR_SUCCESS) {
    loaded.reason = Problem(opened);
    return loaded;
  }
  ValueBuffers buffers = BuffersFor(key.get());
  for (DWORD index = 0;; ++index) {
    const LONG result = ReadValueAt(key.get(), index, buffers, loaded);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS) {
      loaded.reason = Problem(result);
      // A partly read key is not handed out, as saving it later would delete the values that were
      // missed.
      loaded.values.clear();
      return loaded;
    }
  }
  loaded.state = LoadedKey::State::Loaded;
  return loaded;
}

// Copied to a new key beside it, then deleted, with the calls that every Windows since Vista and
// Wine have; a failed copy takes its half-made key with it.
std::optional<std::string> KeepKeyAside(const std::string& location, std::string& keptAs) {
  const std::wstring subKey = SubKeyOf(location);
  OpenedKey source;
  const LONG opened =
      RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, KEY_READ, source.Receive());
  if (opened == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (opened != ERROR_SUCCESS) return Problem(opened);
  const std::string stamped =
      location + "." +
      QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
  // The first try uses the bare time stamp, later ones add "-2" up to "-100".
  for (int attempt = 1; attempt <= kMostAsideNames; ++attempt) {
    const std::string name = attempt == 1 ? stamped : stamped + "-" + std::to_string(attempt);
    const std::wstring asideKey = SubKeyOf(name);
    OpenedKey aside;
    LONG result = ERROR_SUCCESS;
    if (!CreateNewKey(asideKey, aside, result)) {
      if (result == ERROR_SUCCESS) continue;  // an earlier copy of the same second stays too
      return Problem(result);
    }
    result = RegCopyTreeW(source.get(), nullptr, aside.get());
    // The original is deleted only after the whole tree, subkeys included, has been copied.
    if (result == ERROR_SUCCESS) result = RegDeleteTreeW(HKEY_CURRENT_USER, subKey.c_str());
    if (result != ERROR_SUCCESS) {
      RegDeleteTreeW(HKEY_CURRENT_USER, asideKey.c_str());
      return Problem(result);
    }
    keptAs = name;
    return std::nullopt;
  }
  return Problem(ERROR_ALREADY_EXISTS);
}

// Creates the key itself along with any missing parents, so it exists before a value is saved. An
// existing key is just opened and closed again.
std::optional<std::string> PrepareKey(const std::string& location) {
  OpenedKey key;
  const LONG result =
      RegCreateKeyExW(HKEY_CURRENT_USER, SubKeyOf(location).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.Receive(), nullptr);
  if (result != ERROR_SUCCESS) return Problem(result);
  return std::nullopt;
}

// A stored name that differs from the written one only in case keeps its spelling, as the
// registry does; values that are no longer written go.
std::optional<std::string> SaveKey(const std::string& location,
                                   const QSettings::SettingsMap& values) {
  OpenedKey key;
  LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, SubKeyOf(location).c_str(), 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                                key.Receive(), nullptr);
  if (result != ERROR_SUCCESS) return Problem(result);
  // The names are collected before anything is deleted, because a deletion during the enumeration
  // would shift the indexes and skip values.
  for (const std::wstring& name : ValueNames(key.get())) {
    if (Kept(values, name)) continue;
    result = RegDeleteValueW(key.get(), name.c_str());
    // A value that has vanished since the listing is already in the wanted state.
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return Problem(result);
  }
  for (auto it = values.begin(); it != values.end(); ++it) {
    result = WriteValue(key.get(), it.key(), it.value());
    if (result != ERROR_SUCCESS) return Problem(result);
  }
  // Registry writes are normally put on disk later; the flush waits for that, so success is
  // reported only afterwards.
  result = RegFlushKey(key.get());
  if (result != ERROR_SUCCESS) return Problem(result);
  return std::nullopt;
}

}  // namespace platform
