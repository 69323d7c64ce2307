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
// gain 0 and every other field false or empty. A missing value takes its default; so does a value
// stored with the wrong type, which is also reported through log. A file that is there but cannot
// be read, yields no value or has lines that cannot be read is reported through log too, and
// marked to be kept aside. Never throws.
LoadedSettings ReadStoredSettings(const SettingsLog& log);

// Moves the stored settings aside, before a save replaces what the load could not read. False
// when they cannot be moved. line says where they went, or why they stay; it is empty when there
// was nothing left to move.
bool KeepSettingsAside(std::string& line);

// Writes every value back, creating the key when needed; what was stored stays as it was unless
// every value was written. False when the key cannot be opened or written, with error the reason
// (the system's text) followed by the file in parentheses.
bool WriteStoredSettings(const StoredSettings& fields, int port, std::string& error);
