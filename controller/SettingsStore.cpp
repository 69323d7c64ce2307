#include "controller/SettingsStore.h"

#include <exception>

#include "platform/RegistryKey.h"

namespace {

constexpr int kFirstStartPort = 14;
constexpr int kDefaultPort = 27659;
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

// A file that yields nothing, or loses lines at the next save, is reported; true for such a file.
bool ReportDamage(const platform::RegistryKey& key, const SettingsLog& log) {
  if (!key.HasValues()) {
    Report(log, "no value can be read from " + SettingsFilePath());
    return true;
  }
  const int unreadable = key.UnreadableEntries();
  if (unreadable == 0) return false;
  Report(log, std::to_string(unreadable) + (unreadable == 1 ? " line of " : " lines of ") +
                  SettingsFilePath() + " cannot be read");
  return true;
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
  loaded.port = values.Integer("PORT", kDefaultPort);
  fields.localAddress = values.String("myIp");
  for (int n = 0; n < controller::kSlotCount; ++n)
    fields.slotAddresses[n] = values.String(Indexed("TIO_IP_", n));
  fields.consoleAllow = values.String("ConsoleAllow");
  fields.autoReconnect = values.Integer("AutoReconnect", 1);
  fields.unitChanges = values.Integer("UnitChanges", 0);
  return loaded;
}

bool KeepSettingsAside(std::string& line) {
  platform::RegistryKey key;
  std::string keptAs;
  if (!key.KeepAside(kSettingsKey, keptAs)) {
    line = "Settings: cannot keep aside " + key.LastError() + "; the settings are not saved";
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
