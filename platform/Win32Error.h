#pragma once

#include <string>

namespace platform {

// Windows' text for one of its error codes (GetLastError, a registry call's result), without the
// closing full stop, so that it reads in a log line as the system's texts do on Linux.
std::string Win32ErrorMessage(unsigned long code);

}  // namespace platform
