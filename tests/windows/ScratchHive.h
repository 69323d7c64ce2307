#pragma once

#include <windows.h>

#include <QString>
#include <QVariant>
#include <string>

namespace windowstest {

// For its lifetime HKEY_CURRENT_USER of this process is a scratch key of its own, so that a test
// never touches the user's real settings; the scratch key goes with it.
class ScratchHive {
 public:
  ScratchHive();
  ~ScratchHive();
  ScratchHive(const ScratchHive&) = delete;
  ScratchHive& operator=(const ScratchHive&) = delete;

  // False when the scratch key could not take the hive's place: then no test may write.
  bool Ready() const { return hive != nullptr; }

 private:
  HKEY hive = nullptr;
};

// A stored value as the registry holds it: its type and data.
struct RawValue {
  DWORD type = REG_NONE;
  QVariant data;  // DWORD as quint32, REG_SZ as QString, anything else as its bytes
};

// The value name under subKey of HKEY_CURRENT_USER, read or written with the registry's own calls.
RawValue ReadRaw(const std::wstring& subKey, const std::wstring& name);
bool WriteDword(const std::wstring& subKey, const std::wstring& name, DWORD value);
bool WriteText(const std::wstring& subKey, const std::wstring& name, const std::wstring& text);
bool WriteBytes(const std::wstring& subKey, const std::wstring& name, DWORD type,
                const QByteArray& bytes);
bool KeyExists(const std::wstring& subKey);
// The value names under subKey, as stored.
QStringList ValueNames(const std::wstring& subKey);
// The subkeys of subKey, as stored.
QStringList SubKeys(const std::wstring& subKey);

}  // namespace windowstest
