#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <string>

#include "tests/support/SettingsHive.h"

namespace testsupport {

// What stands in a path's place, to compare with where it was moved: a file's bytes, a folder (and
// whether it holds "inside"), or a symbolic link and its target.
struct PathPlace {
  bool isFile = false;
  bool isDir = false;
  bool isLink = false;
  QString linkTarget;
  QByteArray bytes;
  bool holdsInside = false;

  static PathPlace Of(const QString& path);
  bool operator==(const PathPlace&) const = default;
};

// A settings folder of the test's own: XDG_CONFIG_HOME points into a temporary folder for the
// object's lifetime, with helpers for the settings file's raw text and its values.
class ScopedConfigHome {
 public:
  ScopedConfigHome();
  ~ScopedConfigHome();
  ScopedConfigHome(const ScopedConfigHome&) = delete;
  ScopedConfigHome& operator=(const ScopedConfigHome&) = delete;

  QString Path() const { return home.path(); }
  QString SettingsFile() const { return home.path() + "/MERLOX SOFT/VELDANE.conf"; }
  // Writes the settings file with exactly these bytes; false when it cannot.
  bool WriteSettingsText(const QByteArray& text) const;
  QByteArray SettingsText() const;
  // The copies of the settings file kept aside beside it (its name and a time stamp), as paths.
  QStringList KeptSettingsCopies() const;
  // Values in the program's settings key; absent, or of the other type, reads as nullopt.
  void StoreInteger(const std::string& name, int value) const;
  void StoreString(const std::string& name, const std::string& value) const;
  std::optional<int> StoredInteger(const std::string& name) const;
  std::optional<std::string> StoredString(const std::string& name) const;

 private:
  PrivateSettingsHive hive;
  QTemporaryDir home;
  QByteArray saved;
  bool wasSet;
};

}  // namespace testsupport
