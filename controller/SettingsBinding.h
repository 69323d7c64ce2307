#pragma once

#include "controller/BridgeLog.h"
#include "controller/SettingsStore.h"

// The settings key as the bridge uses it: loaded once at start-up, saved whole after every change
// the user makes and at exit. Its problems are log lines.
class SettingsBinding {
 public:
  explicit SettingsBinding(BridgeLog& log);

  // The stored fields; port is the stored console port.
  StoredSettings Load(int& port);
  // False, logged, when the settings could not be saved. A file the load could not read whole is
  // kept aside first and never written over.
  bool Save(const StoredSettings& fields, int port);
  // Why the last save failed, with the file it concerns; empty after a save that worked.
  const std::string& Failure() const { return failure; }

 private:
  BridgeLog& log;
  std::string failure;
  bool toKeepAside = false;
};
