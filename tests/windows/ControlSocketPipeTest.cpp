/*
 * Checks the names given to control pipes and one exchange over such a pipe. The second test runs
 * a server and a client in one process, so it has to turn the event loop itself until the reply is
 * in.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>

#include "platform/ControlSocket.h"

namespace {

// A pipe name: no folder, the same for the same settings and its own for other settings.
TEST(ControlSocketPipe, EachSettingsKeyHasAPipeOfItsOwn) {
  const platform::ControlSocketPath first = platform::ControlSocketPathFor("HKEY_CURRENT_USER\\A");
  const platform::ControlSocketPath second = platform::ControlSocketPathFor("HKEY_CURRENT_USER\\B");
  ASSERT_FALSE(first.path.isEmpty()) << first.problem;
  EXPECT_NE(first.path, second.path);
  EXPECT_EQ(first.path, platform::ControlSocketPathFor("HKEY_CURRENT_USER\\A").path);
  EXPECT_TRUE(first.path.startsWith("vorenta-")) << first.path.toStdString();
  EXPECT_FALSE(first.path.contains('\\') || first.path.contains('/'));
}

// The pipe made for this user's access alone is reached by this user.
TEST(ControlSocketPipe, TheUserOfTheRunIsAnswered) {
  int argc = 1;
  char name[] = "test_windows";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  const platform::ControlSocketPath path =
      platform::ControlSocketPathFor("HKEY_CURRENT_USER\\SOFTWARE\\Test");
  // The handler gets the line without its line break, as the expected "status!" shows.
  platform::ControlServer server([](std::string_view line) { return std::string(line) + "!"; });
  std::string problem;
  ASSERT_TRUE(server.Listen(path.path, problem)) << problem;

  QLocalSocket peer;
  peer.connectToServer(path.path);
  peer.write("status\n");
  QByteArray reply;
  const QDeadlineTimer deadline(5000);
  // Ends when the connection is closed or after five seconds. A failed connection also ends it,
  // and the empty reply then fails the comparison.
  while (peer.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    reply += peer.readAll();
  }
  // Bytes that arrived just before the disconnection can still be waiting in the socket, hence the
  // last read.
  EXPECT_EQ(reply + peer.readAll(), "status!");
}

}  // namespace
