#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/ConsoleReceiver.h"
#include "console/PeerLines.h"

// The words of the console's stream that are more than data (data words are 0..255).
namespace consoleword {
inline constexpr std::uint32_t kGainRecord = 50000;
inline constexpr std::uint32_t kSkipThree = 50001;
inline constexpr std::uint32_t kSkipThreeToo = 50002;
inline constexpr std::uint32_t kPhantomRecord = 50003;
inline constexpr std::uint32_t kPadRecord = 50004;
inline constexpr std::uint32_t kHold = 50005;
inline constexpr std::uint32_t kRelease = 50006;
// The second word of every well-formed record.
inline constexpr std::uint32_t kRecordMarker = 8;
inline constexpr std::uint32_t kLargestDataWord = 255;

// A record starts with one of these; its other three words follow.
constexpr bool IsRecordStart(std::uint32_t word) {
  return word == kGainRecord || word == kPhantomRecord || word == kPadRecord;
}
}  // namespace consoleword

// The console's value stream between the socket and the channel bank: the reader's word table,
// which puts together the records, the ring of whole records and the decoder. Used on one thread;
// free of sockets so that a test feeds it words directly.
class ConsoleStream {
 public:
  static constexpr int kRingEntries = 4097;
  static constexpr int kMaxWaiting = kRingEntries - 1;
  static constexpr int kChannels = 64;  // a record's channel is 0..63
  static constexpr int kRecordWords = 4;

  // What a console connection left behind when it ended.
  struct Leftover {
    int heldChanges;     // records held back by a hold the console never released
    int undecodedWords;  // the words of its unfinished record
  };

  // Empties the ring at index 0 and clears skipCount and decoderHeld.
  void Reset() { StartAt(0); }
  // Empties the ring so that the next word is stored at the given index.
  void StartAt(int index);

  // The reader's table for one word as it arrives. A record reaches the ring only whole, its
  // three words after the start all data words; one broken by any other word is dropped whole.
  void TakeWord(std::uint32_t word);
  // The end of a reading pass: logs the records dropped in it and decodes every record that no
  // hold keeps back. The receiver's own EndOfPass is the caller's.
  void EndOfPass(ConsoleReceiver& receiver, ConsoleLog& log);
  // The end of a console connection: decodes what no hold keeps back and discards the rest, the
  // held records with the unfinished one, and ends a skip and a hold, so that the next console's
  // first word starts a stream of its own.
  Leftover EndOfConnection(ConsoleReceiver& receiver, ConsoleLog& log);
  // How many words the next pass may take in without filling the ring; compacts a full ring.
  int MakeRoom();
  // Decodes every whole record waiting, held or not.
  void DecodeWaiting(ConsoleReceiver& receiver, ConsoleLog& log);

  int Waiting() const { return Distance(readPos, writePos); }
  int WritePos() const { return writePos; }
  int ReadPos() const { return readPos; }

 private:
  static int Next(int index) { return index < kMaxWaiting ? index + 1 : 0; }
  static int NextRecord(int index) { return (index + kRecordWords) % kRingEntries; }
  static int Distance(int from, int to) {
    return to >= from ? to - from : to - from + kRingEntries;
  }

  void StartRecord(std::uint32_t word);
  void AddToRecord(std::uint32_t word);
  void DropRecord(std::uint32_t breakingWord);
  void LogDroppedRecords(ConsoleLog& log);
  void StoreRecord();
  void DecodeUntil(ConsoleReceiver& receiver, ConsoleLog& log, int end);
  void Apply(ConsoleReceiver& receiver, ConsoleLog& log, int start);
  // The slot of the record at the index in the compaction table, or -1 for one without effect.
  int RecordSlotAt(int start) const;
  int ChangesBetween(int from, int to) const;
  void Compact();
  int CompactRange(int from, int to, int out);

  std::array<std::uint32_t, kRingEntries> ring{};
  std::int32_t writePos = 0;
  std::int32_t readPos = 0;
  std::int32_t skipCount = 0;
  bool decoderHeld = false;
  // While decoderHeld: the ring index of the first record the hold keeps back.
  std::int32_t heldFrom = 0;
  // The record being put together, and how many of its words have come (0: none is open).
  std::array<std::uint32_t, kRecordWords> record{};
  int recordWords = 0;
  // The log lines of the records dropped since the last pass ended.
  std::vector<PeerLine> droppedRecords;
  // Compaction's scratch: ring index of the last record of each kind for each channel.
  std::array<std::int32_t, std::size_t{3} * kChannels> lastRecordAt{};
};
