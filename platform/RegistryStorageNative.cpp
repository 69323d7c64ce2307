/*
 * Stores a registry key through QSettings in its native format. A location is the full path with
 * the hive in front, and loading copies the key's direct values into a map that saving later makes
 * the stored values match. Keeping a key aside always fails here.
 */
#include <QtGlobal>

#ifdef Q_OS_WIN

#include <QStringList>

#include "platform/RegistryStorage.h"

// The real registry, under HKEY_CURRENT_USER; integers are REG_DWORD and strings REG_SZ.
namespace platform {

std::string RegistryLocation(const std::string& keyPath) {
  const QStringList parts = QString::fromStdString(keyPath).split('\\', Qt::SkipEmptyParts);
  return ("HKEY_CURRENT_USER\\" + parts.join('\\')).toStdString();
}

LoadedKey LoadKey(const std::string& location) {
  LoadedKey key;
  const QString path = QString::fromStdString(location);
  const qsizetype split = path.lastIndexOf('\\');
  QSettings parent(path.left(split), QSettings::NativeFormat);
  // Existence is asked of the parent: for "HKEY_CURRENT_USER\SOFTWARE\A" the group "A" is sought
  // under "HKEY_CURRENT_USER\SOFTWARE". A missing key returns before its own settings object is
  // made.
  if (!parent.childGroups().contains(path.mid(split + 1), Qt::CaseInsensitive)) return key;
  QSettings settings(path, QSettings::NativeFormat);
  if (settings.status() != QSettings::NoError) {
    key.state = LoadedKey::State::Unreadable;
    key.reason = "access denied";
    return key;
  }
  key.state = LoadedKey::State::Loaded;
  for (const QString& name : settings.childKeys()) key.values.insert(name, settings.value(name));
  return key;
}

std::optional<std::string> KeepKeyAside(const std::string&, std::string&) {
  return "a registry key cannot be kept aside";
}

std::optional<std::string> PrepareKey(const std::string&) {
  return std::nullopt;
}

std::optional<std::string> SaveKey(const std::string& location,
                                   const QSettings::SettingsMap& values) {
  QSettings settings(QString::fromStdString(location), QSettings::NativeFormat);
  // Removal comes before writing because the registry ignores case: removing an old "port" after
  // writing "PORT" would delete the new value.
  for (const QString& name : settings.childKeys())
    if (!values.contains(name)) settings.remove(name);
  for (auto it = values.begin(); it != values.end(); ++it) settings.setValue(it.key(), it.value());
  settings.sync();
  if (settings.status() != QSettings::NoError) return "access denied";
  return std::nullopt;
}

}  // namespace platform

#endif
