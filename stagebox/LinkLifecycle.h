#pragma once

#include <chrono>
#include <optional>

// The one state of a unit's link, and the rules that move it: when to try again, when a start-up
// has taken too long, and which failure the window must hear of. Time comes from the caller, so
// that a test drives it with a clock of its own.
enum class LinkState { Idle, Connecting, Handshaking, Ready, Failed, Stopping };

struct LinkTiming {
  std::chrono::milliseconds firstRetry{500};
  std::chrono::milliseconds retryEvery{1000};
  std::chrono::milliseconds handshakeLimit{5000};
};

// What a failure tells the window: the first one of an outage is a problem to log, a later one
// in the same outage only turns the slot red again.
enum class FailureReport { Problem, Down };

class LinkLifecycle {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit LinkLifecycle(bool autoReconnect, LinkTiming timing = {});

  LinkState State() const { return state; }
  bool AcceptsWrites() const {
    return state == LinkState::Handshaking || state == LinkState::Ready;
  }
  // Not connected, yet after a connection by itself: an attempt runs, or a retry is to come.
  bool TriesToConnect() const {
    return state == LinkState::Connecting || (state == LinkState::Failed && autoReconnect);
  }

  // A start from the user: an attempt at once, whose failure is reported afresh. True when the
  // link is open, so that the caller writes the start-up lines again on it.
  bool Start();
  void Connected(TimePoint now);
  FailureReport ConnectFailed(TimePoint now);
  FailureReport Lost(TimePoint now);
  void HandshakeComplete();
  bool HandshakeOverdue(TimePoint now) const;
  std::chrono::milliseconds HandshakeLimit() const { return timing.handshakeLimit; }
  struct Overdue {
    bool firstInOutage;  // the "not ready" line is due
    FailureReport report;
  };
  Overdue HandshakeTimedOut(TimePoint now);
  // Moves a failed link to its next attempt once that is due; true when it did.
  bool BeginRetryIfDue(TimePoint now);
  void Stop() { state = LinkState::Stopping; }
  // When the link must next be looked at without any event: a retry or a start-up's limit.
  std::optional<TimePoint> NextDeadline() const;

 private:
  FailureReport Fail(TimePoint now, std::chrono::milliseconds retryDelay);

  bool autoReconnect;
  LinkTiming timing;
  LinkState state = LinkState::Idle;
  bool restartPending = false;  // a start arrived while connecting
  bool retrying = false;        // the attempt in progress is a retry
  bool outageReported = false;
  bool notReadyReported = false;
  TimePoint retryAt{};
  TimePoint handshakeDeadline{};
};
