#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// A socket operation that failed, with the system's text.
class SocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "what: system text" for the current errno.
std::string SystemErrorText(const std::string& what, int error);

}  // namespace platform
