#include "platform/SocketError.h"

#include <cstring>

namespace platform {

std::string SystemErrorText(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

}  // namespace platform
