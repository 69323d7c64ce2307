#include <QtGlobal>

#ifndef Q_OS_WIN

#include <fcntl.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/RegistryFileFormat.h"
#include "platform/RegistryStorage.h"
#include "platform/SystemError.h"

namespace platform {
namespace {

constexpr int kMostAsideNames = 100;

// Never over another file: an earlier kept copy of the same second stays too. A file system
// without the no-replace rename gets a look first.
int RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return -1;
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(to, error))) {
    errno = EEXIST;
    return -1;
  }
  return std::rename(from.c_str(), to.c_str());
}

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
  const QFileInfo info(QString::fromStdString(location));
  // A link that leads nowhere (a loop, a lost target) is a file that cannot be read, not none.
  if (!info.exists() && !info.isSymLink()) return key;
  key.state = LoadedKey::State::Unreadable;
  if (info.isDir()) {
    key.reason = SystemErrorMessage(EISDIR);
    return key;
  }
  QFile file(info.filePath());
  if (!file.open(QIODevice::ReadOnly)) {
    key.reason = file.errorString().toStdString();
    return key;
  }
  const QByteArray text = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    key.reason = file.errorString().toStdString();
    return key;
  }
  key.state = LoadedKey::State::Loaded;
  key.values = ParseRegistryText(text, &key.unreadableLines);
  return key;
}

std::optional<std::string> KeepKeyAside(const std::string& location, std::string& keptAs) {
  const std::string stamped =
      location + "." +
      QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString();
  for (int attempt = 1; attempt <= kMostAsideNames; ++attempt) {
    const std::string name = attempt == 1 ? stamped : stamped + "-" + std::to_string(attempt);
    if (RenameWithoutReplacing(location, name) == 0) {
      keptAs = name;
      return std::nullopt;
    }
    if (errno == ENOENT) return std::nullopt;  // gone meanwhile: nothing to keep
    if (errno != EEXIST) return SystemErrorMessage(errno);
  }
  return SystemErrorMessage(EEXIST);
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
