#pragma once

#include <QSettings>
#include <optional>
#include <string>
#include <vector>

#include "platform/RegistryFileFormat.h"

namespace platform {

// Whole-key access to where a registry key lives: the key is read in full when it is opened and
// written in full when it is closed, so every open sees the stored state as it is now.

// The file (Linux) or the registry path (Windows) of a key path such as "\SOFTWARE\A\B", from the
// environment as it is now.
std::string RegistryLocation(const std::string& keyPath);

struct LoadedKey {
  enum class State { Missing, Unreadable, Loaded };
  State state = State::Missing;
  QSettings::SettingsMap values;
  std::string reason;                           // why it could not be read
  std::vector<UnreadableLine> unreadableLines;  // of a loaded key's file
};

LoadedKey LoadKey(const std::string& location);
// Moves the stored key, readable or not, to a free name of its own beside it, a time stamp in the
// name; keptAs is that name, left empty when no key is stored. The reason when that fails.
std::optional<std::string> KeepKeyAside(const std::string& location, std::string& keptAs);
// Makes room for a new key (the folders of its file); the reason when that fails.
std::optional<std::string> PrepareKey(const std::string& location);
// Replaces the stored key with values, atomically; the reason when that fails.
std::optional<std::string> SaveKey(const std::string& location,
                                   const QSettings::SettingsMap& values);

}  // namespace platform
