/*
 * Checks the states of a link without a socket or a real clock, as the tests pass in the time and
 * announce what happened. Start leads to Connecting, Connected to Handshaking and
 * HandshakeComplete to Ready; a failure leads to Failed, from which a due retry returns to
 * Connecting. The first failure of an outage is reported as Problem and later ones as Down, until
 * the link becomes ready or is started again.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "stagebox/LinkLifecycle.h"

namespace {

using std::chrono::milliseconds;

// A clock of the test's own: time moves only when the test says so.
struct TestClock {
  LinkLifecycle::TimePoint now{};
  // Moves the clock itself, so steps add up: After(499) followed by After(1) stands at 500 ms.
  LinkLifecycle::TimePoint After(int ms) {
    now += milliseconds(ms);
    return now;
  }
};

// Needs a pending deadline, because the optional is dereferenced unchecked; where none is
// expected, the tests ask NextDeadline directly.
milliseconds Until(const LinkLifecycle& life, LinkLifecycle::TimePoint now) {
  return std::chrono::duration_cast<milliseconds>(*life.NextDeadline() - now);
}

TEST(LinkLifecycle, RetriesHalfASecondAfterAFailureThenEverySecondUntilItConnects) {
  TestClock clock;
  LinkLifecycle life(true);
  EXPECT_EQ(life.State(), LinkState::Idle);
  // False tells the caller that no connection is open to write the start-up lines to.
  EXPECT_FALSE(life.Start());
  EXPECT_EQ(life.State(), LinkState::Connecting);
  EXPECT_FALSE(life.AcceptsWrites());

  EXPECT_TRUE(life.TriesToConnect());
  EXPECT_EQ(life.ConnectFailed(clock.now), FailureReport::Problem);
  EXPECT_EQ(life.State(), LinkState::Failed);
  EXPECT_TRUE(life.TriesToConnect()) << "a retry is to come";
  EXPECT_EQ(Until(life, clock.now), milliseconds(500));
  EXPECT_FALSE(life.BeginRetryIfDue(clock.After(499)));
  EXPECT_TRUE(life.BeginRetryIfDue(clock.After(1)));
  EXPECT_EQ(life.State(), LinkState::Connecting);

  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(life.ConnectFailed(clock.After(2000)), FailureReport::Down) << "one problem";
    // The second runs from the failure, not from the start of the attempt, which had already taken
    // 2 s.
    EXPECT_EQ(Until(life, clock.now), milliseconds(1000));
    EXPECT_FALSE(life.BeginRetryIfDue(clock.After(999)));
    EXPECT_TRUE(life.BeginRetryIfDue(clock.After(1)));
  }

  life.Connected(clock.After(3));
  EXPECT_EQ(life.State(), LinkState::Handshaking);
  EXPECT_TRUE(life.AcceptsWrites());
  EXPECT_FALSE(life.TriesToConnect());
  life.HandshakeComplete();
  EXPECT_EQ(life.State(), LinkState::Ready);
  EXPECT_FALSE(life.NextDeadline());

  // Becoming ready ended the earlier outage, so the report and the half-second wait both start
  // over.
  EXPECT_EQ(life.Lost(clock.After(60000)), FailureReport::Problem) << "a new outage";
  EXPECT_EQ(Until(life, clock.now), milliseconds(500));
}

// A unit that fails every connection before it is ready (one that floods it, say) is tried at the
// pace of an unreachable one, and its outage is one problem.
TEST(LinkLifecycle, ALinkLostAgainBeforeItIsReadyIsTriedEverySecond) {
  TestClock clock;
  LinkLifecycle life(true);
  life.Start();
  life.Connected(clock.now);
  life.HandshakeComplete();
  EXPECT_EQ(life.Lost(clock.After(100)), FailureReport::Problem);
  EXPECT_EQ(Until(life, clock.now), milliseconds(500)) << "a ready unit is tried again soon";
  clock.After(500);
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(life.BeginRetryIfDue(clock.now));
    // Connecting alone does not end an outage. Without HandshakeComplete the next loss is only
    // Down, and the wait stays at one second.
    life.Connected(clock.After(1));
    EXPECT_EQ(life.Lost(clock.After(1)), FailureReport::Down);
    EXPECT_EQ(Until(life, clock.now), milliseconds(1000));
    // Lands exactly on the deadline, at which a retry is already due.
    clock.After(1000);
  }
}

TEST(LinkLifecycle, WithoutReconnectAFailedLinkWaitsForTheNextStart) {
  TestClock clock;
  LinkLifecycle life(false);
  life.Start();
  EXPECT_EQ(life.ConnectFailed(clock.now), FailureReport::Problem);
  EXPECT_FALSE(life.NextDeadline());
  // Even an hour later nothing is due, since no retry was planned.
  EXPECT_FALSE(life.BeginRetryIfDue(clock.After(3600 * 1000)));
  EXPECT_EQ(life.State(), LinkState::Failed);
  EXPECT_FALSE(life.TriesToConnect());
  life.Start();
  EXPECT_EQ(life.State(), LinkState::Connecting);
  EXPECT_EQ(life.ConnectFailed(clock.now), FailureReport::Problem) << "each start reports";
}

TEST(LinkLifecycle, AStartUpOverItsLimitIsReportedOncePerOutageAndRetried) {
  TestClock clock;
  LinkLifecycle life(true);
  life.Start();
  life.Connected(clock.now);
  EXPECT_EQ(Until(life, clock.now), milliseconds(5000));
  // HandshakeOverdue only answers whether the limit has passed; it is HandshakeTimedOut that moves
  // the link to Failed.
  EXPECT_FALSE(life.HandshakeOverdue(clock.After(4999)));
  EXPECT_TRUE(life.HandshakeOverdue(clock.After(1)));
  LinkLifecycle::Overdue overdue = life.HandshakeTimedOut(clock.now);
  EXPECT_TRUE(overdue.firstInOutage);
  EXPECT_EQ(overdue.report, FailureReport::Problem);
  EXPECT_EQ(life.State(), LinkState::Failed);

  // The first failure of an outage is followed by the short wait, also when it is a start-up over
  // its limit.
  ASSERT_TRUE(life.BeginRetryIfDue(clock.After(500)));
  life.Connected(clock.now);
  overdue = life.HandshakeTimedOut(clock.After(5000));
  EXPECT_FALSE(overdue.firstInOutage);
  EXPECT_EQ(overdue.report, FailureReport::Down);

  life.Start();  // the user's start reports its own outcome
  life.Connected(clock.now);
  overdue = life.HandshakeTimedOut(clock.After(5000));
  EXPECT_TRUE(overdue.firstInOutage);
  EXPECT_EQ(overdue.report, FailureReport::Problem);

  ASSERT_TRUE(life.BeginRetryIfDue(clock.After(500)));
  life.Connected(clock.now);
  life.HandshakeComplete();
  EXPECT_FALSE(life.HandshakeOverdue(clock.After(60000))) << "a ready link has no limit";
}

TEST(LinkLifecycle, StartsWhileConnectingOrOpenAndAfterStop) {
  TestClock clock;
  LinkLifecycle life(true);
  life.Start();
  EXPECT_FALSE(life.Start()) << "already connecting: nothing to write yet";
  // The second start was remembered, so this failure leads straight to a new attempt without the
  // 500 ms wait, and that attempt's failure is a Problem again.
  EXPECT_EQ(life.ConnectFailed(clock.now), FailureReport::Problem);
  EXPECT_EQ(life.State(), LinkState::Connecting) << "the second start gets its own attempt";
  EXPECT_EQ(life.ConnectFailed(clock.now), FailureReport::Problem);
  EXPECT_EQ(life.State(), LinkState::Failed);

  ASSERT_TRUE(life.BeginRetryIfDue(clock.After(500)));
  life.Connected(clock.now);
  EXPECT_TRUE(life.Start()) << "open: the start-up lines go again on the same connection";
  EXPECT_EQ(life.State(), LinkState::Handshaking);
  life.HandshakeComplete();
  // A ready link stays ready; true only says that the start-up lines can be written again.
  EXPECT_TRUE(life.Start());
  EXPECT_EQ(life.State(), LinkState::Ready);

  life.Stop();
  EXPECT_EQ(life.State(), LinkState::Stopping);
  // Neither a start nor the passing of time leads out of Stopping.
  EXPECT_FALSE(life.Start());
  EXPECT_FALSE(life.AcceptsWrites());
  EXPECT_FALSE(life.BeginRetryIfDue(clock.After(10000)));
  EXPECT_EQ(life.State(), LinkState::Stopping);
}

}  // namespace
