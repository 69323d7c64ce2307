#include "controller/SettingsStore.h"
#include "controller/TNetworkGainManager.h"

int TNetworkGainManager::LoadSettings() {
  const TLoadedSettings loaded = ReadStoredSettings([this](const std::string& line) { Log(line); });
  settingsToKeepAside = loaded.keepAside;
  const TStoredSettings& stored = loaded.fields;
  saveStart = stored.saveStart;
  SetBankFrom(stored);
  myIp = stored.myIp;
  for (int s = 0; s < controller::kSlotCount; ++s) aTio[s].ipAddress = stored.tioIp[s];
  consoleAllow = stored.consoleAllow;
  autoReconnect = stored.autoReconnect;
  return loaded.port;
}

bool TNetworkGainManager::SaveSettings() {
  if (settingsToKeepAside) {
    // What the load could not read is never written over.
    std::string line;
    const bool kept = KeepSettingsAside(line);
    if (!line.empty()) Log(line);
    if (!kept) return false;
    settingsToKeepAside = false;
  }
  TStoredSettings stored;
  stored.saveStart = saveStart;
  CopyBankTo(stored);
  stored.myIp = myIp;
  for (int s = 0; s < controller::kSlotCount; ++s) stored.tioIp[s] = aTio[s].ipAddress;
  stored.consoleAllow = consoleAllow;
  stored.autoReconnect = autoReconnect;
  std::string error;
  if (WriteStoredSettings(stored, port, error)) return true;
  Log("Settings not saved: " + error);
  return false;
}
