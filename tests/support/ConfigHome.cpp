/*
 * Gives a test its own settings folder and reads or writes what is stored there. The constructor
 * points XDG_CONFIG_HOME at a temporary folder and the destructor puts the old state back, so code
 * that looks the variable up in between finds the test's folder. Settings are reached in two ways:
 * as the raw bytes of the file, or as single values through a registry key opened afresh in each
 * call.
 */
#include "tests/support/ConfigHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/RegistryKey.h"

namespace testsupport {

namespace {
// The program's settings key, written out as the settings file's path is in the header, so that a
// key moved by mistake fails the tests instead of moving them along.
constexpr char kProgramKey[] = "\\SOFTWARE\\MERLOX SOFT\\VELDANE";
}  // namespace

// The initializers take the old state before the body overwrites it. wasSet tells an unset
// variable from one set to nothing, which qgetenv alone does not.
ScopedConfigHome::ScopedConfigHome()
    : saved(qgetenv("XDG_CONFIG_HOME")), wasSet(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) {
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
}

ScopedConfigHome::~ScopedConfigHome() {
  if (wasSet) {
    qputenv("XDG_CONFIG_HOME", saved);
  } else {
    qunsetenv("XDG_CONFIG_HOME");
  }
}

bool ScopedConfigHome::WriteSettingsText(const QByteArray& text) const {
  QDir().mkpath(home.path() + "/MERLOX SOFT");
  QFile file(SettingsFile());
  return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QByteArray ScopedConfigHome::SettingsText() const {
  QFile file(SettingsFile());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList ScopedConfigHome::KeptSettingsCopies() const {
  const QFileInfo file(SettingsFile());
  // The file's name is escaped so that its dot matches only a dot. "VELDANE.conf.12345678-123456"
  // and the same with "-2" added match; "VELDANE.conf" itself does not.
  const QRegularExpression kept(QRegularExpression::anchoredPattern(
      QRegularExpression::escape(file.fileName()) + R"(\.\d{8}-\d{6}(-\d+)?)"));
  QStringList copies;
  for (const QString& name :
       file.dir().entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
    if (kept.match(name).hasMatch()) copies << file.dir().filePath(name);
  return copies;
}

PathPlace PathPlace::Of(const QString& path) {
  const QFileInfo info(path);
  PathPlace place;
  place.isLink = info.isSymLink();
  place.linkTarget = info.symLinkTarget();
  // QFileInfo follows links here, so a link to a folder would count as a folder too if isLink were
  // not ruled out first.
  place.isDir = !place.isLink && info.isDir();
  place.isFile = !place.isLink && info.isFile();
  place.holdsInside = place.isDir && QFile::exists(path + "/inside");
  QFile file(path);
  if (place.isFile && file.open(QIODevice::ReadOnly)) place.bytes = file.readAll();
  return place;
}

void ScopedConfigHome::StoreInteger(const std::string& name, int value) const {
  platform::RegistryKey key;
  ASSERT_TRUE(key.OpenKey(kProgramKey, true));
  key.WriteInteger(name, value);
  ASSERT_TRUE(key.CloseKey());
}

void ScopedConfigHome::StoreString(const std::string& name, const std::string& value) const {
  platform::RegistryKey key;
  ASSERT_TRUE(key.OpenKey(kProgramKey, true));
  key.WriteString(name, value);
  ASSERT_TRUE(key.CloseKey());
}

// A missing key or value gives nullopt before any read; a RegistryError from the read itself gives
// the same.
std::optional<int> ScopedConfigHome::StoredInteger(const std::string& name) const {
  platform::RegistryKey key;
  if (!key.OpenKeyReadOnly(kProgramKey) || !key.ValueExists(name)) return std::nullopt;
  try {
    return key.ReadInteger(name);
  } catch (const platform::RegistryError&) {
    return std::nullopt;
  }
}

std::optional<std::string> ScopedConfigHome::StoredString(const std::string& name) const {
  platform::RegistryKey key;
  if (!key.OpenKeyReadOnly(kProgramKey) || !key.ValueExists(name)) return std::nullopt;
  try {
    return key.ReadString(name);
  } catch (const platform::RegistryError&) {
    return std::nullopt;
  }
}

}  // namespace testsupport
