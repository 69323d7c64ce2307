#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/support/RawConsole.h"
#include "tests/support/Wait.h"
#include "tests/support/program/UnitsFixture.h"

namespace {

using Clock = std::chrono::system_clock;
using std::chrono::milliseconds;

class ShutdownOrder : public testsupport::UnitsFixture {};

Clock::time_point ModificationTime(const QString& path) {
  struct stat info {};
  stat(path.toLocal8Bit().constData(), &info);
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// What the unit found when its connection ended; shared with the unit's thread, which may outlive
// the test's own variables.
struct UnitEnd {
  std::atomic<int> consolePort{0};  // 0 until the exit begins
  std::atomic<bool> seen{false};
  std::atomic<bool> consolePortOpen{false};
};

TEST_F(ShutdownOrder, SettingsThenConsoleThenUnitsAndTheLastRecordReachesItsUnit) {
  const auto unitEnd = std::make_shared<UnitEnd>();
  AddUnit(0, [unitEnd](tiosim::Options& options) {
    // The console server stops listening only after its console's thread has ended, so a port
    // that still takes a connection here means the unit went before the console.
    options.onPeerClosed = [unitEnd] {
      if (unitEnd->consolePort == 0 || unitEnd->seen) return;
      unitEnd->consolePortOpen =
          testsupport::RawConsole("127.0.0.1", unitEnd->consolePort).connected();
      unitEnd->seen = true;
    };
  });
  StoreInteger("Pad 3", 0);
  StartProgram();
  ASSERT_TRUE(WaitReady(0));
  ConnectConsole();

  std::atomic<Clock::rep> consoleClosed{0};
  std::thread watch([&] {
    if (console.WaitClosed(10000)) consoleClosed = Clock::now().time_since_epoch().count();
  });

  unitEnd->consolePort = bridge->ConsolePort();
  const Clock::time_point before = Clock::now();
  SendWords({50000, 8, 3, 61});
  Stop();
  watch.join();

  const Clock::time_point saved = ModificationTime(SettingsPath());
  const Clock::time_point consoleAt(Clock::duration(consoleClosed.load()));
  // A file's time comes from the kernel's coarse clock, which may lag the fine one by a tick.
  EXPECT_GE(saved, before - milliseconds(10)) << "the settings are written by the exit";
  ASSERT_TRUE(testsupport::WaitUntil([&] { return unitEnd->seen.load(); }))
      << "the unit's connection did not end";
  EXPECT_FALSE(unitEnd->consolePortOpen) << "the console is dropped before the units are stopped";
  EXPECT_GE(consoleAt, saved - milliseconds(10)) << "the console is dropped after the save";
  const std::vector<std::string> lines = SetLines(0);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "set IO:Current/InCh/HAGain 3 0 61"), lines.end())
      << "a record sent just before the exit reaches its unit";
}

}  // namespace
