#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

#include "platform/FileDescriptor.h"
#include "tests/support/ConfigHome.h"

// One of the build's programs run as a child process, with a settings folder of the test's own
// that the test reads and writes as well. Its output is collected as it is waited for.
class VorentaProcess {
 public:
  VorentaProcess() = default;
  ~VorentaProcess() { Kill(); }
  VorentaProcess(const VorentaProcess&) = delete;
  VorentaProcess& operator=(const VorentaProcess&) = delete;

  // Starts the program of the build folder (for example "Vorenta"), or the one at an absolute
  // path, on the offscreen platform, or
  // with no display at all when withoutDisplay is set, with its settings (and its runtime folder)
  // in programConfigHome, or in the test's folder when that is empty. A start after an exit
  // collects its output afresh.
  void Start(const QString& binary, const QStringList& arguments = {},
             const QString& programConfigHome = {});
  // Waits until standard output or standard error shows one of the texts.
  bool WaitForOutput(QProcess::ProcessChannel channel, const std::vector<QByteArray>& texts,
                     int timeoutMs = 10000);
  // Hands bytes to the program's standard input.
  void Write(const QByteArray& bytes);
  void Signal(int signalNumber);
  // False when the program did not end in time.
  bool WaitForExit(int timeoutMs);
  // SIGTERM, and the exit that follows.
  bool Terminate(int timeoutMs = 20000);
  // Kills a program that still runs, and waits for it.
  void Kill();
  // The program ended by itself with status 0.
  bool ExitedCleanly() const;
  // The status the program ended with by itself; -1 while it runs or when a signal ended it.
  int ExitCode() const;
  qint64 ProcessId() const { return program.processId(); }

  const QByteArray& Output() const { return output; }
  const QByteArray& Errors() const { return errors; }

  testsupport::ScopedConfigHome configHome;
  bool withoutDisplay = false;
  // The program runs in a session of its own whose terminal is a pseudo-terminal the test holds,
  // as a start from a shell has one; its output still comes through the pipes.
  bool withTerminal = false;
  // Set in the program's environment besides the test's own, for the next start.
  std::map<QString, QString> extraEnvironment;

 private:
  void TakeOutput();

  void GiveTerminal();

  QProcess program;
  platform::FileDescriptor terminal;
  std::string terminalPath;
  QByteArray output;
  QByteArray errors;
};
