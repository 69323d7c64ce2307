#include "controller/SettingsStore.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

#include "controller/ConsolePort.h"
#include "platform/RegistryKey.h"

namespace {

constexpr int kFirstStartPort = 14;
constexpr int kDefaultPort = controller::kDefaultConsolePort;
constexpr int kHighestPort = controller::kHighestConsolePort;
// Lines a report names one by one; the rest are counted.
constexpr std::size_t kMostLinesNamed = 10;
constexpr std::uint8_t kDefaultGain = 10;

std::string Indexed(const char* name, int n) {
  return name + std::to_string(n);
}

// Reads one value, or its default when it is missing or of the wrong type (reported).
class ValueReader {
 public:
  ValueReader(const platform::RegistryKey& settingsKey, const SettingsLog& settingsLog)
      : key(settingsKey), log(settingsLog) {}

  std::int32_t Integer(const std::string& name, std::int32_t fallback) const {
    return Read(name, fallback, std::to_string(fallback), [&] { return key.ReadInteger(name); });
  }
  bool Bool(const std::string& name, bool fallback) const {
    return Read(name, fallback, fallback ? "1" : "0", [&] { return key.ReadBool(name); });
  }
  std::string String(const std::string& name) const {
    return Read(name, std::string(), "an empty text", [&] { return key.ReadString(name); });
  }

 private:
  template <typename T, typename ReadValue>
  T Read(const std::string& name, T fallback, const std::string& shownFallback,
         ReadValue read) const {
    if (!key.ValueExists(name)) return fallback;
    try {
      return read();
    } catch (const platform::RegistryTypeMismatch&) {
      if (log) log("Settings: value " + name + " has the wrong type; using " + shownFallback);
      return fallback;
    }
  }

  const platform::RegistryKey& key;
  const SettingsLog& log;
};

void Report(const SettingsLog& log, const std::string& problem) {
  if (log) log("Settings: " + problem + "; the file is kept aside when the settings are saved");
}

// "3 (\"Werte 1\")", so that an admin finds the line and knows what it was meant to hold; a
// registry value, which has no line, by its name alone.
std::string LineName(const platform::UnreadableLine& line) {
  if (line.number == 0) return "\"" + line.name + "\"";
  std::string name = std::to_string(line.number);
  if (!line.name.empty()) name += " (\"" + line.name + "\")";
  return name;
}

// "line 3", "lines 3 (\"PORT\"), 7 and 9", with the lines beyond the first few counted.
std::string LinesNamed(const std::vector<platform::UnreadableLine>& lines) {
  const bool registryValues = lines.front().number == 0;
  std::string text = registryValues ? "value" : "line";
  text += lines.size() == 1 ? " " : "s ";
  const std::size_t named = std::min(lines.size(), kMostLinesNamed);
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0) text += i + 1 == lines.size() ? " and " : ", ";
    text += LineName(lines[i]);
  }
  if (named < lines.size()) text += " and " + std::to_string(lines.size() - named) + " more";
  return text;
}

// A file that yields nothing, or loses lines at the next save, is reported; true for such a file.
bool ReportDamage(const platform::RegistryKey& key, const SettingsLog& log) {
  if (!key.HasValues()) {
    Report(log, "no value can be read from " + SettingsFilePath());
    return true;
  }
  const auto& unreadable = key.UnreadableLines();
  if (unreadable.empty()) return false;
  Report(log, LinesNamed(unreadable) + " of " + SettingsFilePath() + " cannot be read");
  return true;
}

std::string DwordText(std::uint32_t value) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", value);
  return std::string("dword:") + digits;
}

// Whether the digits of the stored hex number, read as decimal, are a port: the mistake of
// writing "PORT"=dword:27659 for 27659.
std::optional<int> DecimalMeant(std::uint32_t value) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%x", value);
  int meant = 0;
  for (const char* c = digits; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    meant = meant * 10 + (*c - '0');
  }
  if (meant < 1 || meant > kHighestPort) return std::nullopt;
  return meant;
}

// A port outside 1 to 65535 cannot be opened (0 would take any free one): the default instead.
int CheckedPort(std::int32_t stored, const SettingsLog& log) {
  if (stored >= 1 && stored <= kHighestPort) return stored;
  if (!log) return kDefaultPort;
  const auto value = static_cast<std::uint32_t>(stored);
  std::string line = "Settings: PORT " + DwordText(value) + " is " + std::to_string(value) +
                     ", not a port from 1 to " + std::to_string(kHighestPort);
  if (const auto meant = DecimalMeant(value)) {
    line += " (dword numbers are hexadecimal: " + std::to_string(*meant) + " is " +
            DwordText(static_cast<std::uint32_t>(*meant)) + ")";
  }
  log(line + "; using " + std::to_string(kDefaultPort));
  return kDefaultPort;
}

void LoadChannels(const ValueReader& values, StoredSettings& fields) {
  for (int n = 0; n < controller::kBankChannels; ++n) {
    if (fields.saveStart) {
      fields.gains[n] = kDefaultGain;
      fields.phantom[n] = false;
      fields.pad[n] = true;
      continue;
    }
    // Only the low 8 bits of a stored gain count.
    fields.gains[n] = static_cast<std::uint8_t>(values.Integer(Indexed("Werte ", n), kDefaultGain));
    fields.phantom[n] = values.Bool(Indexed("Phantom ", n), false);
    fields.pad[n] = values.Bool(Indexed("Pad ", n), true);
  }
}

void WriteAll(platform::RegistryKey& key, const StoredSettings& fields, int port) {
  for (int n = 0; n < controller::kBankChannels; ++n) {
    key.WriteInteger(Indexed("Werte ", n), fields.gains[n]);
    key.WriteBool(Indexed("Phantom ", n), fields.phantom[n]);
    key.WriteBool(Indexed("Pad ", n), fields.pad[n]);
  }
  key.WriteInteger("PORT", port);
  // Written as "MyIp" and "Savestart" but read as "myIp" and "SaveStart": names match without
  // regard to case, so each pair is one value, and these are the spellings stored files have.
  key.WriteString("MyIp", fields.localAddress);
  key.WriteBool("Savestart", fields.saveStart);
  for (int n = 0; n < controller::kSlotCount; ++n)
    key.WriteString(Indexed("TIO_IP_", n), fields.slotAddresses[n]);
  if (!fields.consoleAllow.empty()) key.WriteString("ConsoleAllow", fields.consoleAllow);
  key.WriteInteger("AutoReconnect", fields.autoReconnect);
  key.WriteBool("UpdateValueDisplay", fields.updateValueDisplay);
  if (fields.windowWidth > 0 && fields.windowHeight > 0) {
    key.WriteInteger("WindowWidth", fields.windowWidth);
    key.WriteInteger("WindowHeight", fields.windowHeight);
  }
  if (fields.unitChanges != 0) key.WriteInteger("UnitChanges", fields.unitChanges);
}

}  // namespace

std::string SettingsFilePath() {
  return platform::RegistryKey::FilePathFor(kSettingsKey);
}

LoadedSettings ReadStoredSettings(const SettingsLog& log) {
  LoadedSettings loaded;
  platform::RegistryKey key;
  if (!key.OpenKeyReadOnly(kSettingsKey)) {
    loaded.port = kFirstStartPort;
    if (key.KeyExisted()) {
      Report(log, "cannot read " + key.LastError());
      loaded.keepAside = true;
    }
    return loaded;
  }
  loaded.keepAside = ReportDamage(key, log);
  const ValueReader values(key, log);
  StoredSettings& fields = loaded.fields;
  fields.saveStart = values.Bool("SaveStart", true);
  LoadChannels(values, fields);
  loaded.port = CheckedPort(values.Integer("PORT", kDefaultPort), log);
  fields.localAddress = values.String("myIp");
  for (int n = 0; n < controller::kSlotCount; ++n)
    fields.slotAddresses[n] = values.String(Indexed("TIO_IP_", n));
  fields.consoleAllow = values.String("ConsoleAllow");
  fields.autoReconnect = values.Integer("AutoReconnect", 1);
  fields.updateValueDisplay = values.Bool("UpdateValueDisplay", true);
  fields.windowWidth = values.Integer("WindowWidth", 0);
  fields.windowHeight = values.Integer("WindowHeight", 0);
  fields.unitChanges = values.Integer("UnitChanges", 0);
  return loaded;
}

bool KeepSettingsAside(std::string& line, std::string* reason) {
  platform::RegistryKey key;
  std::string keptAs;
  if (!key.KeepAside(kSettingsKey, keptAs)) {
    const std::string why = "cannot keep aside " + key.LastError();
    line = "Settings: " + why + "; the settings are not saved";
    if (reason != nullptr) *reason = why;
    return false;
  }
  if (!keptAs.empty()) line = "Settings: " + SettingsFilePath() + " kept as " + keptAs;
  return true;
}

bool WriteStoredSettings(const StoredSettings& fields, int port, std::string& error) {
  const auto fail = [&error](const std::string& reason) {
    error = reason + " (" + SettingsFilePath() + ")";
    return false;
  };
  platform::RegistryKey key;
  if (!key.OpenKey(kSettingsKey, true)) return fail(key.LastReason());
  try {
    WriteAll(key, fields, port);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (!key.CloseKey()) return fail(key.LastReason());
  return true;
}
