/*
 * Runs the bridge against units that refuse, never answer, stay silent, drop the link or send too
 * much, and checks that the fault stays in its slot. A test sets up its simulated units and stored
 * settings first, then starts the program and waits for log lines or received lines before it
 * judges. In most tests a second, healthy unit takes part, and its slot must stay ready. Slot n
 * covers console channels 16n to 16n + 15, and SlotStatus reads 0 after a failure, 1 while a
 * started unit is not ready and 2 once it is.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "controller/SlotStatus.h"
#include "tests/program/FaultNetwork.h"
#include "tests/support/Wait.h"
#include "tests/support/program/UnitsFixture.h"

using testsupport::Pump;
using testsupport::WaitUntil;

namespace {

// Lines a unit with the simulator's defaults (8 parameters) receives before the push.
constexpr std::size_t kLinesBeforePush = 9 + 8;
constexpr std::size_t kPushLines = 48;

using FaultUnits = testsupport::UnitsFixture;

TEST_F(FaultUnits, ARefusingUnitIsOneProblemAndItsChannelsAndAddressAreKept) {
  AddUnit(0);
  const std::string refusing = testsupport::UniqueLoopbackAddress();  // nothing listens there
  StoreString("TIO_IP_1", refusing);
  StartProgram();
  ASSERT_TRUE(WaitForLog(ProblemLine(1, refusing, "connection refused")));
  EXPECT_EQ(bridge->SlotStatus(1), 0);
  ASSERT_TRUE(WaitReady(0));
  ConnectConsole();
  // Channel 20 is channel 4 of the refused slot 1. It is sent before channel 4 of slot 0, so the
  // wait for unit 0's line below gives it time to reach the bank.
  SetGainFromConsole(20, 55);
  SetGainFromConsole(4, 66);
  // The pad is at its default here and the unit gets the console's gain less 16: 66 - 16 = 50.
  EXPECT_TRUE(WaitForLastLine(0, "set IO:Current/InCh/HAGain 4 0 50"));
  EXPECT_EQ(CountLogAfterPause(Problem(1, refusing)), 1);
  EXPECT_EQ(bridge->SlotStatus(1), 0);
  Stop();
  EXPECT_EQ(StoredInteger("Werte 20"), 55) << "a failed slot's channels are still stored";
  EXPECT_EQ(StoredString("TIO_IP_1"), refusing);
}

TEST_F(FaultUnits, AConnectThatIsNeverAnsweredFailsAfterTheConnectTimeOut) {
  faulttest::UnitCable cable;
  if (!cable.Usable()) GTEST_SKIP() << cable.Error();
  // The link is cut before the program starts, so the later connect meets silence and not a
  // refusal, which would fail at once.
  ASSERT_TRUE(cable.Pull()) << "the unit's address lies beyond a dead link";
  AddUnit(0);
  StoreString("MyIp", faulttest::UnitCable::LocalAddress());
  StoreInteger("Savestart", 0);
  Start({faulttest::UnitCable::LocalAddress()});
  ASSERT_TRUE(WaitReady(0));
  // No slot start may still be running when the clock starts, or the measured time would include
  // it.
  ASSERT_FALSE(bridge->SlotStartPending());

  const std::string unreachable = faulttest::UnitCable::UnitAddress();
  dialogs.inputAnswers = {QString::fromStdString(unreachable)};
  QElapsedTimer clock;
  clock.start();
  bridge->SetSlotAddress(2);
  ASSERT_TRUE(WaitForLog(ProblemLine(2, unreachable, "no answer in 2 s"), 10000));
  const qint64 elapsed = clock.elapsed();
  // The lower bound leaves 100 ms of slack under the time-out; the upper one allows for a slow
  // machine and still lies within the 10 s wait above.
  EXPECT_GE(elapsed, 1900) << "the connect time-out is 2000 ms";
  EXPECT_LT(elapsed, 8000);
  EXPECT_EQ(bridge->SlotStatus(2), 0);
  EXPECT_EQ(bridge->SlotStatus(0), 2);
  ConnectConsole();
  SetGainFromConsole(3, 77);
  EXPECT_TRUE(WaitForLastLine(0, "set IO:Current/InCh/HAGain 3 0 61"));
}

TEST_F(FaultUnits, ASilentUnitStaysStartedWhileTheProgramGoesOn) {
  AddUnit(0);
  AddUnit(1, [](tiosim::Options& o) { o.silent = true; });
  StartProgram();
  ASSERT_TRUE(WaitReady(0));
  // The first 9 lines go out without an answer from the unit. The 8 parameter lines that make up
  // the rest of kLinesBeforePush depend on its reply, so the count stays at 9.
  ASSERT_TRUE(Unit(1).WaitForLineCount(9, 3000));
  ConnectConsole();
  SetGainFromConsole(5, 40);
  // Channel 21 is channel 5 of the silent slot 1: its gain is not sent, yet it is stored at Stop.
  SetGainFromConsole(21, 41);
  EXPECT_TRUE(WaitForLastLine(0, "set IO:Current/InCh/HAGain 5 0 24"));
  Pump(1000);  // time for a wrong report to show; the reader waits for a line in 500 ms steps
  EXPECT_EQ(bridge->SlotStatus(1), 1);
  EXPECT_FALSE(LogHas(Problem(1)));
  EXPECT_EQ(Unit(1).LineCount(), 9u) << "no count came, so no description is asked for";
  EXPECT_TRUE(SetLines(1).empty()) << "nothing is sent to a unit that never became ready";
  Stop();
  EXPECT_TRUE(WaitUntil([&] { return !Unit(1).HasConnection(); }));
  EXPECT_EQ(StoredInteger("Werte 21"), 41);
}

TEST_F(FaultUnits, AUnitThatClosesInThePushIsAProblemAndStartTioMakesItReadyAgain) {
  // 17 + 20 = 37, so the link drops at the 20th of the 48 push lines, with part of the push
  // already received.
  constexpr std::size_t kDropAt = kLinesBeforePush + 20;
  // Without reconnects the unit stays lost until "Start TIO": a retry would find it, lose it in
  // the push again and report a second loss while the console is still connecting.
  StoreInteger("AutoReconnect", 0);
  AddUnit(0);
  AddUnit(2, [](tiosim::Options& o) { o.dropAfterLines = static_cast<int>(kDropAt); });
  StartProgram();
  ASSERT_TRUE(WaitForLog(ProblemLine(2, "the unit closed the connection")));
  EXPECT_EQ(bridge->SlotStatus(2), 0);
  ASSERT_TRUE(WaitReady(0));
  // Waiting for all 17 + 48 = 65 lines keeps the comparison below from seeing a push that is still
  // arriving.
  ASSERT_TRUE(Unit(0).WaitForLineCount(kLinesBeforePush + kPushLines, 3000));
  EXPECT_EQ(SetLines(0), ExpectedPush(0)) << "the other slot's push is whole";
  EXPECT_EQ(Unit(2).LineCount(), kDropAt);
  EXPECT_EQ(CountLogAfterPause(Problem(2)), 1) << "a lost unit is reported once";
  EXPECT_EQ(bridge->SlotStatus(0), 2);

  // While the unit is away the console goes on; its values wait in the bank.
  ConnectConsole();
  SetGainFromConsole(32 + 7, 60);

  // The copied options keep the unit's address, so the slot's stored address still leads to the
  // replacement. The old unit is stopped first because both listen at that address.
  tiosim::Options accepting = Unit(2).GetOptions();
  accepting.dropAfterLines = 0;
  Unit(2).Stop();
  units[2] = std::make_unique<tiosim::SimulatedUnit>(accepting);
  ASSERT_TRUE(Unit(2).Start()) << Unit(2).LastError();
  ChooseStartTio();
  ASSERT_TRUE(WaitReady(2));
  // The replacement is a new object whose line count starts from zero, so 65 lines mean a whole
  // new push.
  ASSERT_TRUE(Unit(2).WaitForLineCount(kLinesBeforePush + kPushLines, 3000));
  EXPECT_EQ(SetLines(2), ExpectedPush(2));
  EXPECT_EQ(Unit(2).Channel(7).gain, 60 - 16) << "the value set during the outage arrived";
  EXPECT_TRUE(WaitReady(0)) << "the healthy slot is ready again after its restart";
  // Still 1 after the restart: the replacement's connection has added no second loss.
  EXPECT_EQ(CountLog(Problem(2)), 1);
  EXPECT_FALSE(LogHas(Problem(0)));
}

TEST_F(FaultUnits, ALineOverTheLimitIsAProblemAndOneAtTheLimitIsNot) {
  AddUnit(0);
  AddUnit(3);
  StartProgram();
  ASSERT_TRUE(WaitReady(0));
  ASSERT_TRUE(WaitReady(3));
  ASSERT_TRUE(Unit(0).SendLine(std::string(16384, 'x')));
  // The status moves from 2 to 3 only if this line is read, which shows that the long line before
  // it did not end the connection.
  ASSERT_TRUE(Unit(0).SendLine("NOTIFY set IO:Current/Dev/48VMasterOn 0 0 1"));
  ASSERT_TRUE(WaitUntil([&] { return bridge->SlotStatus(0) == 3; }))
      << "a line of 16384 bytes is read, and the line after it too";

  // One byte more than the line accepted above, so the pair fixes the limit exactly.
  ASSERT_TRUE(Unit(0).SendLine(std::string(16385, 'y')));
  ASSERT_TRUE(WaitForLog(ProblemLine(0, "line longer than 16384 bytes")));
  EXPECT_EQ(bridge->SlotStatus(0), 0);
  EXPECT_TRUE(WaitUntil([&] { return !Unit(0).HasConnection(); })) << "the link is closed";
  EXPECT_EQ(bridge->SlotStatus(3), 2);
  EXPECT_EQ(CountLogAfterPause(Problem(0)), 1);
}

// A unit that floods every connection with a megabyte of NUL bytes is one problem with its reason
// for the whole outage, and is still tried again, since it may be mended.
TEST_F(FaultUnits, AUnitThatFloodsEveryConnectionIsOneProblemWithItsReason) {
  AddUnit(0);
  AddUnit(1, [this](tiosim::Options& o) {
    // Unit(1) is looked up when the line arrives, because the unit is not built yet while its
    // options are being filled in.
    o.onLine = [this](const std::string& line) {
      if (line == "scpmode encoding utf8") Unit(1).SendLine(std::string(1 << 20, '\0'));
    };
  });
  StartProgram();
  ASSERT_TRUE(WaitForLog(ProblemLine(1, "line longer than 16384 bytes")));
  // Three connections are the first one and at least two retries, so the single problem counted
  // below covers repeated failures.
  ASSERT_TRUE(WaitUntil([&] { return Unit(1).ConnectionCount() >= 3; }, 10000)) << "tried again";
  ASSERT_TRUE(WaitReady(0));
  EXPECT_EQ(CountLog(Problem(1)), 1);
  EXPECT_FALSE(LogHas(testsupport::LogLine::Starting("Tio-Id: 2 ")));
  // A retry may be under way at this moment, so the test asks for "not ready" and not for status
  // 0.
  EXPECT_FALSE(controller::IsReady(bridge->SlotStatus(1)));
}

}  // namespace
