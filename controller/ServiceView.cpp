/*
 * Copies the bridge's port, listening state and slots into a fresh snapshot by value, leaving the
 * console's address empty for the caller to fill in.
 */
#include "controller/Bridge.h"

controller::ServiceSnapshot Bridge::ServiceView() const {
  controller::ServiceSnapshot now;
  now.port = port;
  now.listening = consoleListening;
  now.hasLocalAddress = !addressList.empty();
  now.autoReconnect = AutoReconnect();
  for (int s = 0; s < controller::kSlotCount; ++s) {
    controller::ServiceSnapshot::Slot& slot = now.slotStates[s];
    slot.address = SlotAddress(s);
    slot.namesUnit = HasUnitAddress(s);
    slot.status = SlotStatus(s);
    slot.retrying = SlotRetrying(s);
  }
  return now;
}
