#include <gtest/gtest.h>

#include <QTcpSocket>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/Command.h"
#include "tests/support/TioLines.h"
#include "tests/support/Wait.h"
#include "tools/tiosim/SimulatedUnit.h"
#include "tools/tiosim/UnitProtocol.h"

namespace {

enum class ReadStatus { Line, TimedOut, Closed };

// A line client that waits, as a test may: each wait bounded.
class LineClient {
 public:
  bool Connect(const std::string& host, int port) {
    socket_.abort();
    socket_.connectToHost(QString::fromStdString(host), static_cast<quint16>(port));
    return socket_.waitForConnected(2000);
  }

  // False when the unit took nothing for a second.
  bool WriteLine(const std::string& line) {
    socket_.write(line.data(), static_cast<qint64>(line.size()));
    while (socket_.bytesToWrite() > 0) {
      if (!socket_.waitForBytesWritten(1000)) return false;
    }
    return true;
  }

  // One line up to LF, without its CR LF.
  ReadStatus ReadLn(std::string& line, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (socket_.canReadLine()) {
        QByteArray bytes = socket_.readLine();
        bytes.chop(bytes.endsWith("\r\n") ? 2 : 1);
        line = bytes.toStdString();
        return ReadStatus::Line;
      }
      if (socket_.state() != QAbstractSocket::ConnectedState) return ReadStatus::Closed;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return ReadStatus::TimedOut;
      socket_.waitForReadyRead(static_cast<int>(left));
    }
  }

 private:
  QTcpSocket socket_;
};

}  // namespace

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
  for (const auto& [line, answer] : cases) {
    EXPECT_EQ(unit.Answer(line), std::vector<std::string>{answer}) << line;
  }
  EXPECT_EQ(unit.Channel(11).gain, 30);
  EXPECT_FALSE(unit.Channel(12).hpf);
}

TEST(SimulatedUnit, DropsAfterNLinesAndTakesANewConnection) {
  tiosim::Options options;
  options.address = testsupport::UniqueLoopbackAddress();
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
  EXPECT_EQ(client.ReadLn(line, 2000), ReadStatus::Closed);

  ASSERT_TRUE(client.Connect(options.address, unit.Port()));
  ASSERT_TRUE(client.WriteLine("devinfo outputport\r\n"));
  ASSERT_EQ(client.ReadLn(line, 2000), ReadStatus::Line);
  EXPECT_EQ(line, "OK devinfo outputport 8");
  EXPECT_EQ(unit.ConnectionCount(), 2);
  EXPECT_EQ(unit.ReceivedLines(),
            (std::vector<std::string>{"prmnum", "devinfo inputport", "devinfo outputport"}));
}

namespace {

// The tio-sim command listening on a loopback address of its own, and a client connected to it.
struct TioSimCommand {
  explicit TioSimCommand(const std::vector<std::string>& options)
      : address(testsupport::UniqueLoopbackAddress()), command([&] {
          std::vector<std::string> arguments = {VORENTA_BINARY_DIR "/tio-sim", "--address",
                                                address};
          arguments.insert(arguments.end(), options.begin(), options.end());
          return arguments;
        }()) {}

  bool Connect() {
    if (!command.WaitForOutput("tio-sim listening on", 5000)) return false;
    return client.Connect(address, 49280);
  }

  const std::string address;
  testsupport::BackgroundCommand command;
  LineClient client;
};

}  // namespace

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
  for (int i = 0; i < 65536 && !stalled && std::chrono::steady_clock::now() < deadline; ++i)
    stalled = !unit.client.WriteLine(filler);
  EXPECT_TRUE(stalled) << "a send stalls once the unit's buffers are full";
  EXPECT_TRUE(unit.command.WaitForOutput("< devinfo inputport\n", 2000));
  EXPECT_EQ(unit.command.Output().find("< devinfo outputport"), std::string::npos)
      << unit.command.Output();
}

TEST(TioSimCommand, GarbageAnswersEveryStartLineWithNulBytesAndNoReplyWord) {
  TioSimCommand unit({"--garbage"});
  ASSERT_TRUE(unit.Connect()) << unit.command.Output();
  for (const std::string& request : testsupport::kTioStartLines)
    ASSERT_TRUE(unit.client.WriteLine(request + "\r\n"));
  for (const std::string& request : testsupport::kTioStartLines) {
    std::string answer;
    ASSERT_EQ(unit.client.ReadLn(answer, 2000), ReadStatus::Line) << request;
    EXPECT_NE(answer.find('\0'), std::string::npos) << request;
    EXPECT_NE(answer.rfind("OK", 0), 0u) << request;
    EXPECT_NE(answer.rfind("ERROR", 0), 0u) << request;
  }
  EXPECT_TRUE(unit.command.WaitForOutput("< prmnum\n", 2000)) << "every line was read";
}
