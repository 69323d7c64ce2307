#pragma once

#include <string>

namespace platform {

// The system's text for an error code; safe on any thread.
std::string SystemErrorMessage(int error);
// "what: system text".
std::string SystemErrorText(const std::string& what, int error);

}  // namespace platform
