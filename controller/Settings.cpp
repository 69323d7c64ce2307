#include <cstdio>

#include "controller/SettingsStore.h"
#include "controller/TNetworkGainManager.h"

void TNetworkGainManager::LoadSettings(int& loadedPort) {
  TStoredSettings stored;
  ::LoadSettings(stored, loadedPort, [this](const std::string& line) { Log(line); });
  saveStart = stored.saveStart;
  for (int n = 0; n < 64; ++n) {
    werte[n] = stored.werte[n];
    phantom[n] = stored.phantom[n];
    pad[n] = stored.pad[n];
  }
  myIp = stored.myIp;
  for (int s = 0; s < 4; ++s) aTio[s].ipAddress = stored.tioIp[s];
  consoleAllow = stored.consoleAllow;
}

void TNetworkGainManager::SaveSettings() {
  TStoredSettings stored;
  stored.saveStart = saveStart;
  for (int n = 0; n < 64; ++n) {
    stored.werte[n] = werte[n].load(std::memory_order_relaxed);
    stored.phantom[n] = phantom[n].load(std::memory_order_relaxed);
    stored.pad[n] = pad[n].load(std::memory_order_relaxed);
  }
  stored.myIp = myIp;
  for (int s = 0; s < 4; ++s) stored.tioIp[s] = aTio[s].ipAddress;
  stored.consoleAllow = consoleAllow;
  std::string error;
  if (!::SaveSettings(stored, port, error)) std::fprintf(stderr, "%s\n", error.c_str());
}
