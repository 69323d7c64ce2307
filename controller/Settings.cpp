#include "controller/TNetworkGainManager.h"

void TNetworkGainManager::LoadSettings(int& loadedPort) {
  loadedPort = 14;
}

void TNetworkGainManager::SaveSettings() {}
