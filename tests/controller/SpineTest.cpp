/*
 * Checks the bridge's handling of its four slots: start-up, address changes, the mapping report
 * and restarts. With no addresses stored, each slot start logs one "No valid Ip found" line, so
 * the tests wait until RejectionLines reaches 4 before they act, and later counts build on that.
 * Addresses go in through the queued dialog answers and SetSlotAddress, and the results are read
 * from the log and from the slot's status and unit id.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "tests/support/PrivateNetwork.h"
#include "tests/support/Wait.h"
#include "tests/support/bridge/BridgeFixture.h"

using testsupport::Pump;
using testsupport::WaitUntil;

namespace {

class Spine : public testsupport::BridgeFixture {
 protected:
  // The user types the address into the slot's dialog.
  void TypeSlotAddress(int slot, const std::string& address) {
    dialogs.inputAnswers = {QString::fromStdString(address)};
    bridge->SetSlotAddress(slot);
  }
  // Adds up the rejections of all four slots, so 4 means one full round of starts when no slot has
  // an address.
  int RejectionLines() const {
    int n = 0;
    for (int s = 1; s <= 4; ++s) n += CountLog(QString("Tio %1 No valid Ip found").arg(s));
    return n;
  }
};

TEST_F(Spine, StartUpWithNoSlotLogsPortServerAndFourRejectionsInOrder) {
  Start({"10.9.8.7"});
  EXPECT_EQ(view.caption, "TIO - Remote Gain: 10.9.8.7");
  ASSERT_TRUE(WaitUntil([&] { return RejectionLines() == 4; }));
  const QStringList log = Log();
  const int portLine = log.indexOf(QString("Current network port: %1").arg(bridge->ConsolePort()));
  const int serverLine =
      log.indexOf(QString("Server start: 10.9.8.7:%1").arg(bridge->ConsolePort()));
  ASSERT_GE(portLine, 0);
  EXPECT_GT(serverLine, portLine);
  for (int s = 1; s <= 4; ++s) {
    // The rejections must follow the server line directly and in slot order, with no other line
    // between them.
    EXPECT_EQ(log.indexOf(QString("Tio %1 No valid Ip found").arg(s)), serverLine + s);
    EXPECT_EQ(bridge->SlotStatus(s - 1), 0);
    EXPECT_EQ(bridge->SlotUnitId(s - 1), -1);
  }
}

TEST_F(Spine, SlotAddressNeedsSevenCharacters) {
  if (!testsupport::InPrivateNetwork())
    GTEST_SKIP() << "1.2.3.4 is reachable only in a test namespace";
  Start();
  ASSERT_TRUE(WaitUntil([&] { return RejectionLines() == 4; }));
  // The answers are used in order, one for each dialog: first six characters, then seven, the
  // shortest length accepted.
  dialogs.inputAnswers = {QString("1.2.3."), QString("1.2.3.4")};
  bridge->SetSlotAddress(0);
  // One line from start-up and one for the short address just entered.
  EXPECT_EQ(CountLog("Tio 1 No valid Ip found"), 2);
  EXPECT_EQ(bridge->SlotStatus(0), 0);
  bridge->SetSlotAddress(0);
  EXPECT_TRUE(LogHas("Starting TIO 1 1.2.3.4"));
  EXPECT_EQ(bridge->SlotUnitId(0), 0);
  ASSERT_EQ(dialogs.inputsAsked.size(), 2u);
  EXPECT_EQ(dialogs.inputsAsked[1].caption, "TIO 1 konfigurieren");
  EXPECT_EQ(dialogs.inputsAsked[1].prompt, "IP Set IP Address");
  // The second dialog offers the short text again, so a rejected short address is still kept as
  // the slot's text.
  EXPECT_EQ(dialogs.inputsAsked[1].text, "1.2.3.");
}

TEST_F(Spine, CancelledAddressDialogKeepsTheAddressAndStartsTheSlotAgain) {
  Start();
  ASSERT_TRUE(WaitUntil([&] { return RejectionLines() == 4; }));
  dialogs.inputAnswers = {QString("abc")};
  bridge->SetSlotAddress(2);
  // An empty optional stands for a cancelled dialog.
  dialogs.inputAnswers = {std::nullopt};
  bridge->SetSlotAddress(2);
  EXPECT_EQ(bridge->SlotAddress(2), "abc");
  // One line each from start-up, from entering "abc" and from the cancelled dialog, which starts
  // the slot again with the text it kept.
  EXPECT_EQ(CountLog("Tio 3 No valid Ip found"), 3);
}

TEST_F(Spine, ARejectedAddressUnmapsTheSlotsFormerUnit) {
  Start();
  ASSERT_TRUE(WaitUntil([&] { return RejectionLines() == 4; }));
  // Nothing listens there: the id stays, the connect fails.
  TypeSlotAddress(0, testsupport::UniqueLoopbackAddress());
  // The unit id is given when the slot starts and does not wait for a connection, so there is a
  // mapping here for the rejected address to remove.
  ASSERT_EQ(bridge->SlotUnitId(0), 0);
  dialogs.inputAnswers = {QString("abc")};
  bridge->SetSlotAddress(0);
  EXPECT_EQ(bridge->SlotUnitId(0), -1) << "console values must no longer reach the old unit";
}

// A link stopped meanwhile (by a scan or an address change) may still have events on their way.
TEST_F(Spine, EventsOfUnknownLinksChangeNothing) {
  Start();
  ASSERT_TRUE(WaitUntil([&] { return RejectionLines() == 4; }));
  const QStringList before = Log();
  UnitEvents& events = *bridge;
  // No unit has been started, so this key belongs to no link.
  constexpr LinkKey kUnknown{999};
  UnitSettings reported;
  reported.inputs = 16;
  events.LinkUp(kUnknown);
  events.UnitReady(kUnknown, reported);
  events.UnitNotReady(kUnknown, 0x3);
  events.UnitLost(kUnknown, {true, false, "connection refused"});
  events.MasterPhantomChanged(kUnknown, true);
  // Comparing the whole log shows that the events did not add a single line.
  EXPECT_EQ(Log(), before);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(bridge->SlotStatus(s), 0);
  EXPECT_EQ(bridge->Units().EntryCount(), 0);
}

TEST_F(Spine, MappingReportNamesEachSlotsUnitOrNotMapped) {
  Start();
  ASSERT_TRUE(WaitUntil([&] { return RejectionLines() == 4; }));
  // Nothing listens on these loopback addresses: the ids stay, the connects fail.
  const std::string a = testsupport::UniqueLoopbackAddress();
  const std::string b = testsupport::UniqueLoopbackAddress();
  const std::string c = testsupport::UniqueLoopbackAddress();
  // Ids are handed out in the order the units are started, not by slot number. With slot 2 left
  // empty, slots 1, 3 and 4 get ids 0, 1 and 2, which the report prints after the addresses.
  TypeSlotAddress(0, a);
  TypeSlotAddress(2, b);
  TypeSlotAddress(3, c);
  bridge->LogMapping();
  const QStringList log = Log();
  const int header =
      log.lastIndexOf(QRegularExpression("^\\*\\*\\* Current Mapping .* \\*\\*\\*$"));
  ASSERT_GE(header, 0);
  // The lines below are read by index, so the report must have its four slot lines and its closing
  // line first.
  ASSERT_GT(log.size(), header + 5);
  EXPECT_EQ(log[header + 1], QString("TIO 1: 1 - 16: %1 0").arg(QString::fromStdString(a)));
  EXPECT_EQ(log[header + 2], "TIO 2: 17 - 32: Not Mapped");
  EXPECT_EQ(log[header + 3], QString("TIO 3: 33 - 48: %1 1").arg(QString::fromStdString(b)));
  EXPECT_EQ(log[header + 4], QString("TIO 4: 49 - 64: %1 2").arg(QString::fromStdString(c)));
  EXPECT_EQ(log[header + 5], "***");
}

TEST_F(Spine, StartTioTwiceWithin300MsStartsEachSlotOnce) {
  Start();
  ASSERT_TRUE(WaitUntil([&] { return RejectionLines() == 4; }));
  bridge->RestartSlots();
  bridge->RestartSlots();
  // Four lines from start-up and four from one restart; if both calls took effect there would be
  // 12.
  ASSERT_TRUE(WaitUntil([&] { return RejectionLines() == 8; }));
  // With no start pending the count of 8 is final, and not just read before a second round.
  EXPECT_FALSE(bridge->SlotStartPending()) << "a second start is pending";
  EXPECT_EQ(RejectionLines(), 8);
}

}  // namespace
