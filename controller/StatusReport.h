#pragma once

#include <array>
#include <chrono>
#include <string>

#include "controller/ChannelBank.h"
#include "controller/RefusalTally.h"
#include "controller/SlotText.h"

namespace control {

// What the status command shows of a running instance.
struct StatusSnapshot {
  int port = 0;
  bool listening = false;
  std::string consolePeer;  // empty: no console connected
  struct Slot {
    controller::SlotGlance glance;
    bool unitKnown = false;  // the unit has reported itself
    std::string unitName;
    std::string unitId;
  };
  std::array<Slot, controller::kSlotCount> slotEntries;
  RefusalTally refusals;
  std::chrono::seconds uptime{0};
};

// Lines for a person: the console, each slot, the refusals, the uptime.
std::string StatusText(const StatusSnapshot& status);
// The same as one JSON object, for scripts.
std::string StatusJson(const StatusSnapshot& status);

}  // namespace control
