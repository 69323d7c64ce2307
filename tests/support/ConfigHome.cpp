#include "tests/support/ConfigHome.h"

#include <QDir>
#include <QFile>

namespace testsupport {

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

}  // namespace testsupport
