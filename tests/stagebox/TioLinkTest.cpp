#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/WindowMessages.h"
#include "stagebox/UnitLink.h"
#include "stagebox/UnitTable.h"
#include "tests/support/TioLines.h"
#include "tests/support/UnansweredListener.h"
#include "tests/support/Wait.h"
#include "tools/tiosim/SimulatedUnit.h"

namespace {

using platform::LPARAM;
using platform::WPARAM;

using testsupport::kTioStartLines;

// A device table driven as the controller drives it: a window collects every notification and,
// when driving, hands the codes the table acts on to HandleLinkMessage.
class TioLink : public ::testing::Test {
 protected:
  struct Posted {
    WPARAM code;
    LPARAM lParam;
  };

  tiosim::SimulatedUnit& AddUnit(tiosim::Options options = {}) {
    options.address = testsupport::UniqueLoopbackAddress();
    options.port = 49280;
    units.push_back(std::make_unique<tiosim::SimulatedUnit>(options));
    EXPECT_TRUE(units.back()->Start()) << units.back()->LastError();
    return *units.back();
  }

  int StartReady(tiosim::SimulatedUnit& unit, int slot = 0) {
    const int id = manager->StartUnit(unit.GetOptions().address, slot, "");
    EXPECT_TRUE(WaitForPost(kParamsComplete, id)) << "unit " << id << " never completed";
    return id;
  }

  bool WaitForPost(WPARAM code, LPARAM lParam, int timeoutMs = 5000) {
    return testsupport::WaitUntil([&] { return Count(code, lParam) > 0; }, timeoutMs);
  }

  int Count(WPARAM code, LPARAM lParam) const {
    int n = 0;
    for (const Posted& p : posted) n += p.code == code && p.lParam == lParam;
    return n;
  }

  int CountCode(WPARAM code) const {
    int n = 0;
    for (const Posted& p : posted) n += p.code == code;
    return n;
  }

  // Sends a marker line and waits until the unit has it, so that everything written before it
  // has arrived too.
  std::vector<std::string> LinesAfterMarker(int id, tiosim::SimulatedUnit& unit) {
    const std::string marker = "devinfo deviceid";
    const std::size_t before = unit.LineCount();
    EXPECT_TRUE(manager->SendCommand(id, marker));
    EXPECT_TRUE(testsupport::WaitUntil([&] {
      const auto lines = unit.ReceivedLines();
      return lines.size() > before && lines.back() == marker;
    }));
    auto lines = unit.ReceivedLines();
    lines.pop_back();
    return lines;
  }

  std::vector<Posted> posted;
  bool drive = true;
  platform::MessageWindow window{[this](platform::UINT msg, WPARAM code, LPARAM lParam) {
    if (msg != kUnitMessage) return;
    posted.push_back({code, lParam});
    if (drive && manager) manager->HandleLinkMessage(lParam, code);
  }};
  std::vector<std::unique_ptr<tiosim::SimulatedUnit>> units;
  std::unique_ptr<UnitTable> manager = std::make_unique<UnitTable>(
      window.Handle(), [] { return std::unique_ptr<platform::DiscoverySocket>(); });
};

TEST_F(TioLink, SuccessfulStartSendsExactlyTheNineLinesInOrder) {
  drive = false;
  tiosim::SimulatedUnit& unit = AddUnit();
  const int id = manager->StartUnit(unit.GetOptions().address, 0, "");
  ASSERT_TRUE(unit.WaitForLineCount(kTioStartLines.size(), 5000));
  EXPECT_EQ(LinesAfterMarker(id, unit), kTioStartLines);
  EXPECT_TRUE(WaitForPost(kParamCountReceived, *PackParamCount(id, unit.GetOptions().paramCount)));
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
  EXPECT_EQ(unit.ReceivedLines(), expected);
  EXPECT_EQ(Count(kParamsComplete, id), 1);
  EXPECT_EQ(Count(kMasterPhantomNotified, *PackNotify(id, 0, 1)), 1);

  const UnitSettings s = manager->Entry(id).settings;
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
  EXPECT_EQ(manager->InfoText(id, " - "),
            unit.GetOptions().address +
                " - Tio1608-D -  - Stage Left - TIO-77 - Inputs: 12 - "
                "Outputs: 4");
  EXPECT_EQ(manager->SlotOfEntry(id), 2);
}

TEST_F(TioLink, RefusedConnectPostsProblemAndKeepsTheEntry) {
  const std::string address = testsupport::UniqueLoopbackAddress();  // nobody listens
  const int id = manager->StartUnit(address, 3, "");
  EXPECT_EQ(id, 0);
  ASSERT_TRUE(WaitForPost(kUnitProblem, id));
  EXPECT_EQ(manager->Entry(id).link, nullptr);
  EXPECT_EQ(manager->SlotOfEntry(id), 3);
  EXPECT_EQ(manager->StartUnit(address, 1, ""), id) << "a later start reuses the entry";
  EXPECT_EQ(manager->EntryCount(), 1);
}

TEST_F(TioLink, SecondStartOnAConnectedEntryKeepsItsConnectionAndRestartsTheUnit) {
  tiosim::SimulatedUnit& unit = AddUnit();
  const int id = StartReady(unit);
  drive = false;
  const std::size_t before = unit.LineCount();
  EXPECT_EQ(manager->StartUnit(unit.GetOptions().address, 3, ""), id);
  // The marker is one of the start lines, so they must all be in before it is sent.
  ASSERT_TRUE(unit.WaitForLineCount(before + kTioStartLines.size(), 5000));
  const auto lines = LinesAfterMarker(id, unit);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()),
            kTioStartLines);
  EXPECT_EQ(manager->EntryCount(), 1);
  EXPECT_EQ(manager->SlotOfEntry(id), 3);
  EXPECT_EQ(unit.ConnectionCount(), 1);
}

TEST_F(TioLink, AddressesMatchWithoutRegardToCase) {
  drive = false;
  EXPECT_EQ(manager->IdOfAddress("tio-a"), -1);
  EXPECT_EQ(manager->StartUnit("Tio-A", 0, ""), 0);  // not an address: the connect fails at once
  EXPECT_EQ(manager->StartUnit("tio-b", 1, ""), 1);
  EXPECT_EQ(manager->StartUnit("TIO-a", 2, ""), 0);
  EXPECT_EQ(manager->EntryCount(), 2);
  EXPECT_EQ(manager->IdOfAddress("tIo-B"), 1);
  EXPECT_EQ(manager->IdOfAddress(""), -1);
  EXPECT_EQ(manager->SlotOfEntry(0), 2);
  EXPECT_EQ(manager->SlotOfEntry(-1), -1);
  EXPECT_EQ(manager->InfoText(7, " - "), "Invalid ID: 7");
  EXPECT_TRUE(testsupport::WaitUntil([&] { return CountCode(kUnitProblem) == 3; }));
}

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
    EXPECT_TRUE(manager->SetGain(id, c.channel, -6));
    EXPECT_TRUE(manager->SetPhantom(id, c.channel, true));
    const auto lines = LinesAfterMarker(id, unit);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "set IO:Current/InCh/HAGain " + c.address + " -6");
    EXPECT_EQ(lines.back(), "set IO:Current/InCh/48VOn " + c.address + " 1");
    EXPECT_EQ(unit.Channel(c.channel).gain, -6);
    EXPECT_TRUE(unit.Channel(c.channel).p48);
  }
}

TEST_F(TioLink, HighPassCommandBytesExactly) {
  tiosim::SimulatedUnit& unit = AddUnit();
  const int id = StartReady(unit);
  const std::size_t before = unit.ReceivedBytes().size();
  EXPECT_TRUE(manager->SetHighPass(id, 3, true));
  LinesAfterMarker(id, unit);
  EXPECT_EQ(unit.ReceivedBytes().substr(before),
            "set IO:Current/InCh/HPFOn 3 0 1\r\ndevinfo deviceid\r\n");
}

TEST_F(TioLink, SetCommandsRefuseChannelsBeyondTheInputs) {
  for (const int inputs : {16, 0, -1}) {
    SCOPED_TRACE(inputs);
    tiosim::Options options;
    options.inputs = inputs;
    tiosim::SimulatedUnit& unit = AddUnit(options);
    const int id = StartReady(unit);
    ASSERT_EQ(manager->Entry(id).settings.inputs, inputs);
    const std::size_t before = unit.LineCount();
    for (const int channel : {15, 16, -1}) {
      const bool accepted = channel >= 0 && channel < inputs;
      EXPECT_EQ(manager->SetGain(id, channel, 10), accepted) << channel;
      EXPECT_EQ(manager->SetHighPass(id, channel, false), accepted) << channel;
      EXPECT_EQ(manager->SetPhantom(id, channel, false), accepted) << channel;
    }
    const auto lines = LinesAfterMarker(id, unit);
    const std::vector<std::string> sent(lines.begin() + static_cast<long>(before), lines.end());
    if (inputs == 16) {
      EXPECT_EQ(sent, (std::vector<std::string>{"set IO:Current/InCh/HAGain 15 0 10",
                                                "set IO:Current/InCh/HPFOn 15 0 0",
                                                "set IO:Current/InCh/48VOn 15 0 0"}));
    } else {
      EXPECT_TRUE(sent.empty());
    }
  }
  EXPECT_FALSE(manager->SetGain(-1, 0, 10));
  EXPECT_FALSE(manager->SetHighPass(99, 0, true));
}

TEST_F(TioLink, StopAllCountsConnectionsOnce) {
  tiosim::SimulatedUnit& first = AddUnit();
  tiosim::SimulatedUnit& second = AddUnit();
  StartReady(first, 0);
  StartReady(second, 1);
  const int refused = manager->StartUnit(testsupport::UniqueLoopbackAddress(), 2, "");
  ASSERT_TRUE(WaitForPost(kUnitProblem, refused));
  EXPECT_EQ(manager->StopAll(), 2);
  EXPECT_EQ(manager->StopAll(), 0);
  EXPECT_EQ(manager->EntryCount(), 3);
  EXPECT_TRUE(
      testsupport::WaitUntil([&] { return !first.HasConnection() && !second.HasConnection(); }));
}

TEST_F(TioLink, CharactersOutsideAsciiGoOutAsQuestionMarks) {
  tiosim::SimulatedUnit& unit = AddUnit();
  const int id = StartReady(unit);
  const std::size_t before = unit.LineCount();
  EXPECT_TRUE(manager->SendCommand(id, "devinfo na\xC3\xAFve \xE2\x82\xAC"));
  EXPECT_TRUE(unit.WaitForLineCount(before + 1, 5000));
  EXPECT_EQ(unit.ReceivedLines().back(), "devinfo na?ve ?");
}

TEST_F(TioLink, ParameterRequestsFollowTheCount) {
  drive = false;
  tiosim::SimulatedUnit& unit = AddUnit();
  const int id = manager->StartUnit(unit.GetOptions().address, 0, "");
  ASSERT_TRUE(unit.WaitForLineCount(kTioStartLines.size(), 5000));

  manager->HandleLinkMessage(*PackParamCount(id, 0), kParamCountReceived);
  EXPECT_EQ(LinesAfterMarker(id, unit).size(), kTioStartLines.size());

  const std::size_t before = unit.LineCount();
  manager->HandleLinkMessage(*PackParamCount(id, 3), kParamCountReceived);
  const auto lines = LinesAfterMarker(id, unit);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()),
            (std::vector<std::string>{"prminfo 0", "prminfo 1", "prminfo 2"}));
}

TEST_F(TioLink, SlowParameterCountStillCompletes) {
  tiosim::Options options;
  options.prmnumDelayMs = 700;
  tiosim::SimulatedUnit& unit = AddUnit(options);
  const int id = StartReady(unit);
  EXPECT_EQ(manager->Entry(id).settings.inputs, 16);
}

TEST_F(TioLink, NotificationAfterLongSilenceIsStillRead) {
  tiosim::SimulatedUnit& unit = AddUnit();
  const int id = StartReady(unit);
  testsupport::Pump(2000);  // the unit stays silent for longer than several read time-outs
  ASSERT_TRUE(unit.SendLine(""));
  ASSERT_TRUE(unit.SendLine("NOTIFY set \"IO:Current/InCh/HAGain\" 3 0 30"));
  EXPECT_TRUE(WaitForPost(kGainNotified, *PackNotify(id, 3, 286)));
}

TEST_F(TioLink, UnitClosingIsReportedOnce) {
  tiosim::SimulatedUnit& unit = AddUnit();
  const int id = StartReady(unit);
  unit.DropConnection();
  ASSERT_TRUE(WaitForPost(kUnitProblem, id));
  EXPECT_EQ(manager->Entry(id).link, nullptr);
  EXPECT_TRUE(manager->SetGain(id, 0, 10)) << "valid id and channel, nothing to write to";
  testsupport::Pump(200);
  EXPECT_EQ(CountCode(kUnitProblem), 1);
}

TEST_F(TioLink, UnitDroppedWhileAnotherThreadSendsIsReportedOnce) {
  tiosim::SimulatedUnit& unit = AddUnit();
  const int id = StartReady(unit);
  std::atomic<bool> stop{false};
  std::atomic<bool> threw{false};
  std::thread console([&] {
    for (int i = 0; i < 1000000 && !stop; ++i) {
      try {
        manager->SetGain(id, i % 16, i % 60);
      } catch (...) {
        threw = true;
      }
      if (i % 64 == 0) std::this_thread::yield();
    }
  });
  const std::size_t started = unit.LineCount();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return unit.LineCount() > started + 100; }));
  unit.DropConnection();
  EXPECT_TRUE(WaitForPost(kUnitProblem, id));
  testsupport::Pump(200);
  stop = true;
  console.join();
  EXPECT_FALSE(threw);
  EXPECT_EQ(CountCode(kUnitProblem), 1);
  EXPECT_EQ(manager->Entry(id).link, nullptr);
}

// With reconnects on, as the program runs by default.
class TioLinkReconnecting : public TioLink {
 protected:
  TioLinkReconnecting() { manager->SetAutoReconnect(true); }

  UnitLink* Link(int id) const { return manager->Entry(id).link; }

  // Until its socket is full a deaf unit seems to take its writes. Channel 15 is left alone.
  void FillUntilAWriteIsPending(int id) {
    QElapsedTimer filling;
    filling.start();
    for (int i = 0; !Link(id)->WritePending() && filling.elapsed() < 20000; ++i) {
      manager->SetGain(id, i % 15, i % 60);
    }
    ASSERT_TRUE(Link(id)->WritePending());
    ASSERT_EQ(CountCode(kUnitProblem), 0);
  }

  static tiosim::Options DeafAfterItsStartUp() {
    tiosim::Options options;
    options.deafAfterLines = 9 + 8;  // the start-up and the descriptions, then nothing
    return options;
  }
};

TEST_F(TioLinkReconnecting, AUnitThatClosesIsServedAgainWithoutAnyStart) {
  tiosim::SimulatedUnit& unit = AddUnit();
  const int id = StartReady(unit);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    const std::size_t before = unit.LineCount();
    unit.DropConnection();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Count(kParamsComplete, id) == round + 1; }));
    EXPECT_EQ(unit.ConnectionCount(), round + 1);
    const auto lines = unit.ReceivedLines();
    const std::vector<std::string> again(
        lines.begin() + static_cast<long>(before),
        lines.begin() + static_cast<long>(before) + static_cast<long>(kTioStartLines.size()));
    EXPECT_EQ(again, kTioStartLines);
    EXPECT_EQ(Count(kUnitProblem, id), round) << "one problem for each loss";
    EXPECT_EQ(Count(kLinkConnected, id), round + 1);
  }
  EXPECT_EQ(CountCode(kLinkDown), 0);
  EXPECT_TRUE(manager->SetGain(id, 2, 33));
  EXPECT_EQ(LinesAfterMarker(id, unit).back(), "set IO:Current/InCh/HAGain 2 0 33");
}

TEST_F(TioLinkReconnecting, AUnitThatStartsLaterIsServedAndReportedOnce) {
  const std::string address = testsupport::UniqueLoopbackAddress();
  const int id = manager->StartUnit(address, 1, "");
  ASSERT_TRUE(WaitForPost(kUnitProblem, id));
  testsupport::Pump(1700);  // two retries at least, each refused
  EXPECT_GE(CountCode(kLinkDown), 1);
  tiosim::Options options;
  options.address = address;
  options.port = 49280;
  units.push_back(std::make_unique<tiosim::SimulatedUnit>(options));
  ASSERT_TRUE(units.back()->Start());
  ASSERT_TRUE(WaitForPost(kParamsComplete, id));
  EXPECT_EQ(Count(kUnitProblem, id), 1);
  EXPECT_EQ(units.back()->ConnectionCount(), 1);
  EXPECT_EQ(manager->Entry(id).settings.inputs, 16);
}

TEST_F(TioLinkReconnecting, ADeafUnitHoldsUpNeitherTheCallerNorAnotherUnit) {
  tiosim::SimulatedUnit& healthy = AddUnit();
  tiosim::SimulatedUnit& deaf = AddUnit(DeafAfterItsStartUp());
  const int healthyId = StartReady(healthy, 0);
  const int deafId = StartReady(deaf, 1);
  FillUntilAWriteIsPending(deafId);

  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    manager->SetGain(deafId, i % 16, i % 60);
    manager->SetGain(healthyId, i % 16, i % 60);
    expected.push_back("set IO:Current/InCh/HAGain " + std::to_string(i % 16) + " 0 " +
                       std::to_string(i % 60));
  }
  ASSERT_TRUE(healthy.WaitForLineCount(kTioStartLines.size() + 8 + expected.size(), 5000));
  EXPECT_EQ(CountCode(kUnitProblem), 0)
      << "the healthy unit had every change while the deaf one still held its write";
  const auto lines = healthy.ReceivedLines();
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(expected.size()), lines.end()),
            expected);

  // A sanitizer build on a loaded machine may take several seconds more than the stall itself.
  ASSERT_TRUE(WaitForPost(kUnitProblem, deafId, 15000)) << "a write stalled for a second fails";
  testsupport::Pump(200);
  EXPECT_EQ(CountCode(kUnitProblem), 1);
}

TEST_F(TioLinkReconnecting, ChangesWhileAWriteIsStalledLeaveOnlyTheNewestOfTheirChannel) {
  tiosim::SimulatedUnit& unit = AddUnit(DeafAfterItsStartUp());
  const int id = StartReady(unit);
  FillUntilAWriteIsPending(id);
  constexpr int kChanges = 500;
  constexpr int kLastGain = 66;  // no earlier change carries it
  for (int i = 0; i < kChanges - 1; ++i) manager->SetGain(id, 15, i % 60);
  manager->SetGain(id, 15, kLastGain);
  unit.ResumeReading();

  // The unit works through its full socket first, which takes a sanitizer build a while.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return unit.Channel(15).gain == kLastGain; }, 15000));
  const std::string gainOf15 = "set IO:Current/InCh/HAGain 15 0 ";
  std::vector<std::string> linesOf15;
  for (const std::string& line : LinesAfterMarker(id, unit)) {
    if (line.rfind(gainOf15, 0) == 0) linesOf15.push_back(line);
  }
  // Every change came while the write was stalled, so each replaced the one before it.
  EXPECT_EQ(linesOf15, std::vector<std::string>{gainOf15 + std::to_string(kLastGain)})
      << linesOf15.size() << " lines for " << kChanges << " changes";
  EXPECT_EQ(CountCode(kUnitProblem), 0) << "the stalled write completed once the unit read";
}

TEST_F(TioLinkReconnecting, StopDuringAConnectEndsAtOnceWithoutAReport) {
  const std::string address = testsupport::UniqueLoopbackAddress();
  testsupport::UnansweredListener unanswered(address, 49280);
  const int id = manager->StartUnit(address, 0, "");
  testsupport::Pump(100);
  ASSERT_EQ(Link(id)->State(), LinkState::Connecting);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(manager->StopAll(), 1);
  EXPECT_LT(clock.elapsed(), 1000) << "the connect's own time-out is 2000 ms";
  testsupport::Pump(100);
  EXPECT_EQ(CountCode(kUnitProblem), 0);
}

TEST_F(TioLinkReconnecting, AStartUpThatNeverCompletesIsReportedOnceAndRetried) {
  LinkTiming timing;
  timing.handshakeLimit = std::chrono::milliseconds(300);
  manager->SetLinkTiming(timing);
  tiosim::Options options;
  options.garbageAnswers = true;
  tiosim::SimulatedUnit& unit = AddUnit(options);
  const int id = manager->StartUnit(unit.GetOptions().address, 0, "");
  ASSERT_TRUE(WaitForPost(kUnitNotReady, PackNotReady(id, tio::kAllHandshakeReplies)));
  ASSERT_TRUE(WaitForPost(kUnitProblem, id));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return unit.ConnectionCount() >= 3; }));
  ASSERT_TRUE(WaitForPost(kLinkDown, id));
  EXPECT_EQ(CountCode(kUnitNotReady), 1);
  EXPECT_EQ(CountCode(kUnitProblem), 1);
  EXPECT_EQ(CountCode(kParamsComplete), 0);
}

TEST_F(TioLinkReconnecting, WithoutReconnectsAProblemReleasesTheConnection) {
  manager->SetAutoReconnect(false);
  tiosim::SimulatedUnit& unit = AddUnit();
  const int id = StartReady(unit);
  unit.DropConnection();
  ASSERT_TRUE(WaitForPost(kUnitProblem, id));
  EXPECT_EQ(Link(id), nullptr);
  testsupport::Pump(1200);
  EXPECT_EQ(unit.ConnectionCount(), 1) << "nothing tries again";
}

}  // namespace
