#include <gtest/gtest.h>
#include <windows.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <thread>

#include "app/ConsoleControl.h"
#include "app/StopSignals.h"

namespace {

constexpr int kNoQuit = 7;
constexpr int kMostRunMs = 5000;

// The run of one application object, ended by the loop's own quit or, failing that, a time limit
// that says so in the exit code.
class StopEventsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CatchStopSignals(); }

  int argc = 1;
  char name[8] = "windows";
  char* argv[2] = {name, nullptr};
};

int RunUntilQuit(QCoreApplication& app) {
  QTimer::singleShot(kMostRunMs, &app, [] { QCoreApplication::exit(kNoQuit); });
  return app.exec();
}

TEST_F(StopEventsTest, CtrlCAndCtrlBreakEndTheRunThroughItsEventLoop) {
  for (const DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
    QCoreApplication app(argc, argv);
    QuitOnStopSignals(app);
    std::atomic<int> handled{-1};
    std::thread system([&] { handled = OnConsoleControl(event); });
    system.join();  // these two return at once: the process goes on to its regular end
    EXPECT_EQ(handled, TRUE);
    EXPECT_EQ(RunUntilQuit(app), 0) << "event " << event;
  }
}

TEST_F(StopEventsTest, AnEventBeforeTheLoopRunsEndsItAsSoonAsItStarts) {
  EXPECT_EQ(OnConsoleControl(CTRL_C_EVENT), TRUE);
  QCoreApplication app(argc, argv);
  QuitOnStopSignals(app);
  EXPECT_EQ(RunUntilQuit(app), 0);
}

// Windows ends the process as soon as the handler returns: it holds on until the run's shutdown,
// which ends with the application object, is over.
TEST_F(StopEventsTest, ClosingTheConsoleWaitsForTheRunsShutdown) {
  for (const DWORD event :
       {DWORD{CTRL_CLOSE_EVENT}, DWORD{CTRL_LOGOFF_EVENT}, DWORD{CTRL_SHUTDOWN_EVENT}}) {
    std::atomic<bool> returned{false};
    std::thread system;
    {
      QCoreApplication app(argc, argv);
      QuitOnStopSignals(app);
      system = std::thread([&] {
        OnConsoleControl(event);
        returned = true;
      });
      EXPECT_EQ(RunUntilQuit(app), 0) << "event " << event;
      EXPECT_FALSE(returned) << "event " << event;
    }
    system.join();
    EXPECT_TRUE(returned);
  }
}

}  // namespace
