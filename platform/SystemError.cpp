#include "platform/SystemError.h"

#include <cstring>

namespace platform {
namespace {

// strerror shares one buffer between threads; strerror_r comes in a GNU form that returns the
// text and an XSI form that fills the buffer, and the C library decides which one we get.
[[maybe_unused]] const char* TextOf(const char* gnuResult, const char*) {
  return gnuResult;
}
[[maybe_unused]] const char* TextOf(int xsiResult, const char* buffer) {
  return xsiResult == 0 ? buffer : nullptr;
}

}  // namespace

std::string SystemErrorMessage(int error) {
  char buffer[256] = {};
  const char* text = TextOf(strerror_r(error, buffer, sizeof buffer), buffer);
  return text != nullptr ? text : "Unknown error " + std::to_string(error);
}

std::string SystemErrorText(const std::string& what, int error) {
  return what + ": " + SystemErrorMessage(error);
}

}  // namespace platform
