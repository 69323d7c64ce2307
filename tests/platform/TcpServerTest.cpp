/*
 * Checks that TcpServer accepts a console's new connection while the disconnect handler of its old
 * one is still running. The handlers record their events in an EventLog, which can also hold a
 * disconnect handler until the test releases it. The test holds the first disconnect, reconnects,
 * checks that the link stays open, and then compares the full order of events.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/TcpServer.h"
#include "tests/support/RawConsole.h"
#include "tests/support/Wait.h"

namespace {

using testsupport::RawConsole;

// Records the server's events in order; a disconnect can be held until the test lets it go.
class EventLog {
 public:
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }
  // Returns a copy, so the caller can look at it while handlers go on adding events.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  void HoldDisconnects() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  void ReleaseDisconnects() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  void WaitWhileHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waiting gives up the mutex, so other handlers can still add events while this one is held.
    changed_.wait(lock, [&] { return !held_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  bool held_ = false;
};

TEST(TcpServer, AConsoleThatReconnectsWhileTheOldConnectionsLastEventsRunIsServed) {
  EventLog log;
  platform::TcpServer server;
  server.OnConnect = [&](platform::TcpConnection&) { log.Add("connect"); };
  server.OnExecute = [&](platform::TcpConnection& c) {
    c.Connected();
    while (!c.InputBufferIsEmpty()) log.Add("word " + std::to_string(c.ReadUInt32()));
  };
  server.OnDisconnect = [&](platform::TcpConnection&) {
    // Logged before the wait, so the test can see that the handler has been reached.
    log.Add("disconnect");
    log.WaitWhileHeld();
  };
  const int port = testsupport::FreeTcpPort();
  server.SetDefaultPort(port);
  server.Activate();

  log.HoldDisconnects();
  // A failed ASSERT leaves the test early. This object is declared after the server and so
  // destroyed before it, letting a held handler go before the server is torn down.
  struct Releaser {
    EventLog& log;
    ~Releaser() { log.ReleaseDisconnects(); }
  } releaseOnAnyExit{log};
  { RawConsole first("127.0.0.1", port); }
  ASSERT_TRUE(testsupport::WaitUntil([&] { return log.Events().size() == 2; }));
  RawConsole again("127.0.0.1", port);
  again.SendWords({7});
  EXPECT_FALSE(again.ClosedByServer(200)) << "the reconnect was taken for a surplus connection";
  log.ReleaseDisconnects();

  EXPECT_TRUE(testsupport::WaitUntil([&] { return log.Events().size() == 4; }));
  EXPECT_EQ(log.Events(), (std::vector<std::string>{"connect", "disconnect", "connect", "word 7"}));
  server.Deactivate();
}

}  // namespace
