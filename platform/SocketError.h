#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/SystemError.h"

namespace platform {

// A socket operation that failed, with the system's text and, where the system gave one, its
// error code.
class SocketError : public std::runtime_error {
 public:
  // "what: system text", with the code kept.
  SocketError(const std::string& what, int error);
  // A failure that no system error stands behind; its code is empty.
  explicit SocketError(const std::string& message);

  const std::error_code& code() const noexcept { return code_; }

 private:
  std::error_code code_;
};

}  // namespace platform
