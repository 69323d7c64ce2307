/*
 * Words a slot's state by the first condition that holds: the address is judged before the status,
 * and the reason for a missing connection comes last. SlotText puts the slot's number and address
 * in front and, for a ready unit, the count of differing values behind.
 */
#include "controller/SlotText.h"

#include "controller/ChannelBank.h"
#include "controller/SlotAddress.h"

namespace controller {

namespace {

std::string ValuesAgainstConsole(int differing) {
  if (differing == 0)
    return ", all " + std::to_string(2 * kChannelsPerSlot) + " values as the console's";
  return ", " + std::to_string(differing) + (differing == 1 ? " value differs" : " values differ");
}

}  // namespace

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
  std::string text = name + glance.address + " - " + SlotState(glance);
  // The address is tested again because SlotState puts it before the status: a ready status left
  // beside an unusable address must not add a count to "not an IPv4 address".
  if (glance.addressNamesUnit && IsReady(glance.status))
    text += ValuesAgainstConsole(glance.differingValues);
  return text;
}

}  // namespace controller
