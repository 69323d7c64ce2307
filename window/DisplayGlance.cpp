#include "window/DisplayGlance.h"

#include "controller/ChannelBank.h"
#include "controller/SlotAddress.h"
#include "window/DisplayGeometry.h"

namespace mainwindow {
namespace {

bool Contains(const platform::Rect& rect, int x, int y) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

const char* OnOff(bool on) {
  return on ? "on" : "off";
}

std::string SlotState(const SlotGlance& glance) {
  if (!glance.addressNamesUnit) {
    const bool notIPv4 =
        controller::KindOfSlotAddress(glance.address) == controller::SlotAddressKind::NotIPv4;
    return notIPv4 ? "not an IPv4 address" : "not a valid address";
  }
  if (controller::IsReady(glance.status)) {
    return std::string("ready, +48V master ") + OnOff(controller::IsMasterPhantomOn(glance.status));
  }
  if (glance.status == controller::kSlotStarted) return "connecting, not ready yet";
  if (glance.retrying) return "no connection, trying again";
  if (!glance.autoReconnect) return "no connection, waiting for Start TIO";
  return "no connection";
}

}  // namespace

std::string SlotText(int slot, const SlotGlance& glance) {
  const std::string name = "TIO " + std::to_string(slot + 1) + ": ";
  if (glance.address.empty()) return name + "not assigned";
  return name + glance.address + " - " + SlotState(glance);
}

std::string ChannelText(int n, const ChannelGlance& glance) {
  std::string text = "Channel " + std::to_string(n + 1) + " - TIO " +
                     std::to_string(n / controller::kChannelsPerSlot + 1) + " input " +
                     std::to_string(n % controller::kChannelsPerSlot + 1) + ": gain " +
                     std::to_string(glance.gain);
  if (glance.pad) {
    text +=
        " (the unit receives " + std::to_string(controller::EffectiveGain(glance.gain, true)) + ")";
  }
  return text + ", +48V " + OnOff(glance.phantom) + ", pad " + OnOff(glance.pad);
}

int StatusBoxAt(const platform::Rect& client, int x, int y) {
  const auto boxes = StatusBoxRects(client);
  for (int slot = 0; slot < static_cast<int>(boxes.size()); ++slot) {
    if (Contains(boxes[slot], x, y)) return slot;
  }
  return -1;
}

int GridChannelAt(const platform::Rect& client, int x, int y) {
  for (int r = 0; r < kGridRows; ++r) {
    for (int c = 0; c < kGridColumns; ++c) {
      if (Contains(GridCellRect(client, r, c), x, y)) return kGridColumns * r + c;
    }
  }
  return -1;
}

}  // namespace mainwindow
