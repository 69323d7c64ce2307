#pragma once

namespace testsupport {

// For its lifetime this process's current-user settings live in a scratch place of their own,
// as XDG_CONFIG_HOME puts the settings file on Linux: suites side by side never share the
// program's key, and nothing a test stores outlives it. One at a time in a process.
class PrivateSettingsHive {
 public:
  PrivateSettingsHive();
  ~PrivateSettingsHive();
  PrivateSettingsHive(const PrivateSettingsHive&) = delete;
  PrivateSettingsHive& operator=(const PrivateSettingsHive&) = delete;

 private:
  void* hive = nullptr;
};

}  // namespace testsupport
