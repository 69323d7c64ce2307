#pragma once

#include <QtGlobal>

namespace platform {

// What Qt has no option for, set on a socket's descriptor.
struct KeepAlive {
  int idleSeconds;
  int intervalSeconds;
  int probes;
};

// Probes an idle connection, so that a peer that vanished without closing is noticed.
void SetKeepAlive(qintptr descriptor, KeepAlive timing);
// Ends a connection whose sent data stays unacknowledged this long.
void SetUserTimeout(qintptr descriptor, unsigned milliseconds);

}  // namespace platform
