#include "tests/support/Wait.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QTcpServer>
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
  const auto pid = static_cast<unsigned>(QCoreApplication::applicationPid());
  const unsigned n = counter++;
  // 127.1.0.0 and above, away from 127.0.0.x that users and the demo use.
  const unsigned second = 1 + (pid / 250) % 250;
  const unsigned third = pid % 250;
  const unsigned fourth = 2 + n % 250;
  return "127." + std::to_string(second) + "." + std::to_string(third) + "." +
         std::to_string(fourth);
}

int FreeTcpPort() {
  QTcpServer server;
  server.setProxy(QNetworkProxy::NoProxy);
  server.listen(QHostAddress::LocalHost);
  return server.serverPort();
}

// The cases that hold a port, as another program would, run on Linux alone.
#ifndef _WIN32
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
#endif

}  // namespace testsupport
