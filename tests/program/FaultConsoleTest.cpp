#include <gtest/gtest.h>

#include "tests/support/RawConsole.h"
#include "tests/support/UnitsFixture.h"
#include "tests/support/Wait.h"

using testsupport::WaitUntil;

namespace {

struct CutRecord {
  const char* name;
  std::vector<std::uint8_t> tornBytes;  // of the record's fourth word, sent before the hang-up
  bool errorLogged;                     // a word cut in two ends the connection with an error
};

void PrintTo(const CutRecord& cut, std::ostream* out) {
  *out << cut.name;
}

class FaultConsole : public testsupport::UnitsFixture,
                     public ::testing::WithParamInterface<CutRecord> {};

TEST_P(FaultConsole, ARecordCutByAHangUpCompletesWithTheNextConsolesWord) {
  const CutRecord cut = GetParam();
  AddUnit(0);
  StoreInteger("Pad 5", 0);
  StoreInteger("Werte 5", 10);
  StartProgram();
  ASSERT_TRUE(WaitReady(0));
  ASSERT_TRUE(Unit(0).WaitForLineCount(9 + 8 + 48, 3000));
  const std::size_t pushed = SetLines(0).size();

  {
    testsupport::RawConsole hangingUp("127.0.0.1", bridge->ConsolePort());
    ASSERT_TRUE(hangingUp.connected());
    hangingUp.SendWords({50000, 8, 5});
    hangingUp.Send(cut.tornBytes);
  }
  ASSERT_TRUE(WaitForLog("Client 127.0.0.1 disconnected"));
  EXPECT_TRUE(LogHas("Client: 127.0.0.1 connected"));
  EXPECT_EQ(bridge->Werte(5), 10) << "three words are no record yet";
  EXPECT_EQ(SetLines(0).size(), pushed);

  console.Connect("127.0.0.1", bridge->ConsolePort());
  ASSERT_TRUE(WaitUntil([&] { return CountLog("Client: 127.0.0.1 connected") == 2; }));
  // The first console's lines all came before this one.
  EXPECT_EQ(!Log().filter("Client error message: ").isEmpty(), cut.errorLogged);
  SendWords({42});
  ASSERT_TRUE(WaitForLastLine(0, "set IO:Current/InCh/HAGain 5 0 42"));
  EXPECT_EQ(bridge->Werte(5), 42);
  EXPECT_EQ(SetLines(0).size(), pushed + 1);
  SendWords({50000, 8, 6, 7});
  EXPECT_TRUE(WaitUntil([&] { return bridge->Werte(6) == 7; })) << "in step again";
  console.Close();
  EXPECT_TRUE(WaitUntil([&] { return CountLog("Client 127.0.0.1 disconnected") == 2; }));
  Stop();
  EXPECT_EQ(StoredInteger("Werte 5"), 42);
}

INSTANTIATE_TEST_SUITE_P(Cuts, FaultConsole,
                         ::testing::Values(CutRecord{"BetweenWords", {}, false},
                                           CutRecord{"InsideAWord", {99, 0}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
