#include "console/SacStream.h"

#include <exception>
#include <functional>
#include <string>

using namespace sacword;

namespace {

constexpr std::uint32_t kLargestDataWord = 255;

}  // namespace

void TSacStream::StartAt(int index) {
  sacReadPos = index;
  sacWritePos.store(index, std::memory_order_release);
  skipCount = 0;
  noAction = false;
}

void TSacStream::TakeWord(std::uint32_t word) {
  if (skipCount > 0) {
    --skipCount;
    return;
  }
  switch (word) {
    case kSkipThree:
    case kSkipThreeToo:
      skipCount = 3;
      return;
    case kHold:
      noAction = true;
      skipCount = 1;
      return;
    case kRelease:
      noAction = false;
      skipCount = 1;
      return;
    default:
      if (word <= kLargestDataWord || IsRecordStart(word)) Store(word);
  }
}

void TSacStream::EndOfPass(TConsoleHost& host) {
  if (!noAction) ProcessSacData(host);
}

int TSacStream::MakeRoom() {
  if (Waiting() == kMaxWaiting) Compact();
  return kMaxWaiting - Waiting();
}

void TSacStream::ProcessSacData(TConsoleHost& host) {
  const int snapshot = sacWritePos.load(std::memory_order_acquire);
  int waiting = Distance(sacReadPos, snapshot);
  while (waiting > 3) {
    const std::uint32_t word = sacBuffer[sacReadPos];
    sacReadPos = Next(sacReadPos);
    if (IsRecordStart(word)) {
      if (sacBuffer[sacReadPos] == kRecordMarker) {
        sacReadPos = Next(sacReadPos);
        const std::uint32_t channel = sacBuffer[sacReadPos];
        sacReadPos = Next(sacReadPos);
        const std::uint32_t value = sacBuffer[sacReadPos];
        sacReadPos = Next(sacReadPos);
        if (host.IsValidChannel(static_cast<int>(channel)))
          Apply(host, word, static_cast<int>(channel), value);
      } else {
        sacReadPos = Next(Next(Next(sacReadPos)));
      }
    }
    waiting = Distance(sacReadPos, snapshot);
  }
}

void TSacStream::Apply(TConsoleHost& host, std::uint32_t start, int channel, std::uint32_t value) {
  // A unit that fails must not end the console's stream: the next record still gets through.
  try {
    if (start == kGainRecord) {
      host.StoreGain(channel, static_cast<std::uint8_t>(value & 0xFF));
      host.UpdateValueDisplay();
      host.SendGain(channel);
    } else if (start == kPhantomRecord) {
      host.StorePhantom(channel, value != 0);
      host.UpdateValueDisplay();
      host.SendPhantom(channel);
    } else if (start == kPadRecord) {
      host.StorePad(channel, value != 0);
      host.UpdateValueDisplay();
      host.SendGain(channel);
    }
  } catch (const std::exception& e) {
    host.LogFromConsole(std::string("Client error message: ") + e.what());
  }
}

void TSacStream::Store(std::uint32_t word) {
  if (Waiting() == kMaxWaiting) Compact();
  const int at = sacWritePos.load(std::memory_order_relaxed);
  sacBuffer[at] = word;
  sacWritePos.store(Next(at), std::memory_order_release);
}

int TSacStream::RecordSlot(std::uint32_t start, std::uint32_t second, std::uint32_t channel) {
  if (second != kRecordMarker || channel >= kChannels) return -1;
  const int kind = start == kGainRecord ? 0 : start == kPhantomRecord ? 1 : 2;
  return kind * kChannels + static_cast<int>(channel);
}

// Walks the waiting words as the decoder will, calling onRecord(index, slot) for every whole
// record; returns where the words after the last whole record begin, and sets their count.
int TSacStream::WalkRecords(const std::function<void(int index, int slot)>& onRecord,
                            int& left) const {
  int index = sacReadPos;
  left = Waiting();
  while (left > 3) {
    const std::uint32_t word = sacBuffer[index];
    if (!IsRecordStart(word)) {
      index = Next(index);
      --left;
      continue;
    }
    const int second = Next(index);
    onRecord(index, RecordSlot(word, sacBuffer[second], sacBuffer[Next(second)]));
    index = Next(Next(Next(second)));
    left -= 4;
  }
  return index;
}

// Keeps, in decoding order, only the last record of each kind for each channel, so that a full
// ring loses no channel's final state. Parses exactly as the decoder will, so the words left
// after the last whole record (an unfinished record or strays) stay as they are.
void TSacStream::Compact() {
  lastRecordAt.fill(-1);
  int left = 0;
  WalkRecords(
      [&](int index, int slot) {
        if (slot >= 0) lastRecordAt[slot] = index;
      },
      left);

  // The kept words only ever move towards the read index, so copying forward in place is safe.
  int out = sacReadPos;
  auto keep = [&](int from, int count) {
    for (int i = 0; i < count; ++i, from = Next(from), out = Next(out))
      sacBuffer[out] = sacBuffer[from];
  };
  const int rest = WalkRecords(
      [&](int index, int slot) {
        if (slot >= 0 && lastRecordAt[slot] == index) keep(index, 4);
      },
      left);
  keep(rest, left);
  sacWritePos.store(out, std::memory_order_release);
}
