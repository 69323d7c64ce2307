#include "tests/support/Wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTest>
#include <atomic>
#include <cstdint>

namespace testsupport {

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  return QTest::qWaitFor(condition, timeoutMs);
}

void Pump(int ms) {
  QTest::qWait(ms);
}

std::string UniqueLoopbackAddress() {
  static std::atomic<unsigned> counter{0};
  const unsigned pid = static_cast<unsigned>(getpid());
  const unsigned n = counter++;
  // 127.1.0.0 and above, away from 127.0.0.x that users and the demo use.
  const unsigned second = 1 + (pid / 250) % 250;
  const unsigned third = pid % 250;
  const unsigned fourth = 2 + n % 250;
  return "127." + std::to_string(second) + "." + std::to_string(third) + "." +
         std::to_string(fourth);
}

int FreeTcpPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

int HoldTcpPort(int port) {
  // Never inherited: a program the test starts must not hold the port once the test lets it go.
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(holder, 1) != 0) {
    close(holder);
    return -1;
  }
  return holder;
}

}  // namespace testsupport
