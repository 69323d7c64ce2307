#pragma once

#include <QtGlobal>
#include <optional>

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
// The bytes the system has sent or holds to send that the peer has not acknowledged yet; empty
// where the system cannot tell.
std::optional<qint64> UnacknowledgedBytes(qintptr descriptor);

}  // namespace platform
