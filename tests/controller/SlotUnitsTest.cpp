#include <gtest/gtest.h>

#include <memory>

#include "controller/SlotStatus.h"
#include "tests/support/Wait.h"
#include "tests/support/bridge/LoopbackUnits.h"

using testsupport::Pump;
using testsupport::WaitUntil;

namespace {

class SlotUnits : public testsupport::BridgeUnitsFixture {
 protected:
  // A unit on an address of its own that no slot names yet.
  tiosim::SimulatedUnit& SpareUnit() {
    tiosim::Options options;
    options.address = testsupport::UniqueLoopbackAddress();
    options.port = 49280;
    spare = std::make_unique<tiosim::SimulatedUnit>(options);
    EXPECT_TRUE(spare->Start()) << spare->LastError();
    return *spare;
  }

  std::unique_ptr<tiosim::SimulatedUnit> spare;
};

TEST_F(SlotUnits, ASlotsFormerUnitIsLeftAloneOnceTheSlotHasAnotherAddress) {
  AddUnit(0);
  StartProgram();
  ASSERT_TRUE(WaitReady(0));
  // Readiness means the push is queued: its late lines would look like slot 1's channels.
  ASSERT_TRUE(WaitUntil([&] { return SetLines(0).size() == ExpectedPush(0).size(); }));
  tiosim::SimulatedUnit& next = SpareUnit();
  dialogs.inputAnswers = {QString::fromStdString(next.GetOptions().address)};
  bridge->SetSlotAddress(0);
  ASSERT_TRUE(WaitUntil([&] { return next.LineCount() >= 9u + 8u + 48u; }));
  ASSERT_TRUE(WaitReady(0));
  const std::size_t formerSets = SetLines(0).size();

  Unit(0).DropConnection();
  Pump(1500);  // the first retry would come after 500 ms, the next a second later

  EXPECT_EQ(Unit(0).ConnectionCount(), 1) << "the former unit was tried again";
  EXPECT_EQ(SetLines(0).size(), formerSets) << "the former unit got slot 1's channels";
  EXPECT_FALSE(LogHas(Problem(0, next.GetOptions().address)));
  EXPECT_TRUE(controller::IsReady(bridge->SlotStatus(0)))
      << "slot 1's box followed its former unit";
}

// The former unit was already lost when the slot got its new address: its retries end at their
// next failure.
TEST_F(SlotUnits, ASlotsFormerUnitLostBeforeTheNewAddressIsNotTriedAgain) {
  AddUnit(0);
  StartProgram();
  ASSERT_TRUE(WaitReady(0));
  const tiosim::Options former = Unit(0).GetOptions();
  Unit(0).Stop();
  ASSERT_TRUE(WaitForLog(Problem(0)));
  Pump(700);  // the first retry has failed: the outage is reported, later failures are quiet
  tiosim::SimulatedUnit& next = SpareUnit();
  dialogs.inputAnswers = {QString::fromStdString(next.GetOptions().address)};
  bridge->SetSlotAddress(0);
  ASSERT_TRUE(WaitReady(0));
  Pump(1500);  // a retry of the former unit fails after the change

  units[0] = std::make_unique<tiosim::SimulatedUnit>(former);
  ASSERT_TRUE(Unit(0).Start()) << Unit(0).LastError();
  Pump(2500);  // retries come about once a second
  EXPECT_EQ(Unit(0).ConnectionCount(), 0) << "the former unit was tried again";
}

}  // namespace
