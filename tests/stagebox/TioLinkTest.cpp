/*
 * Runs the device table and its links over real loopback sockets against simulated units. A test
 * starts a unit through the table, which asks the rig to start a link; the link's events come back
 * to the rig, which records them and books them in the table. All this moves only while the event
 * loop turns, so tests wait or pump before they look at results. They then compare the recorded
 * events, the table entry and the lines the unit received. The first fixture leaves a lost link
 * down, the second one reconnects.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>
#include <string>
#include <vector>

#include "stagebox/LinkFailureText.h"
#include "stagebox/UnitLinks.h"
#include "stagebox/UnitTable.h"
#include "tests/stagebox/LinkRig.h"
#include "tests/support/TioLines.h"
#include "tests/support/UnansweredListener.h"
#include "tests/support/Wait.h"
#include "tools/tiosim/SimulatedUnit.h"

namespace {

using testsupport::kTioStartLines;
using tio::TioParameter;

// The device table and its links on the test's event loop, driven as the bridge drives them.
class TioLink : public ::testing::Test {
 protected:
  // Gives the unit its own loopback address, because all units share one port, and overwrites any
  // address or port in the options. The returned reference stays valid when more units are added,
  // since the vector holds pointers.
  tiosim::SimulatedUnit& AddUnit(tiosim::Options options = {}) {
    options.address = testsupport::UniqueLoopbackAddress();
    options.port = 49280;
    units.push_back(std::make_unique<tiosim::SimulatedUnit>(options));
    // EXPECT rather than ASSERT, whose bare return does not compile in a function that returns a
    // value.
    EXPECT_TRUE(units.back()->Start()) << units.back()->LastError();
    return *units.back();
  }

  // Returns the table id once the unit has been ready at least once. A later ready of the same id
  // needs its own count, as this wait is already satisfied.
  int StartReady(tiosim::SimulatedUnit& unit, int slot = 0) {
    const int id = table.StartUnit(unit.GetOptions().address, slot, "");
    EXPECT_TRUE(WaitFor("ready", id)) << "unit " << id << " never completed";
    return id;
  }

  // The detail of the last event of this kind.
  std::string Detail(const std::string& what) const {
    // Searches from the back, so an older event of the same kind does not hide the newest.
    for (auto e = rig.events.rbegin(); e != rig.events.rend(); ++e) {
      if (e->what == what) return e->detail;
    }
    // Tells a missing event from one whose detail is empty.
    return "none";
  }

  // Also true at once if the event was recorded before the call; the counts are never reset.
  bool WaitFor(const std::string& what, int id, int timeoutMs = 5000) {
    return testsupport::WaitUntil([&] { return rig.Count(what, id) > 0; }, timeoutMs);
  }

  // A marker change on channel 0 that the unit must have, so that everything written before
  // it has arrived too; the lines before it.
  std::vector<std::string> LinesAfterMarker(int id, tiosim::SimulatedUnit& unit) {
    // No other change in these tests uses a gain of -99. The unit must accept channel 0, so this
    // does not work for a unit without inputs.
    const std::string marker = "set IO:Current/InCh/HAGain 0 0 -99";
    // The line count has to grow past this, or the marker of an earlier call could be taken for
    // the new one.
    const std::size_t before = unit.LineCount();
    rig.Set(id, 0, TioParameter::Gain, -99);
    EXPECT_TRUE(testsupport::WaitUntil([&] {
      const auto lines = unit.ReceivedLines();
      return lines.size() > before && lines.back() == marker;
    }));
    auto lines = unit.ReceivedLines();
    // The result holds all lines since the unit started, without this marker; callers cut off what
    // they had before.
    lines.pop_back();
    return lines;
  }

  // Declared ahead of the references bound to its members. Members are destroyed in reverse, so
  // the simulated units go while the rig still exists.
  testsupport::LinkRig rig;
  UnitTable& table = rig.table;
  UnitLinks& links = rig.links;
  std::vector<std::unique_ptr<tiosim::SimulatedUnit>> units;
};

// The marker at the end also proves that nothing beyond the start lines and one prminfo per
// parameter was sent.
TEST_F(TioLink, SuccessfulStartSendsExactlyTheNineLinesInOrder) {
  tiosim::SimulatedUnit& unit = AddUnit();
  const int id = table.StartUnit(unit.GetOptions().address, 0, "");
  ASSERT_TRUE(WaitFor("ready", id));
  std::vector<std::string> expected = kTioStartLines;
  for (int i = 0; i < unit.GetOptions().paramCount; ++i) {
    expected.push_back("prminfo " + std::to_string(i));
  }
  EXPECT_EQ(LinesAfterMarker(id, unit), expected);
  EXPECT_EQ(rig.Count("up", id), 1);
}

TEST_F(TioLink, ParameterCountLeadsToDescriptionsAndCompletion) {
  tiosim::Options options;
  options.inputs = 12;
  options.outputs = 4;
  options.gainXExtent = 8;
  options.paramCount = 10;
  options.deviceId = "TIO-77";
  options.category = "Tio1608-D";
  options.name = "Stage Left";
  options.master48 = true;
  tiosim::SimulatedUnit& unit = AddUnit(options);
  const int id = StartReady(unit, 2);

  std::vector<std::string> expected = kTioStartLines;
  for (int i = 0; i < 10; ++i) expected.push_back("prminfo " + std::to_string(i));
  // No marker is needed here: ready follows the answer to the last description, so the unit
  // already has all the requests.
  EXPECT_EQ(unit.ReceivedLines(), expected);
  EXPECT_EQ(rig.Count("ready", id), 1);
  EXPECT_EQ(rig.Count("master", id), 1);
  EXPECT_EQ(Detail("master"), "on");

  const UnitSettings s = table.Entry(id)->settings;
  EXPECT_EQ(s.id, "TIO-77");
  EXPECT_EQ(s.inputs, 12);
  EXPECT_EQ(s.outputs, 4);
  EXPECT_EQ(s.gainXExtent, 8);
  EXPECT_EQ(s.gainYExtent, 2);
  EXPECT_EQ(s.minGain, -6);
  EXPECT_EQ(s.maxGain, 66);
  EXPECT_EQ(s.highPassXExtent, 8);
  EXPECT_EQ(s.phantomYExtent, 2);
  EXPECT_EQ(s.category, "Tio1608-D");
  EXPECT_EQ(s.deviceName, "Stage Left");
  EXPECT_EQ(table.InfoText(id, " - "), unit.GetOptions().address +
                                           " - Tio1608-D -  - Stage Left - TIO-77 - Inputs: 12 - "
                                           "Outputs: 4");
  EXPECT_EQ(table.SlotOfEntry(id), 2);
}

// The loss is booked in the same call that records it, so the entry has no link as soon as the
// wait ends. The entry itself keeps its id and slot, and a second start finds it by its address.
TEST_F(TioLink, RefusedConnectReportsTheProblemAndKeepsTheEntry) {
  const std::string address = testsupport::UniqueLoopbackAddress();  // nobody listens
  const int id = table.StartUnit(address, 3, "");
  EXPECT_EQ(id, 0);
  ASSERT_TRUE(WaitFor("problem", id));
  EXPECT_EQ(Detail("problem"), "connection refused");
  EXPECT_EQ(table.Entry(id)->link, kNoLink);
  EXPECT_EQ(table.SlotOfEntry(id), 3);
  EXPECT_EQ(table.StartUnit(address, 1, ""), id) << "a later start reuses the entry";
  EXPECT_EQ(table.EntryCount(), 1);
}

// The start-up lines go out again over the existing connection, and the entry moves from slot 0 to
// slot 3.
TEST_F(TioLink, SecondStartOnAConnectedEntryKeepsItsConnectionAndRestartsTheUnit) {
  tiosim::SimulatedUnit& unit = AddUnit();
  const int id = StartReady(unit);
  const std::size_t before = unit.LineCount();
  EXPECT_EQ(table.StartUnit(unit.GetOptions().address, 3, ""), id);
  // Ready again: the descriptions it asks for after the start-up lines have all gone out.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return rig.Count("ready", id) == 2; }));
  const auto lines = LinesAfterMarker(id, unit);
  // Compares just the part after the first start-up; the descriptions that follow it are not
  // looked at.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before),
                                     lines.begin() + static_cast<long>(before) +
                                         static_cast<long>(kTioStartLines.size())),
            kTioStartLines);
  EXPECT_EQ(table.EntryCount(), 1);
  EXPECT_EQ(table.SlotOfEntry(id), 3);
  EXPECT_EQ(unit.ConnectionCount(), 1);
}

// "Tio-A" and "TIO-a" share entry 0, whose slot therefore ends as 2, while "tio-b" gets entry 1.
TEST_F(TioLink, AddressesMatchWithoutRegardToCase) {
  EXPECT_EQ(table.IdOfAddress("tio-a"), -1);
  EXPECT_EQ(table.StartUnit("Tio-A", 0, ""), 0);  // not an address: the connect fails at once
  EXPECT_EQ(table.StartUnit("tio-b", 1, ""), 1);
  EXPECT_EQ(table.StartUnit("TIO-a", 2, ""), 0);
  EXPECT_EQ(table.EntryCount(), 2);
  EXPECT_EQ(table.IdOfAddress("tIo-B"), 1);
  EXPECT_EQ(table.IdOfAddress(""), -1);
  EXPECT_EQ(table.SlotOfEntry(0), 2);
  EXPECT_EQ(table.SlotOfEntry(-1), -1);
  EXPECT_EQ(table.InfoText(7, " - "), "Invalid ID: 7");
  // Three starts give three problems although there are two entries, as the restarted one fails
  // anew.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return rig.Count("problem") == 3; }));
  // Index 1 is the second start, so this also relies on the failures arriving in the order of the
  // starts.
  EXPECT_EQ(rig.events[1].detail, "Invalid address tio-b: Invalid argument");
}

// Channel 13 at extent 8 goes out as "5 1", but as "13 0" when the extent was not described. Each
// row gets a unit of its own, as the extent is learned at start-up.
TEST_F(TioLink, ChannelAddressFollowsTheGainExtent) {
  struct Case {
    int xExtent;
    int paramCount;  // 1: the gain description never arrives
    int channel;
    std::string address;
  };
  const std::vector<Case> cases = {
      {16, 8, 5, "5 0"}, {8, 8, 13, "5 1"}, {16, 1, 13, "13 0"}, {8, 8, 15, "7 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    tiosim::Options options;
    options.gainXExtent = c.xExtent;
    options.paramCount = c.paramCount;
    tiosim::SimulatedUnit& unit = AddUnit(options);
    const int id = StartReady(unit);
    rig.Set(id, c.channel, TioParameter::Gain, -6);
    rig.Set(id, c.channel, TioParameter::Phantom, 1);
    const auto lines = LinesAfterMarker(id, unit);
    ASSERT_GE(lines.size(), 2u);
    // The marker is already removed, so the two changes are the last two lines.
    EXPECT_EQ(lines[lines.size() - 2], "set IO:Current/InCh/HAGain " + c.address + " -6");
    EXPECT_EQ(lines.back(), "set IO:Current/InCh/48VOn " + c.address + " 1");
    EXPECT_EQ(unit.Channel(c.channel).gain, -6);
    EXPECT_TRUE(unit.Channel(c.channel).p48);
  }
}

// Compares raw bytes instead of lines, so the CR LF after each command is checked too.
TEST_F(TioLink, HighPassCommandBytesExactly) {
  tiosim::SimulatedUnit& unit = AddUnit();
  const int id = StartReady(unit);
  const std::size_t before = unit.ReceivedBytes().size();
  rig.Set(id, 3, TioParameter::HighPass, 1);
  LinesAfterMarker(id, unit);
  EXPECT_EQ(unit.ReceivedBytes().substr(before),
            "set IO:Current/InCh/HPFOn 3 0 1\r\nset IO:Current/InCh/HAGain 0 0 -99\r\n");
}

// Channel 15 is the last one valid with 16 inputs; 16 and -1 lie just outside on either side. With
// 0 or -1 inputs even channel 15 has to be refused.
TEST_F(TioLink, SetCommandsRefuseChannelsBeyondTheInputs) {
  for (const int inputs : {16, 0, -1}) {
    SCOPED_TRACE(inputs);
    tiosim::Options options;
    options.inputs = inputs;
    tiosim::SimulatedUnit& unit = AddUnit(options);
    const int id = StartReady(unit);
    ASSERT_EQ(table.Entry(id)->settings.inputs, inputs);
    const std::size_t before = unit.LineCount();
    for (const int channel : {15, 16, -1}) {
      rig.Set(id, channel, TioParameter::Gain, 10);
      rig.Set(id, channel, TioParameter::HighPass, 0);
      rig.Set(id, channel, TioParameter::Phantom, 0);
    }
    if (inputs == 16) {
      const auto lines = LinesAfterMarker(id, unit);
      const std::vector<std::string> sent(lines.begin() + static_cast<long>(before), lines.end());
      EXPECT_EQ(sent, (std::vector<std::string>{"set IO:Current/InCh/HAGain 15 0 10",
                                                "set IO:Current/InCh/HPFOn 15 0 0",
                                                "set IO:Current/InCh/48VOn 15 0 0"}));
    } else {
      // The marker is itself a change on channel 0 and would be refused here, so the test waits a
      // while and checks that no line came.
      testsupport::Pump(200);
      EXPECT_EQ(unit.LineCount(), before) << "a unit of no inputs is sent no change";
    }
  }
}

// The refused unit has an entry but no link any more, so two of the three entries count. The
// second call finds nothing left to stop.
TEST_F(TioLink, StopAllCountsConnectionsOnce) {
  tiosim::SimulatedUnit& first = AddUnit();
  tiosim::SimulatedUnit& second = AddUnit();
  StartReady(first, 0);
  StartReady(second, 1);
  const int refused = table.StartUnit(testsupport::UniqueLoopbackAddress(), 2, "");
  ASSERT_TRUE(WaitFor("problem", refused));
  EXPECT_EQ(table.StopAll(), 2);
  EXPECT_EQ(table.StopAll(), 0);
  EXPECT_EQ(table.EntryCount(), 3);
  // The units notice the closing only as the event loop turns.
  EXPECT_TRUE(
      testsupport::WaitUntil([&] { return !first.HasConnection() && !second.HasConnection(); }));
  EXPECT_TRUE(links.Drained());
}

// The descriptions can be requested only once the count is known, so the start-up has to wait out
// the 700 ms.
TEST_F(TioLink, SlowParameterCountStillCompletes) {
  tiosim::Options options;
  options.prmnumDelayMs = 700;
  tiosim::SimulatedUnit& unit = AddUnit(options);
  const int id = StartReady(unit);
  EXPECT_EQ(table.Entry(id)->settings.inputs, 16);
}

TEST_F(TioLink, NotificationAfterLongSilenceIsStillRead) {
  tiosim::SimulatedUnit& unit = AddUnit();
  const int id = StartReady(unit);
  testsupport::Pump(2000);  // the unit stays silent for a while
  // An empty line must pass without an event; the check below still finds the start-up's "off".
  ASSERT_TRUE(unit.SendLine(""));
  ASSERT_EQ(Detail("master"), "off") << "the start-up's answer";
  ASSERT_TRUE(unit.SendLine("NOTIFY set \"IO:Current/Dev/48VMasterOn\" 0 0 1"));
  // Waits for the second event, because the start-up's answer was the first.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return rig.Count("master", id) == 2; }));
  EXPECT_EQ(Detail("master"), "on");
}

TEST_F(TioLink, ALineLongerThanTheLimitFailsTheLink) {
  tiosim::SimulatedUnit& unit = AddUnit();
  const int id = StartReady(unit);
  // One byte more than the limit of 16384.
  ASSERT_TRUE(unit.SendLine(std::string(16385, 'a')));
  ASSERT_TRUE(WaitFor("problem", id));
  EXPECT_EQ(Detail("problem"), "line longer than 16384 bytes");
}

// The last count covers all ids, so a second report would show even if it came without a valid id.
TEST_F(TioLink, UnitClosingIsReportedOnce) {
  tiosim::SimulatedUnit& unit = AddUnit();
  const int id = StartReady(unit);
  unit.DropConnection();
  ASSERT_TRUE(WaitFor("problem", id));
  EXPECT_EQ(Detail("problem"), "the unit closed the connection");
  EXPECT_EQ(table.Entry(id)->link, kNoLink);
  rig.Set(id, 0, TioParameter::Gain, 10);  // valid id and channel, nothing to write to
  testsupport::Pump(200);
  EXPECT_EQ(rig.Count("problem"), 1);
}

TEST_F(TioLink, UnitDroppedWhileTheConsoleSendsIsReportedOnce) {
  tiosim::SimulatedUnit& unit = AddUnit();
  const int id = StartReady(unit);
  const std::size_t started = unit.LineCount();
  // Runs on across the calls of sendSome, so channels and gains keep cycling rather than starting
  // over.
  int i = 0;
  auto sendSome = [&] {
    for (int n = 0; n < 64; ++n, ++i) rig.Set(id, i % 16, TioParameter::Gain, i % 60);
  };
  // Wait until changes are really flowing, so that the drop hits a link in the middle of sending.
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    sendSome();
    return unit.LineCount() > started + 100;
  }));
  unit.DropConnection();
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    sendSome();
    return rig.Count("problem", id) > 0;
  }));
  // Go on sending after the loss: neither a late socket error nor a change for the missing link
  // may add a second report.
  for (int n = 0; n < 20; ++n) {
    sendSome();
    testsupport::Pump(10);
  }
  EXPECT_EQ(rig.Count("problem"), 1);
  EXPECT_EQ(table.Entry(id)->link, kNoLink);
}

TEST_F(TioLink, TheLocalAddressIsBoundOnlyWhenLongerThanFiveCharacters) {
  const std::string unitAddress = testsupport::UniqueLoopbackAddress();
  // A plain server takes the unit's place, because the test needs the peer address of the accepted
  // connection.
  QTcpServer unit;
  ASSERT_TRUE(unit.listen(QHostAddress(QString::fromStdString(unitAddress)), 49280));
  struct Case {
    std::string local;
    std::string seen;  // the peer address the unit sees
  };
  const std::string local = testsupport::UniqueLoopbackAddress();
  for (const Case& c : {Case{local, local}, Case{"127.1", "127.0.0.1"}}) {
    SCOPED_TRACE(c.local);
    const int id = table.StartUnit(unitAddress, 0, c.local);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return unit.hasPendingConnections(); }));
    const std::unique_ptr<QTcpSocket> accepted(unit.nextPendingConnection());
    EXPECT_EQ(accepted->peerAddress().toString().toStdString(), c.seen);
    // A start on a connected entry would keep the old connection, and the next pass would see no
    // new one.
    table.StopUnit(id);
  }
  // Longer than five characters, so it is used as an address and fails before any connect.
  const int id = table.StartUnit(unitAddress, 0, "not-an-address");
  ASSERT_TRUE(WaitFor("problem", id));
  EXPECT_EQ(Detail("problem"), "Invalid local address not-an-address: Invalid argument");
}

// With reconnects on, as the program runs by default.
class TioLinkReconnecting : public TioLink {
 protected:
  // Set before a test body starts its first unit.
  TioLinkReconnecting() { table.SetAutoReconnect(true); }

  // Until its socket is full a deaf unit seems to take its writes. Channel 15 is left alone.
  void FillUntilBehind(int id) {
    // Sends changes until the link reports itself behind, giving up after 20 seconds. Channels 0
    // to 14 are used, which keeps 15 free for a test that counts its lines.
    QElapsedTimer filling;
    filling.start();
    const LinkKey key = table.Entry(id)->link;
    for (int i = 0; !links.Behind(key) && filling.elapsed() < 20000; ++i) {
      rig.Set(id, i % 15, TioParameter::Gain, i % 60);
      // Lets the event loop handle pending socket work now and then, without waiting for any.
      if (i % 256 == 0) testsupport::Pump(0);
    }
    // A failed ASSERT ends just this helper; the calling test continues.
    ASSERT_TRUE(links.Behind(key));
    ASSERT_EQ(rig.Count("problem"), 0);
  }

  static tiosim::Options DeafAfterItsStartUp() {
    tiosim::Options options;
    options.deafAfterLines = 9 + 8;  // the start-up and the descriptions, then nothing
    return options;
  }
};

// Each pass drops the connection and expects the full start-up again. The waits compare exact
// counts, since WaitFor would be satisfied by the first ready.
TEST_F(TioLinkReconnecting, AUnitThatClosesIsServedAgainWithoutAnyStart) {
  tiosim::SimulatedUnit& unit = AddUnit();
  const int id = StartReady(unit);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    const std::size_t before = unit.LineCount();
    unit.DropConnection();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rig.Count("ready", id) == round + 1; }));
    EXPECT_EQ(unit.ConnectionCount(), round + 1);
    const auto lines = unit.ReceivedLines();
    const std::vector<std::string> again(
        lines.begin() + static_cast<long>(before),
        lines.begin() + static_cast<long>(before) + static_cast<long>(kTioStartLines.size()));
    EXPECT_EQ(again, kTioStartLines);
    EXPECT_EQ(rig.Count("problem", id), round) << "one problem for each loss";
    EXPECT_EQ(rig.Count("up", id), round + 1);
  }
  // Each loss followed a successful start, so each opens a new outage and none counts as a
  // repeated failure.
  EXPECT_EQ(rig.Count("down"), 0);
  rig.Set(id, 2, TioParameter::Gain, 33);
  // Serves as the end marker: once the unit has gain 60 on channel 0, the change sent before it
  // must be the line ahead.
  rig.Set(id, 0, TioParameter::Gain, 60);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return unit.Channel(0).gain == 60; }));
  const auto lines = unit.ReceivedLines();
  EXPECT_EQ(lines[lines.size() - 2], "set IO:Current/InCh/HAGain 2 0 33");
}

TEST_F(TioLinkReconnecting, AUnitThatStartsLaterIsServedAndReportedOnce) {
  const std::string address = testsupport::UniqueLoopbackAddress();
  const int id = table.StartUnit(address, 1, "");
  ASSERT_TRUE(WaitFor("problem", id));
  EXPECT_TRUE(table.LinkTriesToConnect(id));
  testsupport::Pump(1700);  // two retries at least, each refused
  // The first refusal is the "problem"; further ones in the same outage are recorded as "down".
  EXPECT_GE(rig.Count("down"), 1);
  tiosim::Options options;
  options.address = address;
  options.port = 49280;
  // Built by hand, as AddUnit would choose a new address instead of the one the link is trying.
  units.push_back(std::make_unique<tiosim::SimulatedUnit>(options));
  ASSERT_TRUE(units.back()->Start());
  ASSERT_TRUE(WaitFor("ready", id));
  EXPECT_FALSE(table.LinkTriesToConnect(id));
  EXPECT_EQ(rig.Count("problem", id), 1);
  EXPECT_EQ(units.back()->ConnectionCount(), 1);
  EXPECT_EQ(table.Entry(id)->settings.inputs, 16);
}

// The deaf unit is filled first, so each change for it in the loop meets a link that is already
// behind.
TEST_F(TioLinkReconnecting, ADeafUnitHoldsUpNeitherTheCallerNorAnotherUnit) {
  tiosim::SimulatedUnit& healthy = AddUnit();
  tiosim::SimulatedUnit& deaf = AddUnit(DeafAfterItsStartUp());
  const int healthyId = StartReady(healthy, 0);
  const int deafId = StartReady(deaf, 1);
  FillUntilBehind(deafId);

  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    rig.Set(deafId, i % 16, TioParameter::Gain, i % 60);
    rig.Set(healthyId, i % 16, TioParameter::Gain, i % 60);
    expected.push_back("set IO:Current/InCh/HAGain " + std::to_string(i % 16) + " 0 " +
                       std::to_string(i % 60));
  }
  // 9 start lines, 8 descriptions and 200 changes make 217 lines.
  ASSERT_TRUE(healthy.WaitForLineCount(kTioStartLines.size() + 8 + expected.size(), 5000));
  EXPECT_EQ(rig.Count("problem"), 0)
      << "the healthy unit had every change while the deaf one was behind";
  const auto lines = healthy.ReceivedLines();
  // All 200 changes have to arrive singly and in order: replacing older changes is for a link that
  // is behind, which this one is not.
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(expected.size()), lines.end()),
            expected);

  // A sanitizer build on a loaded machine may take several seconds more than the stall itself.
  ASSERT_TRUE(WaitFor("problem", deafId, 15000)) << "a unit that took nothing for a second fails";
  EXPECT_EQ(Detail("problem"), "the unit took no data for 1 s");
  testsupport::Pump(200);
  EXPECT_EQ(rig.Count("problem"), 1);
}

TEST_F(TioLinkReconnecting, ChangesWhileBehindLeaveOnlyTheNewestOfTheirChannel) {
  tiosim::SimulatedUnit& unit = AddUnit(DeafAfterItsStartUp());
  const int id = StartReady(unit);
  FillUntilBehind(id);
  constexpr int kChanges = 500;
  constexpr int kLastGain = 66;  // no earlier change carries it
  // These gains stay below 60, so 66 on the unit shows that the last change arrived.
  for (int i = 0; i < kChanges - 1; ++i) rig.Set(id, 15, TioParameter::Gain, i % 60);
  rig.Set(id, 15, TioParameter::Gain, kLastGain);
  unit.ResumeReading();

  // The unit works through its full socket first, which takes a sanitizer build a while.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return unit.Channel(15).gain == kLastGain; }, 15000));
  const std::string gainOf15 = "set IO:Current/InCh/HAGain 15 0 ";
  std::vector<std::string> linesOf15;
  for (const std::string& line : LinesAfterMarker(id, unit)) {
    // rfind with position 0 tests for the prefix alone.
    if (line.rfind(gainOf15, 0) == 0) linesOf15.push_back(line);
  }
  // Every change came while the link was behind, so each replaced the one before it.
  EXPECT_EQ(linesOf15, std::vector<std::string>{gainOf15 + std::to_string(kLastGain)})
      << linesOf15.size() << " lines for " << kChanges << " changes";
  EXPECT_EQ(rig.Count("problem"), 0) << "the unit that read again kept its link";
}

// The system's queues hold far more than the link's own and give room back only in large steps,
// so a unit working slowly through a full backlog leaves the link without room for seconds.
TEST_F(TioLinkReconnecting, AUnitReadingSlowlyThroughAFullBacklogKeepsItsLink) {
  tiosim::Options options = DeafAfterItsStartUp();
  options.pauseAfterReadMs = 5;
  tiosim::SimulatedUnit& unit = AddUnit(options);
  const int id = StartReady(unit);
  FillUntilBehind(id);
  const std::size_t before = unit.LineCount();
  unit.ResumeReading();
  // Three times the stall limit, so a link that judged the slow unit as stalled would have failed
  // by now.
  testsupport::Pump(static_cast<int>(3 * tio::kStallLimit.count()));
  // Guards against passing for the wrong reason: the unit must really have been reading.
  EXPECT_GT(unit.LineCount(), before + 100) << "the unit read on";
  EXPECT_EQ(rig.Count("problem"), 0) << Detail("problem");
}

// The listener leaves the connect pending. StopAll counts that link too, so it returns 1 without
// any connection made.
TEST_F(TioLinkReconnecting, StopDuringAConnectEndsAtOnceWithoutAReport) {
  const std::string address = testsupport::UniqueLoopbackAddress();
  testsupport::UnansweredListener unanswered(address, 49280);
  const int id = table.StartUnit(address, 0, "");
  testsupport::Pump(100);
  ASSERT_TRUE(table.LinkTriesToConnect(id));
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(table.StopAll(), 1);
  EXPECT_LT(clock.elapsed(), 1000) << "the connect's own time-out is 2000 ms";
  // Runs past the 2000 ms time-out, so a report left over from the stopped connect would show up.
  testsupport::Pump(2500);
  EXPECT_EQ(rig.Count("problem"), 0);
}

TEST_F(TioLinkReconnecting, AConnectThatIsNeverAnsweredFailsAfterTwoSeconds) {
  const std::string address = testsupport::UniqueLoopbackAddress();
  testsupport::UnansweredListener unanswered(address, 49280);
  const int id = table.StartUnit(address, 0, "");
  ASSERT_TRUE(WaitFor("problem", id, 5000));
  EXPECT_EQ(Detail("problem"), "no answer in 2 s");
}

// The limit is shortened before the start so that the new link uses it. Garbage answers satisfy no
// request, so all replies are named as missing.
TEST_F(TioLinkReconnecting, AStartUpThatNeverCompletesIsReportedOnceAndRetried) {
  LinkTiming timing;
  timing.handshakeLimit = std::chrono::milliseconds(300);
  table.SetLinkTiming(timing);
  tiosim::Options options;
  options.garbageAnswers = true;
  tiosim::SimulatedUnit& unit = AddUnit(options);
  const int id = table.StartUnit(unit.GetOptions().address, 0, "");
  ASSERT_TRUE(WaitFor("not ready", id));
  EXPECT_EQ(Detail("not ready"), tio::MissingRepliesText(tio::kAllHandshakeReplies));
  ASSERT_TRUE(WaitFor("problem", id));
  EXPECT_EQ(Detail("problem"), "not ready within 300 ms");
  // A third connection means two attempts have failed: the first gives the "problem", the next a
  // "down", and the missing replies are not reported again.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return unit.ConnectionCount() >= 3; }));
  ASSERT_TRUE(WaitFor("down", id));
  EXPECT_EQ(rig.Count("not ready"), 1);
  EXPECT_EQ(rig.Count("problem"), 1);
  EXPECT_EQ(rig.Count("ready"), 0);
}

TEST_F(TioLinkReconnecting, WithoutReconnectsAProblemReleasesTheConnection) {
  // Undoes the fixture's setting before the unit is started.
  table.SetAutoReconnect(false);
  tiosim::SimulatedUnit& unit = AddUnit();
  const int id = StartReady(unit);
  unit.DropConnection();
  ASSERT_TRUE(WaitFor("problem", id));
  EXPECT_EQ(table.Entry(id)->link, kNoLink);
  testsupport::Pump(1200);
  EXPECT_EQ(unit.ConnectionCount(), 1) << "nothing tries again";
}

}  // namespace
