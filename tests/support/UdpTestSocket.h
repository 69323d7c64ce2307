#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A plain UDP socket of a test, bound to a port in the namespace it was made in and closed with
// its scope.
class TestSocket {
 public:
  explicit TestSocket(std::uint16_t port) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    if (!bound_) error_ = std::strerror(errno);
  }
  ~TestSocket() { close(fd_); }
  TestSocket(const TestSocket&) = delete;
  TestSocket& operator=(const TestSocket&) = delete;

  bool Bound() const { return bound_; }
  const std::string& Error() const { return error_; }

  // Waits a bounded time for one datagram; empty when none came.
  std::optional<std::vector<std::uint8_t>> Receive(sockaddr_in* from, int timeoutMs) {
    pollfd watched{fd_, POLLIN, 0};
    if (poll(&watched, 1, timeoutMs) <= 0) return std::nullopt;
    std::vector<std::uint8_t> buffer(2048);
    socklen_t length = sizeof *from;
    const ssize_t n = recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(from), &length);
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
  }

  void SendTo(const std::vector<std::uint8_t>& datagram, const std::string& address,
              std::uint16_t port, const char* interface = nullptr) {
    if (interface != nullptr) {
      ip_mreqn outgoing{};
      outgoing.imr_ifindex = static_cast<int>(if_nametoindex(interface));
      ASSERT_EQ(setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing), 0)
          << std::strerror(errno);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    ASSERT_EQ(sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to),
              static_cast<ssize_t>(datagram.size()))
        << std::strerror(errno);
  }

 private:
  int fd_;
  bool bound_ = false;
  std::string error_;
};

}  // namespace testsupport
