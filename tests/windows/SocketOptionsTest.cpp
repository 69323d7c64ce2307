#include <gtest/gtest.h>
#include <winsock2.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>

#include "platform/SocketOptions.h"

namespace {

constexpr int kNoSuchOption = -1;

// The socket options as Windows reports them back; kNoSuchOption where the system has none of
// that name (Windows before 10; Wine 8 reads none of the TCP ones back).
int Option(qintptr descriptor, int level, int name) {
  DWORD value = 0;
  int length = sizeof value;
  if (getsockopt(static_cast<SOCKET>(descriptor), level, name, reinterpret_cast<char*>(&value),
                 &length) != 0)
    return WSAGetLastError() == WSAENOPROTOOPT ? kNoSuchOption : -2;
  return static_cast<int>(value);
}

// Set, or absent from this system altogether.
void ExpectSetWhereKnown(qintptr descriptor, int name, int expected) {
  const int value = Option(descriptor, IPPROTO_TCP, name);
  if (value == kNoSuchOption) {
    std::printf("TCP option %d: this system has none\n", name);
    return;
  }
  EXPECT_EQ(value, expected) << "TCP option " << name;
}

// Windows' names for the options (ws2ipdef.h of the Windows SDK).
constexpr int kKeepAliveIdle = 3;
constexpr int kMaxRetransmitSeconds = 5;
constexpr int kKeepAliveProbes = 16;
constexpr int kKeepAliveInterval = 17;

TEST(SocketOptionsTest, KeepAliveAndTheUserTimeOutAreSetOnAConnectedSocket) {
  int argc = 1;
  char name[] = "windows";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
  ASSERT_TRUE(socket.waitForConnected(5000));
  const qintptr descriptor = socket.socketDescriptor();

  platform::SetKeepAlive(descriptor, {2, 1, 3});
  platform::SetUserTimeout(descriptor, 7500);
  EXPECT_EQ(Option(descriptor, SOL_SOCKET, SO_KEEPALIVE), 1);
  ExpectSetWhereKnown(descriptor, kKeepAliveIdle, 2);
  ExpectSetWhereKnown(descriptor, kKeepAliveInterval, 1);
  ExpectSetWhereKnown(descriptor, kKeepAliveProbes, 3);
  ExpectSetWhereKnown(descriptor, kMaxRetransmitSeconds, 8);  // whole seconds, rounded up
  EXPECT_FALSE(platform::UnacknowledgedBytes(descriptor).has_value());
}

}  // namespace
