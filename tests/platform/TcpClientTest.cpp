/*
 * Tests TcpClient over real loopback connections, with the Peer class playing the far end. A test
 * usually lets Peer connect the client, sends or closes on the peer's side, and checks what
 * ReadLn, WriteLine and Connected then answer. Other tests end a blocked read or connect from a
 * second thread. Threads are joined before their plain result variables are read.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/TcpClient.h"
#include "tests/support/UnansweredListener.h"
#include "tests/support/Wait.h"

using platform::ReadStatus;
using platform::TcpClient;

namespace {

// A listening socket on a loopback address of its own; Accept hands back the peer's descriptor.
class Peer {
 public:
  // The checks here are EXPECT because GoogleTest's ASSERT macros cannot be used in a constructor.
  Peer() : address(testsupport::UniqueLoopbackAddress()), port(testsupport::FreeTcpPort()) {
    listenFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local = Address(address, port);
    EXPECT_EQ(bind(listenFd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    EXPECT_EQ(listen(listenFd, 1), 0);
  }
  ~Peer() {
    if (fd >= 0) close(fd);
    close(listenFd);
  }

  static sockaddr_in Address(const std::string& text, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, text.c_str(), &a.sin_addr);
    return a;
  }

  // One thread can do both ends: the kernel completes the handshake for a listening socket, so
  // Connect returns before accept is called. It may be called again after Close, since the
  // listening socket stays open.
  void Connect(TcpClient& client) {
    client.SetHost(address);
    client.SetPort(port);
    ASSERT_TRUE(client.Connect()) << client.LastError();
    fd = accept(listenFd, nullptr, nullptr);
    ASSERT_GE(fd, 0);
  }

  void Send(const std::string& bytes) {
    // Without MSG_NOSIGNAL, sending on a broken connection would raise SIGPIPE and end the whole
    // test run.
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

  // Seen from the accepted socket, the remote address is the one the client's socket was bound to.
  std::string PeerAddressOfClient() const {
    sockaddr_in remote{};
    socklen_t length = sizeof remote;
    getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &length);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &remote.sin_addr, text, sizeof text);
    return text;
  }

  void Close() {
    close(fd);
    // Keeps the destructor from closing the same number again, which could by then belong to
    // another descriptor.
    fd = -1;
  }

  std::string address;
  int port;
  int listenFd = -1;
  int fd = -1;
};

}  // namespace

TEST(TcpClient, ReadsLinesAndKeepsPartialDataAcrossTimeOuts) {
  Peer peer;
  TcpClient client;
  peer.Connect(client);
  // A line feed ends a line and a carriage return just before it is dropped, while one inside the
  // text stays. Two line feeds in a row give an empty line. "part" has no end yet.
  peer.Send("first\r\nsecond\n\nmid\rdle\npart");
  std::string line;
  const std::vector<std::string> expected = {"first", "second", "", "mid\rdle"};
  for (const std::string& text : expected) {
    ASSERT_EQ(client.ReadLn(line, 1000), ReadStatus::Line);
    EXPECT_EQ(line, text);
  }
  // The time-out must neither end the link nor lose "part", which the next bytes complete to
  // "partial".
  EXPECT_EQ(client.ReadLn(line, 50), ReadStatus::TimedOut);
  EXPECT_TRUE(client.Connected());
  peer.Send("ial\r\n");
  ASSERT_EQ(client.ReadLn(line, 1000), ReadStatus::Line);
  EXPECT_EQ(line, "partial");
}

TEST(TcpClient, LineLimitIs16384Bytes) {
  Peer peer;
  TcpClient client;
  peer.Connect(client);
  std::string line;
  // The limit counts the text without its line ending: 16384 bytes pass, although 16386 are sent.
  // One more byte of text ends the link.
  peer.Send(std::string(16384, 'a') + "\r\n");
  ASSERT_EQ(client.ReadLn(line, 1000), ReadStatus::Line);
  EXPECT_EQ(line.size(), 16384u);
  peer.Send(std::string(16385, 'b') + "\n");
  EXPECT_EQ(client.ReadLn(line, 1000), ReadStatus::LineTooLong);
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(client.Failure().kind, platform::LinkFailure::Kind::LineTooLong);
}

TEST(TcpClient, PeerCloseEndsTheLinkAndWritesFailQuietly) {
  Peer peer;
  TcpClient client;
  peer.Connect(client);
  EXPECT_TRUE(client.Connected());
  peer.Close();
  std::string line;
  EXPECT_EQ(client.ReadLn(line, 1000), ReadStatus::Closed);
  EXPECT_FALSE(client.Connected());
  EXPECT_FALSE(client.WriteLine("set IO:Current/InCh/HAGain 0 0 1\r\n"));
  EXPECT_EQ(client.Failure().kind, platform::LinkFailure::Kind::Closed)
      << "the failure that ended the link, not the write refused after it";
  peer.Connect(client);
  EXPECT_EQ(client.Failure().kind, platform::LinkFailure::Kind::None) << "a new connection";
}

TEST(TcpClient, WritesToAVanishedPeerFailWithoutSignal) {
  Peer peer;
  TcpClient client;
  peer.Connect(client);
  peer.Close();
  // The first write after the close may still be accepted; the reset makes a later one fail.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !client.WriteLine("prmnum\r\n"); }, 500));
  EXPECT_FALSE(client.Connected());
}

TEST(TcpClient, OwnDisconnectAfterAFailureLeavesNothingToUse) {
  Peer peer;
  TcpClient client;
  peer.Connect(client);
  peer.Close();
  std::string line;
  ASSERT_EQ(client.ReadLn(line, 1000), ReadStatus::Closed);
  // Reading after the client's own Disconnect gives Error, not the Closed that reports the peer's
  // going.
  client.Disconnect();
  EXPECT_FALSE(client.Connected());
  EXPECT_FALSE(client.WriteLine("prmnum\r\n"));
  EXPECT_EQ(client.ReadLn(line, 10), ReadStatus::Error);
}

TEST(TcpClient, WakeEndsABlockedReadOnceAndAbortEndsEveryRead) {
  struct Case {
    const char* name;
    // A member pointer lets both ways of ending a read share one test body. "blocked" is the
    // result of the long read, "later" that of the next short one.
    void (TcpClient::*end)();
    ReadStatus blocked;
    bool connectedAfter;
    ReadStatus later;
  };
  const Case cases[] = {
      {"wake", &TcpClient::WakeReader, ReadStatus::Woken, true, ReadStatus::TimedOut},
      // A reader's loop must end, not wake at once for ever.
      {"abort", &TcpClient::Abort, ReadStatus::Closed, false, ReadStatus::Closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Peer peer;
    TcpClient client;
    peer.Connect(client);
    ReadStatus status = ReadStatus::Line;
    // Nothing waits until the thread is really inside ReadLn, so the call below may come first.
    // The result must be the same, which means a wake is kept until a read takes it, and then used
    // up.
    std::thread reader([&] {
      std::string line;
      status = client.ReadLn(line, 60000);
    });
    (client.*c.end)();
    reader.join();
    EXPECT_EQ(status, c.blocked);
    EXPECT_EQ(client.Connected(), c.connectedAfter);
    std::string line;
    EXPECT_EQ(client.ReadLn(line, 10), c.later);
  }
}

TEST(TcpClient, AbortEndsAConnectInProgressAndEveryLaterOne) {
  const std::string address = testsupport::UniqueLoopbackAddress();
  const int port = testsupport::FreeTcpPort();
  testsupport::UnansweredListener unanswered(address, port);
  TcpClient client;
  client.SetHost(address);
  client.SetPort(port);
  // Longer than the 10 seconds allowed below, so a connect that ends in time was ended by Abort
  // and not by its own time-out.
  client.SetConnectTimeout(30000);
  // Atomic because it is polled while the thread runs; "connected" is read only after the join.
  std::atomic<bool> done{false};
  bool connected = true;
  std::thread connecting([&] {
    connected = client.Connect();
    done = true;
  });
  testsupport::Pump(100);
  EXPECT_FALSE(done) << "the connect should still be waiting";
  client.Abort();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return done.load(); }, 10000));
  connecting.join();
  EXPECT_FALSE(connected);
  EXPECT_FALSE(client.Connect()) << "an aborted client stays down";
}

TEST(TcpClient, ConnectedEventRunsInsideConnect) {
  Peer peer;
  TcpClient client;
  bool connectedInEvent = false;
  int events = 0;
  client.SetOnConnected([&] {
    // Read inside the callback, to show that the client already counts as connected when the event
    // runs.
    connectedInEvent = client.Connected();
    ++events;
  });
  peer.Connect(client);
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(connectedInEvent);
}

TEST(TcpClient, BindsTheLocalAddressOnlyWhenLongerThanFiveCharacters) {
  const std::string local = testsupport::UniqueLoopbackAddress();
  {
    Peer peer;
    TcpClient client;
    client.SetBoundIp(local);
    peer.Connect(client);
    EXPECT_EQ(peer.PeerAddressOfClient(), local);
  }
  {
    Peer peer;
    TcpClient client;
    // Exactly five characters, the longest text that is still ignored.
    client.SetBoundIp("1.2.3");  // too short to be an address: the system chooses
    peer.Connect(client);
    EXPECT_TRUE(client.Connected());
  }
}

TEST(TcpClient, RefusedConnectFails) {
  TcpClient client;
  client.SetHost(testsupport::UniqueLoopbackAddress());
  // No listener is started on this port, so the connect is refused and the event must not run.
  client.SetPort(testsupport::FreeTcpPort());
  bool event = false;
  client.SetOnConnected([&] { event = true; });
  EXPECT_FALSE(client.Connect());
  EXPECT_FALSE(client.Connected());
  EXPECT_FALSE(event);
  EXPECT_NE(client.LastError().find("Connect to"), std::string::npos) << client.LastError();
}
