#include "platform/SocketOptions.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace platform {

namespace {

void SetIntOption(qintptr descriptor, int level, int name, int value) {
  setsockopt(static_cast<int>(descriptor), level, name, &value, sizeof value);
}

}  // namespace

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

}  // namespace platform
