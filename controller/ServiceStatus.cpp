/*
 * Builds the status line from a snapshot alone: the console's part first, then the slots in order,
 * numbered from 1.
 */
#include "controller/ServiceStatus.h"

#include "controller/SlotStatus.h"

namespace controller {
namespace {

std::string ConsoleText(const ServiceSnapshot& snapshot) {
  if (!snapshot.console.empty()) return "console " + snapshot.console + " connected";
  const std::string port = std::to_string(snapshot.port);
  if (snapshot.listening) return "console not connected (port " + port + ")";
  return "console port " + port + " not open";
}

// The order of the tests decides the text. A slot that is neither ready nor started but retrying
// says "trying" even with autoReconnect off; only one that does not retry can be waiting for Start
// TIO.
std::string SlotState(const ServiceSnapshot::Slot& slot, bool autoReconnect) {
  if (slot.address.empty()) return "not assigned";
  if (!slot.namesUnit) return "no valid address";
  if (IsReady(slot.status)) return "ready";
  if (slot.status == kSlotStarted) return "connecting";
  if (slot.retrying) return "no connection (trying)";
  if (!autoReconnect) return "no connection (waiting for Start TIO)";
  return "no connection";
}

}  // namespace

std::string ServiceStatusText(const ServiceSnapshot& snapshot) {
  std::string text = ConsoleText(snapshot) + ";";
  // Without a local address the slots are left out altogether.
  if (!snapshot.hasLocalAddress) return text + " no local network address, no TIO started";
  for (int s = 0; s < kSlotCount; ++s) {
    text += (s == 0 ? " TIO " : ", TIO ") + std::to_string(s + 1) + " " +
            SlotState(snapshot.slotStates[s], snapshot.autoReconnect);
  }
  return text;
}

}  // namespace controller
