#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <optional>
#include <string>

namespace testsupport {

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
  // Values in the program's settings key; absent, or of the other type, reads as nullopt.
  void StoreInteger(const std::string& name, int value) const;
  void StoreString(const std::string& name, const std::string& value) const;
  std::optional<int> StoredInteger(const std::string& name) const;
  std::optional<std::string> StoredString(const std::string& name) const;

 private:
  QTemporaryDir home;
  QByteArray saved;
  bool wasSet;
};

}  // namespace testsupport
