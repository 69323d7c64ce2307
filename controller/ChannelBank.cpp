#include "controller/ChannelBank.h"

#include "console/SacStream.h"
#include "controller/TNetworkGainManager.h"
#include "stagebox/YI_Manager.h"

static_assert(TSacStream::kChannels == controller::kBankChannels,
              "the console addresses the bank's channels by their index");

void TNetworkGainManager::MapChannel(int n, int& id, int& channel) const {
  id = aTio[n / controller::kChannelsPerSlot].managerId;
  channel = n % controller::kChannelsPerSlot;
}

void TNetworkGainManager::CopyBankTo(controller::BankSnapshot& copy) const {
  for (int n = 0; n < controller::kBankChannels; ++n) {
    copy.werte[n] = werte[n].load(std::memory_order_relaxed);
    copy.phantom[n] = phantom[n].load(std::memory_order_relaxed);
    copy.pad[n] = pad[n].load(std::memory_order_relaxed);
  }
}

void TNetworkGainManager::SetBankFrom(const controller::BankSnapshot& copy) {
  for (int n = 0; n < controller::kBankChannels; ++n) {
    StoreGain(n, copy.werte[n]);
    StorePhantom(n, copy.phantom[n]);
    StorePad(n, copy.pad[n]);
  }
}

void TNetworkGainManager::SendGain(int n) {
  int id, channel;
  MapChannel(n, id, channel);
  const int gain = controller::EffectiveGain(werte[n].load(std::memory_order_relaxed),
                                             pad[n].load(std::memory_order_relaxed));
  if (hTioManager) hTioManager->SetGain(id, channel, gain);
}

void TNetworkGainManager::SendPhantom(int n) {
  int id, channel;
  MapChannel(n, id, channel);
  if (hTioManager) hTioManager->SetP48(id, channel, phantom[n].load(std::memory_order_relaxed));
}

void TNetworkGainManager::SendHpOff(int n) {
  if (!hTioManager) return;
  int id, channel;
  MapChannel(n, id, channel);
  hTioManager->SetHp(id, channel, false);
}

void TNetworkGainManager::SendTioChannels(int slot) {
  if (!IsValidTio(slot)) return;
  for (int i = 0; i < controller::kChannelsPerSlot; ++i) {
    const int n = controller::kChannelsPerSlot * slot + i;
    SendGain(n);
    SendHpOff(n);
    SendPhantom(n);
  }
}

void TNetworkGainManager::StoreGain(int n, std::uint8_t value) {
  werte[n].store(value, std::memory_order_relaxed);
}

void TNetworkGainManager::StorePhantom(int n, bool on) {
  phantom[n].store(on, std::memory_order_relaxed);
}

void TNetworkGainManager::StorePad(int n, bool on) {
  pad[n].store(on, std::memory_order_relaxed);
}
