#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/support/SettingsHive.h"

namespace testsupport {
namespace {

constexpr wchar_t kScratchRoot[] = L"Software\\Vorenta Suites";

std::wstring ScratchPath() {
  return std::wstring(kScratchRoot) + L"\\" + std::to_wstring(GetCurrentProcessId());
}

}  // namespace

PrivateSettingsHive::PrivateSettingsHive() {
  RegDeleteTreeW(HKEY_CURRENT_USER, ScratchPath().c_str());  // left by an earlier process
  HKEY scratch = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, ScratchPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &scratch, nullptr) != ERROR_SUCCESS) {
    ADD_FAILURE() << "no scratch key for the settings";
    return;
  }
  if (RegOverridePredefKey(HKEY_CURRENT_USER, scratch) != ERROR_SUCCESS) {
    RegCloseKey(scratch);
    ADD_FAILURE() << "the scratch key could not stand in for the current user's";
    return;
  }
  hive = scratch;
}

PrivateSettingsHive::~PrivateSettingsHive() {
  if (hive == nullptr) return;
  // Left in place: under Wine, a process that deleted or emptied the key that stood in for the
  // current user's could hang at its exit. The next process of the same id clears it.
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegCloseKey(static_cast<HKEY>(hive));
}

}  // namespace testsupport
