/*
 * Moves the settings between the bridge's fields and their stored form. LoadSettings fills the
 * fields but only returns the port, leaving it to the caller; SaveSettings writes a complete
 * record together with the current port. They share settingsToKeepAside, which a load sets and a
 * successful keep clears.
 */
#include "controller/Bridge.h"
#include "controller/SettingsStore.h"

int Bridge::LoadSettings() {
  const LoadedSettings loaded = ReadStoredSettings([this](const std::string& line) { Log(line); });
  settingsToKeepAside = loaded.keepAside;
  const StoredSettings& stored = loaded.fields;
  saveStart = stored.saveStart;
  SetBankFrom(stored);
  localAddress = stored.localAddress;
  for (int s = 0; s < controller::kSlotCount; ++s) slotTable[s].address = stored.slotAddresses[s];
  consoleAllow = stored.consoleAllow;
  autoReconnect = stored.autoReconnect;
  return loaded.port;
}

bool Bridge::SaveSettings() {
  if (settingsToKeepAside) {
    // What the load could not read is never written over.
    std::string line;
    const bool kept = KeepSettingsAside(line);
    if (!line.empty()) Log(line);
    // The flag stays set here, so the next save tries to keep the old settings again before it
    // writes.
    if (!kept) return false;
    settingsToKeepAside = false;
  }
  StoredSettings stored;
  stored.saveStart = saveStart;
  CopyBankTo(stored);
  stored.localAddress = localAddress;
  for (int s = 0; s < controller::kSlotCount; ++s) stored.slotAddresses[s] = slotTable[s].address;
  stored.consoleAllow = consoleAllow;
  stored.autoReconnect = autoReconnect;
  std::string error;
  if (WriteStoredSettings(stored, port, error)) return true;
  Log("Settings not saved: " + error);
  return false;
}
