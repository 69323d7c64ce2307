#include "console/SacStream.h"

#include <exception>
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

int TSacStream::EndOfConnection(TConsoleHost& host) {
  ProcessSacData(host);
  const int discarded = Waiting();
  StartAt(WritePos());
  return discarded;
}

int TSacStream::MakeRoom() {
  if (Waiting() == kMaxWaiting) Compact();
  return kMaxWaiting - Waiting();
}

// Walks `left` waiting words from `index` as the decoder parses them, moving both past every
// whole record before calling onRecord(ring index of its first word); stops when no whole record
// is left, so that an unfinished record or strays stay where `index` ends.
template <typename OnRecord>
void TSacStream::WalkRecords(int& index, int& left, OnRecord&& onRecord) const {
  while (left > 3) {
    if (!IsRecordStart(sacBuffer[index])) {
      index = Next(index);
      --left;
      continue;
    }
    const int start = index;
    index = Next(Next(Next(Next(index))));
    left -= 4;
    onRecord(start);
  }
}

void TSacStream::ProcessSacData(TConsoleHost& host) {
  int left = Distance(sacReadPos, sacWritePos.load(std::memory_order_acquire));
  WalkRecords(sacReadPos, left, [&](int start) {
    const int second = Next(start);
    if (sacBuffer[second] != kRecordMarker) return;
    const int channel = static_cast<int>(sacBuffer[Next(second)]);
    if (host.IsValidChannel(channel))
      Apply(host, sacBuffer[start], channel, sacBuffer[Next(Next(second))]);
  });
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

int TSacStream::RecordSlotAt(int start) const {
  const int second = Next(start);
  return RecordSlot(sacBuffer[start], sacBuffer[second], sacBuffer[Next(second)]);
}

// Keeps, in decoding order, only the last record of each kind for each channel, so that a full
// ring loses no channel's final state. Parses exactly as the decoder will, so the words left
// after the last whole record (an unfinished record or strays) stay as they are.
void TSacStream::Compact() {
  lastRecordAt.fill(-1);
  int index = sacReadPos;
  int left = Waiting();
  WalkRecords(index, left, [&](int start) {
    if (const int slot = RecordSlotAt(start); slot >= 0) lastRecordAt[slot] = start;
  });

  // The kept words only ever move towards the read index, so copying forward in place is safe.
  int out = sacReadPos;
  auto keep = [&](int from, int count) {
    for (int i = 0; i < count; ++i, from = Next(from), out = Next(out))
      sacBuffer[out] = sacBuffer[from];
  };
  index = sacReadPos;
  left = Waiting();
  WalkRecords(index, left, [&](int start) {
    if (const int slot = RecordSlotAt(start); slot >= 0 && lastRecordAt[slot] == start)
      keep(start, 4);
  });
  keep(index, left);
  sacWritePos.store(out, std::memory_order_release);
}
