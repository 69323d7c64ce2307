/*
 * Puts a slot's or channel's position and a channel's state into words. ChannelText builds the
 * sentence and, only for a channel that differs at its unit, appends DriftText, which picks
 * between the limit wording and a comparison of both sides. StatusBoxAt and GridChannelAt find the
 * index under a point by searching the painted rectangles.
 */
#include "window/DisplayGlance.h"

#include <vector>

#include "controller/ChannelBank.h"
#include "window/DisplayGeometry.h"

namespace mainwindow {
namespace {

bool Contains(const platform::Rect& rect, int x, int y) {
  // Right and bottom are exclusive, so two rectangles that share an edge never both claim a point.
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

const char* OnOff(bool on) {
  return on ? "on" : "off";
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : " and ") + part;
  return text;
}

// The values that differ, as one side holds them; both when the unit has not told its own.
std::string Values(const controller::ChannelAtUnit& atUnit, bool asUnit) {
  const bool gain = controller::GainDiffers(atUnit);
  const bool phantom = controller::PhantomDiffers(atUnit);
  // Without this case the list would be empty and the sentence would name no value.
  const bool neitherKnown = !gain && !phantom;
  std::vector<std::string> parts;
  if (gain || neitherKnown)
    parts.push_back(std::to_string(asUnit ? atUnit.unitGain : atUnit.askedGain));
  if (phantom || neitherKnown) {
    parts.push_back(std::string("+48V ") +
                    OnOff(asUnit ? atUnit.unitPhantom : atUnit.askedPhantom));
  }
  return Joined(parts);
}

std::string LimitText(const controller::ChannelAtUnit& atUnit) {
  // A gain not below the lowest is worded as above the highest, so call this only for a limited
  // channel.
  const bool belowRange = atUnit.askedGain < atUnit.lowestGain;
  return "the console asks " + std::to_string(atUnit.askedGain) + ", the unit's " +
         (belowRange ? "lowest is " + std::to_string(atUnit.lowestGain)
                     : "highest is " + std::to_string(atUnit.highestGain)) +
         ": limited";
}

std::string DriftText(const controller::ChannelAtUnit& atUnit) {
  using controller::UnitAgreement;
  // Limited comes first because its text names the unit's bound instead of a held value.
  if (atUnit.agreement == UnitAgreement::Limited) return LimitText(atUnit);
  std::string text = "the console asks " + Values(atUnit, false);
  // The unit's side is given only when confirmed; otherwise the text goes straight from what was
  // asked to the reason.
  if (atUnit.confirmed) text += ", the unit holds " + Values(atUnit, true);
  return text +
         (atUnit.agreement == UnitAgreement::Refused ? ": refused" : ": changed at the unit");
}

}  // namespace

std::string ChannelText(int n, const ChannelGlance& glance) {
  // n counts from 0, the words from 1: with 16 channels a slot, n = 17 is channel 18, TIO 17 / 16
  // + 1 = 2, input 17 % 16 + 1 = 2.
  std::string text = "Channel " + std::to_string(n + 1) + " - TIO " +
                     std::to_string(n / controller::kChannelsPerSlot + 1) + " input " +
                     std::to_string(n % controller::kChannelsPerSlot + 1) + ": gain " +
                     std::to_string(glance.gain);
  if (glance.pad) {
    text +=
        " (the unit receives " + std::to_string(controller::EffectiveGain(glance.gain, true)) + ")";
  }
  text += std::string(", +48V ") + OnOff(glance.phantom) + ", pad " + OnOff(glance.pad);
  if (controller::Differs(glance.atUnit.agreement)) text += "; " + DriftText(glance.atUnit);
  return text;
}

int StatusBoxAt(const platform::Rect& client, int x, int y) {
  const auto boxes = StatusBoxRects(client);
  for (int slot = 0; slot < static_cast<int>(boxes.size()); ++slot) {
    // At width 150, x = 35 lies in a gap and gives -1, while x = 40 gives slot 1.
    if (Contains(boxes[slot], x, y)) return slot;
  }
  return -1;
}

int GridChannelAt(const platform::Rect& client, int x, int y) {
  for (int r = 0; r < kGridRows; ++r) {
    for (int c = 0; c < kGridColumns; ++c) {
      // Tests the real cells instead of dividing, since rounding and the free lines between cells
      // shift the edges.
      if (Contains(GridCellRect(client, r, c), x, y)) return kGridColumns * r + c;
    }
  }
  return -1;
}

}  // namespace mainwindow
