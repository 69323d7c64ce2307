#include <QApplication>
#include <QCoreApplication>
#include <csignal>
#include <cstdio>

#include "app/CommandLine.h"
#include "app/InstanceLock.h"
#include "app/StopSignals.h"
#include "controller/SettingsStore.h"
#include "headless/HeadlessDialogs.h"
#include "headless/HeadlessView.h"
#include "window/MainWindow.h"
#include "window/ProgramIcon.h"

namespace {

int RunWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  // Lets a Wayland desktop match the window to the installed menu entry and its icon.
  QGuiApplication::setDesktopFileName(mainwindow::kProgramId);
  QuitOnStopSignals(app);
  TMainWindow window;
  window.showMinimized();
  return app.exec();
}

// No GUI application object: nothing here needs a display or a platform plugin.
int RunHeadless(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QuitOnStopSignals(app);
  THeadlessView view;
  THeadlessDialogs dialogs;
  TEnvironment environment;
  environment.dialogs = &dialogs;
  TNetworkGainManager bridge(environment, view);
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication::setApplicationName("Vorenta");
  const TCommandLine commandLine = ReadCommandLine(argc, argv);
  if (commandLine.exitCode) return *commandLine.exitCode;

  const QString settingsFile = QString::fromStdString(SettingsFilePath());
  TInstanceLock lock(settingsFile);
  switch (lock.Take()) {
    case TInstanceLock::Result::Taken:
      break;
    case TInstanceLock::Result::HeldByAnother:
      std::fprintf(stderr, "Vorenta already runs with the settings file %s (process %lld).\n",
                   qPrintable(settingsFile), static_cast<long long>(lock.HolderPid()));
      return 1;
    case TInstanceLock::Result::Unavailable:
      // Without a folder for the lock the settings cannot be written either; the run goes on, as
      // it did before, and reports that at exit.
      std::fprintf(stderr, "Instance lock %s: %s; a second start is not refused.\n",
                   qPrintable(lock.LockPath()), qPrintable(lock.Problem()));
      break;
  }
  CatchStopSignals();
  return commandLine.headless ? RunHeadless(argc, argv) : RunWindow(argc, argv);
}
