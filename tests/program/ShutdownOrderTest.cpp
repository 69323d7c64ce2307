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

  // One watcher looks at both ends, so that the order it sees cannot come from two threads
  // waking at different times: a console dropped first has its end waiting on loopback before
  // the unit's connection goes.
  std::atomic<Clock::rep> consoleClosed{0};
  std::atomic<bool> consoleGoneBeforeUnit{false};
  std::thread watch([&] {
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < limit) {
      const bool unitGone = !Unit(0).HasConnection();
      if (consoleClosed == 0 && console.WaitClosed(0))
        consoleClosed = Clock::now().time_since_epoch().count();
      if (unitGone) {
        consoleGoneBeforeUnit = consoleClosed != 0;
        return;
      }
      std::this_thread::sleep_for(milliseconds(1));
    }
  });

  const Clock::time_point before = Clock::now();
  Stop();
  watch.join();

  const Clock::time_point saved = ModificationTime(SettingsPath());
  const Clock::time_point console(Clock::duration(consoleClosed.load()));
  EXPECT_GE(saved, before) << "the settings are written by the exit";
  EXPECT_TRUE(consoleGoneBeforeUnit) << "the console is dropped before the units are stopped";
  EXPECT_GE(console - saved, milliseconds(90)) << "100 ms pass between saving and closing";
}

}  // namespace
