#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <csignal>
#include <map>
#include <memory>

#include "tests/program/FaultNetwork.h"
#include "tests/program/VorentaProcess.h"
#include "tests/support/Wait.h"
#include "tests/support/bridge/LoopbackUnits.h"
#include "tools/sacsend/SacSend.h"
#include "tools/tiosim/SimulatedUnit.h"

namespace {

using namespace std::string_literals;

struct Mode {
  const char* name;
  QStringList arguments;
  bool withoutDisplay;
};

const std::vector<Mode> kModes = {{"window", {}, false}, {"headless", {"--headless"}, true}};

// The program's own log lines on standard error, from the first to the one that starts with
// `last`, inclusive. The offscreen platform's notices are not the program's.
QStringList LogUpTo(const QByteArray& errors, const QString& last) {
  QStringList lines;
  for (const QString& line : QString::fromUtf8(errors).split('\n')) {
    if (line.startsWith("This plugin does not support")) continue;
    lines << line;
    if (line.startsWith(last)) break;
  }
  return lines;
}

// The program as a process with its settings in the test's folder, console values arriving from
// a console on loopback.
class ProgramProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    vorenta.configHome.StoreInteger("PORT", consolePort);
    vorenta.configHome.StoreInteger("Savestart", 0);
    for (int n = 0; n < 64; ++n) vorenta.configHome.StoreInteger("Pad " + std::to_string(n), 0);
  }
  // The program connects its units only when the host has an address besides loopback: a cable
  // gives the test's own network namespace one.
  bool GiveTheHostAnAddress() {
    cable = std::make_unique<faulttest::UnitCable>();
    if (!cable->Usable()) return false;
    vorenta.configHome.StoreString("MyIp", faulttest::UnitCable::LocalAddress());
    return true;
  }
  void Start(const Mode& mode) {
    vorenta.withoutDisplay = mode.withoutDisplay;
    vorenta.Start("Vorenta", mode.arguments);
  }
  bool WaitForLog(const QByteArray& text, int timeoutMs = 10000) {
    return vorenta.WaitForOutput(QProcess::StandardError, {text}, timeoutMs);
  }
  std::string Errors() const { return vorenta.Errors().toStdString(); }
  // A gain from the console, and the console's goodbye, after which the bank holds the gain.
  void SendGainAndLeave(std::uint32_t channel, std::uint32_t gain) {
    sacsend::Client console;
    console.Connect("127.0.0.1", consolePort);
    ASSERT_TRUE(WaitForLog("Client: 127.0.0.1 connected")) << Errors();
    const std::uint32_t words[] = {50000, 8, channel, gain};
    ASSERT_TRUE(console.Send(words, 4));
    console.Close();
    ASSERT_TRUE(WaitForLog("Client 127.0.0.1 disconnected")) << Errors();
  }

  const int consolePort = testsupport::FreeTcpPort();
  std::unique_ptr<faulttest::UnitCable> cable;
  VorentaProcess vorenta;
};

// Headless runs with no display at all: the same start-up as the window, the unit made ready, a
// console change forwarded, and SIGTERM saving the console's value.
TEST_F(ProgramProcess, HeadlessRunsTheWholeBridgeAsTheWindowDoesWithNoDisplay) {
  if (!GiveTheHostAnAddress()) GTEST_SKIP() << cable->Error();
  // A unit for each run, both started before the first program: the thread sanitizer allows no
  // thread to start after a fork, and it loses sight of a lock taken before a fork.
  std::map<std::string, std::unique_ptr<tiosim::SimulatedUnit>> units;
  for (const Mode& mode : kModes) {
    tiosim::Options options;
    options.address = testsupport::UniqueLoopbackAddress();
    testsupport::TakeEveryConsoleGain(options);
    units[mode.name] = std::make_unique<tiosim::SimulatedUnit>(options);
    ASSERT_TRUE(units[mode.name]->Start()) << units[mode.name]->LastError();
  }
  std::map<std::string, QStringList> startUp;
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    tiosim::SimulatedUnit& unit = *units[mode.name];
    const std::string address = unit.GetOptions().address;
    vorenta.configHome.StoreString("TIO_IP_0", address);
    const std::uint32_t gain = mode.withoutDisplay ? 77 : 66;
    Start(mode);
    ASSERT_TRUE(unit.WaitForLineCount(9 + 8 + 48, 10000)) << "the unit is ready\n" << Errors();
    ASSERT_TRUE(WaitForLog("Tio-Id: 1 ")) << Errors();
    startUp[mode.name] = LogUpTo(vorenta.Errors(), "Tio-Id: 1 ")
                             .replaceInStrings(QString::fromStdString(address), "<unit>");
    SendGainAndLeave(3, gain);
    EXPECT_TRUE(testsupport::WaitUntil([&] {
      return unit.ReceivedLines().back() ==
             "set IO:Current/InCh/HAGain 3 0 " + std::to_string(gain);
    })) << unit.ReceivedLines().back();
    ASSERT_TRUE(vorenta.Terminate());
    EXPECT_TRUE(vorenta.ExitedCleanly()) << Errors();
    EXPECT_EQ(vorenta.configHome.StoredInteger("Werte 3"), static_cast<int>(gain));
  }
  EXPECT_EQ(startUp["headless"], startUp["window"]);
  EXPECT_TRUE(startUp["headless"].contains(QString("Server start: %1:%2")
                                               .arg(faulttest::UnitCable::LocalAddress().c_str())
                                               .arg(consolePort)));
  EXPECT_TRUE(startUp["headless"].contains("Starting TIO 1 <unit>"));
}

// A unit's name that would steer a terminal, with a NUL and a byte that is no UTF-8 in it, reaches
// standard error as text, the whole line.
TEST_F(ProgramProcess, AUnitsNameReachesStandardErrorEscapedAndWhole) {
  if (!GiveTheHostAnAddress()) GTEST_SKIP() << cable->Error();
  tiosim::Options options;
  options.address = testsupport::UniqueLoopbackAddress();
  options.name = "Stage\x1b[31m\x1b]0;owned\x07 Left\0\xff End"s;
  tiosim::SimulatedUnit unit(options);
  ASSERT_TRUE(unit.Start()) << unit.LastError();
  vorenta.configHome.StoreString("TIO_IP_0", options.address);
  Start(kModes[1]);
  const std::string shown = "Tio-Id: 1  " + options.address +
                            R"( - Tio1608-D -  - Stage\x1b[31m\x1b]0;owned\x07 Left\x00)"
                            "\xEF\xBF\xBD"
                            " End - SIM-0001 - Inputs: 16 - Outputs: 8\n";
  EXPECT_TRUE(WaitForLog(QByteArray::fromStdString(shown))) << Errors();
  EXPECT_FALSE(vorenta.Errors().contains('\x1b')) << "no escape reaches the terminal";
  EXPECT_FALSE(vorenta.Errors().contains('\0'));
  ASSERT_TRUE(vorenta.Terminate());
  EXPECT_TRUE(vorenta.ExitedCleanly()) << Errors();
}

// The terminal or the ssh session closing is a regular exit that saves, in both modes.
TEST_F(ProgramProcess, SighupIsARegularExitThatSavesTheConsolesValue) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    const std::uint32_t gain = mode.withoutDisplay ? 91 : 92;
    Start(mode);
    ASSERT_TRUE(WaitForLog("Current network port: ")) << Errors();
    SendGainAndLeave(5, gain);
    vorenta.Signal(SIGHUP);
    ASSERT_TRUE(vorenta.WaitForExit(20000));
    EXPECT_TRUE(vorenta.ExitedCleanly()) << Errors();
    EXPECT_EQ(vorenta.configHome.StoredInteger("Werte 5"), static_cast<int>(gain));
  }
}

// A console port that another program holds is reported with its reason, and the server is not
// reported as started; every other start-up line stays.
TEST_F(ProgramProcess, APortTakenAtStartUpIsNotLoggedAsAStartedServer) {
  if (!GiveTheHostAnAddress()) GTEST_SKIP() << cable->Error();
  const int holder = testsupport::HoldTcpPort(consolePort);
  ASSERT_GE(holder, 0);
  Start(kModes[1]);
  ASSERT_TRUE(WaitForLog("Tio 4 No valid Ip found")) << Errors();
  const QStringList expected = {
      QString("Console port %1 could not be opened: Cannot listen on port %1: Address already in "
              "use")
          .arg(consolePort),
      "Tio 1 No valid Ip found", "Tio 2 No valid Ip found", "Tio 3 No valid Ip found",
      "Tio 4 No valid Ip found"};
  QStringList log = LogUpTo(vorenta.Errors(), "Tio 4 ");
  ASSERT_FALSE(log.isEmpty()) << Errors();
  // The default's reach: loopback and the cable's subnet (its IPv6 link-local one may follow).
  EXPECT_TRUE(log.takeFirst().startsWith("Console port admits: 127.0.0.0/8 ::1/128 10.200.0.0/29"))
      << Errors();
  EXPECT_EQ(log, expected);
  ASSERT_TRUE(vorenta.Terminate());
  EXPECT_TRUE(vorenta.ExitedCleanly()) << Errors();
  close(holder);
}

}  // namespace
