#pragma once

#include <array>
#include <functional>
#include <string>

#include "controller/ChannelBank.h"

// What the settings key holds besides the console port: the channel bank and these.
struct StoredSettings : controller::BankSnapshot {
  bool saveStart = false;
  std::string localAddress;
  std::array<std::string, controller::kSlotCount> slotAddresses;
  // The peers the console port accepts ("ConsoleAllow"); empty when the key has no such value. It
  // is written back only when not empty, so a key without it stays without it.
  std::string consoleAllow;
  // "AutoReconnect": 0 leaves a lost unit to the next "Start TIO"; any other number lets its link
  // try again by itself.
  std::int32_t autoReconnect = 1;
  // "UpdateValueDisplay": whether the grid follows the console's changes.
  bool updateValueDisplay = true;
  // "WindowWidth" and "WindowHeight": the window's size at the last exit; 0 when none was stored,
  // and then neither is written.
  std::int32_t windowWidth = 0;
  std::int32_t windowHeight = 0;
  // "UnitChanges": 1 gives a value changed at a unit the console's back at once; any other number
  // only reports the change. Written back only when not 0, so a key without it stays without it.
  std::int32_t unitChanges = 0;
};

using SettingsLog = std::function<void(const std::string& line)>;

inline constexpr char kSettingsKey[] = R"(\SOFTWARE\MERLOX SOFT\VELDANE)";

// Where the settings live (the file on Linux), for messages.
std::string SettingsFilePath();

struct LoadedSettings {
  StoredSettings fields;
  int port = 0;
  // The file could not be read whole: the next save must keep it aside first.
  bool keepAside = false;
};

// Reads the settings key. Without a readable key (the very first start) the port is 14, every
// gain 0, AutoReconnect 1 and every other field false or empty. A missing value takes its default;
// so do a value stored with the wrong type and a PORT outside 1 to 65535, which are also reported
// through log. A file that is there but cannot be read, yields no value or has lines that cannot be
// read is reported through log too, and marked to be kept aside. Never throws.
LoadedSettings ReadStoredSettings(const SettingsLog& log);

// Moves the stored settings aside, before a save replaces what the load could not read. False
// when they cannot be moved, with reason (when given) saying why. line says where they went, or
// why they stay; it is empty when there was nothing left to move.
bool KeepSettingsAside(std::string& line, std::string* reason = nullptr);

// Writes every value back, creating the key when needed; what was stored stays as it was unless
// every value was written. False when the key cannot be opened or written, with error the reason
// (the system's text) followed by the file in parentheses.
bool WriteStoredSettings(const StoredSettings& fields, int port, std::string& error);
