/*
 * Runs a program as a child process and gathers what it prints. Start puts together the
 * environment, attaches a terminal if asked and launches; the waiting methods then move the
 * child's output into two growing buffers. Those buffers are therefore only as fresh as the last
 * wait.
 */
#include "tests/program/VorentaProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QProcessEnvironment>
#include <csignal>
#include <cstdlib>

#include "tests/support/Wait.h"

void VorentaProcess::Start(const QString& binary, const QStringList& arguments,
                           const QString& programConfigHome) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const QString home = programConfigHome.isEmpty() ? configHome.Path() : programConfigHome;
  environment.insert("XDG_CONFIG_HOME", home);
  // The control socket goes with the settings, and no socket outlives the test.
  environment.insert("XDG_RUNTIME_DIR", home);
  if (withoutDisplay) {
    // The platform variable goes as well, since an inherited value could still give the program a
    // platform without a display.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
      environment.remove(name);
  } else {
    environment.insert("QT_QPA_PLATFORM", "offscreen");
  }
  // Read only by a build with the thread sanitizer.
  environment.insert("TSAN_OPTIONS", environment.value("TSAN_OPTIONS") +
                                         " suppressions=" VORENTA_SOURCE_DIR
                                         "/tests/program/QtPainting.tsan.supp");
  // Inserted last, so a test's own values win over everything set above.
  for (const auto& [name, value] : extraEnvironment) environment.insert(name, value);
  program.setProcessEnvironment(environment);
  // Has to come before the start, because the modifier it installs runs in the new child.
  if (withTerminal) GiveTerminal();
  output.clear();
  errors.clear();
  program.start(QDir::isAbsolutePath(binary) ? binary : VORENTA_BINARY_DIR "/" + binary, arguments);
}

// Only calls that are safe between fork and exec run in the child.
void VorentaProcess::GiveTerminal() {
  // O_NOCTTY keeps the terminal from becoming the test's own. If a step fails, no modifier is
  // installed and the program starts without this terminal.
  terminal.reset(::posix_openpt(O_RDWR | O_NOCTTY));
  if (!terminal || ::grantpt(terminal.get()) != 0 || ::unlockpt(terminal.get()) != 0) return;
  terminalPath = ::ptsname(terminal.get());
  // The pointer is taken before the fork and refers to a member, so the child needs no allocation
  // and the text is still there when it runs.
  program.setChildProcessModifier([path = terminalPath.c_str()] {
    ::setsid();
    // A session leader's first terminal becomes its own.
    const int fd = ::open(path, O_RDWR);
    // The session keeps its terminal without this descriptor. Numbers 0 to 2 stay open because
    // they are the standard streams.
    if (fd > STDERR_FILENO) ::close(fd);
  });
}

bool VorentaProcess::WaitForOutput(QProcess::ProcessChannel channel,
                                   const std::vector<QByteArray>& texts, int timeoutMs) {
  return testsupport::WaitUntil(
      [&] {
        // Output is appended before each search, so a text that arrives in two pieces is still
        // found.
        TakeOutput();
        const QByteArray& taken = channel == QProcess::StandardOutput ? output : errors;
        for (const QByteArray& text : texts) {
          if (taken.contains(text)) return true;
        }
        return false;
      },
      timeoutMs);
}

void VorentaProcess::Write(const QByteArray& bytes) {
  program.write(bytes);
  // Pushes the bytes out even when no event loop runs afterwards.
  program.waitForBytesWritten(1000);
}

void VorentaProcess::Signal(int signalNumber) {
  const auto pid = static_cast<pid_t>(program.processId());
  // The id is 0 when nothing runs, and kill with 0 would signal the test's own process group.
  if (pid > 0) ::kill(pid, signalNumber);
}

bool VorentaProcess::WaitForExit(int timeoutMs) {
  // The state is checked first because waitForFinished returns false for a process that has
  // already ended.
  const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(timeoutMs);
  TakeOutput();
  return ended;
}

bool VorentaProcess::Terminate(int timeoutMs) {
  Signal(SIGTERM);
  return WaitForExit(timeoutMs);
}

void VorentaProcess::Kill() {
  if (program.state() == QProcess::NotRunning) return;
  program.kill();
  program.waitForFinished(5000);
}

bool VorentaProcess::ExitedCleanly() const {
  return program.state() == QProcess::NotRunning && program.exitStatus() == QProcess::NormalExit &&
         program.exitCode() == 0;
}

int VorentaProcess::ExitCode() const {
  if (program.state() != QProcess::NotRunning || program.exitStatus() != QProcess::NormalExit)
    return -1;
  return program.exitCode();
}

// Reading empties the process's own buffers, so each byte is added once.
void VorentaProcess::TakeOutput() {
  output += program.readAllStandardOutput();
  errors += program.readAllStandardError();
}
