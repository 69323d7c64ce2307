#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <optional>
#include <string>

#include "app/CommandLine.h"
#include "app/ControlClient.h"
#include "app/ControlServing.h"
#include "app/InstanceLock.h"
#include "app/ProcessStart.h"
#include "app/SessionEnd.h"
#include "app/StartStopLines.h"
#include "app/StopSignals.h"
#include "controller/SettingsStore.h"
#include "headless/HeadlessDialogs.h"
#include "headless/HeadlessView.h"
#include "platform/StandardError.h"
#include "window/MainWindow.h"
#include "window/ProgramIcon.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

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

// Started from a shell rather than from the desktop: standard error or the session has a terminal.
bool HasTerminal() {
#ifdef Q_OS_UNIX
  if (::isatty(STDERR_FILENO) != 0) return true;
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  ::close(tty);
  return true;
#else
  return false;
#endif
}

bool HasDisplay() {
  return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
         qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

// The control socket is served only by the run that holds the instance lock.
struct Serving {
  QString settingsFile;
  bool lockHeld = false;
};

int RunWindow(int argc, char** argv, const Serving& serving) {
  QApplication app(argc, argv);
  // Lets a Wayland desktop match the window to the installed menu entry and its icon.
  QGuiApplication::setDesktopFileName(mainwindow::kProgramId);
  QuitOnStopSignals(app);
  ExitSave exitSave;
  int status;
  {
    std::optional<MainWindow> window(std::in_place, exitSave.Environment());
    std::optional<ControlServing> control;
    // The control socket goes first: it serves the window's bridge.
    const SessionEndWatch sessionEnd([&window, &control] {
      control.reset();
      window.reset();
    });
    window->showMinimized();
    if (serving.lockHeld)
      control.emplace(
          window->Core(), [&window] { return window->BringToFront(); }, serving.settingsFile);
    status = app.exec();
  }
  return exitSave.Status(status);
}

// No GUI application object: nothing here needs a display or a platform plugin.
int RunHeadless(int argc, char** argv, const Serving& serving) {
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
    std::optional<ControlServing> control;
    if (serving.lockHeld) control.emplace(*bridge, nullptr, serving.settingsFile);
    const SessionEndWatch sessionEnd([&bridge, &control] {
      control.reset();
      bridge.reset();
    });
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
  if (commandLine.command) {
    QCoreApplication app(argc, argv);
    return RunControlCommand(*commandLine.command, settingsFile);
  }
  InstanceLock lock(settingsFile);
  switch (lock.Take()) {
    case InstanceLock::Result::Taken:
      if (!lock.TakeOverLine().isEmpty())
        platform::WriteStandardError(lock.TakeOverLine().toStdString(), platform::LogLevel::Info);
      break;
    case InstanceLock::Result::HeldByAnother: {
      if (!commandLine.headless) {
        return ShowRunningWindow(settingsFile, lock.HolderPid(), [&](const QString& text) {
          // Standard error has the line; without a display a box cannot show.
          if (HasTerminal() || !HasDisplay()) return;
          QApplication app(argc, argv);
          QMessageBox::information(nullptr, QStringLiteral("Vorenta"), text);
        });
      }
      platform::WriteStandardError(AlreadyRunsText(settingsFile, lock.HolderPid()).toStdString(),
                                   platform::LogLevel::Error);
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
  const Serving serving{settingsFile, lock.Held()};
  return commandLine.headless ? RunHeadless(argc, argv, serving) : RunWindow(argc, argv, serving);
}
