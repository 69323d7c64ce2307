#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QElapsedTimer>
#include <QString>

#include "tests/program/FaultNetwork.h"
#include "tests/support/RawConsole.h"
#include "tests/support/Wait.h"
#include "tests/support/program/UnitsFixture.h"

using testsupport::WaitUntil;

namespace {

std::string Gain(int channel, int value) {
  return "set IO:Current/InCh/HAGain " + std::to_string(channel) + " 0 " + std::to_string(value);
}

struct CutStream {
  const char* name;
  std::vector<std::uint32_t> firstConsole;  // sent before it hangs up
  std::vector<std::uint8_t> tornBytes;      // half a word after them
  int discarded;                            // words of the first console left undecoded
  int held;                                 // its changes that a hold kept back
  std::vector<std::uint32_t> nextConsole;
  std::vector<std::string> sent;  // what the unit receives after the push
};

void PrintTo(const CutStream& cut, std::ostream* out) {
  *out << cut.name;
}

class FaultConsole : public testsupport::UnitsFixture,
                     public ::testing::WithParamInterface<CutStream> {};

TEST_P(FaultConsole, WhatAConsoleLeavesUnfinishedNeverReachesTheNextOne) {
  const CutStream cut = GetParam();
  AddUnit(0, testsupport::TakeEveryConsoleGain);
  for (int n : {5, 6, 9}) {
    StoreInteger("Pad " + std::to_string(n), 0);
    StoreInteger("Werte " + std::to_string(n), 10);
  }
  StoreInteger("Phantom 7", 0);
  StartProgram();
  ASSERT_TRUE(WaitReady(0));
  ASSERT_TRUE(Unit(0).WaitForLineCount(9 + 8 + 48, 3000));
  const std::size_t pushed = SetLines(0).size();

  {
    testsupport::RawConsole hangingUp("127.0.0.1", bridge->ConsolePort());
    ASSERT_TRUE(hangingUp.connected());
    hangingUp.SendWords(cut.firstConsole);
    hangingUp.Send(cut.tornBytes);
  }
  ASSERT_TRUE(WaitForLog("Client 127.0.0.1 disconnected"));
  EXPECT_TRUE(LogHas("Client: 127.0.0.1 connected"));
  const QString discardLine =
      QString("Client 127.0.0.1: %1 undecoded words discarded").arg(cut.discarded);
  EXPECT_EQ(LogHas(discardLine), cut.discarded > 0);
  const QString heldLine =
      QString("%1 held changes discarded: the console left during a hold").arg(cut.held);
  EXPECT_EQ(LogHas(heldLine), cut.held > 0);
  // The error line follows the disconnect line; where none may come, a short wait gives it time.
  const bool errorLogged =
      WaitUntil([&] { return !Log().filter("Client error message: ").isEmpty(); },
                cut.tornBytes.empty() ? 300 : 5000);
  EXPECT_EQ(errorLogged, !cut.tornBytes.empty());

  console.Connect("127.0.0.1", bridge->ConsolePort());
  ASSERT_TRUE(WaitUntil([&] { return CountLog("Client: 127.0.0.1 connected") == 2; }));
  SendWords(cut.nextConsole);
  ASSERT_TRUE(WaitForLastLine(0, cut.sent.back()));
  testsupport::Pump(100);  // time for a line that must not come
  const std::vector<std::string> lines = SetLines(0);
  EXPECT_EQ(
      std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(pushed), lines.end()),
      cut.sent);
  EXPECT_EQ(bridge->Gain(5), 10);
  EXPECT_FALSE(bridge->Phantom(7));
  console.Close();
  EXPECT_TRUE(WaitUntil([&] { return CountLog("Client 127.0.0.1 disconnected") == 2; }));
  Stop();
  EXPECT_EQ(StoredInteger("Werte 5"), 10);
  EXPECT_EQ(StoredInteger("Phantom 7"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, FaultConsole,
    ::testing::Values(
        CutStream{"PhantomRecordCut", {50003, 8, 7}, {}, 3, 0, {50000, 8, 9, 40}, {Gain(9, 40)}},
        CutStream{"GainRecordCut", {50000, 8, 5}, {}, 3, 0, {50000, 8, 6, 70}, {Gain(6, 70)}},
        CutStream{"GainRecordCutInsideAWord",
                  {50000, 8, 5},
                  {99, 0},
                  3,
                  0,
                  {50000, 8, 6, 70},
                  {Gain(6, 70)}},
        CutStream{"TrailingSkip", {50001}, {}, 0, 0, {50000, 8, 6, 70}, {Gain(6, 70)}},
        CutStream{"UnendedHold", {50005}, {}, 0, 0, {50000, 8, 6, 70}, {Gain(6, 70)}},
        CutStream{"HoldNeverReleased",
                  {50005, 0, 50000, 8, 5, 40, 50003, 8, 7, 1},
                  {},
                  0,
                  2,
                  {50000, 8, 6, 70},
                  {Gain(6, 70)}},
        CutStream{"HoldNeverReleasedWithARecordCut",
                  {50005, 0, 50003, 8, 7, 1, 50000, 8, 5},
                  {99},
                  3,
                  1,
                  {50000, 8, 6, 70},
                  {Gain(6, 70)}},
        CutStream{"WholeRecordsBeforeTheCut",
                  {50000, 8, 9, 33, 50000, 8},
                  {},
                  2,
                  0,
                  {50000, 8, 6, 70},
                  {Gain(9, 33), Gain(6, 70)}}),
    [](const auto& instance) { return std::string(instance.param.name); });

struct BrokenStream {
  const char* what;
  std::vector<std::uint32_t> words;
  const char* dropped;  // the log line
  std::string sent;     // what the unit receives
};

// One wrong word inside a record must cost that record alone, never a word of the next one.
class BrokenConsoleStream : public testsupport::UnitsFixture {};

TEST_F(BrokenConsoleStream, DropsTheBrokenRecordAndAppliesTheNextOne) {
  AddUnit(0);
  for (int n = 0; n < 16; ++n) {
    StoreInteger("Pad " + std::to_string(n), 0);
    StoreInteger("Werte " + std::to_string(n), 10);
    StoreInteger("Phantom " + std::to_string(n), 0);
  }
  StartProgram();
  ASSERT_TRUE(WaitReady(0));
  ASSERT_TRUE(WaitUntil([&] { return SetLines(0).size() == 48; }));
  ConnectConsole();
  const std::vector<BrokenStream> cases = {
      {"a +48V flag out of range",
       {50003, 8, 0x10007, 0, 50000, 8, 8, 12},
       "Console record dropped: 50003 8 65543",
       Gain(8, 12)},
      {"a gain value out of range",
       {50000, 8, 5, 300, 50000, 8, 6, 42},
       "Console record dropped: 50000 8 5 300",
       Gain(6, 42)},
      {"a record start as the gain value",
       {50000, 8, 5, 50000, 8, 7, 33},
       "Console record dropped: 50000 8 5 50000",
       Gain(7, 33)},
  };
  for (const BrokenStream& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t from = SetLines(0).size();
    // Twice: the same broken record again is only counted in the log.
    for (int i = 0; i < 2; ++i) {
      SendWords(c.words);
      ASSERT_TRUE(WaitUntil([&] { return SetLines(0).size() == from + i + 1; }));
    }
    ASSERT_TRUE(WaitForLog(c.dropped));
    EXPECT_EQ(CountLogAfterPause(c.dropped), 1);
    const std::vector<std::string> lines = SetLines(0);
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()),
        (std::vector<std::string>{c.sent, c.sent}));
  }
  EXPECT_FALSE(Unit(0).Channel(0).p48);
  EXPECT_EQ(Unit(0).Channel(5).gain, 10);
  EXPECT_EQ(Unit(0).Channel(6).gain, 42);
  EXPECT_EQ(Unit(0).Channel(7).gain, 33);
  EXPECT_EQ(Unit(0).Channel(8).gain, 12);
  console.Close();
  Stop();
  EXPECT_EQ(StoredInteger("Phantom 0"), 0);
  EXPECT_EQ(StoredInteger("Werte 5"), 10);
  EXPECT_EQ(StoredInteger("Werte 8"), 12);
}

// A console whose machine dies without closing (power cut, cable) must not hold the console port.
class DeadConsole : public testsupport::UnitsFixture {
 protected:
  void SetUp() override {
    if (!cable.Usable()) GTEST_SKIP() << "needs a network namespace of its own: " << cable.Error();
  }

  faulttest::UnitCable cable;
};

TEST_F(DeadConsole, IsNoticedWithinSecondsAndAConsoleFromAnotherAddressThenGetsIn) {
  using faulttest::UnitCable;
  AddUnit(0);
  for (int n : {3, 4}) StoreInteger("Pad " + std::to_string(n), 0);
  StartProgram();
  ASSERT_TRUE(WaitReady(0));
  const int port = bridge->ConsolePort();
  sacsend::Client beyond;
  bool connected = false;
  ASSERT_TRUE(cable.RunThere([&] {
    try {
      beyond.Connect(UnitCable::LocalAddress(), port);
      connected = true;
    } catch (const std::runtime_error&) {
    }
  }));
  ASSERT_TRUE(connected);
  const QString far = QString::fromStdString(UnitCable::UnitAddress());
  ASSERT_TRUE(WaitForLog("Client: " + far + " connected"));
  const std::uint32_t record[] = {50000, 8, 3, 33};
  ASSERT_TRUE(beyond.Send(record, 4));
  ASSERT_TRUE(WaitForLastLine(0, Gain(3, 33)));

  ASSERT_TRUE(cable.Pull());
  QElapsedTimer clock;
  clock.start();
  EXPECT_TRUE(testsupport::RawConsole("127.0.0.1", port).ClosedByServer());
  EXPECT_TRUE(WaitForLog("Client 127.0.0.1 refused: a console is already connected"));
  ASSERT_TRUE(WaitForLog("Client " + far + " disconnected", 15000));
  RecordProperty("noticed_after_ms", static_cast<int>(clock.elapsed()));

  console.Connect("127.0.0.1", port);
  ASSERT_TRUE(WaitForLog("Client: 127.0.0.1 connected"));
  SendWords({50000, 8, 4, 44});
  EXPECT_TRUE(WaitForLastLine(0, Gain(4, 44)));
}

// A peer from an allowed address that connects and sends nothing, as a port scanner or a stuck
// program would, on 127.0.0.3 (loopback, so the default admits it).
class SilentPeer : public testsupport::UnitsFixture {
 protected:
  void StartWithAUnit() {
    AddUnit(0);
    for (int n : {3, 4, 5}) StoreInteger("Pad " + std::to_string(n), 0);
    StartProgram();
    ASSERT_TRUE(WaitReady(0));
  }
  // Longer than the time a connection may send nothing before it gives way.
  static void OutwaitTheGrace() { testsupport::Pump(3500); }

  static constexpr const char* kSilent = "127.0.0.3";
};

TEST_F(SilentPeer, GivesWayToTheConsoleOnceItHasSentNothingForThreeSeconds) {
  StartWithAUnit();
  const int port = bridge->ConsolePort();
  testsupport::RawConsole silent("127.0.0.1", port, AF_INET, kSilent);
  ASSERT_TRUE(silent.connected());
  ASSERT_TRUE(WaitForLog("Client: 127.0.0.3 connected"));
  EXPECT_TRUE(testsupport::RawConsole("127.0.0.1", port).ClosedByServer())
      << "within the grace the port is still the silent peer's";
  ASSERT_TRUE(WaitForLog("Client 127.0.0.1 refused: a console is already connected"));

  OutwaitTheGrace();
  console.Connect("127.0.0.1", port);
  EXPECT_TRUE(silent.ClosedByServer());
  ASSERT_TRUE(WaitForLog("Client: 127.0.0.1 connected"));
  EXPECT_EQ(Log().filter("Client"),
            (QStringList{"Client: 127.0.0.3 connected",
                         "Client 127.0.0.1 refused: a console is already connected",
                         "Client 127.0.0.3 gave way to 127.0.0.1: it has sent no record",
                         "Client 127.0.0.3 disconnected", "Client: 127.0.0.1 connected"}));
  SendWords({50000, 8, 3, 33});
  EXPECT_TRUE(WaitForLastLine(0, Gain(3, 33)));
}

TEST_F(SilentPeer, CannotDisplaceAConsoleThatHasSentARecord) {
  StartWithAUnit();
  const int port = bridge->ConsolePort();
  ConnectConsole();
  SendWords({50000, 8, 4, 44});
  ASSERT_TRUE(WaitForLastLine(0, Gain(4, 44)));

  OutwaitTheGrace();
  testsupport::RawConsole silent("127.0.0.1", port, AF_INET, kSilent);
  ASSERT_TRUE(silent.connected());
  EXPECT_TRUE(silent.ClosedByServer());
  ASSERT_TRUE(WaitForLog("Client 127.0.0.3 refused: a console is already connected"));
  SendWords({50000, 8, 5, 55});
  EXPECT_TRUE(WaitForLastLine(0, Gain(5, 55)));
  EXPECT_EQ(Log().filter("Client"),
            (QStringList{"Client: 127.0.0.1 connected",
                         "Client 127.0.0.3 refused: a console is already connected"}));
}

}  // namespace
