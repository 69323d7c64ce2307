/*
 * Runs the bridge against simulated units and compares the text lines that each unit receives, the
 * slot status and the log. Units and settings are set up before StartProgram(); a test then waits
 * for a slot to be ready before it connects a console or disturbs a unit. Slots and channels count
 * from 0 in the code, while the log counts units from 1.
 */
#include <gtest/gtest.h>

#include "tests/support/TioLines.h"
#include "tests/support/Wait.h"
#include "tests/support/program/UnitsFixture.h"

using namespace std::string_literals;
using testsupport::WaitUntil;

namespace {

using testsupport::kTioStartLines;

class TioLinkProgram : public testsupport::UnitsFixture {
 protected:
  // Gains travel as the console sends them.
  void StorePadsOff() {
    // Covers the whole bank, not just one slot, and has to come before StartProgram() to be in
    // force when the first values go out.
    for (int n = 0; n < controller::kBankChannels; ++n) StoreInteger("Pad " + std::to_string(n), 0);
  }
};

TEST_F(TioLinkProgram, EachUnitGetsStartLinesDescriptionsThePushAndItsReadBackInOrder) {
  for (int s = 0; s < controller::kSlotCount; ++s) {
    AddUnit(s, [](tiosim::Options& o) { o.paramCount = 5; });
    for (int i = 0; i < controller::kChannelsPerSlot; ++i) {
      // Settings are numbered across the bank: with 16 channels to a slot, channel 3 of slot 1 is
      // number 19.
      const std::string n = std::to_string(controller::kChannelsPerSlot * s + i);
      // The value depends on channel and slot, so that a mix-up of either shows: channel 3 of slot
      // 1 gets 20 + 3 + 1 = 24, with its pad on (3 % 2) and phantom on (3 % 3 == 0).
      StoreInteger("Werte " + n, 20 + i + s);
      StoreInteger("Pad " + n, i % 2);
      StoreInteger("Phantom " + n, i % 3 == 0);
    }
  }
  StartProgram();
  for (int s = 0; s < controller::kSlotCount; ++s) {
    ASSERT_TRUE(WaitReady(s)) << "slot " << s;
    // 94 lines: 9 at start, 5 parameter descriptions, 48 for the push (3 for each of 16 inputs)
    // and 32 for the read-back.
    ASSERT_TRUE(Unit(s).WaitForLineCount(9 + 5 + 48 + 32, 3000));
    const std::vector<std::string> lines = Unit(s).ReceivedLines();
    std::vector<std::string> expected = kTioStartLines;
    for (int i = 0; i < 5; ++i) expected.push_back("prminfo " + std::to_string(i));
    for (const std::string& line : ExpectedPush(s)) expected.push_back(line);
    for (const std::string& line : ExpectedReadBack()) expected.push_back(line);
    EXPECT_EQ(lines, expected) << "slot " << s;
  }
  const std::string info = UnitAddress(0) +
                           " - Tio1608-D -  - tio-sim - SIM-0001 - Inputs: 16 - "
                           "Outputs: 8";
  EXPECT_TRUE(LogHas(QString::fromStdString("Tio-Id: 1  " + info)));
  EXPECT_TRUE(LogHas(QString::fromStdString("Starting TIO 1 " + UnitAddress(0))));
}

TEST_F(TioLinkProgram, AnXExtentOf8SplitsChannelsAndFewerInputsGetOnlyTheirs) {
  AddUnit(1, [](tiosim::Options& o) {
    o.gainXExtent = 8;
    o.inputs = 8;
  });
  StorePadsOff();
  StartProgram();
  ASSERT_TRUE(WaitReady(1));
  // 8 inputs with 3 lines each; the push for all 16 would be 48.
  ASSERT_TRUE(WaitUntil([&] { return SetLines(1).size() == 24; }, 3000));
  EXPECT_EQ(SetLines(1), ExpectedPush(1, 8, 8));
  EXPECT_EQ(bridge->SlotStatus(1), 2) << "ready, master switch off";

  ConnectConsole();
  SetGainFromConsole(16 + 13, 50);
  // Sent second as a marker: once this gain has arrived, the one for channel 13 would have arrived
  // before it. 24 pushed lines and this one make 25.
  SetGainFromConsole(16 + 7, 33);
  ASSERT_TRUE(WaitForLastLine(1, "set IO:Current/InCh/HAGain 7 0 33"));
  EXPECT_EQ(SetLines(1).size(), 25u) << "channel 13 lies beyond the unit's 8 inputs";
}

TEST_F(TioLinkProgram, ChannelThirteenTravelsAsX5Y1WithAnExtentOf8) {
  AddUnit(0, [](tiosim::Options& o) { o.gainXExtent = 8; });
  StorePadsOff();
  StartProgram();
  ASSERT_TRUE(WaitReady(0));
  ConnectConsole();
  SetGainFromConsole(13, 50);
  // With 8 columns, channel 13 splits into x = 13 % 8 = 5 and y = 13 / 8 = 1.
  EXPECT_TRUE(WaitForLastLine(0, "set IO:Current/InCh/HAGain 5 1 50"));
  EXPECT_EQ(Unit(0).Channel(13).gain, 50);
}

TEST_F(TioLinkProgram, ARefusedAddressIsAProblemAndStatusZero) {
  // Nothing listens on this loopback address.
  const std::string address = testsupport::UniqueLoopbackAddress();
  StoreString("TIO_IP_1", address);
  StartProgram();
  EXPECT_TRUE(WaitForLog(ProblemLine(1, address, "connection refused")));
  EXPECT_EQ(bridge->SlotStatus(1), 0);
}

// A unit's texts with a terminal's escape sequence, a NUL, a byte that is no UTF-8 and a backslash
// show in the window's log as text, the whole line.
TEST_F(TioLinkProgram, AUnitsTextsShowInTheLogEscapedAndWhole) {
  AddUnit(0, [](tiosim::Options& o) {
    // The s suffix keeps the bytes after the NUL; a plain literal would end there.
    o.name = "Stage\x1b[31m Left\0\xff\\x1b\x1b]0;owned\x07 End"s;
    o.deviceId = "ID\x08X";
    o.category = "Tio\x7f-D";
  });
  StartProgram();
  ASSERT_TRUE(WaitReady(0));
  // Control characters turn into a backslash, an x and two hex digits, the byte that is no UTF-8
  // into U+FFFD, and the unit's own backslash is doubled, so that its literal \x1b stays distinct
  // from a real escape character.
  const std::string shown = "Tio-Id: 1  " + UnitAddress(0) +
                            R"( - Tio\x7f-D -  - Stage\x1b[31m Left\x00)"
                            "\xEF\xBF\xBD"
                            R"(\\x1b\x1b]0;owned\x07 End - ID\x08X - Inputs: 16 - Outputs: 8)";
  EXPECT_TRUE(LogHas(QString::fromStdString(shown))) << Log().join('\n').toStdString();
}

TEST_F(TioLinkProgram, AUnitThatAnswersTheCountLateStillBecomesReady) {
  AddUnit(0, [](tiosim::Options& o) { o.prmnumDelayMs = 700; });
  StartProgram();
  EXPECT_TRUE(WaitReady(0));
}

TEST_F(TioLinkProgram, MasterSwitchReportsFollowLongAfterReady) {
  AddUnit(2, [](tiosim::Options& o) { o.master48 = true; });
  StartProgram();
  ASSERT_TRUE(WaitReady(2));
  ASSERT_TRUE(WaitUntil([&] { return bridge->SlotStatus(2) == 3; }));
  // Keeps the program running for two seconds after ready, so that the report arrives well after
  // the start-up exchange. Its last 0 switches the status from 3, master on, to 2.
  testsupport::Pump(2000);
  ASSERT_TRUE(Unit(2).SendLine("NOTIFY set IO:Current/Dev/48VMasterOn 0 0 0"));
  EXPECT_TRUE(WaitUntil([&] { return bridge->SlotStatus(2) == 2; }));
}

TEST_F(TioLinkProgram, AUnitThatClosesItsConnectionIsAProblem) {
  AddUnit(3);
  StartProgram();
  ASSERT_TRUE(WaitReady(3));
  Unit(3).DropConnection();
  EXPECT_TRUE(WaitForLog(ProblemLine(3, "the unit closed the connection")));
  EXPECT_EQ(bridge->SlotStatus(3), 0);
  // One loss gives one line: the pause leaves time for a repeat to show up.
  EXPECT_EQ(CountLogAfterPause(Problem(3)), 1);
}

TEST_F(TioLinkProgram, AUnitThatDropsDisturbsNeitherTheConsoleNorTheOtherUnits) {
  AddUnit(0);
  AddUnit(1);
  // Channels 3 and 4 belong to unit 0 and 17 to unit 1, the one that drops. Their pads are off so
  // that gains arrive as sent.
  for (int n : {3, 4, 17}) StoreInteger("Pad " + std::to_string(n), 0);
  StartProgram();
  ASSERT_TRUE(WaitReady(0));
  ASSERT_TRUE(WaitReady(1));
  ConnectConsole();
  Unit(1).DropConnection();
  // Records for the lost unit alternate with records for the healthy one. The last round sends 49,
  // so that value on channel 3 proves that none of the former held up the stream.
  for (int round = 0; round < 50; ++round) {
    SendWords({50000, 8, 17, static_cast<std::uint32_t>(round)});
    SendWords({50000, 8, 3, static_cast<std::uint32_t>(round)});
  }
  EXPECT_TRUE(WaitForLastLine(0, "set IO:Current/InCh/HAGain 3 0 49"));
  EXPECT_TRUE(WaitForLog(ProblemLine(1, "the unit closed the connection")));
  EXPECT_FALSE(LogHas("Client 127.0.0.1 disconnected"));
  // Sent after the loss has been logged, over the same console connection, to show that the
  // console is still served.
  SendWords({50000, 8, 4, 57});
  EXPECT_TRUE(WaitForLastLine(0, "set IO:Current/InCh/HAGain 4 0 57"));
}

TEST_F(TioLinkProgram, EveryConnectionClosesAtExit) {
  AddUnit(0);
  AddUnit(2);
  StartProgram();
  ASSERT_TRUE(WaitReady(0));
  ASSERT_TRUE(WaitReady(2));
  Stop();
  // Polled, because a unit notices the closed connection in its own time, not at the moment Stop()
  // returns.
  EXPECT_TRUE(WaitUntil([&] { return !Unit(0).HasConnection() && !Unit(2).HasConnection(); }));
}

}  // namespace
