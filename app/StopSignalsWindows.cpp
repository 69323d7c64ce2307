#include <windows.h>

#include <QCoreApplication>
#include <QWinEventNotifier>
#include <cstdio>

#include "app/ConsoleControl.h"
#include "app/StopSignals.h"
#include "platform/Win32Error.h"

namespace {

// Windows allows a console process about five seconds after such an event; the shutdown takes
// well under one.
constexpr DWORD kMostShutdownWaitMs = 10000;

// Set by the handler, taken by the notifier on the Qt thread: stays set until the event loop
// runs, so an early Ctrl+C still ends the run as soon as it starts.
HANDLE stopRequested = nullptr;
// Set once the application object is gone, the run's shutdown with it.
HANDLE runEnded = nullptr;

}  // namespace

int OnConsoleControl(unsigned long event) {
  SetEvent(stopRequested);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  WaitForSingleObject(runEnded, kMostShutdownWaitMs);
  return TRUE;
}

void CatchStopSignals() {
  stopRequested = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  runEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stopRequested == nullptr || runEnded == nullptr) {
    std::fprintf(stderr, "Ctrl+C and closing the console end the run without shutdown: %s\n",
                 platform::Win32ErrorMessage(GetLastError()).c_str());
    return;
  }
  SetConsoleCtrlHandler([](DWORD event) -> BOOL { return OnConsoleControl(event); }, TRUE);
}

void QuitOnStopSignals(QCoreApplication& app) {
  if (stopRequested == nullptr) return;
  ResetEvent(runEnded);
  auto* notifier = new QWinEventNotifier(stopRequested, &app);
  QObject::connect(notifier, &QWinEventNotifier::activated, &app, [] { QCoreApplication::quit(); });
  QObject::connect(&app, &QObject::destroyed, [] { SetEvent(runEnded); });
}
