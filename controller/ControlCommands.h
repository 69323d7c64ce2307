#pragma once

#include "controller/ControlProtocol.h"

namespace control {

// set-slot and set-port while no instance runs: the change goes into the settings file, the rest
// of which stays as it is. The caller holds the instance lock, so that no start reads the file
// halfway.
Reply ChangeSettingsFile(const Request& request);

}  // namespace control
