#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/UnitsFixture.h"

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

TEST_F(ShutdownOrder, SettingsThenPauseThenConsoleThenUnits) {
  AddUnit(0);
  StartProgram();
  ASSERT_TRUE(WaitReady(0));
  ConnectConsole();

  std::atomic<Clock::rep> consoleClosed{0};
  std::atomic<Clock::rep> unitClosed{0};
  std::atomic<bool> watching{true};
  std::thread consoleWatch([&] {
    console.WaitClosed(10000);
    consoleClosed = Clock::now().time_since_epoch().count();
  });
  std::thread unitWatch([&] {
    while (watching && Unit(0).HasConnection()) std::this_thread::sleep_for(milliseconds(1));
    unitClosed = Clock::now().time_since_epoch().count();
  });

  const Clock::time_point before = Clock::now();
  Stop();
  consoleWatch.join();
  watching = false;
  unitWatch.join();

  const Clock::time_point saved = ModificationTime(SettingsPath());
  const Clock::time_point console(Clock::duration(consoleClosed.load()));
  const Clock::time_point unit(Clock::duration(unitClosed.load()));
  EXPECT_GE(saved, before) << "the settings are written by the exit";
  EXPECT_GE(console - saved, milliseconds(90)) << "100 ms pass between saving and closing";
  EXPECT_LE(console, unit) << "the console is dropped before the units are stopped";
}

}  // namespace
