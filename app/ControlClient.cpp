/*
 * Carries a request to the running instance over its control socket and turns the outcome into
 * printed text and an exit status. RunControlCommand and ShowRunningWindow both derive the socket
 * path from the settings file and send through Ask. When no instance can be reached,
 * RunControlCommand goes on to WithoutInstance, which takes the instance lock before it touches
 * the settings file. ShowRunningWindow has no such fallback: its caller already knows that another
 * process holds the lock.
 */
#include "app/ControlClient.h"

#include <cstdio>

#include "app/InstanceLock.h"
#include "controller/ControlCommands.h"
#include "platform/ControlSocket.h"

namespace {

// Long enough for a rebind of the console port or a reload; a status takes milliseconds.
constexpr int kReplyTimeoutMs = 10000;
constexpr int kShowWindowTimeoutMs = 3000;

void Print(const control::Reply& reply) {
  for (const control::Reply::Line& line : reply.lines)
    std::fprintf(line.stream == control::Reply::Stream::Out ? stdout : stderr, "%s\n",
                 line.text.c_str());
}

int Printed(const control::Reply& reply) {
  Print(reply);
  return reply.exitCode;
}

int Failed(const QString& text) {
  std::fprintf(stderr, "%s\n", qPrintable(text));
  return 1;
}

// Empty in two cases: no answer came, or one came that does not decode. The caller tells them
// apart by exchange.outcome, which stays Answered in the second.
std::optional<control::Reply> Ask(const QString& path, const control::Request& request,
                                  int timeoutMs, platform::ControlExchange& exchange) {
  exchange = platform::AskControlSocket(path, control::EncodeRequest(request), timeoutMs);
  if (exchange.outcome != platform::ControlOutcome::Answered) return std::nullopt;
  return control::DecodeReply(exchange.reply);
}

// No instance answers: the lock tells whether none runs, and keeps one from starting while the
// file changes.
int WithoutInstance(const control::Request& request, const QString& settingsFile,
                    const std::string& why) {
  // Held until this function returns, so the change to the settings file below is finished before
  // another start can take the lock.
  InstanceLock lock(settingsFile);
  switch (lock.Take()) {
    case InstanceLock::Result::Taken:
      break;
    case InstanceLock::Result::HeldByAnother:
      // chopped(1) drops the full stop so that the sentence can go on: "... (process 812) and does
      // not answer on its control socket: ...".
      return Failed(AlreadyRunsText(settingsFile, lock.HolderPid()).chopped(1) +
                    QStringLiteral(" and does not answer on its control socket: %1.")
                        .arg(QString::fromStdString(why)));
    case InstanceLock::Result::Unavailable:
      return Failed(QStringLiteral("Instance lock %1: %2.").arg(lock.LockPath(), lock.Problem()));
  }
  using Kind = control::Request::Kind;
  // The other commands need a live instance; only these two can be carried out on the file alone.
  if (request.kind != Kind::SetSlot && request.kind != Kind::SetPort)
    return Failed(
        QStringLiteral("Vorenta does not run with the settings file %1.").arg(settingsFile));
  return Printed(control::ChangeSettingsFile(request));
}

}  // namespace

QString AlreadyRunsText(const QString& settingsFile, qint64 holderPid) {
  // A pid of 0 means that the lock file did not name its holder, so the process is left out. The
  // two-argument arg() fills both places in one pass, which keeps a "%2" inside the path as it is.
  if (holderPid > 0)
    return QStringLiteral("Vorenta already runs with the settings file %1 (process %2).")
        .arg(settingsFile, QString::number(holderPid));
  return QStringLiteral("Vorenta already runs with the settings file %1.").arg(settingsFile);
}

int RunControlCommand(const control::Request& request, const QString& settingsFile) {
  const platform::ControlSocketPath socket = platform::ControlSocketPathFor(settingsFile);
  // Without a socket path nobody can be asked, but the lock still tells whether an instance runs.
  if (socket.path.isEmpty()) return WithoutInstance(request, settingsFile, socket.problem);
  platform::ControlExchange exchange;
  const std::optional<control::Reply> reply = Ask(socket.path, request, kReplyTimeoutMs, exchange);
  if (reply) return Printed(*reply);
  // Only this outcome leads to the settings file. After Failed an instance may still be running,
  // so the error is reported and nothing is changed.
  if (exchange.outcome == platform::ControlOutcome::NoInstance)
    return WithoutInstance(request, settingsFile, exchange.problem);
  if (exchange.outcome == platform::ControlOutcome::Failed)
    return Failed(QStringLiteral("Control socket %1: %2.")
                      .arg(socket.path, QString::fromStdString(exchange.problem)));
  return Failed(QStringLiteral("Control socket %1: the reply cannot be read.").arg(socket.path));
}

int ShowRunningWindow(const QString& settingsFile, qint64 holderPid,
                      const std::function<void(const QString&)>& showMessage) {
  const QString alreadyRuns = AlreadyRunsText(settingsFile, holderPid);
  const platform::ControlSocketPath socket = platform::ControlSocketPathFor(settingsFile);
  control::Request request;
  request.kind = control::Request::Kind::ShowWindow;
  platform::ControlExchange exchange;
  // An empty path skips the exchange and counts as no reply.
  const std::optional<control::Reply> reply =
      socket.path.isEmpty() ? std::nullopt
                            : Ask(socket.path, request, kShowWindowTimeoutMs, exchange);
  if (reply && reply->exitCode == 0) {
    std::fprintf(stderr, "%s Its window is shown.\n", qPrintable(alreadyRuns));
    return 0;
  }
  // Only kNoWindow proves that the instance runs without a window; after a missing reply or
  // another error, nothing more than "already runs" is said.
  if (!reply || reply->exitCode != control::kNoWindow) return Failed(alreadyRuns);
  const QString text = alreadyRuns.chopped(1) + QStringLiteral(" without a window.");
  std::fprintf(stderr, "%s\n", qPrintable(text));
  showMessage(text);
  return 1;
}
