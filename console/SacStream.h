#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "console/ConsoleHost.h"

// The words of the console's stream that are more than data (data words are 0..255).
namespace sacword {
inline constexpr std::uint32_t kGainRecord = 50000;
inline constexpr std::uint32_t kSkipThree = 50001;
inline constexpr std::uint32_t kSkipThreeToo = 50002;
inline constexpr std::uint32_t kPhantomRecord = 50003;
inline constexpr std::uint32_t kPadRecord = 50004;
inline constexpr std::uint32_t kHold = 50005;
inline constexpr std::uint32_t kRelease = 50006;
// The second word of every well-formed record.
inline constexpr std::uint32_t kRecordMarker = 8;

// A record starts with one of these; its other three words follow.
constexpr bool IsRecordStart(std::uint32_t word) {
  return word == kGainRecord || word == kPhantomRecord || word == kPadRecord;
}
}  // namespace sacword

// The console's value stream between the socket and the channel bank: the reader's word table,
// the ring of stored words and the decoder of complete records. Used by one connection thread at
// a time; free of sockets so that a test feeds it words directly.
class TSacStream {
 public:
  static constexpr int kRingEntries = 4097;
  static constexpr int kMaxWaiting = kRingEntries - 1;
  static constexpr int kChannels = 64;

  // Empties the ring at index 0 and clears skipCount and noAction.
  void Reset() { StartAt(0); }
  // Empties the ring so that the next word is stored at the given index.
  void StartAt(int index);

  // The reader's table for one word as it arrives.
  void TakeWord(std::uint32_t word);
  // The end of a reading pass: decodes unless noAction holds the decoder back.
  void EndOfPass(TConsoleHost& host);
  // The end of a console connection: decodes every whole record still waiting, held or not, then
  // discards the words left over and ends a skip and a hold, so that the next console's first
  // word starts a stream of its own. Returns how many words were discarded.
  int EndOfConnection(TConsoleHost& host);
  // How many words the next pass may take in without filling the ring; compacts a full ring.
  int MakeRoom();
  void ProcessSacData(TConsoleHost& host);

  int Waiting() const { return Distance(sacReadPos, sacWritePos.load(std::memory_order_acquire)); }
  int WritePos() const { return sacWritePos.load(std::memory_order_relaxed); }
  int ReadPos() const { return sacReadPos; }

 private:
  static int Next(int index) { return index < kMaxWaiting ? index + 1 : 0; }
  static int Distance(int from, int to) {
    return to >= from ? to - from : to - from + kRingEntries;
  }
  // The slot of a record in the compaction table, or -1 for a record without effect.
  static int RecordSlot(std::uint32_t start, std::uint32_t second, std::uint32_t channel);

  int RecordSlotAt(int start) const;

  template <typename OnRecord>
  void WalkRecords(int& index, int& left, OnRecord&& onRecord) const;
  void Store(std::uint32_t word);
  void Compact();
  void Apply(TConsoleHost& host, std::uint32_t start, int channel, std::uint32_t value);

  std::array<std::uint32_t, kRingEntries> sacBuffer{};
  // Written by the reader, read once per run by the decoder as its snapshot.
  std::atomic<std::int32_t> sacWritePos{0};
  std::int32_t sacReadPos = 0;
  std::int32_t skipCount = 0;
  bool noAction = false;
  // Compaction's scratch: ring index of the last record of each kind for each channel.
  std::array<std::int32_t, 3 * kChannels> lastRecordAt{};
};
