#pragma once

#include <QString>
#include <functional>

#include "controller/ControlProtocol.h"

// A command of the command line for the instance that runs with the settings file: its reply is
// printed, standard output and standard error as the instance says, and its exit status returned.
// With no instance running, set-slot and set-port change the settings file instead.
int RunControlCommand(const control::Request& request, const QString& settingsFile);

// "Vorenta already runs with the settings file ... (process n)."
QString AlreadyRunsText(const QString& settingsFile, qint64 holderPid);

// A second start of the window: asks the running instance to show its window. When that one runs
// without a window, says so on standard error and through showMessage.
// Returns the second start's exit status.
int ShowRunningWindow(const QString& settingsFile, qint64 holderPid,
                      const std::function<void(const QString&)>& showMessage);
