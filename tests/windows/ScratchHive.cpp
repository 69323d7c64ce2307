/*
 * Redirects this process's HKEY_CURRENT_USER to a scratch key and offers raw registry access for
 * checking what lies there. While a ScratchHive lives, the helpers below, like the code under
 * test, name HKEY_CURRENT_USER and land in the scratch key. Without one they would reach the real
 * hive. Each helper opens and closes its own handle, so none stays open between calls.
 */
#include "tests/windows/ScratchHive.h"

#include <QStringList>
#include <vector>

namespace windowstest {
namespace {

// The process id in the path gives test runs going on at the same time a key each.
std::wstring ScratchPath() {
  return L"Software\\Vorenta Tests\\" + std::to_wstring(GetCurrentProcessId());
}

// Null when the key is absent or access is refused; otherwise the caller must close the handle.
HKEY Open(const std::wstring& subKey, REGSAM access) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, access, &key) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

// Opens the key if it exists and creates it otherwise, with any missing parents, so tests can
// write into an empty hive straight away.
HKEY Create(const std::wstring& subKey) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

bool Write(const std::wstring& subKey, const std::wstring& name, DWORD type, const void* data,
           DWORD bytes) {
  HKEY key = Create(subKey);
  if (key == nullptr) return false;
  const LONG result =
      RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes);
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

}  // namespace

ScratchHive::ScratchHive() {
  HKEY scratch = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, ScratchPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &scratch, nullptr) != ERROR_SUCCESS)
    return;
  // The scratch key has to be opened before the override, while the path still leads into the real
  // hive. If the override fails, hive stays null, and Ready() tells the tests not to write.
  if (RegOverridePredefKey(HKEY_CURRENT_USER, scratch) != ERROR_SUCCESS) {
    RegCloseKey(scratch);
    return;
  }
  hive = scratch;
}

ScratchHive::~ScratchHive() {
  if (hive == nullptr) return;
  // The override is lifted first because the deletions below name their paths from the real hive;
  // with it in place they would search inside the scratch key and leave it behind.
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegCloseKey(hive);
  RegDeleteTreeW(HKEY_CURRENT_USER, ScratchPath().c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Vorenta Tests");  // stays while another runs
}

RawValue ReadRaw(const std::wstring& subKey, const std::wstring& name) {
  RawValue raw;
  HKEY key = Open(subKey, KEY_QUERY_VALUE);
  if (key == nullptr) return raw;
  DWORD bytes = 0;
  // The first call asks only for type and size, so the buffer can be made to fit.
  if (RegQueryValueExW(key, name.c_str(), nullptr, &raw.type, nullptr, &bytes) == ERROR_SUCCESS) {
    // The registry does not promise that a text ends in a null. The extra zeroed character
    // supplies one, so an unterminated four-byte L"14" is read from a six-byte buffer and stops in
    // time.
    std::vector<BYTE> data(bytes + sizeof(wchar_t));
    RegQueryValueExW(key, name.c_str(), nullptr, &raw.type, data.data(), &bytes);
    // A DWORD of any length but four bytes falls through to the raw bytes instead of being read as
    // a number.
    if (raw.type == REG_DWORD && bytes == sizeof(DWORD))
      raw.data = static_cast<quint32>(*reinterpret_cast<const DWORD*>(data.data()));
    else if (raw.type == REG_SZ)
      raw.data = QString::fromWCharArray(reinterpret_cast<const wchar_t*>(data.data()));
    else
      raw.data = QByteArray(reinterpret_cast<const char*>(data.data()), bytes);
  }
  RegCloseKey(key);
  return raw;
}

bool WriteDword(const std::wstring& subKey, const std::wstring& name, DWORD value) {
  return Write(subKey, name, REG_DWORD, &value, sizeof value);
}

bool WriteText(const std::wstring& subKey, const std::wstring& name, const std::wstring& text) {
  // The size counts bytes and includes the terminator: L"loud" gives (4 + 1) * 2 = 10.
  return Write(subKey, name, REG_SZ, text.c_str(),
               static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

bool WriteBytes(const std::wstring& subKey, const std::wstring& name, DWORD type,
                const QByteArray& bytes) {
  return Write(subKey, name, type, bytes.constData(), static_cast<DWORD>(bytes.size()));
}

bool KeyExists(const std::wstring& subKey) {
  HKEY key = Open(subKey, KEY_QUERY_VALUE);
  if (key != nullptr) RegCloseKey(key);
  return key != nullptr;
}

QStringList ValueNames(const std::wstring& subKey) {
  QStringList names;
  HKEY key = Open(subKey, KEY_QUERY_VALUE);
  if (key == nullptr) return names;
  // Room for the longest value name the registry allows, 16383 characters, and its terminator.
  wchar_t name[16384];
  for (DWORD index = 0;; ++index) {
    // The call replaces the length with that of the name found, so it is set anew each time;
    // otherwise a longer name after a short one would fail and end the list early.
    DWORD length = sizeof name / sizeof name[0];
    if (RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    names << QString::fromWCharArray(name, static_cast<qsizetype>(length));
  }
  RegCloseKey(key);
  return names;
}

QStringList SubKeys(const std::wstring& subKey) {
  QStringList names;
  // Listing subkeys needs a different access right from the one used for values.
  HKEY key = Open(subKey, KEY_ENUMERATE_SUB_KEYS);
  if (key == nullptr) return names;
  wchar_t name[256];
  for (DWORD index = 0;; ++index) {
    DWORD length = sizeof name / sizeof name[0];
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    names << QString::fromWCharArray(name, static_cast<qsizetype>(length));
  }
  RegCloseKey(key);
  return names;
}

}  // namespace windowstest
