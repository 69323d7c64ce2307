#pragma once

namespace controller {

// The gain a channel sends to its unit and shows in the grid: the pad takes 16 off.
constexpr int EffectiveGain(int gain, bool pad) {
  return pad ? gain - 16 : gain;
}

}  // namespace controller
