/*
 * Acts as a bare TCP client that can send a server any bytes and see whether it hangs up. The
 * constructor optionally binds a source address and then connects; failure shows only in
 * connected(), which a test should check before it sends.
 */
#include "tests/support/RawConsole.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

namespace testsupport {

namespace {

// An IPv6 source needs only a route to this host ("ip -6 route add local ..."), not an address
// of its own.
bool BindTo(int fd, int family, const char* from) {
  // The port stays zero in both families, so the system picks a free one.
  if (family == AF_INET) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    return bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_IPV6, IPV6_FREEBIND, &on, sizeof on);
  sockaddr_in6 local{};
  local.sin6_family = AF_INET6;
  inet_pton(AF_INET6, from, &local.sin6_addr);
  return bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

}  // namespace

RawConsole::RawConsole(const char* address, int port, int family, const char* from) {
  fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (from != nullptr && !BindTo(fd_, family, from)) return;
  sockaddr_storage to{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(to);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address, &v4.sin_addr);
    length = sizeof v4;
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(to);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET6, address, &v6.sin6_addr);
    length = sizeof v6;
  }
  connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&to), length) == 0;
}

RawConsole::~RawConsole() {
  close(fd_);
}

void RawConsole::Send(const std::vector<std::uint8_t>& bytes) {
  // MSG_NOSIGNAL turns a connection closed by the peer into a failed assertion instead of a
  // SIGPIPE that ends the test process.
  ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

void RawConsole::SendWords(const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> bytes;
  // The word 0x11223344 goes out as 44 33 22 11.
  for (auto w : words)
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
  Send(bytes);
}

bool RawConsole::ClosedByServer(int timeoutMs) {
  pollfd wait{fd_, POLLIN, 0};
  if (poll(&wait, 1, timeoutMs) <= 0) return false;
  char byte;
  // Zero is an orderly end and -1 a reset; both count as closed. A data byte is consumed and gives
  // false, even if the server closes right after it.
  return recv(fd_, &byte, 1, 0) <= 0;
}

}  // namespace testsupport
