#pragma once

#include <cstdint>
#include <string>

#include "controller/ChannelAtUnit.h"
#include "controller/SlotText.h"
#include "platform/widgets/PaintBox.h"

// What the status strip and the value grid say in words (tool tips, screen readers), and which
// box or cell a point of a display falls on.
namespace mainwindow {

// The slot's words live with the bridge, so that a run without a window says them too.
using controller::SlotGlance;
using controller::SlotText;

struct ChannelGlance {
  std::uint8_t gain = 0;  // as stored in the bank
  bool phantom = false;
  bool pad = false;
  controller::ChannelAtUnit atUnit;
};

// "Channel 18 - TIO 2 input 2: gain 10 (the unit receives -6), +48V on, pad on", and for a channel
// whose unit holds another value "; the console asks 30, the unit holds 40: changed at the unit"
// (or ": refused", or "; the console asks -16, the unit's lowest is -6: limited"); n is 0 to 63.
std::string ChannelText(int n, const ChannelGlance& glance);

// The status box (0 to 3) or the bank channel (0 to 63) under a point of the display's client
// area, as the paint geometry lays them out; -1 between them or outside.
int StatusBoxAt(const platform::Rect& client, int x, int y);
int GridChannelAt(const platform::Rect& client, int x, int y);

}  // namespace mainwindow
