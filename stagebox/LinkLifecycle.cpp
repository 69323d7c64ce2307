/*
 * Moves a link from connecting through its start-up to ready, and after a failure to a timed
 * retry. It does no connecting and reads no clock: the caller reports each event with the time and
 * uses NextDeadline to know when to look again. An outage spans retries and ends only at Ready or
 * with a user's start.
 */
#include "stagebox/LinkLifecycle.h"

LinkLifecycle::LinkLifecycle(bool reconnect, LinkTiming linkTiming)
    : autoReconnect(reconnect), timing(linkTiming) {}

bool LinkLifecycle::Start() {
  if (state == LinkState::Stopping) return false;
  outageReported = false;
  notReadyReported = false;
  retrying = false;
  switch (state) {
    case LinkState::Handshaking:
    case LinkState::Ready:
      return true;
    case LinkState::Connecting:
      // The running attempt goes on; if it fails, ConnectFailed goes straight back to Connecting
      // instead of waiting for a retry.
      restartPending = true;
      return false;
    default:
      state = LinkState::Connecting;
      return false;
  }
}

void LinkLifecycle::Connected(TimePoint now) {
  if (state != LinkState::Connecting) return;
  state = LinkState::Handshaking;
  restartPending = false;  // the start-up lines follow the connect anyway
  handshakeDeadline = now + timing.handshakeLimit;
}

FailureReport LinkLifecycle::ConnectFailed(TimePoint now) {
  // The delay is picked before Fail clears retrying. By default a first attempt is followed after
  // 500 ms, a retry after 1000 ms.
  const FailureReport report = Fail(now, retrying ? timing.retryEvery : timing.firstRetry);
  if (restartPending) {
    // The user's start asked for an attempt of its own, reported on its own.
    restartPending = false;
    outageReported = false;
    state = LinkState::Connecting;
  }
  return report;
}

FailureReport LinkLifecycle::Lost(TimePoint now) {
  // Lost again before it was ready: a unit that fails each connection gets the steady pace.
  return Fail(now, outageReported ? timing.retryEvery : timing.firstRetry);
}

FailureReport LinkLifecycle::Fail(TimePoint now, std::chrono::milliseconds retryDelay) {
  state = LinkState::Failed;
  retrying = false;
  retryAt = now + retryDelay;
  // Read before the flag is set, or even the first failure would come out as Down.
  const FailureReport report = outageReported ? FailureReport::Down : FailureReport::Problem;
  outageReported = true;
  return report;
}

void LinkLifecycle::HandshakeComplete() {
  if (state != LinkState::Handshaking) return;
  state = LinkState::Ready;
  outageReported = false;
  notReadyReported = false;
}

bool LinkLifecycle::HandshakeOverdue(TimePoint now) const {
  return state == LinkState::Handshaking && now >= handshakeDeadline;
}

LinkLifecycle::Overdue LinkLifecycle::HandshakeTimedOut(TimePoint now) {
  // Kept apart from outageReported: after a refused connect, a first timeout gives firstInOutage
  // true together with Down.
  const bool first = !notReadyReported;
  notReadyReported = true;
  return {first, Lost(now)};
}

bool LinkLifecycle::BeginRetryIfDue(TimePoint now) {
  if (state != LinkState::Failed || !autoReconnect || now < retryAt) return false;
  state = LinkState::Connecting;
  retrying = true;
  return true;
}

std::optional<LinkLifecycle::TimePoint> LinkLifecycle::NextDeadline() const {
  if (state == LinkState::Failed && autoReconnect) return retryAt;
  if (state == LinkState::Handshaking) return handshakeDeadline;
  return std::nullopt;
}
