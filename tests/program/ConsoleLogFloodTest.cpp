#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <memory>

#include "tests/program/VorentaProcess.h"
#include "tests/support/Command.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/RawConsole.h"
#include "tests/support/Wait.h"
#include "tools/sacsend/SacSend.h"

namespace {

// Every address of fd00::/48 belongs to the test's own network namespace while this lives, so
// that peers come from as many IPv6 addresses as a test likes.
class IPv6Range {
 public:
  IPv6Range() : added_(testsupport::RunCommand(Command("add")).status == 0) {}
  ~IPv6Range() {
    if (added_) testsupport::RunCommand(Command("del"));
  }
  IPv6Range(const IPv6Range&) = delete;
  IPv6Range& operator=(const IPv6Range&) = delete;

  bool Added() const { return added_; }
  // Address n of /64 number `range` (0 to 65535): fd00:0:0:<range>::<n>.
  static std::string Address(int range, int n) {
    return QString("fd00:0:0:%1::%2").arg(range, 0, 16).arg(n, 0, 16).toStdString();
  }

 private:
  static std::vector<std::string> Command(const char* what) {
    return {"ip", "-6", "route", what, "local", "fd00::/48", "dev", "lo"};
  }

  bool added_;
};

// The program as a process in the test's network namespace, its lines on standard error read as
// the log's.
class ConsoleLogFlood : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::InPrivateNetwork()) GTEST_SKIP() << "needs the test's own network namespace";
    vorenta.configHome.StoreInteger("PORT", port);
  }
  void Run() {
    vorenta.Start("Vorenta");
    ASSERT_TRUE(
        vorenta.WaitForOutput(QProcess::StandardError, {"Server start: ", "No valid IP address"}))
        << Errors();
  }
  bool WaitForLog(const QByteArray& text, int timeoutMs = 5000) {
    return vorenta.WaitForOutput(QProcess::StandardError, {text}, timeoutMs);
  }
  // The program's own lines so far; the offscreen platform's notices are not the program's.
  QStringList Lines() {
    vorenta.WaitForOutput(QProcess::StandardError, {}, 0);
    QStringList lines;
    for (const QString& line : QString::fromUtf8(vorenta.Errors()).split('\n', Qt::SkipEmptyParts))
      if (!line.startsWith("This plugin does not support")) lines << line;
    return lines;
  }
  // The last line that says whether a console is connected.
  QString LastConsoleLine() {
    static const QRegularExpression state("^Client:? 127\\.0\\.0\\.1 (dis)?connected$");
    const QStringList said = Lines().filter(state);
    return said.isEmpty() ? QString() : said.last();
  }
  std::string Errors() const { return vorenta.Errors().toStdString(); }

  // A window of 10 s shows at most 8 peers one by one, each with its count, and one count of the
  // rest; the windows of a stretch of time are as many as it spans, and one more.
  static qint64 Windows(const QElapsedTimer& clock) { return clock.elapsed() / 10000 + 2; }

  const int port = testsupport::FreeTcpPort();
  VorentaProcess vorenta;
};

// Every refusal is counted once: a peer's shown line, or within its count, or in a count of many.
int RefusalsCounted(const QStringList& lines) {
  static const QRegularExpression peerCount(" refused \\((\\d+) times in the last \\d+ s\\)$");
  static const QRegularExpression manyCount("^Other clients refused: (\\d+) connections? from ");
  int counted = 0;
  for (const QString& line : lines) {
    if (line.endsWith(" refused")) ++counted;
    if (const auto match = peerCount.match(line); match.hasMatch())
      counted += match.captured(1).toInt() - 1;
    if (const auto match = manyCount.match(line); match.hasMatch())
      counted += match.captured(1).toInt();
  }
  return counted;
}

TEST_F(ConsoleLogFlood, AHundredThousandIPv6PeersRefusedWriteAFewLinesAndEachIsCounted) {
  const IPv6Range range;
  ASSERT_TRUE(range.Added());
  vorenta.configHome.StoreString("ConsoleAllow", "127.0.0.0/8");
  Run();
  sacsend::Client console;
  console.Connect("127.0.0.1", port);
  ASSERT_TRUE(WaitForLog("Client: 127.0.0.1 connected")) << Errors();
  const int linesBefore = static_cast<int>(Lines().size());

  // 100 addresses each of 1,000 /64s.
  constexpr int kRanges = 1000;
  constexpr int kEach = 100;
  QElapsedTimer clock;
  clock.start();
  for (int r = 0; r < kRanges && clock.elapsed() < 300000; ++r) {
    for (int n = 1; n <= kEach; ++n) {
      const std::string from = IPv6Range::Address(r, n);
      testsupport::RawConsole peer("::1", port, AF_INET6, from.c_str());
      ASSERT_TRUE(peer.connected() && peer.ClosedByServer()) << from;
    }
  }
  const qint64 windows = Windows(clock);
  RecordProperty("flood_ms", static_cast<int>(clock.elapsed()));
  ASSERT_TRUE(vorenta.Terminate());
  EXPECT_TRUE(vorenta.ExitedCleanly()) << Errors();

  const QStringList lines = Lines();
  const QStringList flood = lines.mid(linesBefore);
  RecordProperty("lines_written", static_cast<int>(flood.size()));
  EXPECT_LE(flood.size(), windows * (2 * 8 + 1) + 10) << "ten for the exit's lines";
  EXPECT_EQ(RefusalsCounted(flood), kRanges * kEach) << Errors();
  EXPECT_EQ(flood.value(0), "Client fd00::1 refused");
  EXPECT_TRUE(flood.value(1).startsWith("Client fd00:0:0:1::1 refused")) << Errors();
  EXPECT_FALSE(lines
                   .filter(QRegularExpression("^Client fd00::/64 refused \\(100 times in the "
                                              "last \\d+ s\\)$"))
                   .isEmpty())
      << "the addresses of one /64 are one peer";
  EXPECT_EQ(lines.filter("Client 127.0.0.1 disconnected").size(), 1) << "only at the exit";
}

// A console that restarts again and again, each new connection replacing the last: the first
// lines show, the rest are counted, and once the count is written the log's last word on the
// console is true.
TEST_F(ConsoleLogFlood, AThousandReconnectsWriteAFewLinesAndTheLastSaysTheConsoleIsConnected) {
  Run();
  constexpr int kConnects = 1000;
  QElapsedTimer clock;
  clock.start();
  auto current = std::make_unique<testsupport::RawConsole>("127.0.0.1", port);
  ASSERT_TRUE(current->connected());
  for (int i = 1; i < kConnects && clock.elapsed() < 120000; ++i) {
    auto next = std::make_unique<testsupport::RawConsole>("127.0.0.1", port);
    ASSERT_TRUE(next->connected());
    ASSERT_TRUE(current->ClosedByServer()) << "connect " << i;
    current = std::move(next);
  }
  const qint64 windows = Windows(clock);
  // Every window that the storm opened has ended.
  testsupport::Pump(11000);
  EXPECT_EQ(LastConsoleLine(), "Client: 127.0.0.1 connected") << Errors();
  EXPECT_FALSE(Lines()
                   .filter(QRegularExpression("^Client 127\\.0\\.0\\.1: \\d+ connects and \\d+ "
                                              "disconnects in the last \\d+ s$"))
                   .isEmpty())
      << Errors();

  current.reset();
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    return LastConsoleLine() == "Client 127.0.0.1 disconnected";
  })) << Errors();
  ASSERT_TRUE(vorenta.Terminate());
  EXPECT_TRUE(vorenta.ExitedCleanly()) << Errors();
  const QStringList clientLines = Lines().filter("Client");
  RecordProperty("lines_written", static_cast<int>(clientLines.size()));
  // Each window: four lines shown, a count and the true last line; the final disconnect.
  EXPECT_LE(clientLines.size(), windows * 6 + 1) << Errors();
  EXPECT_EQ(LastConsoleLine(), "Client 127.0.0.1 disconnected");
}

// Every dropped record is counted once. All records differ, so a window with a count shows its
// first four whole and counts them in it too.
int DroppedCounted(const QStringList& lines) {
  static const QRegularExpression count(
      "^Console record dropped \\((\\d+) times in the last \\d+ s\\)$");
  int counted = 0;
  for (const QString& line : lines) {
    if (line.startsWith("Console record dropped: ")) ++counted;
    if (const auto match = count.match(line); match.hasMatch())
      counted += match.captured(1).toInt() - 4;
  }
  return counted;
}

TEST_F(ConsoleLogFlood, TenThousandDistinctBrokenRecordsWriteAFewLinesAndEachIsCounted) {
  Run();
  constexpr int kRecords = 10000;
  QElapsedTimer clock;
  clock.start();
  {
    testsupport::RawConsole console("127.0.0.1", port);
    ASSERT_TRUE(console.connected());
    std::vector<std::uint32_t> words;
    for (int i = 0; i < kRecords; ++i)
      words.insert(words.end(), {50000, 8, 5, static_cast<std::uint32_t>(256 + i)});
    // Half a record last: its line comes once every record before it has been read.
    words.push_back(50000);
    console.SendWords(words);
  }
  ASSERT_TRUE(WaitForLog("Client 127.0.0.1: 1 undecoded word discarded")) << Errors();
  const qint64 windows = Windows(clock);
  ASSERT_TRUE(vorenta.Terminate());
  EXPECT_TRUE(vorenta.ExitedCleanly()) << Errors();

  const QStringList dropped = Lines().filter(QRegularExpression("^Console record dropped"));
  RecordProperty("lines_written", static_cast<int>(dropped.size()));
  EXPECT_LE(dropped.size(), windows * 5) << Errors();
  EXPECT_EQ(dropped.value(0), "Console record dropped: 50000 8 5 256");
  EXPECT_EQ(DroppedCounted(dropped), kRecords) << Errors();
}

}  // namespace
