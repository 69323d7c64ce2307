/*
 * Runs ConsoleServer against real loopback sockets and checks what reaches FakeReceiver, which
 * keeps the log lines, the sends and the channel bank. The server lives on a network thread and is
 * touched there through network.Run, while the test thread plays the console. Since the two
 * threads run side by side, a test waits for a log line, a send or a bank value before it takes
 * the next step or compares whole lists. Leaving a scope that holds a console closes its
 * connection, which is how many tests make it hang up.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <future>
#include <memory>

#include "console/ConsoleServer.h"
#include "platform/NetworkThread.h"
#include "platform/SocketError.h"
#include "tests/console/FakeReceiver.h"
#include "tests/support/RawConsole.h"
#include "tests/support/Wait.h"
#include "tools/sacsend/SacSend.h"

namespace {

using testsupport::RawConsole;
using testsupport::WaitUntil;

// The server on a network thread of its own, as the program runs it; the test asks it what it
// knows there.
class ConsoleServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Run waits for the call to finish, so the server is listening before the test body opens its
    // first connection.
    network.Run([&] {
      server = std::make_unique<ConsoleServer>(host, host);
      server->Rebind(port);
    });
  }
  void TearDown() override {
    // The server is destroyed on the thread that uses it, while that thread still runs; left to
    // the fixture's destructor, it would be destroyed on the test thread.
    network.Run([&] { server.reset(); });
  }
  bool WaitLogged(const std::string& line) {
    return WaitUntil([&] { return host.Logged(line); });
  }
  // The host takes a gain into its bank before it records the send, so a test that checks the
  // sends waits for them, not for the gain.
  bool WaitSends(std::size_t count) {
    return WaitUntil([&] { return host.Sends().size() >= count; });
  }
  bool HasConsole() {
    return network.Run([&] { return server->HasConsole(); });
  }
  // Hands back the call's result, and an exception thrown on the network thread reaches the test
  // thread as well; the Rebind test relies on that to catch SocketError.
  template <typename Call>
  auto OnServer(Call call) {
    return network.Run([&] { return call(*server); });
  }

  // Declared before the thread and the server so that it is destroyed after both, as they may
  // still report to it while they shut down.
  FakeReceiver host;
  platform::NetworkThread network;
  std::unique_ptr<ConsoleServer> server;
  int port = testsupport::FreeTcpPort();
};

TEST_F(ConsoleServerTest, ConsoleConnectsStreamsAndDisconnects) {
  {
    RawConsole console("127.0.0.1", port);
    ASSERT_TRUE(console.connected());
    ASSERT_TRUE(WaitLogged("Client: 127.0.0.1 connected"));
    // One gain record spelled out as bytes to pin the wire order: four 32-bit words, low byte
    // first. 50 C3 00 00 is 0xC350 = 50000, then come 8, channel 5 and 0x2A = 42.
    console.Send({0x50, 0xC3, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x2A,
                  0x00, 0x00, 0x00});
    ASSERT_TRUE(WaitUntil([&] { return host.Sends().size() == 1; }));
    EXPECT_EQ(host.Sends(), std::vector<std::string>{"gain 5 42"});
    EXPECT_EQ(host.gains[5], 42);
    EXPECT_TRUE(HasConsole());
  }
  ASSERT_TRUE(WaitLogged("Client 127.0.0.1 disconnected"));
  // Waited for separately, because the log line alone does not show that the server has already
  // let go of the console.
  EXPECT_TRUE(WaitUntil([&] { return !HasConsole(); }));
  EXPECT_EQ(host.Log(), (std::vector<std::string>{"Client: 127.0.0.1 connected",
                                                  "Client 127.0.0.1 disconnected"}));
}

TEST_F(ConsoleServerTest, ConsoleFromAnotherAddressIsRefusedWhileTheFirstStreamsOn) {
  RawConsole first("127.0.0.1", port);
  ASSERT_TRUE(WaitLogged("Client: 127.0.0.1 connected"));
  first.SendWords({50000, 8, 1, 11});
  ASSERT_TRUE(WaitUntil([&] { return host.gains[1] == 11; }));

  RawConsole second("127.0.0.1", port, AF_INET, "127.0.0.2");
  // The system completes the connection before the server judges it, so a refused console sees a
  // successful connect followed by a close.
  ASSERT_TRUE(second.connected());
  EXPECT_TRUE(second.ClosedByServer());
  // The refusal is logged after the socket is closed, so the close alone does not mean the line
  // is there yet.
  ASSERT_TRUE(WaitLogged("Client 127.0.0.2 refused: a console is already connected"));
  first.SendWords({50000, 8, 2, 22});
  ASSERT_TRUE(WaitSends(2));
  EXPECT_EQ(host.Sends(), (std::vector<std::string>{"gain 1 11", "gain 2 22"}));
  EXPECT_EQ(host.Log(),
            (std::vector<std::string>{"Client: 127.0.0.1 connected",
                                      "Client 127.0.0.2 refused: a console is already connected"}));
  EXPECT_TRUE(HasConsole());
}

// A console that restarted after dying without closing comes back from its own address while its
// old connection still looks open.
TEST_F(ConsoleServerTest, ConsoleFromTheSameAddressReplacesTheOldConnection) {
  RawConsole old("127.0.0.1", port);
  ASSERT_TRUE(WaitLogged("Client: 127.0.0.1 connected"));
  // One whole record, then the first two words of another. They must be thrown away with the old
  // connection.
  old.SendWords({50000, 8, 1, 11, 50000, 8});
  ASSERT_TRUE(WaitUntil([&] { return host.gains[1] == 11; }));

  RawConsole restarted("127.0.0.1", port);
  EXPECT_TRUE(old.ClosedByServer());
  // These two words would complete the old record as gain 5 42 if decoding state passed to the new
  // connection. On a fresh stream they are strays, and the sends below show no gain for channel 5.
  restarted.SendWords({5, 42});
  // Four lines mean the old connection's end has been logged in full before the new one's start.
  ASSERT_TRUE(WaitUntil([&] { return host.Log().size() == 4; }));
  EXPECT_EQ(host.Log(),
            (std::vector<std::string>{
                "Client: 127.0.0.1 connected", "Client 127.0.0.1: 2 undecoded words discarded",
                "Client 127.0.0.1 disconnected", "Client: 127.0.0.1 connected"}));
  restarted.SendWords({50000, 8, 2, 22});
  ASSERT_TRUE(WaitSends(2));
  EXPECT_EQ(host.Sends(), (std::vector<std::string>{"gain 1 11", "gain 2 22"}));
  EXPECT_FALSE(restarted.ClosedByServer(100));
  EXPECT_TRUE(HasConsole());
}

// The console hangs up and connects again while the server is busy, so that the old connection's
// end and the new one's arrival wait side by side: the new one is served, not refused as surplus.
TEST_F(ConsoleServerTest, AConsoleThatReconnectsBeforeItsOldConnectionsEndIsHandledIsServed) {
  {
    RawConsole first("127.0.0.1", port);
    ASSERT_TRUE(WaitLogged("Client: 127.0.0.1 connected"));
  }
  std::promise<void> release;
  // Blocks the network thread until the promise is set. Post must return without waiting, or the
  // release below would never be reached, and a Run before the release would block the test for
  // good.
  network.Post([gate = release.get_future().share()] { gate.wait(); });
  // The system accepts the connection and buffers its words while the server is blocked, so both
  // are waiting when the thread resumes.
  RawConsole again("127.0.0.1", port);
  again.SendWords({50000, 8, 7, 70});
  release.set_value();
  EXPECT_FALSE(again.ClosedByServer(200)) << "the reconnect was taken for a surplus connection";
  ASSERT_TRUE(WaitUntil([&] { return host.gains[7] == 70; }));
  EXPECT_EQ(host.Log(), (std::vector<std::string>{"Client: 127.0.0.1 connected",
                                                  "Client 127.0.0.1 disconnected",
                                                  "Client: 127.0.0.1 connected"}));
  EXPECT_TRUE(HasConsole());
}

TEST_F(ConsoleServerTest, PeerOutsideConsoleAllowIsRefused) {
  // A list that is set replaces the default, so loopback is refused unless it is named.
  OnServer([](ConsoleServer& s) { return s.SetConsoleAllow("10.0.0.0/8"); });
  RawConsole outsider("127.0.0.1", port);
  EXPECT_TRUE(outsider.ClosedByServer());
  ASSERT_TRUE(WaitLogged("Client 127.0.0.1 refused"));
  EXPECT_EQ(host.Log(), std::vector<std::string>{"Client 127.0.0.1 refused"});
  EXPECT_FALSE(HasConsole());

  // The new list applies to the next connection without a Rebind.
  OnServer([](ConsoleServer& s) { return s.SetConsoleAllow("10.0.0.0/8 127.0.0.1"); });
  RawConsole insider("127.0.0.1", port);
  EXPECT_TRUE(WaitLogged("Client: 127.0.0.1 connected"));
}

TEST_F(ConsoleServerTest, ListensOnIPv6LoopbackToo) {
  RawConsole console("::1", port, AF_INET6);
  if (!console.connected()) GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_TRUE(WaitLogged("Client: ::1 connected"));
  console.SendWords({50003, 8, 4, 1});
  EXPECT_TRUE(WaitUntil([&] { return host.phantom[4].load(); }));
}

// The new port is opened before the old one closes, so a failed move leaves the console served.
TEST_F(ConsoleServerTest, RebindToATakenPortThrowsTheSystemsTextAndKeepsTheOldPortAndConsole) {
  RawConsole served("127.0.0.1", port);
  ASSERT_TRUE(WaitLogged("Client: 127.0.0.1 connected"));
  const int taken = testsupport::FreeTcpPort();
  // A listening socket on all IPv4 addresses makes the server's bind to this port fail.
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(taken));
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  try {
    OnServer([&](ConsoleServer& s) { s.Rebind(taken); });
    ADD_FAILURE() << "no error";
  } catch (const platform::SocketError& e) {
    // The expected text comes from strerror, so the check does not depend on the system's wording.
    EXPECT_NE(std::string(e.what()).find(std::strerror(EADDRINUSE)), std::string::npos) << e.what();
  }
  // Freed so that the same move, which has just failed, now succeeds.
  close(holder);
  EXPECT_TRUE(HasConsole());
  served.SendWords({50003, 8, 4, 1});
  EXPECT_TRUE(WaitUntil([&] { return host.phantom[4].load(); }));
  OnServer([&](ConsoleServer& s) { s.Rebind(taken); });
  EXPECT_TRUE(served.ClosedByServer()) << "a move that works drops the console";
  RawConsole refused("127.0.0.1", port);
  EXPECT_FALSE(refused.connected()) << "and closes the old port";
  RawConsole console("127.0.0.1", taken);
  // The first console has already logged this line, so WaitLogged would pass at once; a count of 2
  // proves that the new port served a second one.
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<std::string> log = host.Log();
    return std::count(log.begin(), log.end(), "Client: 127.0.0.1 connected") == 2;
  }));
}

TEST_F(ConsoleServerTest, DropClientEndsTheConsoleConnection) {
  RawConsole console("127.0.0.1", port);
  ASSERT_TRUE(WaitLogged("Client: 127.0.0.1 connected"));
  ASSERT_TRUE(WaitUntil([&] { return HasConsole(); }));
  OnServer([](ConsoleServer& s) { s.DropConsole(); });
  EXPECT_TRUE(console.ClosedByServer());
  EXPECT_TRUE(WaitLogged("Client 127.0.0.1 disconnected"));
  EXPECT_TRUE(WaitUntil([&] { return !HasConsole(); }));
}

TEST_F(ConsoleServerTest, StopListeningEndsTheConsoleFirst) {
  RawConsole console("127.0.0.1", port);
  ASSERT_TRUE(WaitLogged("Client: 127.0.0.1 connected"));
  OnServer([](ConsoleServer& s) { s.StopListening(); });
  // Checked without waiting: the line must be there by the time StopListening returns.
  EXPECT_TRUE(host.Logged("Client 127.0.0.1 disconnected"));
  EXPECT_FALSE(HasConsole());
  EXPECT_TRUE(console.ClosedByServer());
}

TEST_F(ConsoleServerTest, ConnectionEndingInsideAWordIsReported) {
  {
    RawConsole console("127.0.0.1", port);
    ASSERT_TRUE(WaitLogged("Client: 127.0.0.1 connected"));
    // Three whole words and two bytes of a fourth. The discard line counts the whole words, 3, and
    // the cut word shows up as the error after the disconnect line.
    console.SendWords({50000, 8, 5});
    console.Send({0x2A, 0x00});
  }
  ASSERT_TRUE(WaitUntil([&] { return host.Log().size() == 4; }));
  EXPECT_EQ(
      host.Log(),
      (std::vector<std::string>{
          "Client: 127.0.0.1 connected", "Client 127.0.0.1: 3 undecoded words discarded",
          "Client 127.0.0.1 disconnected", "Client error message: Connection closed by the peer"}));
  EXPECT_TRUE(host.Sends().empty());
}

TEST_F(ConsoleServerTest, AHoldEndsWithTheConnectionThatSetIt) {
  {
    RawConsole console("127.0.0.1", port);
    // A hold, then one gain record that is never released. TCP delivers these words before the
    // close, so the server still reads them although the console leaves at once.
    console.SendWords({50005, 0, 50000, 8, 5, 42});
    ASSERT_TRUE(WaitLogged("Client: 127.0.0.1 connected"));
  }
  ASSERT_TRUE(WaitLogged("Client 127.0.0.1 disconnected"));
  EXPECT_EQ(host.Log(),
            (std::vector<std::string>{"Client: 127.0.0.1 connected",
                                      "1 held changes discarded: the console left during a hold",
                                      "Client 127.0.0.1 disconnected"}));
  EXPECT_TRUE(host.Sends().empty()) << "a hold that never ends is no release";
  RawConsole next("127.0.0.1", port);
  ASSERT_TRUE(WaitUntil([&] { return host.Log().size() == 4; }));
  next.SendWords({50000, 8, 6, 43});
  ASSERT_TRUE(WaitSends(1));
  EXPECT_EQ(host.Sends(), std::vector<std::string>{"gain 6 43"});
  // The discarded change has not entered the bank either.
  EXPECT_EQ(host.gains[5], 0);
}

TEST_F(ConsoleServerTest, FailingUnitLeavesTheConsoleConnected) {
  RawConsole console("127.0.0.1", port);
  ASSERT_TRUE(WaitLogged("Client: 127.0.0.1 connected"));
  // Affects a single send, so the next record shows that decoding went on after the failure.
  host.failNextSend = true;
  console.SendWords({50000, 8, 5, 42});
  ASSERT_TRUE(WaitLogged("Client error message: unit failed"));
  console.SendWords({50000, 8, 6, 43});
  EXPECT_TRUE(WaitUntil([&] { return host.gains[6] == 43; }));
  EXPECT_TRUE(HasConsole());
  EXPECT_FALSE(host.Logged("Client 127.0.0.1 disconnected"));
}

// Streams generated by sac-send's library, at full speed: every channel ends as sent, also when
// the decoder is held back for far more words than the ring holds.
TEST_F(ConsoleServerTest, FullSpeedStreamsLeaveEveryChannelsLastValue) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "live");
    sacsend::Words records = sacsend::GenerateRecords(
        {.records = held ? 3000 : 20000, .kind = sacsend::Kind::Random, .seed = held ? 5u : 6u});
    sacsend::Words words;
    // 50005 and 50006 enclose the records, so none is applied until the last has arrived.
    if (held) words = {50005, 0};
    words.insert(words.end(), records.begin(), records.end());
    if (held) words.insert(words.end(), {50006, 0});
    // Each run adds two lines, the connect and the disconnect. A dropped record or leftover words
    // would add more.
    const std::size_t linesAfter = host.Log().size() + 2;
    {
      sacsend::Client console;
      console.Connect("127.0.0.1", port);
      const auto report = sacsend::SendWords(console, words, {});
      ASSERT_TRUE(report.complete);
      // A record is four words, and the words that hold and release are not counted as records.
      EXPECT_EQ(report.records, records.size() / 4);
    }
    ASSERT_TRUE(WaitUntil([&] { return host.Log().size() == linesAfter; }))
        << testing::PrintToString(host.Log());
    EXPECT_EQ(host.Log().back(), "Client 127.0.0.1 disconnected");
    // Applies the same records in order, so for each channel the last value stands, as the
    // server's bank must show.
    ExpectedBank expected;
    expected.Apply(records);
    ExpectBank(host, expected);
    // Live, the ring never fills, so no record is dropped: one send for every record.
    if (!held) {
      EXPECT_EQ(host.Sends().size(), records.size() / 4);
    }
  }
}

}  // namespace
