#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStandardPaths>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "stagebox/DiscoveryDatagram.h"
#include "stagebox/UnitTable.h"
#include "tests/program/VorentaProcess.h"
#include "tests/support/NetnsRig.h"
#include "tests/support/ProcessFigures.h"
#include "tests/support/ReplyFlood.h"
#include "tests/support/Wait.h"
#include "tools/sacsend/SacSend.h"
#include "tools/tiosim/DiscoveryResponder.h"
#include "tools/tiosim/SimulatedUnit.h"

using testsupport::NetnsRig;
using testsupport::ScopedNetns;

namespace {

constexpr int kFloodReplies = 3000;
constexpr int kFloodSenders = 11;
constexpr int kDescriptorLimit = 1024;
constexpr char kHostAddress[] = "10.78.0.1";
constexpr char kSlotUnit[] = "10.78.0.11";

// Every other reply names an address that is not its sender's, as a forger's would.
bool Forged(int i) {
  return i % 2 == 1;
}

std::vector<std::uint8_t> FloodReply(const std::string& address, int i) {
  const std::string named =
      Forged(i) ? "10.78." + std::to_string(100 + i / 250) + "." + std::to_string(1 + i % 250)
                : address;
  return BuildDiscoveryReply({named,
                              {0x02, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(i >> 8),
                               static_cast<std::uint8_t>(i & 0xFF)},
                              "Yamaha",
                              "Tio1608-D",
                              "#" + std::to_string(i)});
}

int CountLines(const QByteArray& text, const QRegularExpression& pattern) {
  int count = 0;
  for (const QByteArray& line : text.split('\n'))
    count += pattern.match(QString::fromUtf8(line)).hasMatch();
  return count;
}

// The program as a process of its own in its namespace, with as many descriptors as a normal
// session, a unit in slot 1 and a console; then 3,000 discovery replies naming 3,000 addresses,
// from eleven hosts within about two seconds of a scan: each comes from an address of its own,
// and every other one names another address than its sender's.
class DiscoveryFlood : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      rig = std::make_unique<NetnsRig>();
    } catch (const testsupport::NetnsUnavailable& unavailable) {
      GTEST_SKIP() << unavailable.what();
    }
    const std::string network = rig->AddNetwork();
    host = rig->AddNode();
    rig->Connect(host, network, std::string(kHostAddress) + "/16");
    const std::string unitNode = rig->AddNode();
    rig->Connect(unitNode, network, std::string(kSlotUnit) + "/16");
    {
      ScopedNetns inUnit(unitNode);
      tiosim::Options options;
      options.address = kSlotUnit;
      unit.emplace(options);
      ASSERT_TRUE(unit->Start()) << unit->LastError();
      responder.emplace(DiscoveryIdentity{
          kSlotUnit, {0x00, 0xA0, 0xDE, 0x10, 0x20, 1}, "Yamaha", "Tio1608-D", std::nullopt});
      responder->Start();
    }
    flood.emplace(*rig, network, 78, kFloodReplies, kFloodSenders, FloodReply, kHostAddress,
                  std::chrono::milliseconds(2000));
    consolePort = testsupport::FreeTcpPort();
    vorenta.configHome.StoreInteger("PORT", consolePort);
    vorenta.configHome.StoreInteger("Savestart", 0);
    vorenta.configHome.StoreInteger("Pad 3", 0);
    vorenta.configHome.StoreString("TIO_IP_0", kSlotUnit);
  }

  void TearDown() override {
    vorenta.Kill();
    console.Close();
    flood.reset();
    if (responder) responder->Stop();
    if (unit) unit->Stop();
  }

  void StartProgram() {
    const QString prlimit = "--nofile=" + QString::number(kDescriptorLimit);
    vorenta.Start(QStandardPaths::findExecutable("ip"),
                  {"netns", "exec", QString::fromStdString(host), "prlimit", prlimit,
                   VORENTA_BINARY_DIR "/vorenta-driven"});
  }

  bool WaitForError(const QByteArray& text, int timeoutMs = 10000) {
    return vorenta.WaitForOutput(QProcess::StandardError, {text}, timeoutMs);
  }

  void ConnectConsole() {
    ScopedNetns inHost(host);
    console.Connect("127.0.0.1", consolePort);
  }

  bool SetGainFromConsole(std::uint32_t value) {
    const std::uint32_t words[] = {50000, 8, 3, value};
    return console.Send(words, 4);
  }

  // Waits until standard error holds `count` lines that match.
  bool WaitForErrorLines(const QRegularExpression& pattern, int count, int timeoutMs) {
    return testsupport::WaitUntil(
        [&] {
          vorenta.WaitForOutput(QProcess::StandardError, {}, 0);  // takes what has come
          return CountLines(vorenta.Errors(), pattern) >= count;
        },
        timeoutMs);
  }

  // Asks the window to prepare its menu; true when it answers with the first slot's item.
  bool WindowAnswers() {
    const int before = static_cast<int>(vorenta.Output().count("menu TIO 1: 10.78.0.11\n"));
    vorenta.Write("menu\n");
    return testsupport::WaitUntil(
        [&] {
          vorenta.WaitForOutput(QProcess::StandardOutput, {}, 0);
          return vorenta.Output().count("menu TIO 1: 10.78.0.11\n") > before;
        },
        5000);
  }

  std::string Errors() const { return vorenta.Errors().right(3000).toStdString(); }

  std::unique_ptr<NetnsRig> rig;
  std::string host;
  std::optional<tiosim::SimulatedUnit> unit;
  std::optional<tiosim::DiscoveryResponder> responder;
  std::optional<testsupport::ReplyFlood> flood;
  int consolePort = 0;
  sacsend::Client console;
  VorentaProcess vorenta;
};

}  // namespace

TEST_F(DiscoveryFlood, ThreeThousandRepliesLeaveTheSlotTheConsoleAndTheWindowWorking) {
  StartProgram();
  ASSERT_TRUE(vorenta.WaitForOutput(QProcess::StandardOutput, {"ready"})) << Errors();
  ASSERT_TRUE(WaitForError("Tio-Id: 1  10.78.0.11 ")) << Errors();
  ConnectConsole();
  ASSERT_TRUE(WaitForError("Client: 127.0.0.1 connected")) << Errors();
  ASSERT_TRUE(SetGainFromConsole(41));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return unit->Channel(3).gain == 41; }));
  const testsupport::ProcessFigures before = testsupport::ReadProcessFigures(vorenta.ProcessId());

  vorenta.Write("scan\n");
  ASSERT_TRUE(vorenta.WaitForOutput(QProcess::StandardOutput, {"scanning"})) << Errors();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return unit->ConnectionCount() == 2; }))
      << "the slot's unit was not found again";
  flood->Start();
  EXPECT_TRUE(WindowAnswers()) << "the window did not answer during the flood";
  EXPECT_TRUE(SetGainFromConsole(42));
  testsupport::ProcessFigures peaks = before;
  const auto sampleUntil = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (std::chrono::steady_clock::now() < sampleUntil) {
    testsupport::KeepPeaks(peaks, testsupport::ReadProcessFigures(vorenta.ProcessId()));
    testsupport::Pump(20);
  }
  EXPECT_EQ(flood->Wait(), kFloodReplies);

  EXPECT_TRUE(testsupport::WaitUntil([&] { return unit->Channel(3).gain == 42; }, 10000))
      << "the console's change during the flood did not reach the slot's unit";
  const QRegularExpression beyond(R"(^Scan: (\d+) replies beyond 64 units ignored$)");
  ASSERT_TRUE(WaitForError("*** Current Mapping", 15000)) << Errors();
  const QRegularExpression found(R"(^Found unit 10\.78\.\d+\.\d+ - Tio1608-D #\d+, not queried: )");
  // 63 found units besides the slot's, four at a time, each refused at once.
  EXPECT_TRUE(WaitForErrorLines(found, 63, 10000)) << Errors();
  testsupport::Pump(200);
  EXPECT_EQ(CountLines(vorenta.Errors(), found), 63);
  const int units = kFloodReplies / 2;
  EXPECT_EQ(CountLines(vorenta.Errors(), beyond), 1) << Errors();
  for (const QByteArray& line : vorenta.Errors().split('\n')) {
    const QRegularExpressionMatch match = beyond.match(QString::fromUtf8(line));
    if (!match.hasMatch()) continue;
    // Every reply counted at most once; some may have been lost on the way.
    EXPECT_GT(match.captured(1).toInt(), 0);
    EXPECT_LE(match.captured(1).toInt(), units - 63);
  }
  const QRegularExpression forged(
      R"(^Discovery reply from 10\.78\.\d+\.\d+ ignored: it names 10\.78\.1\d\d\.\d+$)");
  EXPECT_EQ(CountLines(vorenta.Errors(), forged), 1) << Errors();
  EXPECT_EQ(CountLines(vorenta.Errors(), QRegularExpression("^Discovery reply from")), 1);
  for (const char* failure :
       {"Too many open files", "Invalid Tio-ID", "!-- PROBLEM", "disconnected"})
    EXPECT_FALSE(vorenta.Errors().contains(failure)) << failure << "\n" << Errors();
  EXPECT_LT(peaks.descriptors, kDescriptorLimit);
  EXPECT_LT(peaks.descriptors, before.descriptors + 64)
      << "before the scan: " << before.descriptors;
  // Every socket, the scan's and the questions' too, lives on the one network thread; nothing
  // grows per reply. One thread of Qt's own may come and go meanwhile.
  EXPECT_LE(peaks.programThreads, before.programThreads + 1)
      << "before the scan: " << before.programThreads;

  EXPECT_TRUE(WindowAnswers());
  ASSERT_TRUE(vorenta.Terminate());
  EXPECT_EQ(vorenta.ExitCode(), 0) << Errors();
  EXPECT_EQ(vorenta.configHome.StoredInteger("Werte 3"), 42) << "the settings were not written";
}
