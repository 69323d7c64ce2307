/*
 * Checks the sentences that describe a channel and a status box, and the count of values that
 * differ between the console and a unit. The channel test feeds one record to both ChannelText and
 * DifferingValues, so wording and count are tied to the same input. The slot test passes the count
 * in directly and checks when it is mentioned.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controller/SlotStatus.h"
#include "window/DisplayGlance.h"

using controller::ChannelAtUnit;
using controller::UnitAgreement;

namespace {

// The unit's limits are fixed at -6 and 66, so the Limited cases below step outside them on
// purpose: -16 is under the lowest and 90 is over the highest.
ChannelAtUnit AtUnit(UnitAgreement agreement, int asked, int held, bool askedP48 = false,
                     bool heldP48 = false, bool confirmed = true) {
  ChannelAtUnit atUnit;
  atUnit.agreement = agreement;
  atUnit.confirmed = confirmed;
  atUnit.askedGain = asked;
  atUnit.unitGain = held;
  atUnit.askedPhantom = askedP48;
  atUnit.unitPhantom = heldP48;
  atUnit.lowestGain = -6;
  atUnit.highestGain = 66;
  return atUnit;
}

}  // namespace

TEST(DisplayGlance, AChannelsTipSaysBothValuesAndWhyTheyDiffer) {
  struct Case {
    ChannelAtUnit atUnit;
    int differing;
    std::string after;  // what follows "pad off" or "pad on"
  };
  // Gain and +48V count as one value each, so a channel contributes at most 2. A pending change
  // counts 0 although 30 and 20 differ. In the Refused case with confirmed set to false, the text
  // leaves out what the unit holds and the count is 1, even though both pairs differ.
  const std::vector<Case> cases = {
      {AtUnit(UnitAgreement::AsConsole, 30, 30), 0, ""},
      {AtUnit(UnitAgreement::Pending, 30, 20), 0, ""},
      {AtUnit(UnitAgreement::ChangedAtUnit, 30, 40), 1,
       "; the console asks 30, the unit holds 40: changed at the unit"},
      {AtUnit(UnitAgreement::ChangedAtUnit, 30, 30, true, false), 1,
       "; the console asks +48V on, the unit holds +48V off: changed at the unit"},
      {AtUnit(UnitAgreement::ChangedAtUnit, 30, 40, false, true), 2,
       "; the console asks 30 and +48V off, the unit holds 40 and +48V on: changed at the unit"},
      {AtUnit(UnitAgreement::Refused, 30, 12), 1,
       "; the console asks 30, the unit holds 12: refused"},
      {AtUnit(UnitAgreement::Refused, 30, 0, true, false, false), 1,
       "; the console asks 30 and +48V on: refused"},
      {AtUnit(UnitAgreement::Limited, -16, -6), 1,
       "; the console asks -16, the unit's lowest is -6: limited"},
      {AtUnit(UnitAgreement::Limited, 90, 66, true, false), 2,
       "; the console asks 90, the unit's highest is 66: limited"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    // Channel index 2 is shown as 3, counting from 1. The first three fields stay the same in
    // every case, so the start of the sentence must not change with the asked values, even where
    // those are -16 or 90.
    EXPECT_EQ(mainwindow::ChannelText(2, {30, false, false, c.atUnit}),
              "Channel 3 - TIO 1 input 3: gain 30, +48V off, pad off" + c.after);
    EXPECT_EQ(controller::DifferingValues(c.atUnit), c.differing);
  }
}

TEST(DisplayGlance, AReadyStatusBoxCountsTheValuesThatDiffer) {
  struct Case {
    int status;
    int differing;
    std::string expected;
  };
  using namespace controller;
  const std::string unit = "TIO 3: 10.0.0.13 - ";
  // The count appears only for the two ready statuses, with \"1 value differs\" as the singular.
  // The last two rows pass 3 and expect no mention of it. The 32 values are a gain and a +48V
  // switch for each of a unit's 16 channels.
  const std::vector<Case> cases = {
      {kSlotReadyMasterOn, 0, unit + "ready, +48V master on, all 32 values as the console's"},
      {kSlotReadyMasterOff, 1, unit + "ready, +48V master off, 1 value differs"},
      {kSlotReadyMasterOn, 3, unit + "ready, +48V master on, 3 values differ"},
      {kSlotStarted, 3, unit + "connecting, not ready yet"},
      {kSlotNotRunning, 3, unit + "no connection"},
  };
  for (const Case& c : cases) {
    mainwindow::SlotGlance glance;
    glance.address = "10.0.0.13";
    glance.addressNamesUnit = true;
    glance.status = c.status;
    glance.differingValues = c.differing;
    EXPECT_EQ(mainwindow::SlotText(2, glance), c.expected);
  }
}
