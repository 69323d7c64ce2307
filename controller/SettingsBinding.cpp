#include "controller/SettingsBinding.h"

SettingsBinding::SettingsBinding(BridgeLog& writtenTo) : log(writtenTo) {}

StoredSettings SettingsBinding::Load(int& port) {
  LoadedSettings loaded = ReadStoredSettings([this](const std::string& line) { log.Line(line); });
  toKeepAside = loaded.keepAside;
  port = loaded.port;
  return std::move(loaded.fields);
}

bool SettingsBinding::Save(const StoredSettings& fields, int port) {
  if (toKeepAside) {
    std::string line;
    const bool kept = KeepSettingsAside(line);
    if (!line.empty()) log.Line(line);
    if (!kept) return false;
    toKeepAside = false;
  }
  std::string error;
  if (WriteStoredSettings(fields, port, error)) return true;
  log.Line("Settings not saved: " + error);
  return false;
}
