#pragma once

#include <string>

#include "controller/SlotStatus.h"

// A slot in words, as the status box's tool tip and the status command say it.
namespace controller {

struct SlotGlance {
  std::string address;
  int status = kSlotNotRunning;
  bool addressNamesUnit = false;  // long enough to name a unit
  bool retrying = false;          // not connected, and the link tries to connect by itself
  bool autoReconnect = true;      // a lost unit's link tries again without "Start TIO"
  int differingValues = 0;        // of the slot's channels' gains and +48V, as DifferingValues
};

// "ready, +48V master on"; "not assigned" for a slot without an address.
std::string SlotState(const SlotGlance& glance);
// "TIO 2: 192.168.0.12 - ready, +48V master on, all 32 values as the console's" (or "3 values
// differ"); slot is 0 to 3.
std::string SlotText(int slot, const SlotGlance& glance);

}  // namespace controller
