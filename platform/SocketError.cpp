/*
 * Fills the exception's text through SystemErrorText and keeps the number as a system-category
 * code, or leaves the code empty.
 */
#include "platform/SocketError.h"

namespace platform {

SocketError::SocketError(const std::string& what, int error)
    : std::runtime_error(SystemErrorText(what, error)), code_(error, std::system_category()) {}

SocketError::SocketError(const std::string& message) : std::runtime_error(message) {}

}  // namespace platform
