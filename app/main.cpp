#include <QApplication>
#include <QCoreApplication>
#include <csignal>
#include <optional>
#include <string>

#include "app/CommandLine.h"
#include "app/InstanceLock.h"
#include "app/StartStopLines.h"
#include "app/StopSignals.h"
#include "controller/SettingsStore.h"
#include "headless/HeadlessDialogs.h"
#include "headless/HeadlessView.h"
#include "platform/StandardError.h"
#include "window/MainWindow.h"
#include "window/ProgramIcon.h"

namespace {

// The exit status of a run whose settings could not be saved at its end.
constexpr int kSettingsNotSaved = 3;

// Tells the run's exit status and its stop line whether the save at the end failed.
struct ExitSave {
  std::optional<std::string> failure;
  BridgeEnvironment Environment() {
    BridgeEnvironment environment;
    environment.exitSaveFailed = [this](const std::string& why) { failure = why; };
    return environment;
  }
  int Status(int status) const {
    const QString settingsFile = QString::fromStdString(SettingsFilePath());
    platform::WriteStandardError(
        StopLine(QCoreApplication::applicationPid(), settingsFile, failure),
        failure ? platform::LogLevel::Error : platform::LogLevel::Info);
    return failure ? kSettingsNotSaved : status;
  }
};

int RunWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  // Lets a Wayland desktop match the window to the installed menu entry and its icon.
  QGuiApplication::setDesktopFileName(mainwindow::kProgramId);
  QuitOnStopSignals(app);
  ExitSave exitSave;
  int status;
  {
    MainWindow window(exitSave.Environment());
    window.showMinimized();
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
    Bridge bridge(environment, view);
    status = app.exec();
  }
  return exitSave.Status(status);
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication::setApplicationName("Vorenta");
  const CommandLine commandLine = ReadCommandLine(argc, argv);
  if (commandLine.exitCode) return *commandLine.exitCode;

  const QString settingsFile = QString::fromStdString(SettingsFilePath());
  InstanceLock lock(settingsFile);
  switch (lock.Take()) {
    case InstanceLock::Result::Taken:
      if (!lock.TakeOverLine().isEmpty())
        platform::WriteStandardError(lock.TakeOverLine().toStdString(), platform::LogLevel::Info);
      break;
    case InstanceLock::Result::HeldByAnother: {
      std::string line =
          "Vorenta already runs with the settings file " + settingsFile.toStdString();
      if (lock.HolderPid() > 0) line += " (process " + std::to_string(lock.HolderPid()) + ")";
      platform::WriteStandardError(line + ".", platform::LogLevel::Error);
      return 1;
    }
    case InstanceLock::Result::Unavailable:
      // Without a folder for the lock the settings cannot be written either; the run goes on, as
      // it did before, and reports that at exit.
      platform::WriteStandardError("Instance lock " + lock.LockPath().toStdString() + ": " +
                                       lock.Problem().toStdString() +
                                       "; a second start is not refused.",
                                   platform::LogLevel::Warning);
      break;
  }
  platform::WriteStandardError(
      StartLine(QCoreApplication::applicationPid(), commandLine.headless, settingsFile),
      platform::LogLevel::Info);
  CatchStopSignals();
  return commandLine.headless ? RunHeadless(argc, argv) : RunWindow(argc, argv);
}
