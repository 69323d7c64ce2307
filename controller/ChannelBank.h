#pragma once

#include <array>
#include <cstdint>

namespace controller {

// Slots are TIO 1 to TIO 4; bank channel n is device channel n % kChannelsPerSlot of the unit in
// slot n / kChannelsPerSlot.
constexpr int kSlotCount = 4;
constexpr int kChannelsPerSlot = 16;
constexpr int kBankChannels = kSlotCount * kChannelsPerSlot;

// A copy of the channel bank: taken for one paint, or loaded from and saved to the settings.
struct BankSnapshot {
  std::array<std::uint8_t, kBankChannels> gains{};
  std::array<bool, kBankChannels> phantom{};
  std::array<bool, kBankChannels> pad{};
};

// The gain a channel sends to its unit and shows in the grid: the pad takes 16 off.
constexpr int EffectiveGain(int gain, bool pad) {
  return pad ? gain - 16 : gain;
}

}  // namespace controller
