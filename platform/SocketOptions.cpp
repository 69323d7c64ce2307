/*
 * Sets TCP options straight on a Linux socket descriptor and asks the kernel how much sent data is
 * outstanding. Callers get no word of an option that the system refused.
 */
#include "platform/SocketOptions.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace platform {

namespace {

void SetIntOption(qintptr descriptor, int level, int name, int value) {
  setsockopt(static_cast<int>(descriptor), level, name, &value, sizeof value);
}

}  // namespace

// With idle 2, interval 1 and 3 probes, a silent peer is given up after about 2 + 3 * 1 = 5 s,
// unless a user time-out is set, which then decides.
void SetKeepAlive(qintptr descriptor, KeepAlive timing) {
  SetIntOption(descriptor, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetIntOption(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, timing.idleSeconds);
  SetIntOption(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, timing.intervalSeconds);
  SetIntOption(descriptor, IPPROTO_TCP, TCP_KEEPCNT, timing.probes);
}

void SetUserTimeout(qintptr descriptor, unsigned milliseconds) {
  setsockopt(static_cast<int>(descriptor), IPPROTO_TCP, TCP_USER_TIMEOUT, &milliseconds,
             sizeof milliseconds);
}

std::optional<qint64> UnacknowledgedBytes(qintptr descriptor) {
  int bytes = 0;
  if (ioctl(static_cast<int>(descriptor), SIOCOUTQ, &bytes) != 0) return std::nullopt;
  return bytes;
}

}  // namespace platform
