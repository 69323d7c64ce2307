#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "platform/ControlSocket.h"
#include "tests/support/Wait.h"

namespace {

// A server that answers each line with "<line>!", and peers that speak to it on this thread.
class ControlSocketServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(server.Listen(path, problem)) << problem;
  }
  std::unique_ptr<QLocalSocket> Peer() {
    auto peer = std::make_unique<QLocalSocket>();
    peer->connectToServer(path);
    EXPECT_TRUE(peer->waitForConnected(2000));
    return peer;
  }
  // What the peer got until the server closed the connection.
  static QByteArray ReplyTo(QLocalSocket& peer) {
    QByteArray reply;
    testsupport::WaitUntil([&] {
      reply += peer.readAll();
      return peer.state() == QLocalSocket::UnconnectedState;
    });
    return reply + peer.readAll();
  }
  QByteArray Ask(const QByteArray& line) {
    const std::unique_ptr<QLocalSocket> peer = Peer();
    peer->write(line);
    return ReplyTo(*peer);
  }

  QTemporaryDir folder;
  const QString path = folder.filePath("control.sock");
  std::vector<std::string> lines;
  platform::ControlServer server{[this](std::string_view line) {
    lines.emplace_back(line);
    return std::string(line) + "!";
  }};
};

TEST_F(ControlSocketServer, EachLineGetsItsReplyAndTheConnectionCloses) {
  EXPECT_EQ(Ask("status\n"), "status!");
  EXPECT_EQ(Ask("reload\nstatus\n"), "reload!") << "one request per connection";
  EXPECT_EQ(lines, (std::vector<std::string>{"status", "reload"}));
}

// A peer that never ends its line, or sends more than a line may hold, is dropped unanswered;
// the next one is answered as before.
TEST_F(ControlSocketServer, ALineTooLongIsDroppedUnansweredAndTheNextIsAnswered) {
  EXPECT_EQ(Ask(QByteArray(5000, 'x') + "\n"), "");
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(Ask("status\n"), "status!");
}

TEST_F(ControlSocketServer, PeersBeyondTheFewServedAtOnceAreDroppedAndSilentOnesLetGo) {
  std::vector<std::unique_ptr<QLocalSocket>> silent(8);
  for (auto& peer : silent) peer = Peer();
  testsupport::Pump(100);
  const std::unique_ptr<QLocalSocket> oneTooMany = Peer();
  EXPECT_EQ(ReplyTo(*oneTooMany), "");
  for (const auto& peer : silent) EXPECT_EQ(ReplyTo(*peer), "") << "let go at their deadline";
  EXPECT_EQ(Ask("status\n"), "status!");
  EXPECT_TRUE(lines == std::vector<std::string>{"status"});
}

}  // namespace
