#include "platform/ServiceNotifier.h"

#include <cstdint>

#ifdef VORENTA_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace platform {
namespace {

// A failure to tell is nothing the run can mend: systemd then sees no news, which it reports.
void Notify([[maybe_unused]] const std::string& state) {
#ifdef VORENTA_HAVE_SYSTEMD
  sd_notify(0, state.c_str());
#endif
}

}  // namespace

std::optional<std::chrono::microseconds> ServiceNotifier::WatchdogPingInterval() {
#ifdef VORENTA_HAVE_SYSTEMD
  std::uint64_t interval = 0;
  if (sd_watchdog_enabled(0, &interval) > 0 && interval >= 2)
    return std::chrono::microseconds(interval / 2);
#endif
  return std::nullopt;
}

void ServiceNotifier::Ready() {
  Notify("READY=1");
}

void ServiceNotifier::Status(const std::string& line) {
  Notify("STATUS=" + line);
}

void ServiceNotifier::WatchdogPing() {
  Notify("WATCHDOG=1");
}

void ServiceNotifier::Stopping() {
  Notify("STOPPING=1");
}

}  // namespace platform
