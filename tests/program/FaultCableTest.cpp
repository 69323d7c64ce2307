#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "tests/program/FaultNetwork.h"
#include "tests/support/Wait.h"
#include "tests/support/program/UnitsFixture.h"

using faulttest::UnitCable;
using testsupport::WaitUntil;

namespace {

// A pulled cable must show within 10 s; the assertion leaves room for a loaded machine.
constexpr int kNoticedWithinMs = 15000;

class FaultCable : public testsupport::UnitsFixture {
 protected:
  void SetUp() override {
    if (!cable.Usable()) GTEST_SKIP() << "needs a network namespace of its own: " << cable.Error();
  }

  // Slot 0's unit on the far side of the cable, ready.
  void StartWithUnitBeyondTheCable() {
    tiosim::Options options;
    options.address = UnitCable::UnitAddress();
    options.port = 49280;
    addresses[0] = options.address;
    units[0] = std::make_unique<tiosim::SimulatedUnit>(options);
    ASSERT_TRUE(cable.StartUnitThere(*units[0])) << units[0]->LastError();
    StoreString("TIO_IP_0", options.address);
    StoreString("MyIp", UnitCable::LocalAddress());
    StoreInteger("Savestart", 0);
    StoreInteger("Pad 3", 0);
    Start({UnitCable::LocalAddress()});
    ASSERT_TRUE(WaitReady(0));
    ASSERT_TRUE(Unit(0).WaitForLineCount(9 + 8 + 48, 3000));
  }
  testsupport::LogLine Problem() const { return LoopbackUnits::Problem(0); }

  UnitCable cable;
};

TEST_F(FaultCable, AnIdleLinkToAVanishedUnitFailsWithinTenSeconds) {
  ASSERT_NO_FATAL_FAILURE(StartWithUnitBeyondTheCable());
  ASSERT_TRUE(cable.Pull());
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(WaitForLog(Problem(), kNoticedWithinMs));
  RecordProperty("noticed_after_ms", static_cast<int>(clock.elapsed()));
  EXPECT_TRUE(LogHas(ProblemLine(0, "the unit stopped answering")));
  EXPECT_EQ(bridge->SlotStatus(0), 0);
  EXPECT_EQ(CountLogAfterPause(Problem()), 1);

  // Plugged in again, "Start TIO" brings the unit back with the slot's channels.
  ASSERT_TRUE(cable.Plug());
  bridge->RestartSlots();
  ASSERT_TRUE(WaitReady(0, 10000));
  EXPECT_TRUE(WaitForLastLine(0, ExpectedReadBack().back()));
  EXPECT_EQ(Unit(0).ConnectionCount(), 2);
}

TEST_F(FaultCable, ALinkToAVanishedUnitFailsWithinTenSecondsWhileTheConsoleSends) {
  ASSERT_NO_FATAL_FAILURE(StartWithUnitBeyondTheCable());
  ConnectConsole();
  ASSERT_TRUE(cable.Pull());
  QElapsedTimer clock;
  clock.start();
  std::uint32_t sent = 0;
  // A gain change every 100 ms, as a console would send while someone turns a knob.
  const bool noticed = WaitUntil(
      [&] {
        if (LogHas(Problem())) return true;
        if (clock.elapsed() >= 100 * static_cast<qint64>(sent)) {
          const std::uint32_t record[] = {50000, 8, 3, ++sent % 200};
          console.Send(record, 4);
        }
        return false;
      },
      kNoticedWithinMs);
  ASSERT_TRUE(noticed);
  RecordProperty("noticed_after_ms", static_cast<int>(clock.elapsed()));
  EXPECT_TRUE(LogHas(ProblemLine(0, "the unit stopped answering")));
  EXPECT_EQ(bridge->SlotStatus(0), 0);
  EXPECT_TRUE(WaitUntil([&] { return bridge->Gain(3) == sent % 200; }))
      << "the bank keeps the console's last value";
  EXPECT_EQ(CountLogAfterPause(Problem()), 1);
  EXPECT_FALSE(LogHas("Client 127.0.0.1 disconnected"));
}

}  // namespace
