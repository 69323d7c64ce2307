#include "controller/SlotText.h"

#include "controller/SlotAddress.h"

namespace controller {

std::string SlotState(const SlotGlance& glance) {
  if (glance.address.empty()) return "not assigned";
  if (!glance.addressNamesUnit) {
    const bool notIPv4 = KindOfSlotAddress(glance.address) == SlotAddressKind::NotIPv4;
    return notIPv4 ? "not an IPv4 address" : "not a valid address";
  }
  if (IsReady(glance.status)) {
    return std::string("ready, +48V master ") + (IsMasterPhantomOn(glance.status) ? "on" : "off");
  }
  if (glance.status == kSlotStarted) return "connecting, not ready yet";
  if (glance.retrying) return "no connection, trying again";
  if (!glance.autoReconnect) return "no connection, waiting for Start TIO";
  return "no connection";
}

std::string SlotText(int slot, const SlotGlance& glance) {
  const std::string name = "TIO " + std::to_string(slot + 1) + ": ";
  if (glance.address.empty()) return name + SlotState(glance);
  return name + glance.address + " - " + SlotState(glance);
}

}  // namespace controller
