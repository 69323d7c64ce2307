#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace platform {

// Tells the service manager how the run is (systemd's notify protocol). Does nothing where there
// is no one to tell: a build without systemd (Windows), or a run that systemd did not start as a
// notify service (no NOTIFY_SOCKET).
class ServiceNotifier {
 public:
  // How often the watchdog wants to hear from the run: half the interval the unit sets, so that a
  // late ping still comes in time. Nothing when no watchdog is set for this process.
  static std::optional<std::chrono::microseconds> WatchdogPingInterval();

  static void Ready();
  // One line a person reads in `systemctl status`.
  static void Status(const std::string& line);
  static void WatchdogPing();
  static void Stopping();
};

}  // namespace platform
