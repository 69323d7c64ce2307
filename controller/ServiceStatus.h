#pragma once

#include <array>
#include <string>

#include "controller/ChannelBank.h"

namespace controller {

// What the service's status line tells: the console port and its console, and each slot.
struct ServiceSnapshot {
  struct Slot {
    std::string address;
    bool namesUnit = false;  // long enough to name a unit at all
    int status = 0;          // as SlotStatus.h has it
    bool retrying = false;   // not connected, and its link tries again by itself
  };
  int port = 0;
  bool listening = false;
  std::string console;  // the connected console's address; empty for none
  bool hasLocalAddress = false;
  bool autoReconnect = true;
  std::array<Slot, kSlotCount> slotStates;
};

// "console 10.0.0.5 connected; TIO 1 ready, TIO 2 no connection (trying), TIO 3 ready, TIO 4 not
// assigned": how the bridge is, in one line, for `systemctl status`.
std::string ServiceStatusText(const ServiceSnapshot& snapshot);

}  // namespace controller
