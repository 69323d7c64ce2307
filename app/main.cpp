#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <optional>

#include "app/CommandLine.h"
#include "app/InstanceLock.h"
#include "app/ProcessStart.h"
#include "app/SessionEnd.h"
#include "app/StopSignals.h"
#include "controller/SettingsStore.h"
#include "headless/HeadlessDialogs.h"
#include "headless/HeadlessView.h"
#include "window/MainWindow.h"
#include "window/ProgramIcon.h"

namespace {

// The exit status of a run whose settings could not be saved at its end.
constexpr int kSettingsNotSaved = 3;

// Tells the run's exit status whether the save at the end failed.
struct ExitSave {
  bool failed = false;
  BridgeEnvironment Environment() {
    BridgeEnvironment environment;
    environment.exitSaveFailed = [this] { failed = true; };
    return environment;
  }
  int Status(int status) const { return failed ? kSettingsNotSaved : status; }
};

int RunWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  // Lets a Wayland desktop match the window to the installed menu entry and its icon.
  QGuiApplication::setDesktopFileName(mainwindow::kProgramId);
  QuitOnStopSignals(app);
  ExitSave exitSave;
  int status;
  {
    std::optional<MainWindow> window(std::in_place, exitSave.Environment());
    const SessionEndWatch sessionEnd([&window] { window.reset(); });
    window->showMinimized();
    status = app.exec();
  }
  return exitSave.Status(status);
}

// No GUI application object: nothing here needs a display or a platform plugin.
int RunHeadless(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QuitOnStopSignals(app);
  HeadlessView view;
  HeadlessDialogs dialogs;
  ExitSave exitSave;
  BridgeEnvironment environment = exitSave.Environment();
  environment.dialogs = &dialogs;
  int status;
  {
    std::optional<Bridge> bridge(std::in_place, environment, view);
    const SessionEndWatch sessionEnd([&bridge] { bridge.reset(); });
    status = app.exec();
  }
  return exitSave.Status(status);
}

}  // namespace

int main(int argc, char** argv) {
  PrepareProcess();
  QCoreApplication::setApplicationName("Vorenta");
  const CommandLine commandLine = ReadCommandLine(argc, argv);
  if (commandLine.exitCode) return *commandLine.exitCode;
  if (commandLine.headless) ProvideConsole();

  const QString settingsFile = QString::fromStdString(SettingsFilePath());
  InstanceLock lock(settingsFile);
  switch (lock.Take()) {
    case InstanceLock::Result::Taken:
      if (!lock.TakeOverLine().isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(lock.TakeOverLine()));
      break;
    case InstanceLock::Result::HeldByAnother:
      if (lock.HolderPid() > 0)
        std::fprintf(stderr, "Vorenta already runs with the settings file %s (process %lld).\n",
                     qPrintable(settingsFile), static_cast<long long>(lock.HolderPid()));
      else
        std::fprintf(stderr, "Vorenta already runs with the settings file %s.\n",
                     qPrintable(settingsFile));
      return 1;
    case InstanceLock::Result::Unavailable:
      // Without a folder for the lock the settings cannot be written either; the run goes on, as
      // it did before, and reports that at exit.
      std::fprintf(stderr, "Instance lock %s: %s; a second start is not refused.\n",
                   qPrintable(lock.LockPath()), qPrintable(lock.Problem()));
      break;
  }
  CatchStopSignals();
  return commandLine.headless ? RunHeadless(argc, argv) : RunWindow(argc, argv);
}
