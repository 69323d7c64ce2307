// winsock2.h first: the other two build on it.
#include <winsock2.h>
// clang-format off
#include <ws2tcpip.h>
#include <mstcpip.h>
// clang-format on

#include "platform/SocketOptions.h"

namespace platform {

namespace {

// Windows 10's per-socket TCP options, which MinGW's headers do not name yet.
constexpr int kTcpMaxRetransmitSeconds = 5;  // TCP_MAXRT
constexpr int kTcpKeepAliveProbes = 16;      // TCP_KEEPCNT

SOCKET SocketOf(qintptr descriptor) {
  return static_cast<SOCKET>(descriptor);
}

void SetDwordOption(qintptr descriptor, int level, int name, DWORD value) {
  setsockopt(SocketOf(descriptor), level, name, reinterpret_cast<const char*>(&value),
             sizeof value);
}

}  // namespace

// The idle time and the interval are set together; the count of probes only where the system
// takes it (before Windows 10 it is fixed at ten).
void SetKeepAlive(qintptr descriptor, KeepAlive timing) {
  tcp_keepalive values{};
  values.onoff = 1;
  values.keepalivetime = static_cast<ULONG>(timing.idleSeconds) * 1000;
  values.keepaliveinterval = static_cast<ULONG>(timing.intervalSeconds) * 1000;
  DWORD returned = 0;
  WSAIoctl(SocketOf(descriptor), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned,
           nullptr, nullptr);
  SetDwordOption(descriptor, IPPROTO_TCP, kTcpKeepAliveProbes, static_cast<DWORD>(timing.probes));
}

// Windows bounds the retransmissions of unacknowledged data in whole seconds.
void SetUserTimeout(qintptr descriptor, unsigned milliseconds) {
  SetDwordOption(descriptor, IPPROTO_TCP, kTcpMaxRetransmitSeconds, (milliseconds + 999) / 1000);
}

// Windows tells the bytes in flight, but not those still waiting in its queue, so a unit that
// takes data slowly cannot be told from one that takes none.
std::optional<qint64> UnacknowledgedBytes(qintptr) {
  return std::nullopt;
}

}  // namespace platform
