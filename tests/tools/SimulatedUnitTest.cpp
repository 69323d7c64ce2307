/*
 * Checks a simulated unit at three levels. The protocol tests hand lines straight to UnitProtocol
 * and compare its answers and channel state, with no socket between. The SimulatedUnit tests hold
 * the unit inside the test process and talk to it through LineClient over loopback. The
 * TioSimCommand tests start the built tio-sim as a child, wait until it says it is listening,
 * connect a LineClient, and compare what comes over the socket with what the command prints.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTcpSocket>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/TioLines.h"
#include "tests/support/Wait.h"
#include "tools/tiosim/SimulatedUnit.h"
#include "tools/tiosim/UnitProtocol.h"

namespace {

// Keeps a silent unit apart from one that has closed the connection, since the tests for dropped
// and deaf units expect different ends.
enum class ReadStatus { Line, TimedOut, Closed };

// A line client that waits, as a test may: each wait bounded.
class LineClient {
 public:
  bool Connect(const std::string& host, int port) {
    // Drops the previous connection and its unread data at once, so one client can connect again
    // after the unit has closed on it.
    socket_.abort();
    socket_.connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
    return socket_.waitForConnected(2000);
  }

  // False when the unit took nothing for a second.
  bool WriteLine(const std::string& line) {
    socket_.write(line.data(), static_cast<qint64>(line.size()));
    // The second starts anew whenever some bytes go out, so a slow but moving send is not taken
    // for a stall.
    while (socket_.bytesToWrite() > 0) {
      if (!socket_.waitForBytesWritten(1000)) return false;
    }
    return true;
  }

  // One line up to LF, without its CR LF.
  ReadStatus ReadLn(std::string& line, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      // Looked at before the connection's state, so that lines which arrived ahead of a close are
      // still handed out and Closed comes only after them.
      if (socket_.canReadLine()) {
        QByteArray bytes = socket_.readLine();
        // Takes off two characters for CR LF and one for a bare LF.
        bytes.chop(bytes.endsWith("\r\n") ? 2 : 1);
        line = bytes.toStdString();
        return ReadStatus::Line;
      }
      if (socket_.state() != QAbstractSocket::ConnectedState) return ReadStatus::Closed;
      // Worked out anew each round, because data may arrive without completing a line and must not
      // extend the whole wait.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return ReadStatus::TimedOut;
      // QTcpSocket takes -1 as no limit; the check above lets only positive times through.
      socket_.waitForReadyRead(static_cast<int>(left));
    }
  }

 private:
  QTcpSocket socket_;
};

}  // namespace

// Twelve inputs in rows of 8 need two rows, hence the extents 8 and 2 in the answer to "prminfo
// 1". Parameters count from 0, so with ten of them 9 is the last and 10 is refused. A get answers
// with the parameter's name in quotes, a set without them.
TEST(UnitProtocol, AnswersTheControlProtocol) {
  tiosim::Options options;
  options.inputs = 12;
  options.gainXExtent = 8;
  options.paramCount = 10;
  options.master48 = true;
  tiosim::UnitProtocol unit(options);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"devinfo inputport", "OK devinfo inputport 12"},
      {"devinfo outputport", "OK devinfo outputport 8"},
      {"devinfo deviceid", "OK devinfo deviceid \"SIM-0001\""},
      {"devinfo devicename", "OK devinfo devicename \"tio-sim\""},
      {"devinfo category", "OK devinfo category Tio1608-D"},
      {"prmnum", "OK prmnum 10"},
      {"prminfo 1", "OK prminfo 1 \"IO:Current/InCh/HAGain\" 8 2 -6 66 0"},
      {"prminfo 9", "OK prminfo 9 \"IO:Current/Sim/Param9\" 1 1 0 100 0"},
      {"prminfo 10", "ERROR prminfo InvalidArgument"},
      {"get IO:Current/Dev/48VMasterOn 0 0", "OK get \"IO:Current/Dev/48VMasterOn\" 0 0 1"},
      {"set IO:Current/InCh/HAGain 3 1 30", "OK set IO:Current/InCh/HAGain 3 1 30"},
      {"set IO:Current/InCh/HAGain 8 0 30", "ERROR set InvalidArgument"},
      {"get IO:Current/InCh/HAGain 8 0", "ERROR get InvalidArgument"},
      {"set IO:Current/InCh/HPFOn 4 1 1", "ERROR set InvalidArgument"},
      {"scpmode valuetype raw", "OK scpmode valuetype raw"},
      {"hello", "ERROR hello UnknownCommand"},
  };
  // The order matters: all lines go to the same unit, which keeps what earlier ones set.
  for (const auto& [line, answer] : cases) {
    EXPECT_EQ(unit.Answer(line), std::vector<std::string>{answer}) << line;
  }
  // Position 3 in row 1 is channel 1 * 8 + 3 = 11. Position 8 in row 0 was refused, as a row ends
  // at 7.
  EXPECT_EQ(unit.Channel(11).gain, 30);
  EXPECT_FALSE(unit.Channel(12).hpf);
}

// Tries both ends of the default gain range, -6 and 66, and the first value above it, 67. Accepted
// and refused sets alternate on one channel, so a refused value that was stored would show at the
// end.
TEST(UnitProtocol, RefusesValuesOutsideTheDescribedRangeAndKeepsTheOldOne) {
  tiosim::UnitProtocol unit(tiosim::Options{});
  const std::string ok = "OK set IO:Current/InCh/HAGain 3 0 ";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"set IO:Current/InCh/HAGain 3 0 40", ok + "40"},
      {"set IO:Current/InCh/HAGain 3 0 -16", "ERROR set InvalidArgument"},
      {"set IO:Current/InCh/HAGain 3 0 67", "ERROR set InvalidArgument"},
      {"set IO:Current/InCh/HAGain 3 0 -6", ok + "-6"},
      {"set IO:Current/InCh/HAGain 3 0 66", ok + "66"},
      {"set IO:Current/InCh/48VOn 3 0 2", "ERROR set InvalidArgument"},
      {"set IO:Current/Dev/48VMasterOn 0 0 -1", "ERROR set InvalidArgument"},
      {"set IO:Current/InCh/HAGain 3 0 70", "ERROR set InvalidArgument"},
  };
  for (const auto& [line, answer] : cases) {
    EXPECT_EQ(unit.Answer(line), std::vector<std::string>{answer}) << line;
  }
  // 66 was the last value accepted; the refused 70 came after it.
  EXPECT_EQ(unit.Channel(3).gain, 66) << "a refused set leaves the value taken before";
  EXPECT_FALSE(unit.Channel(3).p48);
  EXPECT_EQ(unit.Answer("get IO:Current/Dev/48VMasterOn 0 0"),
            std::vector<std::string>{"OK get \"IO:Current/Dev/48VMasterOn\" 0 0 0"});

  // The range comes from the options: 222 is refused by default but fits within -20 to 255, and
  // prminfo reports the same limits.
  tiosim::Options wide;
  wide.lowestGain = -20;
  wide.highestGain = 255;
  tiosim::UnitProtocol wideUnit(wide);
  EXPECT_EQ(wideUnit.Answer("prminfo 1"),
            std::vector<std::string>{"OK prminfo 1 \"IO:Current/InCh/HAGain\" 16 1 -20 255 0"});
  EXPECT_EQ(wideUnit.Answer("set IO:Current/InCh/HAGain 3 0 222"),
            std::vector<std::string>{ok + "222"});
}

// A typed change names the channel by one number, while the notify line gives position and row.
// With 16 to a row, channel 19 becomes position 3 in row 1. Refused are values outside the range,
// channels outside 0 to 31, and words that are missing or cannot be read.
TEST(UnitProtocol, AChangeAtTheUnitChangesItsStateAndGivesTheNotifyLine) {
  tiosim::Options options;
  options.inputs = 32;
  tiosim::UnitProtocol unit(options);
  struct Case {
    std::string typed;
    std::string notifyLine;  // empty: nothing changes
  };
  const std::vector<Case> cases = {
      {"gain 3 40", "NOTIFY set IO:Current/InCh/HAGain 3 0 40"},
      {"gain 19 -6", "NOTIFY set IO:Current/InCh/HAGain 3 1 -6"},
      {"phantom 3 on", "NOTIFY set IO:Current/InCh/48VOn 3 0 1"},
      {"hpf 19 1", "NOTIFY set IO:Current/InCh/HPFOn 3 1 1"},
      {"hpf 19 off", "NOTIFY set IO:Current/InCh/HPFOn 3 1 0"},
      {"master48 on", "NOTIFY set IO:Current/Dev/48VMasterOn 0 0 1"},
      {"gain 3 67", ""},
      {"gain 3 -7", ""},
      {"gain 32 10", ""},
      {"gain -1 10", ""},
      {"phantom 3 maybe", ""},
      {"gain 3", ""},
      {"gain three 40", ""},
  };
  for (const Case& c : cases) {
    const tiosim::ChangeAtUnit change = unit.ChangeHere(c.typed);
    EXPECT_EQ(change.notifyLine.value_or(""), c.notifyLine) << c.typed;
    // Exactly one of the two is expected: a notify line for a change made, or a problem for a
    // refused one.
    EXPECT_EQ(change.problem.empty(), !c.notifyLine.empty()) << c.typed << ": " << change.problem;
  }
  // The refused lines for channel 3 came after the accepted 40 and left it alone. Channel 19 had
  // its filter switched on and then off again.
  EXPECT_EQ(unit.Channel(3).gain, 40);
  EXPECT_TRUE(unit.Channel(3).p48);
  EXPECT_EQ(unit.Channel(19).gain, -6);
  EXPECT_FALSE(unit.Channel(19).hpf);
  EXPECT_EQ(unit.Answer("get IO:Current/InCh/HAGain 3 0"),
            std::vector<std::string>{"OK get \"IO:Current/InCh/HAGain\" 3 0 40"});
  EXPECT_EQ(unit.Answer("get IO:Current/Dev/48VMasterOn 0 0"),
            std::vector<std::string>{"OK get \"IO:Current/Dev/48VMasterOn\" 0 0 1"});
  EXPECT_EQ(unit.ChangeHere("gain 3 67").problem, "outside -6 to 66");
  // A change with its value missing still counts as one, so it can be reported as a mistake; a
  // ready NOTIFY line does not.
  EXPECT_TRUE(tiosim::NamesChangeAtUnit("gain 3"));
  EXPECT_FALSE(tiosim::NamesChangeAtUnit("NOTIFY set IO:Current/InCh/HAGain 3 0 30"));
}

TEST(SimulatedUnit, DropsAfterNLinesAndTakesANewConnection) {
  tiosim::Options options;
  options.address = testsupport::UniqueLoopbackAddress();
  // Port 0 lets the system choose a free port, which is why the client asks the unit for it.
  options.port = 0;
  options.dropAfterLines = 2;
  tiosim::SimulatedUnit unit(options);
  ASSERT_TRUE(unit.Start()) << unit.LastError();

  LineClient client;
  ASSERT_TRUE(client.Connect(options.address, unit.Port()));
  ASSERT_TRUE(client.WriteLine("prmnum\r\n"));
  ASSERT_TRUE(client.WriteLine("devinfo inputport\r\n"));
  std::string line;
  ASSERT_EQ(client.ReadLn(line, 2000), ReadStatus::Line);
  EXPECT_EQ(line, "OK prmnum 8");
  // The second line reaches the limit: the unit closes without answering it, though it is still
  // listed among the received lines below.
  EXPECT_EQ(client.ReadLn(line, 2000), ReadStatus::Closed);

  ASSERT_TRUE(client.Connect(options.address, unit.Port()));
  ASSERT_TRUE(client.WriteLine("devinfo outputport\r\n"));
  ASSERT_EQ(client.ReadLn(line, 2000), ReadStatus::Line);
  EXPECT_EQ(line, "OK devinfo outputport 8");
  // Connections and received lines are counted across the drop, not started afresh for the new
  // client.
  EXPECT_EQ(unit.ConnectionCount(), 2);
  EXPECT_EQ(unit.ReceivedLines(),
            (std::vector<std::string>{"prmnum", "devinfo inputport", "devinfo outputport"}));
}

TEST(SimulatedUnit, AChangeAtTheUnitReachesTheConnectionItHoldsAndOnlyThatOne) {
  tiosim::Options options;
  options.address = testsupport::UniqueLoopbackAddress();
  options.port = 0;
  tiosim::SimulatedUnit unit(options);
  ASSERT_TRUE(unit.Start()) << unit.LastError();
  // With nobody connected the change is still made; the problem only says that no one was told.
  EXPECT_EQ(unit.ChangeHere("gain 2 30").problem, "no connection");
  EXPECT_EQ(unit.Channel(2).gain, 30) << "the unit changed although nobody heard";

  LineClient first;
  ASSERT_TRUE(first.Connect(options.address, unit.Port()));
  // A client can count as connected before the unit has accepted it, and a change made in that gap
  // would find no connection.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return unit.HasConnection(); }));
  ASSERT_TRUE(unit.ChangeHere("gain 3 40").notifyLine);
  std::string line;
  ASSERT_EQ(first.ReadLn(line, 2000), ReadStatus::Line);
  EXPECT_EQ(line, "NOTIFY set IO:Current/InCh/HAGain 3 0 40");

  LineClient second;
  ASSERT_TRUE(second.Connect(options.address, unit.Port()));
  // The count and not HasConnection, which the first client could already satisfy.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return unit.ConnectionCount() == 2; }));
  ASSERT_TRUE(unit.ChangeHere("phantom 3 on").problem.empty());
  ASSERT_EQ(second.ReadLn(line, 2000), ReadStatus::Line);
  EXPECT_EQ(line, "NOTIFY set IO:Current/InCh/48VOn 3 0 1");
  // A notify line sent to the old connection as well would be read here as a line before the
  // close.
  EXPECT_EQ(first.ReadLn(line, 300), ReadStatus::Closed) << "the replaced connection got " << line;

  ASSERT_TRUE(second.WriteLine("set IO:Current/InCh/HAGain 3 0 70\r\n"));
  ASSERT_EQ(second.ReadLn(line, 2000), ReadStatus::Line);
  EXPECT_EQ(line, "ERROR set InvalidArgument");
  // Still the value set at the unit, as the refused 70 changed nothing.
  EXPECT_EQ(unit.Channel(3).gain, 40);
}

namespace {

// The tio-sim command beside the test; its output read while the test waits for it, with the
// line ends as on Linux. A command still running when the object goes is ended.
class TioSimProcess {
 public:
  // Closed gives the command the null device, so it reads the end of input at once; Pipe lets the
  // test type lines to it.
  enum class Input { Closed, Pipe };
  TioSimProcess(const std::string& address, const std::vector<std::string>& options, Input input) {
    QStringList arguments = {"--address", QString::fromStdString(address)};
    for (const std::string& option : options) arguments << QString::fromStdString(option);
    // Errors and normal output arrive as one stream, so a test can look for either with the same
    // search.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    if (input == Input::Closed) process_.setStandardInputFile(QProcess::nullDevice());
    process_.start(VORENTA_BINARY_DIR "/tio-sim", arguments);
  }
  // Asks the command to end and kills it if it has not gone within two seconds, so that none is
  // left holding its address.
  ~TioSimProcess() {
    process_.terminate();
    if (!process_.waitForFinished(2000)) {
      process_.kill();
      process_.waitForFinished(2000);
    }
  }

  // Waits a bounded time until the output holds the text.
  bool WaitForOutput(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      // All output so far is kept and searched, so text that was printed before the call, or just
      // before the command ended, is found too.
      output_ += process_.readAll().replace("\r\n", "\n").toStdString();
      if (output_.find(text) != std::string::npos) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0 || process_.state() == QProcess::NotRunning) return false;
      // Waits in steps of at most 100 ms, so the deadline and the command's state are looked at
      // often.
      process_.waitForReadyRead(static_cast<int>(std::min<long long>(left, 100)));
    }
  }
  const std::string& Output() const { return output_; }
  bool WriteInput(const std::string& text) {
    const auto size = static_cast<qint64>(text.size());
    return process_.write(text.data(), size) == size && process_.waitForBytesWritten(2000);
  }

 private:
  QProcess process_;
  std::string output_;
};

// The tio-sim command listening on a loopback address of its own, and a client connected to it.
struct TioSimCommand {
  using Input = TioSimProcess::Input;
  // The members are set up in the order they are declared: address must stay ahead of command,
  // which is started with it. The client, declared last, goes first, so its connection is closed
  // before the command is ended.
  explicit TioSimCommand(const std::vector<std::string>& options, Input input = Input::Closed)
      : address(testsupport::UniqueLoopbackAddress()), command(address, options, input) {}

  bool Connect() {
    // The command needs time to start; connecting before it listens would be refused.
    if (!command.WaitForOutput("tio-sim listening on", 5000)) return false;
    return client.Connect(address, 49280);
  }

  const std::string address;
  TioSimProcess command;
  LineClient client;
};

}  // namespace

// The third line is sent like the others but stays unread in the unit's buffers. More lines then
// fill the buffers on both sides until the client can send nothing.
TEST(TioSimCommand, DeafAfterAnswersNLinesThenReadsNothingAndTheSendersBuffersFill) {
  TioSimCommand unit({"--deaf-after", "2"});
  ASSERT_TRUE(unit.Connect()) << unit.command.Output();
  std::string line;
  for (const char* request : {"prmnum", "devinfo inputport", "devinfo outputport"})
    ASSERT_TRUE(unit.client.WriteLine(std::string(request) + "\r\n"));
  ASSERT_EQ(unit.client.ReadLn(line, 2000), ReadStatus::Line);
  EXPECT_EQ(line, "OK prmnum 8");
  ASSERT_EQ(unit.client.ReadLn(line, 2000), ReadStatus::Line);
  EXPECT_EQ(line, "OK devinfo inputport 16");
  EXPECT_EQ(unit.client.ReadLn(line, 300), ReadStatus::TimedOut)
      << "the third line is never read, and the connection stays open";

  // Bounded in count and time: at most 64 MB, for at most 20 s.
  const std::string filler = "set IO:Current/Sim/Param9 0 0 " + std::string(1000, '1') + "\r\n";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool stalled = false;
  // Stops at the first stall, which WriteLine reports once no byte has gone out for a second.
  for (int i = 0; i < 65536 && !stalled && std::chrono::steady_clock::now() < deadline; ++i)
    stalled = !unit.client.WriteLine(filler);
  EXPECT_TRUE(stalled) << "a send stalls once the unit's buffers are full";
  EXPECT_TRUE(unit.command.WaitForOutput("< devinfo inputport\n", 2000));
  // The command prints each line it reads after "< ", so a missing entry shows that the third line
  // was never read.
  EXPECT_EQ(unit.command.Output().find("< devinfo outputport"), std::string::npos)
      << unit.command.Output();
}

// The answers must be useless yet still end in LF, since ReadLn has to return one line for each
// request.
TEST(TioSimCommand, GarbageAnswersEveryStartLineWithNulBytesAndNoReplyWord) {
  TioSimCommand unit({"--garbage"});
  ASSERT_TRUE(unit.Connect()) << unit.command.Output();
  for (const std::string& request : testsupport::kTioStartLines)
    ASSERT_TRUE(unit.client.WriteLine(request + "\r\n"));
  for (const std::string& request : testsupport::kTioStartLines) {
    std::string answer;
    ASSERT_EQ(unit.client.ReadLn(answer, 2000), ReadStatus::Line) << request;
    EXPECT_NE(answer.find('\0'), std::string::npos) << request;
    // rfind from position 0 gives 0 only when the answer begins with the word.
    EXPECT_NE(answer.rfind("OK", 0), 0u) << request;
    EXPECT_NE(answer.rfind("ERROR", 0), 0u) << request;
  }
  EXPECT_TRUE(unit.command.WaitForOutput("< prmnum\n", 2000)) << "every line was read";
}

// Four lines are typed but three reach the client. The change to 99 is outside the range and is
// only reported in the output, while the NOTIFY line, which is no change command, goes through as
// it stands. Channel 19 needs the 32 inputs, as the default 16 end at channel 15.
TEST(TioSimCommand, TakesChangesAtTheUnitOnStandardInputAndPassesOtherLinesOn) {
  TioSimCommand unit({"--stdin-notify", "--inputs", "32"}, TioSimCommand::Input::Pipe);
  ASSERT_TRUE(unit.Connect()) << unit.command.Output();
  ASSERT_TRUE(unit.client.WriteLine("prmnum\r\n"));
  std::string line;
  // The answer proves that the unit holds this connection; a change typed earlier could find
  // nobody to tell.
  ASSERT_EQ(unit.client.ReadLn(line, 2000), ReadStatus::Line) << "the unit has taken the client";
  ASSERT_TRUE(unit.command.WriteInput(
      "gain 19 40\ngain 3 99\nNOTIFY set IO:Current/InCh/HAGain 5 0 7\nphantom 19 on\n"));
  const std::vector<std::string> expected = {"NOTIFY set IO:Current/InCh/HAGain 3 1 40",
                                             "NOTIFY set IO:Current/InCh/HAGain 5 0 7",
                                             "NOTIFY set IO:Current/InCh/48VOn 3 1 1"};
  for (const std::string& notify : expected) {
    ASSERT_EQ(unit.client.ReadLn(line, 2000), ReadStatus::Line) << unit.command.Output();
    EXPECT_EQ(line, notify);
  }
  // Nothing may follow the third line, so the refused change has sent the client nothing.
  EXPECT_EQ(unit.client.ReadLn(line, 300), ReadStatus::TimedOut) << line;
  EXPECT_TRUE(unit.command.WaitForOutput("gain 3 99: outside -6 to 66\n", 2000))
      << unit.command.Output();
  // The typed change altered the unit's own state and was not merely passed on: channel 19 is
  // position 3 in row 1.
  ASSERT_TRUE(unit.client.WriteLine("get IO:Current/InCh/HAGain 3 1\r\n"));
  ASSERT_EQ(unit.client.ReadLn(line, 2000), ReadStatus::Line);
  EXPECT_EQ(line, "OK get \"IO:Current/InCh/HAGain\" 3 1 40");
}
