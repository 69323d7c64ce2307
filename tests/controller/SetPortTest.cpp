/*
 * Checks how the bridge's console port is changed through the dialog and what happens when a port
 * cannot be opened. Each test queues the answers to the dialogs, calls ChangeConsolePort, then
 * looks at the messages shown, the log, the stored PORT and whether a TCP client can connect.
 * Stored values and retry times are set before Start, and dialog answers before the call that asks
 * for them. Where a port has to be taken, the test holds it with a socket of its own and closes
 * that at the end or when the port should become free.
 */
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
    // The system can complete a TCP connect before the bridge has handled it. Without this wait a
    // port change could find no console and skip its question.
    ASSERT_TRUE(WaitForLog("Client: 127.0.0.1 connected"));
  }
  // Answers by making a real connection, so the bridge may see one more client; an exception while
  // connecting counts as not listening.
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

TEST_F(SetPort, TheCurrentPortOrCancelChangesNothingSilently) {
  const int consolePort = testsupport::FreeTcpPort();
  StoreInteger("PORT", consolePort);
  Start();
  // One answer for each of the three calls: the current number, the same number with blanks around
  // it, and a cancelled dialog. The second shows that surrounding blanks do not make it a new
  // port.
  dialogs.inputAnswers = {QString::number(consolePort), QString(" %1 ").arg(consolePort),
                          std::nullopt};
  for (int i = 0; i < 3; ++i) bridge->ChangeConsolePort();
  EXPECT_EQ(bridge->ConsolePort(), consolePort);
  EXPECT_EQ(CountLog("Stop Server"), 0);
  EXPECT_TRUE(dialogs.messagesShown.empty());
  ASSERT_FALSE(dialogs.inputsAsked.empty());
  EXPECT_EQ(dialogs.inputsAsked[0].caption, "Change Port");
  EXPECT_EQ(dialogs.inputsAsked[0].prompt, "Enter new port");
  EXPECT_EQ(dialogs.inputsAsked[0].text, QString::number(consolePort));
  EXPECT_TRUE(Listens(consolePort));
}

TEST_F(SetPort, ATextThatIsNoConsolePortIsAnsweredWithAMessageAndChangesNothing) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Text that is no number and a number out of range get different messages. 161369 is more than
  // just too large: cut to 16 bits it would be 161369 - 131072 = 30297, a valid port, so the range
  // has to be checked on the full value.
  const std::vector<Case> cases = {
      {"abc", "'abc' is not a port number: enter a number from 1 to 65535."},
      {"", "'' is not a port number: enter a number from 1 to 65535."},
      {"0", "Port 0 is not a console port: choose one from 1 to 65535 (the default is 27659)."},
      {"-5", "Port -5 is not a console port: choose one from 1 to 65535 (the default is 27659)."},
      {"161369",
       "Port 161369 is not a console port: choose one from 1 to 65535 (the default is 27659)."},
  };
  const int consolePort = testsupport::FreeTcpPort();
  StoreInteger("PORT", consolePort);
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Emptied for each case, so that the count of one below speaks for this case alone.
    dialogs.messagesShown.clear();
    dialogs.inputAnswers = {QString(c.text)};
    bridge->ChangeConsolePort();
    ASSERT_EQ(dialogs.messagesShown.size(), 1u);
    EXPECT_EQ(dialogs.messagesShown[0].text, c.message);
    EXPECT_TRUE(LogHas(c.message));
    EXPECT_EQ(bridge->ConsolePort(), consolePort);
  }
  EXPECT_EQ(CountLog("Stop Server"), 0);
  EXPECT_TRUE(Listens(consolePort));
  // Stopping first makes the check cover anything the bridge might write on its way out.
  Stop();
  EXPECT_EQ(StoredInteger("PORT"), consolePort);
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
  // Without this a missing line would give -1, and stop + 1 would compare the first line of the
  // log instead.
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
  // The question comes before the new port is tried, so No leaves the server, the console and the
  // port as they were.
  dialogs.messageAnswers = {platform::kAnsweredNo};
  bridge->ChangeConsolePort();
  ASSERT_EQ(dialogs.messagesShown.size(), 1u);
  EXPECT_EQ(dialogs.messagesShown[0].caption, "Change TCP/IP PORT");
  EXPECT_EQ(dialogs.messagesShown[0].text,
            "All Connections will disconnect!\r\n\r\nSure to change the port?");
  EXPECT_EQ(dialogs.messagesShown[0].flags, platform::kWarningIcon | platform::kYesNo);
  EXPECT_EQ(bridge->ConsolePort(), consolePort);
  // Gives a wrongly dropped connection time to reach the log before its absence is checked.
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
  // Stored as an unsigned 32-bit value, -1 reads back as 4294967295, which is the number the log
  // line reports.
  StoreInteger("PORT", -1);
  Start();
  EXPECT_TRUE(
      LogHas("Settings: PORT dword:ffffffff is 4294967295, not a port from 1 to 65535; "
             "using 27659"));
  // The bridge really opens the default port here, so 27659 has to be free on the machine that
  // runs the test.
  EXPECT_TRUE(LogHas("Current network port: 27659"));
  const int newPort = testsupport::FreeTcpPort();
  dialogs.inputAnswers = {QString::number(newPort)};
  bridge->ChangeConsolePort();
  EXPECT_TRUE(LogHas(QString("Current network port: %1").arg(newPort)));
  EXPECT_TRUE(Listens(newPort));
}

TEST_F(SetPort, APortTakenAtStartUpIsLoggedAndStartUpGoesOn) {
  const int consolePort = testsupport::FreeTcpPort();
  // Returns a descriptor that keeps the port occupied until it is closed, or a negative value when
  // the port could not be taken.
  const int holder = testsupport::HoldTcpPort(consolePort);
  ASSERT_GE(holder, 0);
  StoreInteger("PORT", consolePort);
  Start();
  const QString prefix = QString("Console port %1 could not be opened: ").arg(consolePort);
  bool logged = false;
  // The middle of the line is left open; the test looks for the fixed start and for "in use" in
  // the reason.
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

// The show goes on: the new port is opened first, and when it cannot be, the old server keeps
// its console and nothing is saved.
TEST_F(SetPort, ANewPortThatIsTakenKeepsTheServerAndItsConsoleAndSavesNothing) {
  Start();
  const int consolePort = bridge->ConsolePort();
  sacsend::Client console;
  ConnectConsole(console, consolePort);
  const int takenPort = testsupport::FreeTcpPort();
  const int holder = testsupport::HoldTcpPort(takenPort);
  ASSERT_GE(holder, 0);
  dialogs.inputAnswers = {QString::number(takenPort)};
  // The Yes is needed because a console is connected; the attempt to open the port, and so the
  // second message, comes after it.
  dialogs.messageAnswers = {platform::kAnsweredYes};
  bridge->ChangeConsolePort();
  ASSERT_EQ(dialogs.messagesShown.size(), 2u) << "the question, then what failed";
  const QString failed = QString("Cannot listen on port %1: Address already in use").arg(takenPort);
  EXPECT_EQ(dialogs.messagesShown[1].text, failed);
  EXPECT_EQ(dialogs.messagesShown[1].flags, platform::kErrorIcon);
  EXPECT_TRUE(LogHas(failed));
  EXPECT_EQ(bridge->ConsolePort(), consolePort);
  EXPECT_EQ(StoredInteger("PORT"), consolePort);
  const std::uint32_t gain[] = {50000, 8, 6, 44};
  // Sets channel 6 to gain 44 over the connection made before the failed change, so the old server
  // must still be reading from it.
  ASSERT_TRUE(console.Send(gain, 4));
  EXPECT_TRUE(WaitUntil([&] { return bridge->Gain(6) == 44; })) << "the console still reaches it";
  EXPECT_FALSE(LogHas("Stop Server"));
  EXPECT_FALSE(LogHas("Client 127.0.0.1 disconnected"));
  close(holder);
}

// Root may open such a port, so the test holds one first; for anyone else the open fails for want
// of privileges, as it does for an admin.
TEST_F(SetPort, APortBelow1024ThatCannotBeOpenedSaysSuchPortsNeedPrivileges) {
  Start();
  int lowPort = 1023;
  int holder = -1;
  // Tries 1023 downwards to 901 and stops at the first port it can hold. Where such ports may not
  // be bound, each try fails, holder stays -1 and lowPort stays 1023, and the bridge then fails
  // for the same reason.
  for (int candidate = 1023; candidate > 900 && holder < 0; --candidate) {
    holder = testsupport::HoldTcpPort(candidate);
    if (holder >= 0) lowPort = candidate;
  }
  dialogs.inputAnswers = {QString::number(lowPort)};
  bridge->ChangeConsolePort();
  ASSERT_EQ(dialogs.messagesShown.size(), 1u);
  // The reason in the middle depends on who runs the test, a taken port or a refused permission,
  // so just the start and the end are compared.
  EXPECT_TRUE(
      dialogs.messagesShown[0].text.startsWith(QString("Cannot listen on port %1: ").arg(lowPort)))
      << dialogs.messagesShown[0].text.toStdString();
  EXPECT_TRUE(dialogs.messagesShown[0].text.endsWith(
      ". Ports below 1024 need privileges; the default port is 27659."));
  if (holder >= 0) close(holder);
}

// A port another program holds at start-up is tried again until it is free; the outage is one
// line, and the server's start is logged once it opens.
TEST_F(SetPort, APortTakenAtStartUpIsTriedAgainUntilItOpens) {
  const int consolePort = testsupport::FreeTcpPort();
  const int holder = testsupport::HoldTcpPort(consolePort);
  ASSERT_GE(holder, 0);
  StoreInteger("PORT", consolePort);
  // At 100 ms a try, the 500 ms below leave room for several failures before the port is released,
  // and the log must still hold just one line about them.
  portRetryMs = 100;
  Start();
  testsupport::Pump(500);
  close(holder);
  const QString started = QString("Server start: 127.0.0.1:%1").arg(consolePort);
  ASSERT_TRUE(WaitForLog(started));
  EXPECT_EQ(CountLog(testsupport::LogLine::Starting(
                QString("Console port %1 could not be opened: ").arg(consolePort))),
            1);
  const QStringList log = Log();
  // The port line has to stand directly before the server's start line, also when the port opens
  // on a later try.
  EXPECT_EQ(log.value(log.indexOf(started) - 1),
            QString("Current network port: %1").arg(consolePort));
  EXPECT_TRUE(Listens(consolePort));
  // Counts again after a pause, since a retry timer left running would log a second start.
  EXPECT_EQ(CountLogAfterPause(started), 1) << "no more tries once it listens";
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
    // In this round the start succeeds on another port, and the held one fails when it is set
    // through the dialog.
    if (!takenAtStartUp) {
      dialogs.inputAnswers = {QString::number(port)};
      bridge->ChangeConsolePort();
    }
    ASSERT_FALSE(LogHas(QString("Current network port: %1").arg(port)));
    close(holder);
    // The same number is no silent no-op here: that holds for a port the server is already
    // listening on, and this one has not been opened yet.
    dialogs.inputAnswers = {QString::number(port)};
    bridge->ChangeConsolePort();
    EXPECT_TRUE(LogHas(QString("Current network port: %1").arg(port)));
    EXPECT_TRUE(Listens(port));
    EXPECT_EQ(bridge->ConsolePort(), port);
    Stop();
    // Gives the next round another port to start on; otherwise it would begin with the one this
    // round has just used.
    StoreInteger("PORT", testsupport::FreeTcpPort());
  }
}

}  // namespace
