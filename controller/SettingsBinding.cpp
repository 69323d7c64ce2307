/*
 * Carries the load's finding that the file could not be read whole over to the next save, which
 * moves that file aside before it writes.
 */
#include "controller/SettingsBinding.h"

SettingsBinding::SettingsBinding(BridgeLog& writtenTo) : log(writtenTo) {}

StoredSettings SettingsBinding::Load(int& port) {
  LoadedSettings loaded = ReadStoredSettings(
      [this](const std::string& line) { log.Line(line, platform::LogLevel::Warning); });
  toKeepAside = loaded.keepAside;
  port = loaded.port;
  return std::move(loaded.fields);
}

bool SettingsBinding::Save(const StoredSettings& fields, int port) {
  failure.clear();
  if (toKeepAside) {
    std::string line;
    const bool kept = KeepSettingsAside(line, &failure);
    if (!line.empty())
      log.Line(line, kept ? platform::LogLevel::Warning : platform::LogLevel::Error);
    if (!kept) return false;
    // Cleared only after the move worked: a failed move is tried again at the next save.
    toKeepAside = false;
  }
  if (WriteStoredSettings(fields, port, failure)) return true;
  log.Line("Settings not saved: " + failure, platform::LogLevel::Error);
  return false;
}
