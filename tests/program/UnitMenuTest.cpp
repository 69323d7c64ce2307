/*
 * Triggers entries of the popup menu in the running program and checks their effect on simulated
 * units and on the log. StartOneUnit stores known channel values, starts the program and waits
 * until the read-back is answered, so that lines counted afterwards come from the test's own
 * action. A change made at the unit then sets it apart from the console, and the tests follow how
 * the program reports or overwrites it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <atomic>

#include "tests/support/Wait.h"
#include "tests/support/program/UnitsFixture.h"

using testsupport::Pump;
using testsupport::WaitUntil;
using UnitAgreement = controller::UnitAgreement;

namespace {

// The popup menu's commands about what the units hold: the whole program against simulated units.
class UnitMenu : public testsupport::UnitsFixture {
 protected:
  // Slot 0's unit with gain 30 + n, pad and +48V off on each channel n; ready, and every read-back
  // answered.
  tiosim::SimulatedUnit& StartOneUnit(const std::function<void(tiosim::Options&)>& configure = {}) {
    tiosim::SimulatedUnit& unit = AddUnit(0, configure);
    for (int n = 0; n < controller::kBankChannels; ++n) {
      // Channel 3 gets 33, the console value both tests expect later.
      StoreInteger("Werte " + std::to_string(n), 30 + n % controller::kChannelsPerSlot);
      StoreInteger("Pad " + std::to_string(n), 0);
      StoreInteger("Phantom " + std::to_string(n), 0);
    }
    StartProgram();
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(WaitReady(0));
    EXPECT_TRUE(WaitSettled(0));
    return unit;
  }

  controller::ChannelAtUnit AtUnit(int n) const { return bridge->ChannelAtUnitOf(n); }

  // Searches by object name, so a changed caption does not matter. A missing item fails the test
  // and gives null.
  QAction* MenuItem(const char* name) const {
    for (QAction* action : window->PopupMenu()->actions()) {
      if (action->objectName() == QLatin1String(name)) return action;
    }
    ADD_FAILURE() << "no menu item " << name;
    return nullptr;
  }

  QString Line(const std::string& text) const { return QString::fromStdString(text); }
};

TEST_F(UnitMenu, SendTheConsolesValuesAgainPushesEveryReadyUnitWithoutReconnecting) {
  // Added before StartOneUnit, which also starts the program.
  AddUnit(2);
  tiosim::SimulatedUnit& unit = StartOneUnit();
  ASSERT_TRUE(WaitReady(2));
  ASSERT_TRUE(WaitSettled(2));
  ASSERT_TRUE(unit.ChangeHere("gain 3 40").notifyLine);
  // Without a known difference at the unit, the push would have nothing to correct on channel 3.
  ASSERT_TRUE(WaitUntil([&] { return AtUnit(3).agreement == UnitAgreement::ChangedAtUnit; }));
  // Counts taken before the trigger mark where the new lines begin: 48 of the push and 32 of the
  // read-back, 80 in all.
  const std::size_t before = unit.LineCount();
  const std::size_t otherBefore = Unit(2).LineCount();
  MenuItem("sendValuesAgain")->trigger();
  ASSERT_TRUE(unit.WaitForLineCount(before + 48 + 32, 3000));
  ASSERT_TRUE(Unit(2).WaitForLineCount(otherBefore + 48 + 32, 3000));
  std::vector<std::string> expected = ExpectedPush(0);
  for (const std::string& line : ExpectedReadBack()) expected.push_back(line);
  const std::vector<std::string> lines = unit.ReceivedLines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()),
            expected);
  EXPECT_EQ(unit.Channel(3).gain, 33);
  EXPECT_TRUE(WaitUntil([&] { return AtUnit(3).agreement == UnitAgreement::AsConsole; }));
  // Still the first connection, so the values went out over the existing link.
  EXPECT_EQ(unit.ConnectionCount(), 1);
  EXPECT_EQ(Unit(2).ConnectionCount(), 1);
}

TEST_F(UnitMenu, ShowTioMessagesLogsEveryNotificationWhileCheckedAndStartsUnchecked) {
  tiosim::SimulatedUnit& unit = StartOneUnit();
  QAction* item = MenuItem("showTioMessages");
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->isChecked());
  item->trigger();
  const auto shown = unit.ChangeHere("gain 3 40").notifyLine;
  ASSERT_TRUE(shown);
  EXPECT_TRUE(WaitForLog(Line("TIO 1: " + *shown)));
  item->trigger();
  const auto hidden = unit.ChangeHere("gain 3 41").notifyLine;
  ASSERT_TRUE(hidden);
  // This line shows that the program has handled the second notification; only then does its
  // absence from the log mean that it was hidden. Channel 3 is input 4 here, as inputs count from
  // 1.
  ASSERT_TRUE(WaitForLog("TIO 1 input 4: gain changed at the unit to 41; the console has 33"));
  EXPECT_EQ(CountLogAfterPause(Line("TIO 1: " + *hidden)), 0);
  EXPECT_EQ(CountLog(Line("TIO 1: " + *shown)), 1);
}

}  // namespace
