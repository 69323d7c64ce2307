#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include "tests/support/Wait.h"
#include "tests/tools/ConsolePort.h"

namespace {

// Ends the connection with a reset, as a refused console gets: an orderly close could come after
// the words and would look like the end of a served stream.
void Reset(QTcpSocket& connection) {
  const linger reset{1, 0};
  setsockopt(connection.socketDescriptor(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  connection.close();
}

// Where the words cannot reach the program, the command says why on standard error, prints no
// count and ends with status 1: a closed port, and a port that closes each connection at once as
// the console port does with a console it refuses.
TEST(SacSend, CommandFailsWhenItsWordsCannotReachTheProgram) {
  const int closedPort = testsupport::FreeTcpPort();
  QTcpServer refusing;
  Listen(refusing, testsupport::FreeTcpPort());
  QObject::connect(&refusing, &QTcpServer::newConnection, [&refusing] {
    while (QTcpSocket* refused = refusing.nextPendingConnection()) Reset(*refused);
  });

  struct Case {
    int port;
    const char* error;
  };
  for (const Case& c : {Case{closedPort, "Connection refused"},
                        Case{refusing.serverPort(), "Connection reset by peer"}}) {
    SCOPED_TRACE(c.error);
    QProcess command;
    command.start(VORENTA_BINARY_DIR "/sac-send",
                  {"--port", QString::number(c.port), "50000", "8", "5", "42"});
    ASSERT_TRUE(
        testsupport::WaitUntil([&] { return command.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(command.exitCode(), 1);
    const QByteArray error = command.readAllStandardError();
    EXPECT_TRUE(error.startsWith("sac-send: ") && error.contains(c.error)) << error.toStdString();
    EXPECT_TRUE(command.readAllStandardOutput().isEmpty());
  }
}

}  // namespace
