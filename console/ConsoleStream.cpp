#include "console/ConsoleStream.h"

#include <exception>

#include "console/PeerLines.h"

using namespace consoleword;

void ConsoleStream::StartAt(int index) {
  readPos = index;
  writePos = index;
  skipCount = 0;
  decoderHeld = false;
  heldFrom = index;
  recordWords = 0;
}

void ConsoleStream::TakeWord(std::uint32_t word) {
  if (skipCount > 0) {
    --skipCount;
    return;
  }
  // A word no record holds breaks the open one: skipping it would shift the record's later words.
  if (recordWords > 0 && word > kLargestDataWord) DropRecord(word);
  switch (word) {
    case kSkipThree:
    case kSkipThreeToo:
      skipCount = 3;
      return;
    case kHold:
      if (!decoderHeld) heldFrom = WritePos();
      decoderHeld = true;
      skipCount = 1;
      return;
    case kRelease:
      decoderHeld = false;
      skipCount = 1;
      return;
    default:
      if (IsRecordStart(word))
        StartRecord(word);
      else if (recordWords > 0)
        AddToRecord(word);
      // Otherwise a stray data word or a word the stream has no use for: dropped.
  }
}

void ConsoleStream::StartRecord(std::uint32_t word) {
  record[0] = word;
  recordWords = 1;
}

void ConsoleStream::AddToRecord(std::uint32_t word) {
  record[recordWords++] = word;
  if (recordWords == kRecordWords) {
    StoreRecord();
    recordWords = 0;
  }
}

void ConsoleStream::DropRecord(std::uint32_t breakingWord) {
  std::string words;
  for (int i = 0; i < recordWords; ++i) words += std::to_string(record[i]) + " ";
  droppedRecords.push_back(peerlines::RecordDropped(words + std::to_string(breakingWord)));
  recordWords = 0;
}

void ConsoleStream::LogDroppedRecords(ConsoleLog& log) {
  for (const PeerLine& line : droppedRecords) log.LineAboutPeer(line);
  droppedRecords.clear();
}

void ConsoleStream::EndOfPass(ConsoleReceiver& receiver, ConsoleLog& log) {
  LogDroppedRecords(log);
  DecodeUntil(receiver, log, decoderHeld ? heldFrom : writePos);
}

ConsoleStream::Leftover ConsoleStream::EndOfConnection(ConsoleReceiver& receiver, ConsoleLog& log) {
  EndOfPass(receiver, log);
  const Leftover leftover{ChangesBetween(readPos, WritePos()), recordWords};
  StartAt(WritePos());
  return leftover;
}

int ConsoleStream::MakeRoom() {
  if (kMaxWaiting - Waiting() < kRecordWords) Compact();
  // The words of the open record reach the ring with its last one.
  return kMaxWaiting - Waiting() - recordWords;
}

void ConsoleStream::DecodeWaiting(ConsoleReceiver& receiver, ConsoleLog& log) {
  DecodeUntil(receiver, log, writePos);
}

// The ring holds nothing but whole records, so the decoder takes four words at a time.
void ConsoleStream::DecodeUntil(ConsoleReceiver& receiver, ConsoleLog& log, int end) {
  for (int left = Distance(readPos, end); left >= kRecordWords; left -= kRecordWords) {
    Apply(receiver, log, readPos);
    readPos = NextRecord(readPos);
  }
}

void ConsoleStream::Apply(ConsoleReceiver& receiver, ConsoleLog& log, int start) {
  const int second = Next(start);
  if (ring[second] != kRecordMarker) return;
  const std::uint32_t channelWord = ring[Next(second)];
  if (channelWord >= kChannels) return;
  const int channel = static_cast<int>(channelWord);
  const std::uint32_t value = ring[Next(Next(second))];
  // A unit that fails must not end the console's stream: the next record still gets through.
  try {
    switch (ring[start]) {
      case kGainRecord:
        receiver.GainRecord(channel, static_cast<std::uint8_t>(value));
        break;
      case kPhantomRecord:
        receiver.PhantomRecord(channel, value != 0);
        break;
      case kPadRecord:
        receiver.PadRecord(channel, value != 0);
        break;
    }
  } catch (const std::exception& e) {
    log.Line(std::string("Client error message: ") + e.what(), platform::LogLevel::Error);
  }
}

void ConsoleStream::StoreRecord() {
  if (kMaxWaiting - Waiting() < kRecordWords) Compact();
  int at = WritePos();
  for (std::uint32_t word : record) {
    ring[at] = word;
    at = Next(at);
  }
  writePos = at;
}

int ConsoleStream::RecordSlotAt(int start) const {
  const int second = Next(start);
  const std::uint32_t channel = ring[Next(second)];
  if (ring[second] != kRecordMarker || channel >= kChannels) return -1;
  const std::uint32_t kind = ring[start];
  const int row = kind == kGainRecord ? 0 : kind == kPhantomRecord ? 1 : 2;
  return row * kChannels + static_cast<int>(channel);
}

int ConsoleStream::ChangesBetween(int from, int to) const {
  int changes = 0;
  for (int left = Distance(from, to); left >= kRecordWords; left -= kRecordWords) {
    if (RecordSlotAt(from) >= 0) ++changes;
    from = NextRecord(from);
  }
  return changes;
}

// Keeps, in decoding order, only the last record of each kind for each channel, so that a full
// ring loses no channel's final state. The records a hold keeps back are compacted apart from
// those before it, so that a console that leaves during the hold takes none of the earlier
// ones with it.
void ConsoleStream::Compact() {
  const int end = WritePos();
  const int held = decoderHeld ? heldFrom : end;
  int out = CompactRange(readPos, held, readPos);
  if (decoderHeld) heldFrom = out;
  out = CompactRange(held, end, out);
  writePos = out;
}

// Compacts the records from `from` to `to` into the ring from `out` on; returns where they end.
// The kept words only ever move towards the read index, so copying forward in place is safe.
int ConsoleStream::CompactRange(int from, int to, int out) {
  lastRecordAt.fill(-1);
  const int words = Distance(from, to);
  int at = from;
  for (int left = words; left >= kRecordWords; left -= kRecordWords, at = NextRecord(at)) {
    if (const int slot = RecordSlotAt(at); slot >= 0) lastRecordAt[slot] = at;
  }
  at = from;
  for (int left = words; left >= kRecordWords; left -= kRecordWords, at = NextRecord(at)) {
    if (const int slot = RecordSlotAt(at); slot < 0 || lastRecordAt[slot] != at) continue;
    for (int i = 0, word = at; i < kRecordWords; ++i, word = Next(word), out = Next(out))
      ring[out] = ring[word];
  }
  return out;
}
