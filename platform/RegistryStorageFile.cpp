#include <QtGlobal>

#ifndef Q_OS_WIN

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <filesystem>
#include <system_error>

#include "platform/RegistryFileFormat.h"
#include "platform/RegistryStorage.h"

namespace platform {
namespace {

// Read at every call: the variable may change while the program runs (tests do change it).
QString ConfigHome() {
  const QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
  return home.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : home;
}

}  // namespace

std::string RegistryLocation(const std::string& keyPath) {
  QStringList parts = QString::fromStdString(keyPath).split('\\', Qt::SkipEmptyParts);
  if (!parts.isEmpty() &&
      parts.front().compare(QLatin1String("SOFTWARE"), Qt::CaseInsensitive) == 0)
    parts.removeFirst();
  return (ConfigHome() + '/' + parts.join('/') + QStringLiteral(".conf")).toStdString();
}

LoadedKey LoadKey(const std::string& location) {
  LoadedKey key;
  QFile file(QString::fromStdString(location));
  if (!file.exists()) return key;
  if (!QFileInfo(file).isFile()) {
    key.state = LoadedKey::State::Unreadable;
    key.reason = "not a file";
    return key;
  }
  if (!file.open(QIODevice::ReadOnly)) {
    key.state = LoadedKey::State::Unreadable;
    key.reason = file.errorString().toStdString();
    return key;
  }
  key.state = LoadedKey::State::Loaded;
  key.values = ParseRegistryText(file.readAll());
  return key;
}

std::optional<std::string> PrepareKey(const std::string& location) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(location).parent_path(), error);
  if (error) return error.message();
  return std::nullopt;
}

std::optional<std::string> SaveKey(const std::string& location,
                                   const QSettings::SettingsMap& values) {
  if (auto problem = PrepareKey(location)) return problem;
  // A new file is written and renamed over the old one: a crash leaves the old or the new file.
  QSaveFile file(QString::fromStdString(location));
  const QByteArray text = FormatRegistryText(values);
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
    return file.errorString().toStdString();
  return std::nullopt;
}

}  // namespace platform

#endif
