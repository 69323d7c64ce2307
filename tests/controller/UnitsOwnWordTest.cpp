/*
 * Runs the program against simulated units and compares, channel by channel, the value the console
 * asks with the value the unit holds. Stored settings and console words become set lines to the
 * unit; its answers, its notifications and the read-back after a push then decide the channel's
 * agreement and the log lines. Tests let start-up settle before they disturb anything, so that its
 * traffic is not taken for the effect under test. Channels count from 0 in the code and on the
 * wire, but inputs count from 1 in the log.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/TioLines.h"
#include "tests/support/Wait.h"
#include "tests/support/bridge/LoopbackUnits.h"

using testsupport::Pump;
using testsupport::WaitUntil;
using UnitAgreement = controller::UnitAgreement;

namespace {

// What a unit holds against what the console asks: the whole program against simulated units.
class UnitsOwnWord : public testsupport::BridgeUnitsFixture {
 protected:
  // Slot 0's unit with gain 30 + n, pad and +48V off on each channel n; ready, and every read-back
  // answered.
  tiosim::SimulatedUnit& StartOneUnit(const std::function<void(tiosim::Options&)>& configure = {}) {
    tiosim::SimulatedUnit& unit = AddUnit(0, configure);
    // The modulo gives each slot the same row of gains, so channel 3 starts at 33, and the tests
    // below rely on that number.
    for (int n = 0; n < controller::kBankChannels; ++n) {
      StoreInteger("Werte " + std::to_string(n), 30 + n % controller::kChannelsPerSlot);
      StoreInteger("Pad " + std::to_string(n), 0);
      StoreInteger("Phantom " + std::to_string(n), 0);
    }
    // The settings have to be stored by now, since the program loads them as it starts.
    StartProgram();
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, which a function
    // returning a reference cannot do.
    EXPECT_TRUE(WaitReady(0));
    EXPECT_TRUE(WaitSettled(0));
    return unit;
  }

  controller::ChannelAtUnit AtUnit(int n) const { return bridge->ChannelAtUnitOf(n); }

  // Lines that tell of a unit's own word, whatever their details.
  int UnitWordLines() const {
    int n = 0;
    for (const QString& line : Log()) {
      // The whole condition adds at most 1, so a line that holds two of these words still counts
      // once.
      n += line.contains("refused") || line.contains("changed at the unit") ||
           line.contains("limited") || line.contains("restored") || line.contains("NOTIFY");
    }
    return n;
  }

  QString Line(const std::string& text) const { return QString::fromStdString(text); }
};

TEST_F(UnitsOwnWord,
       WhenTheUnitHoldsWhatTheConsoleAsksTheWireIsTodaysPlusTheReadBackAndNothingShows) {
  tiosim::SimulatedUnit& unit = StartOneUnit();
  // The expected lines are in wire order: start-up, the eight prminfo questions, the push, the
  // read-back and last the console's own set.
  std::vector<std::string> expected = testsupport::kTioStartLines;
  for (int i = 0; i < 8; ++i) expected.push_back("prminfo " + std::to_string(i));
  for (const std::string& line : ExpectedPush(0)) expected.push_back(line);
  for (const std::string& line : ExpectedReadBack()) expected.push_back(line);
  ConnectConsole();
  SetGainFromConsole(4, 50);
  expected.push_back("set IO:Current/InCh/HAGain 4 0 50");
  ASSERT_TRUE(WaitForLastLine(0, expected.back()));
  // The set line shows only that the unit was asked; this waits until its answer has reached the
  // bridge.
  ASSERT_TRUE(WaitUntil([&] { return AtUnit(4).unitGain == 50; }));
  // Gives a surplus line time to arrive, since the comparison below is of the whole conversation.
  Pump(300);
  EXPECT_EQ(unit.ReceivedLines(), expected);
  for (int n = 0; n < controller::kChannelsPerSlot; ++n) {
    EXPECT_EQ(AtUnit(n).agreement, UnitAgreement::AsConsole) << "channel " << n;
  }
  EXPECT_EQ(UnitWordLines(), 0) << Log().join("\n").toStdString();
  Stop();
  EXPECT_FALSE(StoredInteger("UnitChanges")) << "a file without the setting stays without it";
}

TEST_F(UnitsOwnWord, ARefusedSetIsLoggedOnceMarkedAndFoldedUnderAFloodOfRefusals) {
  // A unit that describes no range the link can keep to, and takes gain 0 only: the push's gain
  // of input 3 is refused, then the console's 70 for it, a thousand times within a second.
  tiosim::SimulatedUnit& unit = StartOneUnit([](tiosim::Options& o) {
    // With both limits at 0 the unit refuses the 32 that the push sends to channel 2.
    o.lowestGain = 0;
    o.highestGain = 0;
  });
  const std::string name = "TIO 1 " + UnitAddress(0);
  EXPECT_TRUE(WaitForLog(Line(name + " refused gain 32 on input 3: InvalidArgument")));
  EXPECT_EQ(AtUnit(2).agreement, UnitAgreement::Refused);
  ConnectConsole();
  std::vector<std::uint32_t> flood;
  // Four words make one message; the last two are the channel, counted from 0, and the gain.
  for (int i = 0; i < 1000; ++i) flood.insert(flood.end(), {50000, 8, 2, 70});
  SendWords(flood);
  const QString refused = Line(name + " refused gain 70 on input 3: InvalidArgument");
  ASSERT_TRUE(WaitForLog(refused));
  // Both conditions are needed: the channel is already Refused from the push's 32, so the
  // agreement alone would pass before a single 70 was handled.
  ASSERT_TRUE(WaitUntil(
      [&] { return AtUnit(2).askedGain == 70 && AtUnit(2).agreement == UnitAgreement::Refused; }));
  EXPECT_EQ(AtUnit(2).unitGain, 0);
  EXPECT_EQ(unit.Channel(2).gain, 0);
  EXPECT_EQ(CountLogAfterPause(refused), 1) << "one line, the rest counted";
  // Stopped first so that the number of sets no longer changes while it is compared with the
  // folded line.
  Stop();
  int sent = 0;
  // Fewer than 1000 sets may reach the unit, so the expected count comes from what it received.
  // With 40 sets of 70 the folded line must say 41, the push's refused 32 being the extra one.
  for (const std::string& line : SetLines(0)) sent += line == "set IO:Current/InCh/HAGain 2 0 70";
  EXPECT_GT(sent, 0);
  EXPECT_EQ(CountLog(refused), 1);
  EXPECT_EQ(
      CountLog(testsupport::LogLine::Starting(Line(
          name + " refused gain on input 3 (" + std::to_string(sent + 1) + " times in the last "))),
      1)
      << "every refusal counted, the push's one with them";
}

TEST_F(UnitsOwnWord, PadOnAtGainZeroGivesTheUnitItsLowestGainAndMarksTheChannelLimited) {
  AddUnit(0);
  for (int n = 0; n < controller::kChannelsPerSlot; ++n) {
    // Only channel 5 has gain 0 with the pad on, which makes the console's request -16; the others
    // ask a plain 20.
    StoreInteger("Werte " + std::to_string(n), n == 5 ? 0 : 20);
    StoreInteger("Pad " + std::to_string(n), n == 5);
  }
  StartProgram();
  ASSERT_TRUE(WaitReady(0));
  ASSERT_TRUE(WaitSettled(0));
  EXPECT_EQ(Unit(0).Channel(5).gain, -6);
  // The limit is applied before sending: the wire carries -6, never the -16, so the unit has
  // nothing to refuse. The fixed index also pins the gain's place in the push.
  EXPECT_EQ(SetLines(0)[15], "set IO:Current/InCh/HAGain 5 0 -6");
  const controller::ChannelAtUnit limited = AtUnit(5);
  EXPECT_EQ(limited.agreement, UnitAgreement::Limited);
  EXPECT_EQ(limited.askedGain, -16);
  EXPECT_EQ(limited.unitGain, -6);
  EXPECT_EQ(limited.lowestGain, -6);
  EXPECT_EQ(CountLogAfterPause(Line("TIO 1 " + UnitAddress(0) +
                                    " limited gain on input 6: the console asks -16, the "
                                    "unit's lowest is -6")),
            1);
  // The neighbour's 20 lies within the range and must not be marked along with channel 5.
  EXPECT_EQ(AtUnit(4).agreement, UnitAgreement::AsConsole);
}

TEST_F(UnitsOwnWord, AChangeAtTheUnitIsLoggedOnceAndMarkedAndTheUnitKeepsIt) {
  tiosim::SimulatedUnit& unit = StartOneUnit();
  // Counted after start-up, so that a single further set to the unit would show at the end.
  const std::size_t sets = SetLines(0).size();
  ASSERT_TRUE(unit.ChangeHere("gain 3 40").notifyLine);
  const QString changed = "TIO 1 input 4: gain changed at the unit to 40; the console has 33";
  ASSERT_TRUE(WaitForLog(changed));
  ASSERT_TRUE(unit.ChangeHere("phantom 3 on").notifyLine);
  ASSERT_TRUE(WaitForLog("TIO 1 input 4: +48V changed at the unit to on; the console has off"));
  // The phantom change came in between; it must not make the bridge report the gain a second time.
  EXPECT_EQ(CountLogAfterPause(changed), 1);
  const controller::ChannelAtUnit state = AtUnit(3);
  EXPECT_EQ(state.agreement, UnitAgreement::ChangedAtUnit);
  EXPECT_EQ(state.unitGain, 40);
  EXPECT_EQ(state.askedGain, 33);
  EXPECT_TRUE(state.unitPhantom);
  EXPECT_EQ(SetLines(0).size(), sets) << "UnitChanges 0 only reports";
  EXPECT_EQ(unit.Channel(3).gain, 40);
}

TEST_F(UnitsOwnWord, WithUnitChangesOneTheConsolesValueIsBackAtTheUnitAtOnce) {
  // Stored before StartOneUnit, which starts the program and thereby loads it.
  StoreInteger("UnitChanges", 1);
  tiosim::SimulatedUnit& unit = StartOneUnit();
  ASSERT_TRUE(unit.ChangeHere("gain 3 40").notifyLine);
  EXPECT_TRUE(WaitUntil([&] { return unit.Channel(3).gain == 33; }));
  EXPECT_TRUE(WaitForLog("TIO 1 input 4: gain changed at the unit to 40; the console has 33"));
  EXPECT_TRUE(WaitForLog("TIO 1 input 4: gain restored to the console's 33"));
  // The agreement returns to AsConsole a little after the unit's gain does, so it is waited for
  // separately.
  EXPECT_TRUE(WaitUntil([&] { return AtUnit(3).agreement == UnitAgreement::AsConsole; }));
  EXPECT_EQ(SetLines(0).back(), "set IO:Current/InCh/HAGain 3 0 33");
  Stop();
  EXPECT_EQ(StoredInteger("UnitChanges"), 1);
}

TEST_F(UnitsOwnWord, TheReadBackAfterAPushFindsAValueTheUnitChangedMeanwhile) {
  // The unit takes the push's gain for input 4 and changes it at once, its own notification
  // overtaken by the set that it answers afterwards: only the read-back can tell.
  std::atomic<tiosim::SimulatedUnit*> self{nullptr};
  std::atomic<bool> changed{false};
  tiosim::SimulatedUnit& unit = AddUnit(0, [&](tiosim::Options& o) {
    o.onLine = [&](const std::string& line) {
      // The pointer is still null while AddUnit runs, hence the check. The exchange lets the
      // change happen once, even if the same set line arrives again.
      if (line == "set IO:Current/InCh/HAGain 3 0 33" && self && !changed.exchange(true))
        self.load()->ChangeHere("gain 3 40");
    };
  });
  // Filled in before the program starts, so the push's set line finds the unit.
  self = &unit;
  for (int n = 0; n < controller::kChannelsPerSlot; ++n) {
    StoreInteger("Werte " + std::to_string(n), 30 + n);
    StoreInteger("Pad " + std::to_string(n), 0);
  }
  StartProgram();
  ASSERT_TRUE(WaitReady(0));
  ASSERT_TRUE(WaitSettled(0));
  EXPECT_TRUE(WaitForLog("TIO 1 input 4: gain changed at the unit to 40; the console has 33"));
  EXPECT_EQ(AtUnit(3).agreement, UnitAgreement::ChangedAtUnit);
  EXPECT_EQ(AtUnit(3).unitGain, 40);
}

}  // namespace
