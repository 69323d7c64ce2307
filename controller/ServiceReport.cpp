#include "controller/ServiceReport.h"

#include <chrono>
#include <exception>

#include "platform/ServiceNotifier.h"

namespace {

// How soon a change shows in the status line: the slots and the console are looked at this often.
constexpr std::chrono::milliseconds kStatusLook{250};

bool ServiceManagerListens() {
  return !qEnvironmentVariableIsEmpty("NOTIFY_SOCKET");
}

}  // namespace

ServiceReport::ServiceReport(Snapshot look) : snapshot(std::move(look)) {
  if (!ServiceManagerListens()) return;
  statusTimer.setInterval(kStatusLook);
  QObject::connect(&statusTimer, &QTimer::timeout, &statusTimer, [this] {
    try {
      SendStatusIfChanged();
    } catch (const std::exception&) {
      // The next look tries again; the bridge's own log has whatever went wrong.
    }
  });
  if (const auto interval = platform::ServiceNotifier::WatchdogPingInterval()) {
    watchdogTimer.setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(*interval));
    QObject::connect(&watchdogTimer, &QTimer::timeout, &watchdogTimer,
                     [] { platform::ServiceNotifier::WatchdogPing(); });
    platform::ServiceNotifier::WatchdogPing();
    watchdogTimer.start();
  }
}

void ServiceReport::Ready() {
  if (ready || !ServiceManagerListens()) return;
  ready = true;
  SendStatusIfChanged();
  platform::ServiceNotifier::Ready();
  statusTimer.start();
}

void ServiceReport::ConsoleLine(const PeerLine& line) {
  if (line.kind == PeerLine::Kind::Connected) console = line.address;
  // A console that gave way may say goodbye after its successor said hello.
  if (line.kind == PeerLine::Kind::Disconnected && line.address == console) console.clear();
}

void ServiceReport::Stopping() {
  if (!ServiceManagerListens()) return;
  statusTimer.stop();
  platform::ServiceNotifier::Stopping();
}

void ServiceReport::SendStatusIfChanged() {
  controller::ServiceSnapshot now = snapshot();
  now.console = console;
  const std::string text = controller::ServiceStatusText(now);
  if (text == statusSent) return;
  statusSent = text;
  platform::ServiceNotifier::Status(text);
}
