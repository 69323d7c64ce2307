#pragma once

#include <cstdint>
#include <string>

#include "controller/ChannelAtUnit.h"
#include "controller/SlotStatus.h"
#include "platform/widgets/PaintBox.h"

// What the status strip and the value grid say in words (tool tips, screen readers), and which
// box or cell a point of a display falls on.
namespace mainwindow {

struct SlotGlance {
  std::string address;
  int status = controller::kSlotNotRunning;
  bool addressNamesUnit = false;  // long enough to name a unit
  bool retrying = false;          // not connected, and the link tries to connect by itself
  bool autoReconnect = true;      // a lost unit's link tries again without "Start TIO"
  int differingValues = 0;        // of the slot's channels' gains and +48V, as DifferingValues
};

// "TIO 2: 192.168.0.12 - ready, +48V master on, all 32 values as the console's" (or "3 values
// differ"); slot is 0 to 3.
std::string SlotText(int slot, const SlotGlance& glance);

struct ChannelGlance {
  std::uint8_t gain = 0;  // as stored in the bank
  bool phantom = false;
  bool pad = false;
  controller::ChannelAtUnit atUnit;
};

// How many of a channel's two values, gain and +48V, its unit holds otherwise than the console
// asks: 0 unless the channel differs, and at least 1 when it does.
int DifferingValues(const controller::ChannelAtUnit& atUnit);

// "Channel 18 - TIO 2 input 2: gain 10 (the unit receives -6), +48V on, pad on", and for a channel
// whose unit holds another value "; the console asks 30, the unit holds 40: changed at the unit"
// (or ": refused", or "; the console asks -16, the unit's lowest is -6: limited"); n is 0 to 63.
std::string ChannelText(int n, const ChannelGlance& glance);

// The status box (0 to 3) or the bank channel (0 to 63) under a point of the display's client
// area, as the paint geometry lays them out; -1 between them or outside.
int StatusBoxAt(const platform::Rect& client, int x, int y);
int GridChannelAt(const platform::Rect& client, int x, int y);

}  // namespace mainwindow
