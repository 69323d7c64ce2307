#include <QtGlobal>

#ifndef Q_OS_WIN

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/FileDescriptor.h"
#include "platform/RegistryFileFormat.h"
#include "platform/RegistryStorage.h"
#include "platform/SystemError.h"

namespace platform {
namespace {

constexpr int kMostAsideNames = 100;
constexpr int kMostTemporaryNames = 100;
constexpr int kMostLinks = 40;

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

// A link to the settings is the user's choice of where they live: its target is replaced.
std::string ReplacedFile(const std::string& location) {
  QFileInfo file(QString::fromStdString(location));
  for (int depth = 0; depth < kMostLinks && file.isSymLink(); ++depth)
    file.setFile(file.symLinkTarget());
  return file.isSymLink() ? location : file.filePath().toStdString();
}

// A new file beside target, open for writing, with target's permissions when it exists; errno
// tells why when there is none.
FileDescriptor CreateTemporary(const std::string& target, std::string& name) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < kMostTemporaryNames; ++attempt) {
    name = target + ".";
    for (int i = 0; i < 6; ++i)
      name += kLetters[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kLetters - 1))];
    FileDescriptor file(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file) {
      if (errno == EEXIST) continue;
      return file;
    }
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && ::fchmod(file.get(), old.st_mode & 07777) != 0) {
      const int error = errno;
      ::unlink(name.c_str());
      errno = error;
      return {};
    }
    return file;
  }
  errno = EEXIST;
  return {};
}

bool WriteWhole(int fd, const QByteArray& text) {
  const char* next = text.constData();
  for (qsizetype left = text.size(); left > 0;) {
    const ssize_t written = ::write(fd, next, static_cast<std::size_t>(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    next += written;
    left -= written;
  }
  return true;
}

// On Linux the descriptor is gone even when close reports EINTR, and what it held is synced.
bool CloseChecked(FileDescriptor& file) {
  return ::close(file.release()) == 0 || errno == EINTR;
}

// The rename is durable only once the folder that holds it is synced too. A file system that
// cannot sync a folder says EINVAL: there is nothing more to do there.
std::optional<std::string> SyncFolderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  FileDescriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!handle) return SystemErrorMessage(errno);
  if (::fsync(handle.get()) != 0 && errno != EINVAL) return SystemErrorMessage(errno);
  return std::nullopt;
}

// What the file holds now, for its comment lines; nothing when it cannot be read.
QByteArray CurrentText(const std::string& target) {
  QFile file(QString::fromStdString(target));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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
  // A new file is written, synced and renamed over the old one: a crash leaves the old or the
  // new file. Each step is checked, so that a write the disk refused (a full file system) is
  // never renamed over the old file, which then stays as it was; QSaveFile (Qt 6.4) renames
  // after a failed flush. A failed sync of the folder comes after the rename: the new file is
  // in place, but may not outlast a power cut.
  const std::string target = ReplacedFile(location);
  std::string temporary;
  FileDescriptor file = CreateTemporary(target, temporary);
  if (!file) return SystemErrorMessage(errno);
  const QByteArray text = FormatRegistryText(values, CurrentText(target));
  if (!WriteWhole(file.get(), text) || ::fsync(file.get()) != 0 || !CloseChecked(file) ||
      ::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return SystemErrorMessage(error);
  }
  return SyncFolderOf(target);
}

}  // namespace platform

#endif
