#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

#include "console/ConsoleReceiver.h"

class UnitLinks;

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

// The channel bank: the console's values, each sent on to the unit of its slot as it arrives.
// Lives on the network thread with the links and the console's stream; its values are whole
// bytes, read from any thread (painting, the glance texts, the settings save).
class ChannelBank : public ConsoleReceiver {
 public:
  // valuesChanged is called on the network thread after every change the console made.
  ChannelBank(UnitLinks& links, std::function<void()> valuesChanged);

  // Without a send: the values loaded at start-up, or a test's.
  void Store(int n, std::uint8_t gain, bool phantom, bool pad);
  void Load(const controller::BankSnapshot& snapshot);
  controller::BankSnapshot Snapshot() const;
  std::uint8_t Gain(int n) const { return gains[n].load(std::memory_order_relaxed); }
  bool Phantom(int n) const { return phantom[n].load(std::memory_order_relaxed); }
  bool Pad(int n) const { return pad[n].load(std::memory_order_relaxed); }

  // The slot's 16 channels to its unit: gain, high-pass off and +48V of each, in channel order,
  // then the read-back of what the unit holds. On the network thread.
  void PushSlot(int slot);

  void GainRecord(int n, std::uint8_t value) override;
  void PhantomRecord(int n, bool on) override;
  void PadRecord(int n, bool on) override;
  void EndOfPass() override;

 private:
  void SendGain(int n);
  void SendPhantom(int n);

  UnitLinks& links;
  std::function<void()> valuesChanged;
  std::array<std::atomic<std::uint8_t>, controller::kBankChannels> gains{};
  std::array<std::atomic<bool>, controller::kBankChannels> phantom{};
  std::array<std::atomic<bool>, controller::kBankChannels> pad{};
};
