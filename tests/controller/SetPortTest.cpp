#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/Wait.h"
#include "tests/support/bridge/BridgeFixture.h"
#include "tools/sacsend/SacSend.h"

using testsupport::WaitUntil;

namespace {

class SetPort : public testsupport::BridgeFixture {
 protected:
  // Connects a console and waits until the bridge knows it.
  void ConnectConsole(sacsend::Client& console, int consolePort) {
    console.Connect("127.0.0.1", consolePort);
    ASSERT_TRUE(WaitForLog("Client: 127.0.0.1 connected"));
  }
  bool Listens(int consolePort) {
    sacsend::Client probe;
    try {
      probe.Connect("127.0.0.1", consolePort, 500);
    } catch (const std::exception&) {
      return false;
    }
    return true;
  }
};

TEST_F(SetPort, TextsThatNameNoNewPortChangeNothing) {
  const int consolePort = testsupport::FreeTcpPort();
  StoreInteger("PORT", consolePort);
  Start();
  for (const QString& text : {QString::number(consolePort), QString("0"), QString("-5"),
                              QString("abc"), QString("70000")}) {
    dialogs.inputAnswers = {text};
    bridge->ChangeConsolePort();
    EXPECT_EQ(bridge->ConsolePort(), consolePort) << text.toStdString();
  }
  dialogs.inputAnswers = {std::nullopt};
  bridge->ChangeConsolePort();
  EXPECT_EQ(CountLog("Stop Server"), 0);
  EXPECT_TRUE(dialogs.messagesShown.empty());
  ASSERT_FALSE(dialogs.inputsAsked.empty());
  EXPECT_EQ(dialogs.inputsAsked[0].caption, "Change Port");
  EXPECT_EQ(dialogs.inputsAsked[0].prompt, "Enter new port");
  EXPECT_EQ(dialogs.inputsAsked[0].text, QString::number(consolePort));
  EXPECT_TRUE(Listens(consolePort));
}

TEST_F(SetPort, ANewPortWithoutAConsoleMovesTheServerWithoutAQuestion) {
  Start();
  const int oldPort = bridge->ConsolePort();
  const int newPort = testsupport::FreeTcpPort();
  dialogs.inputAnswers = {QString::number(newPort)};
  bridge->ChangeConsolePort();
  EXPECT_TRUE(dialogs.messagesShown.empty());
  const QStringList log = Log();
  const int stop = log.lastIndexOf("Stop Server");
  ASSERT_GE(stop, 0);
  EXPECT_EQ(log.value(stop + 1), QString("Current network port: %1").arg(newPort));
  EXPECT_TRUE(Listens(newPort));
  EXPECT_FALSE(Listens(oldPort));
  EXPECT_EQ(StoredInteger("PORT"), newPort) << "stored at once";
}

TEST_F(SetPort, AConnectedConsoleIsAskedForAndNoKeepsEverything) {
  Start();
  const int consolePort = bridge->ConsolePort();
  sacsend::Client console;
  ConnectConsole(console, consolePort);
  dialogs.inputAnswers = {QString::number(testsupport::FreeTcpPort())};
  dialogs.messageAnswers = {platform::kAnsweredNo};
  bridge->ChangeConsolePort();
  ASSERT_EQ(dialogs.messagesShown.size(), 1u);
  EXPECT_EQ(dialogs.messagesShown[0].caption, "Change TCP/IP PORT");
  EXPECT_EQ(dialogs.messagesShown[0].text,
            "All Connections will disconnect!\r\n\r\nSure to change the port?");
  EXPECT_EQ(dialogs.messagesShown[0].flags, platform::kWarningIcon | platform::kYesNo);
  EXPECT_EQ(bridge->ConsolePort(), consolePort);
  testsupport::Pump(200);
  EXPECT_FALSE(LogHas("Client 127.0.0.1 disconnected"));
}

TEST_F(SetPort, YesDropsTheConsoleAndMovesTheServer) {
  Start();
  sacsend::Client console;
  ConnectConsole(console, bridge->ConsolePort());
  const int newPort = testsupport::FreeTcpPort();
  dialogs.inputAnswers = {QString::number(newPort)};
  dialogs.messageAnswers = {platform::kAnsweredYes};
  bridge->ChangeConsolePort();
  EXPECT_TRUE(WaitForLog("Client 127.0.0.1 disconnected"));
  EXPECT_EQ(bridge->ConsolePort(), newPort);
  EXPECT_TRUE(Listens(newPort));
}

// A stored number that is no port never reaches listen: the default serves, and "SET PORT" still
// moves it.
TEST_F(SetPort, AStoredPortOfMinusOneIsReportedAndTheDefaultServesUntilSetPort) {
  StoreInteger("PORT", -1);
  Start();
  EXPECT_TRUE(
      LogHas("Settings: PORT dword:ffffffff is 4294967295, not a port from 1 to 65535; "
             "using 27659"));
  EXPECT_TRUE(LogHas("Current network port: 27659"));
  const int newPort = testsupport::FreeTcpPort();
  dialogs.inputAnswers = {QString::number(newPort)};
  bridge->ChangeConsolePort();
  EXPECT_TRUE(LogHas(QString("Current network port: %1").arg(newPort)));
  EXPECT_TRUE(Listens(newPort));
}

TEST_F(SetPort, APortTakenAtStartUpIsLoggedAndStartUpGoesOn) {
  const int consolePort = testsupport::FreeTcpPort();
  const int holder = testsupport::HoldTcpPort(consolePort);
  ASSERT_GE(holder, 0);
  StoreInteger("PORT", consolePort);
  Start();
  const QString prefix = QString("Console port %1 could not be opened: ").arg(consolePort);
  bool logged = false;
  for (const QString& line : Log()) logged |= line.startsWith(prefix) && line.contains("in use");
  EXPECT_TRUE(logged);
  for (const QString& line : Log())
    EXPECT_FALSE(line.startsWith("Server start: ")) << "not started";
  EXPECT_TRUE(WaitForLog("Tio 4 No valid Ip found")) << "the slots still start";
  const int newPort = testsupport::FreeTcpPort();
  dialogs.inputAnswers = {QString::number(newPort)};
  bridge->ChangeConsolePort();
  EXPECT_TRUE(Listens(newPort));
  close(holder);
}

TEST_F(SetPort, ANewPortThatIsTakenShowsTheSystemsTextInAMessageBox) {
  Start();
  const int takenPort = testsupport::FreeTcpPort();
  const int holder = testsupport::HoldTcpPort(takenPort);
  ASSERT_GE(holder, 0);
  dialogs.inputAnswers = {QString::number(takenPort)};
  bridge->ChangeConsolePort();
  ASSERT_EQ(dialogs.messagesShown.size(), 1u);
  EXPECT_TRUE(dialogs.messagesShown[0].text.contains("Address already in use"));
  EXPECT_EQ(bridge->ConsolePort(), takenPort) << "the port is kept, as it is saved at exit";
  close(holder);
}

// Once the other program lets the port go, "SET PORT" with the very same number opens it, whether
// it was taken at start-up or when it was set.
TEST_F(SetPort, TheSameNumberOpensAPortThatCouldNotBeOpenedOnceItIsFree) {
  for (const bool takenAtStartUp : {true, false}) {
    SCOPED_TRACE(takenAtStartUp ? "taken at start-up" : "taken when set");
    const int port = testsupport::FreeTcpPort();
    const int holder = testsupport::HoldTcpPort(port);
    ASSERT_GE(holder, 0);
    if (takenAtStartUp) StoreInteger("PORT", port);
    Start();
    if (!takenAtStartUp) {
      dialogs.inputAnswers = {QString::number(port)};
      bridge->ChangeConsolePort();
    }
    ASSERT_FALSE(LogHas(QString("Current network port: %1").arg(port)));
    close(holder);
    dialogs.inputAnswers = {QString::number(port)};
    bridge->ChangeConsolePort();
    EXPECT_TRUE(LogHas(QString("Current network port: %1").arg(port)));
    EXPECT_TRUE(Listens(port));
    EXPECT_EQ(bridge->ConsolePort(), port);
    Stop();
    StoreInteger("PORT", testsupport::FreeTcpPort());
  }
}

}  // namespace
