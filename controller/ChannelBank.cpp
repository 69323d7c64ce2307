/*
 * Holds gain, phantom and pad for each bank channel and turns changes into link commands. A
 * console record is stored first, then announced through valuesChanged, then sent, because the
 * send reads the stored value back. The record methods do not flush the links; EndOfPass does that
 * once for a batch of records, while PushSlot flushes for itself.
 */
#include "controller/ChannelBank.h"

#include <utility>

#include "console/ConsoleStream.h"
#include "stagebox/TioCommands.h"
#include "stagebox/UnitLinks.h"

static_assert(ConsoleStream::kChannels == controller::kBankChannels,
              "the console addresses the bank's channels by their index");

namespace {

int SlotOf(int n) {
  return n / controller::kChannelsPerSlot;
}

int ChannelOf(int n) {
  return n % controller::kChannelsPerSlot;
}

}  // namespace

ChannelBank::ChannelBank(UnitLinks& sendsTo, std::function<void()> changed)
    : links(sendsTo), valuesChanged(std::move(changed)) {}

// Each store is atomic alone, but the three are not one step: a reader on another thread can see
// the new gain beside the old pad.
void ChannelBank::Store(int n, std::uint8_t gain, bool phantomOn, bool padOn) {
  gains[n].store(gain, std::memory_order_relaxed);
  phantom[n].store(phantomOn, std::memory_order_relaxed);
  pad[n].store(padOn, std::memory_order_relaxed);
}

// Only fills the bank: nothing is sent and no repaint is asked for.
void ChannelBank::Load(const controller::BankSnapshot& snapshot) {
  for (int n = 0; n < controller::kBankChannels; ++n)
    Store(n, snapshot.gains[n], snapshot.phantom[n], snapshot.pad[n]);
}

controller::BankSnapshot ChannelBank::Snapshot() const {
  controller::BankSnapshot copy;
  for (int n = 0; n < controller::kBankChannels; ++n) {
    copy.gains[n] = Gain(n);
    copy.phantom[n] = Phantom(n);
    copy.pad[n] = Pad(n);
  }
  return copy;
}

void ChannelBank::SendGain(int n) {
  links.Set(SlotOf(n), ChannelOf(n), tio::TioParameter::Gain,
            controller::EffectiveGain(Gain(n), Pad(n)));
}

void ChannelBank::SendPhantom(int n) {
  links.Set(SlotOf(n), ChannelOf(n), tio::TioParameter::Phantom, Phantom(n) ? 1 : 0);
}

// Sends every channel of the slot, changed or not, with the high-pass set to 0. Bank indexes run
// on from slot to slot, so slot 1 starts at n = kChannelsPerSlot. The read-back is requested after
// all the sets.
void ChannelBank::PushSlot(int slot) {
  for (int i = 0; i < controller::kChannelsPerSlot; ++i) {
    const int n = controller::kChannelsPerSlot * slot + i;
    SendGain(n);
    links.Set(slot, i, tio::TioParameter::HighPass, 0);
    SendPhantom(n);
  }
  links.ReadBack(slot, controller::kChannelsPerSlot);
  links.Flush();
}

void ChannelBank::GainRecord(int n, std::uint8_t value) {
  gains[n].store(value, std::memory_order_relaxed);
  valuesChanged();
  SendGain(n);
}

void ChannelBank::PhantomRecord(int n, bool on) {
  phantom[n].store(on, std::memory_order_relaxed);
  valuesChanged();
  SendPhantom(n);
}

// The pad has no command of its own here: it alters the effective gain, so the gain is sent again.
void ChannelBank::PadRecord(int n, bool on) {
  pad[n].store(on, std::memory_order_relaxed);
  valuesChanged();
  SendGain(n);
}

void ChannelBank::EndOfPass() {
  links.Flush();
}
