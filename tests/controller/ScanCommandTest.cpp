/*
 * Drives the bridge's search for units and checks what it does to the unit table, the slots' unit
 * ids, the units' connections and the log. No probe reaches a network: a fake socket records it,
 * and the tests hand in replies with Deliver, while simulated units accept real connections and
 * record the settings pushed to them. The usual path is to add units, start the bridge, wait until
 * the slots are ready, scan, then deliver replies. Waiting first matters, because a scan that gets
 * past activation empties the table, sets the slots' ids to -1 and clears the log.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <algorithm>

#include "stagebox/DiscoveryDatagram.h"
#include "stagebox/UnitTable.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/Wait.h"
#include "tests/support/bridge/LoopbackUnits.h"
#include "tools/tiosim/DiscoveryResponder.h"

using testsupport::Pump;
using testsupport::WaitUntil;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The pattern requires some non-blank text between the fixed words and the closing stars but
// leaves its content open.
const QRegularExpression kScanLine(R"(^\*\*\* Start Tio Scanning \S.* \*\*\*$)");
// A scan window no test outlasts: it ends when the test ends it.
constexpr int kEndlessScanMs = 600000;
constexpr const char* kNeedsPrivateNetwork = "a unit discovery finds needs the test's own network";

// Replies differ in address and last MAC byte alone, so a test gives each unit its own last byte
// to make two replies look like two devices.
Bytes ReplyFrom(const std::string& ip, std::uint8_t macLast) {
  return BuildDiscoveryReply(
      {ip, {0x00, 0xA0, 0xDE, 0x10, 0x20, macLast}, "Yamaha", "Tio1608-D", std::nullopt});
}

// The bridge with the fake discovery socket of the fixture: nothing is sent anywhere.
class ScanCommand : public testsupport::BridgeUnitsFixture {
 protected:
  // Gives a scan test a settled bridge, so that what it sees afterwards comes from the scan. The
  // helper has to return void, since a failing ASSERT returns from it without a value.
  void StartAndLetTheSlotsStart(std::vector<std::string> hostAddresses = {"127.0.0.1"}) {
    // Fills in a value just where the test has stored none, so a test can choose its own before
    // calling this.
    if (!StoredInteger("Savestart")) StoreInteger("Savestart", 0);
    slotStartDelayMs = 0;
    Start(std::move(hostAddresses));
    ASSERT_TRUE(WaitUntil([&] { return !bridge->SlotStartPending(); }));
  }

  // Tests the start of each line, for log lines whose tail varies.
  bool LogHasPrefix(const QString& prefix) const {
    const QStringList lines = Log();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const QString& line) { return line.startsWith(prefix); });
  }

  // A unit the scan can find: on an address of the test's own network, since a reply that names
  // a loopback address is no unit's. False where there is no such network.
  bool AddFoundableUnit(int slot) {
    const std::string address = testsupport::PrivateUnitAddress();
    // Nothing has been added at this point, so the caller can skip the test on false.
    if (address.empty()) return false;
    AddUnit(slot, [&](tiosim::Options& options) { options.address = address; });
    return true;
  }

  // The line carries the slot's number counted from 1, not the unit's id: slot 1 is awaited as
  // "Tio-Id: 2", then two spaces and its address.
  bool WaitForUnitInfo(int slot) {
    return WaitUntil([&] {
      return LogHasPrefix(
          QString::fromStdString("Tio-Id: " + std::to_string(slot + 1) + "  " + UnitAddress(slot)));
    });
  }
};

TEST_F(ScanCommand, ChoosingAnotherAddressStoresItAtOnceAndStartsTheScan) {
  StoreString("MyIp", "10.0.0.1");
  StartAndLetTheSlotsStart({"10.0.0.1", "10.0.0.2"});
  EXPECT_EQ(fakeScanner->openings, 0) << "selecting the stored address at start-up scanned";

  // The index counts from 0 in the list given at the start, so 1 picks 10.0.0.2.
  bridge->ChooseAddress(1);

  EXPECT_EQ(bridge->LocalAddress(), "10.0.0.2");
  EXPECT_EQ(StoredString("MyIp"), "10.0.0.2") << "the choice waits for the exit to be stored";
  EXPECT_EQ(fakeScanner->openings, 1);
  EXPECT_EQ(fakeScanner->probes, std::vector<Bytes>{BuildProbe()});
  const QStringList log = Log();
  // Has to be an ASSERT, because log[0] on an empty list would be out of range.
  ASSERT_EQ(log.size(), 1) << log.join('\n').toStdString();
  EXPECT_TRUE(kScanLine.match(log[0]).hasMatch()) << log[0].toStdString();
  EXPECT_TRUE(bridge->ScanListening());
  // The caption still shows the address from start-up although LocalAddress has already moved on.
  EXPECT_EQ(view.caption, "TIO - Remote Gain: 10.0.0.1");
}

TEST_F(ScanCommand, ShowTioListTwiceClearsTheLogTwiceProbesTwiceAndEndsAfterTheFirst) {
  scanListenMs = kEndlessScanMs;
  StartAndLetTheSlotsStart();
  bridge->ScanForUnits();
  ASSERT_EQ(Log().size(), 1);
  bridge->Slots().ReportProblem(0, "connection refused");  // a line for the second scan to clear
  ASSERT_EQ(Log().size(), 2);
  // Lets the window run down a little, so that a restarted one would show. With about 599980 ms
  // left here, a second scan that began the window afresh would report nearly 600000 and fail the
  // comparison below.
  Pump(20);
  const int remaining = bridge->ScanWindowRemainingMs();

  bridge->ScanForUnits();

  const QStringList log = Log();
  ASSERT_EQ(log.size(), 1) << log.join('\n').toStdString();
  EXPECT_TRUE(kScanLine.match(log[0]).hasMatch()) << log[0].toStdString();
  EXPECT_EQ(fakeScanner->probes, (std::vector<Bytes>{BuildProbe(), BuildProbe()}));
  EXPECT_EQ(fakeScanner->openings, 1) << "the second scan opened the socket again";
  EXPECT_LE(bridge->ScanWindowRemainingMs(), remaining) << "the second scan extended the listening";

  // Ends the ten-minute window by hand. The checks after it expect one stop and one mapping list
  // for the two scans together, as both share one window.
  bridge->Guarded([&] { bridge->EndScanWindow(); });
  EXPECT_TRUE(LogHas("***"));
  EXPECT_FALSE(bridge->ScanListening());
  EXPECT_FALSE(fakeScanner->listening);
  EXPECT_EQ(fakeScanner->stops, 1);
  const QStringList after = Log();
  EXPECT_EQ(
      std::count_if(after.begin(), after.end(),
                    [](const QString& line) { return line.startsWith("*** Current Mapping"); }),
      1);
}

TEST_F(ScanCommand, TheEntriesConnectionsCloseAndEachSlotFollowsTheEntryOfItsAddress) {
  if (!AddFoundableUnit(1) || !AddFoundableUnit(2)) GTEST_SKIP() << kNeedsPrivateNetwork;
  StartAndLetTheSlotsStart();
  ASSERT_TRUE(WaitReady(1));
  ASSERT_TRUE(WaitReady(2));
  // Ids follow the order of entry into the table: slot 1 came first and has 0, slot 2 has 1. The
  // replies below reverse this.
  ASSERT_EQ(bridge->SlotUnitId(1), 0);
  ASSERT_EQ(bridge->SlotUnitId(2), 1);
  // Readiness means the push is queued, not arrived: one cut short by the scan would leave the
  // unit fewer than two whole pushes below.
  ASSERT_TRUE(WaitUntil([&] { return SetLines(2).size() == ExpectedPush(2).size(); }))
      << SetLines(2).size() << " set lines";

  bridge->ScanForUnits();

  EXPECT_EQ(bridge->SlotUnitId(1), -1) << "slot 2 still names an id of the emptied table";
  EXPECT_EQ(bridge->SlotUnitId(2), -1);
  EXPECT_TRUE(WaitUntil([&] { return !Unit(1).HasConnection() && !Unit(2).HasConnection(); }))
      << "a unit's connection stayed open after its entry went";

  // Announced in the other order, so that each slot's id changes.
  fakeScanner->Deliver(ReplyFrom(UnitAddress(2), 2));
  // The table is empty after the scan, so the first unit to answer gets id 0, here that of slot 2.
  // Slot 1 has to stay at -1 until its own unit answers.
  ASSERT_TRUE(WaitUntil([&] { return bridge->SlotUnitId(2) == 0; }));
  EXPECT_EQ(bridge->SlotUnitId(1), -1);
  fakeScanner->Deliver(ReplyFrom(UnitAddress(1), 1));
  ASSERT_TRUE(WaitUntil([&] { return bridge->SlotUnitId(1) == 1; }));
  EXPECT_EQ(bridge->SlotUnitId(2), 0);

  // The scan cleared the log, so these lines can only come from the start-up that followed the
  // replies.
  ASSERT_TRUE(WaitForUnitInfo(1));
  ASSERT_TRUE(WaitForUnitInfo(2));
  // One connection from the bridge's start and one after the reply; a third would mean that a unit
  // was started twice.
  EXPECT_EQ(Unit(1).ConnectionCount(), 2);
  EXPECT_EQ(Unit(2).ConnectionCount(), 2);
  // The second push follows the readiness line; counted before its end it would look like a leak.
  ASSERT_TRUE(WaitUntil([&] { return SetLines(2).size() == 2 * ExpectedPush(2).size(); }))
      << SetLines(2).size() << " set lines";
  // Taken once both pushes are complete, so any further set line on this unit must come from the
  // gain sent below.
  const std::size_t unit2Sets = SetLines(2).size();
  ConnectConsole();
  // Channels run through the slots in blocks of 16, so 16 + 3 = 19 is channel 3 of slot 1. That
  // slot now has id 1, which was slot 2's before the scan, so a route kept from the old table
  // would end at the wrong unit.
  SendWords({50004, 8, 16 + 3, 0, 50000, 8, 16 + 3, 40});  // pad off, gain 40
  EXPECT_TRUE(WaitForLastLine(1, "set IO:Current/InCh/HAGain 3 0 40"));
  EXPECT_EQ(SetLines(2).size(), unit2Sets) << "slot 2's gain reached the unit of slot 3";
  for (const QString& line : Log()) {
    EXPECT_FALSE(line.startsWith("!-- PROBLEM") || line.startsWith("Invalid Tio-ID"))
        << "a closed connection reported: " << line.toStdString();
  }
}

TEST_F(ScanCommand, AProbeThatCannotBeSentLeavesNoSlotOnAnIdOfTheEmptiedTable) {
  if (!AddFoundableUnit(1)) GTEST_SKIP() << kNeedsPrivateNetwork;
  StartAndLetTheSlotsStart();
  ASSERT_TRUE(WaitReady(1));
  // Set after the start, so that the failure meets the scan's own probe. By then the table has
  // been emptied, which is why the checks expect no entries and -1.
  fakeScanner->failSend = "Could not send the probe: Network is unreachable";

  bridge->ScanForUnits();

  ASSERT_EQ(dialogs.messagesShown.size(), 1u);
  EXPECT_EQ(dialogs.messagesShown[0].text, "Could not send the probe: Network is unreachable");
  EXPECT_FALSE(bridge->ScanListening());
  EXPECT_EQ(bridge->Units().EntryCount(), 0);
  EXPECT_EQ(bridge->SlotUnitId(1), -1);

  // Still listening: a unit that answers another prober's probe is entered under its new id.
  fakeScanner->Deliver(ReplyFrom(testsupport::PrivateUnitAddress(), 7));
  // The reply before this one names an address no slot uses and takes id 0. Slot 1's unit
  // therefore becomes 1, which cannot be mistaken for a leftover 0.
  fakeScanner->Deliver(ReplyFrom(UnitAddress(1), 1));
  EXPECT_TRUE(WaitUntil([&] { return bridge->SlotUnitId(1) == 1; }));
}

TEST_F(ScanCommand, AnActivationThatFailsKeepsTheTableAndTheSlotsIds) {
  AddUnit(1);
  StartAndLetTheSlotsStart();
  ASSERT_TRUE(WaitReady(1));
  // Activation comes before the table is emptied, so when it fails the probe is not sent, the id
  // stays 0 and the connection stays open.
  fakeScanner->failActivation = "Could not bind to port 54330: Address already in use";

  bridge->ScanForUnits();

  ASSERT_EQ(dialogs.messagesShown.size(), 1u);
  EXPECT_EQ(dialogs.messagesShown[0].text, "Could not bind to port 54330: Address already in use");
  EXPECT_TRUE(fakeScanner->probes.empty());
  EXPECT_FALSE(bridge->ScanListening());
  EXPECT_EQ(bridge->SlotUnitId(1), 0);
  EXPECT_TRUE(Unit(1).HasConnection());
  ConnectConsole();
  // Channel 16 + 5 = 21 is channel 5 of slot 1; its arrival shows that the slot still drives its
  // unit after the failed scan.
  SendWords({50004, 8, 16 + 5, 0, 50000, 8, 16 + 5, 33});  // pad off, gain 33
  EXPECT_TRUE(WaitForLastLine(1, "set IO:Current/InCh/HAGain 5 0 33"));
}

// Both units come back by their slots while the scan listens; then unit A answers the probe.
TEST_F(ScanCommand, AReplyFromOneUnitOfTheTableLeavesTheOtherUnitAlone) {
  if (!AddFoundableUnit(1) || !AddFoundableUnit(2)) GTEST_SKIP() << kNeedsPrivateNetwork;
  scanListenMs = kEndlessScanMs;
  StartAndLetTheSlotsStart();
  ASSERT_TRUE(WaitReady(1));
  ASSERT_TRUE(WaitReady(2));
  bridge->ScanForUnits();
  ASSERT_TRUE(WaitUntil([&] { return !Unit(1).HasConnection() && !Unit(2).HasConnection(); }));
  // Entering the same address again puts each unit back into the emptied table without a discovery
  // reply. The dialog needs a fresh answer per slot, and the order gives slot 1 id 0 and slot 2 id
  // 1.
  for (int slot : {1, 2}) {
    dialogs.inputAnswers = {QString::fromStdString(UnitAddress(slot))};
    bridge->SetSlotAddress(slot);
  }
  ASSERT_EQ(bridge->SlotUnitId(1), 0);
  ASSERT_EQ(bridge->SlotUnitId(2), 1);
  // One push from the start and one from the address entered again. The baselines below are only
  // steady once the second is complete.
  ASSERT_TRUE(WaitUntil([&] { return SetLines(2).size() == 2 * ExpectedPush(2).size(); }))
      << SetLines(2).size() << " set lines";
  const int unit2Connections = Unit(2).ConnectionCount();
  const std::size_t unit2Sets = SetLines(2).size();
  const std::size_t unit1Sets = SetLines(1).size();

  fakeScanner->Deliver(ReplyFrom(UnitAddress(1), 1));

  ASSERT_TRUE(WaitUntil([&] { return SetLines(1).size() >= unit1Sets + ExpectedPush(1).size(); }))
      << "unit A's start-up was not repeated";
  // That nothing happens cannot be waited for, so this gives a wrong restart of unit B time to
  // show up.
  Pump(300);
  EXPECT_EQ(Unit(2).ConnectionCount(), unit2Connections) << "unit B was restarted";
  EXPECT_EQ(SetLines(2).size(), unit2Sets) << "unit B's channels were pushed again";
  EXPECT_EQ(bridge->SlotUnitId(1), 0);
  EXPECT_EQ(bridge->SlotUnitId(2), 1);
}

}  // namespace
