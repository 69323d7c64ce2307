#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/SystemError.h"

namespace platform {
namespace {

// The C library of Windows knows no text for the socket codes, and its own texts differ from
// those the log shows on Linux; the log reads the same on both.
constexpr std::pair<int, const char*> kTexts[] = {
    {EPERM, "Operation not permitted"},
    {ENOENT, "No such file or directory"},
    {EINTR, "Interrupted system call"},
    {EIO, "Input/output error"},
    {EBADF, "Bad file descriptor"},
    {EAGAIN, "Resource temporarily unavailable"},
    {EACCES, "Permission denied"},
    {EEXIST, "File exists"},
    {ENODEV, "No such device"},
    {EISDIR, "Is a directory"},
    {EINVAL, "Invalid argument"},
    {EMFILE, "Too many open files"},
    {ENOSPC, "No space left on device"},
    {EROFS, "Read-only file system"},
    {EPIPE, "Broken pipe"},
    {EAFNOSUPPORT, "Address family not supported by protocol"},
    {EADDRINUSE, "Address already in use"},
    {EADDRNOTAVAIL, "Cannot assign requested address"},
    {ENETUNREACH, "Network is unreachable"},
    {ENOBUFS, "No buffer space available"},
    {ECONNRESET, "Connection reset by peer"},
    {ETIMEDOUT, "Connection timed out"},
    {ECONNREFUSED, "Connection refused"},
    {EHOSTUNREACH, "No route to host"},
};

}  // namespace

std::string SystemErrorMessage(int error) {
  for (const auto& [code, text] : kTexts)
    if (code == error) return text;
  char buffer[256] = {};
  if (strerror_s(buffer, sizeof buffer, error) == 0 && buffer[0] != '\0') return buffer;
  return "Unknown error " + std::to_string(error);
}

std::string SystemErrorText(const std::string& what, int error) {
  return what + ": " + SystemErrorMessage(error);
}

}  // namespace platform
