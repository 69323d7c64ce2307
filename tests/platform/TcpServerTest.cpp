#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/TcpServer.h"
#include "tests/support/Wait.h"

namespace {

int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  return fd;
}

bool ClosedByServer(int fd, int timeoutMs) {
  pollfd wait{fd, POLLIN, 0};
  if (poll(&wait, 1, timeoutMs) <= 0) return false;
  char byte;
  return recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// Records the server's events in order; a disconnect can be held until the test lets it go.
class EventLog {
 public:
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }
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
    log.Add("disconnect");
    log.WaitWhileHeld();
  };
  const int port = testsupport::FreeTcpPort();
  server.SetDefaultPort(port);
  server.Activate();

  log.HoldDisconnects();
  struct Releaser {
    EventLog& log;
    ~Releaser() { log.ReleaseDisconnects(); }
  } releaseOnAnyExit{log};
  close(ConnectTo(port));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return log.Events().size() == 2; }));
  const int again = ConnectTo(port);
  const std::uint8_t word[4] = {7, 0, 0, 0};
  ASSERT_EQ(send(again, word, sizeof word, MSG_NOSIGNAL), 4);
  EXPECT_FALSE(ClosedByServer(again, 200)) << "the reconnect was taken for a surplus connection";
  log.ReleaseDisconnects();

  EXPECT_TRUE(testsupport::WaitUntil([&] { return log.Events().size() == 4; }));
  EXPECT_EQ(log.Events(), (std::vector<std::string>{"connect", "disconnect", "connect", "word 7"}));
  close(again);
  server.Deactivate();
}

}  // namespace
