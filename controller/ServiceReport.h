#pragma once

#include <QTimer>
#include <functional>
#include <string>

#include "console/PeerLines.h"
#include "controller/ServiceStatus.h"

// What systemd hears of the bridge, on the bridge's thread: ready once start-up has started the
// slots, the status line whenever it changes, the watchdog's ping while the thread's event loop
// runs, and the stop. Nothing runs when no service manager listens.
class ServiceReport {
 public:
  using Snapshot = std::function<controller::ServiceSnapshot()>;
  explicit ServiceReport(Snapshot snapshot);
  ServiceReport(const ServiceReport&) = delete;
  ServiceReport& operator=(const ServiceReport&) = delete;

  // Once; later calls change nothing.
  void Ready();
  // The console's connects and disconnects, so that the status names the console.
  void ConsoleLine(const PeerLine& line);
  void Stopping();

 private:
  void SendStatusIfChanged();

  Snapshot snapshot;
  bool ready = false;
  std::string console;
  std::string statusSent;
  QTimer statusTimer;
  QTimer watchdogTimer;
};
