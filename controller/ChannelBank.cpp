#include "controller/ChannelBank.h"

#include "console/ConsoleStream.h"
#include "controller/Bridge.h"
#include "stagebox/UnitTable.h"

static_assert(ConsoleStream::kChannels == controller::kBankChannels,
              "the console addresses the bank's channels by their index");

void Bridge::MapChannel(int n, int& id, int& channel) const {
  id = slotTable[n / controller::kChannelsPerSlot].unitId;
  channel = n % controller::kChannelsPerSlot;
}

void Bridge::CopyBankTo(controller::BankSnapshot& copy) const {
  for (int n = 0; n < controller::kBankChannels; ++n) {
    copy.gains[n] = gains[n].load(std::memory_order_relaxed);
    copy.phantom[n] = phantom[n].load(std::memory_order_relaxed);
    copy.pad[n] = pad[n].load(std::memory_order_relaxed);
  }
}

void Bridge::SetBankFrom(const controller::BankSnapshot& copy) {
  for (int n = 0; n < controller::kBankChannels; ++n) {
    StoreGain(n, copy.gains[n]);
    StorePhantom(n, copy.phantom[n]);
    StorePad(n, copy.pad[n]);
  }
}

void Bridge::SendGain(int n) {
  int id, channel;
  MapChannel(n, id, channel);
  const int gain = controller::EffectiveGain(gains[n].load(std::memory_order_relaxed),
                                             pad[n].load(std::memory_order_relaxed));
  if (unitTable) unitTable->SetGain(id, channel, gain);
}

void Bridge::SendPhantom(int n) {
  int id, channel;
  MapChannel(n, id, channel);
  if (unitTable) unitTable->SetPhantom(id, channel, phantom[n].load(std::memory_order_relaxed));
}

void Bridge::SendHighPassOff(int n) {
  if (!unitTable) return;
  int id, channel;
  MapChannel(n, id, channel);
  unitTable->SetHighPass(id, channel, false);
}

void Bridge::SendSlotChannels(int slot) {
  if (!IsValidSlot(slot)) return;
  for (int i = 0; i < controller::kChannelsPerSlot; ++i) {
    const int n = controller::kChannelsPerSlot * slot + i;
    SendGain(n);
    SendHighPassOff(n);
    SendPhantom(n);
  }
}

void Bridge::StoreGain(int n, std::uint8_t value) {
  gains[n].store(value, std::memory_order_relaxed);
}

void Bridge::StorePhantom(int n, bool on) {
  phantom[n].store(on, std::memory_order_relaxed);
}

void Bridge::StorePad(int n, bool on) {
  pad[n].store(on, std::memory_order_relaxed);
}
