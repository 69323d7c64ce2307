#include "tests/support/SettingsHive.h"

namespace testsupport {

// The settings file's folder is the test's own already, by XDG_CONFIG_HOME.
PrivateSettingsHive::PrivateSettingsHive() = default;
PrivateSettingsHive::~PrivateSettingsHive() = default;

}  // namespace testsupport
