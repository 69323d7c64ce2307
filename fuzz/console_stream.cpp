// Feeds the console stream's reader table, ring and decoder with words from the input, in
// reading passes as the console connection takes them.
//
// Input: three header bytes, then the words. Header: the words per pass (1 to 4336, so a pass
// can be longer than the ring), how often the words are sent (1 to 256, so that a small
// input can fill the ring and a held decoder sees compaction) and the ring index of the first
// word (to place records across the wrap). Words: a byte 0xF8 to 0xFE is 50000 to 50006, the
// record start and control words; 0xFF takes the next four bytes, least significant first, as
// any word; every other byte is that data word.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/SacStream.h"

namespace {

constexpr std::size_t kMostWords = 4 * TSacStream::kRingEntries;

[[noreturn]] void Fail(const char* why) {
  std::fprintf(stderr, "console_stream: %s\n", why);
  std::abort();
}

class CountingHost : public TConsoleHost {
 public:
  void LogFromConsole(const std::string&) override { ++logLines; }
  bool IsValidChannel(int n) override { return n >= 0 && n < TSacStream::kChannels; }
  void StoreGain(int n, std::uint8_t) override { Count(n); }
  void StorePhantom(int n, bool) override { Count(n); }
  void StorePad(int n, bool) override { Count(n); }
  void UpdateValueDisplay() override { ++repaints; }
  void SendGain(int n) override { Count(n); }
  void SendPhantom(int n) override { Count(n); }

 private:
  // The bank has 64 entries: a channel outside them would be a write beyond the bank.
  void Count(int n) {
    if (!IsValidChannel(n)) Fail("a record for an invalid channel was applied");
    ++changes[n];
  }

  std::size_t logLines = 0;
  std::size_t repaints = 0;
  std::size_t changes[TSacStream::kChannels] = {};
};

std::vector<std::uint32_t> DecodeWords(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b < 0xF8) {
      words.push_back(b);
    } else if (b < 0xFF) {
      words.push_back(50000u + (b - 0xF8u));
    } else if (i + 4 < size) {
      words.push_back(data[i + 1] | data[i + 2] << 8 | data[i + 3] << 16 |
                      static_cast<std::uint32_t>(data[i + 4]) << 24);
      i += 4;
    }
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t wordsPerPass = 1 + data[0] * 17u;
  const std::vector<std::uint32_t> words = DecodeWords(data + 3, size - 3);
  // Four rings' worth is long enough for every path and keeps each run quick.
  const std::size_t rounds =
      std::clamp<std::size_t>(kMostWords / std::max<std::size_t>(words.size(), 1), 1, 1 + data[1]);
  const int startIndex = data[2] * 16 % TSacStream::kRingEntries;

  CountingHost host;
  TSacStream stream;
  stream.StartAt(startIndex);
  std::size_t inPass = 0;
  int room = stream.MakeRoom();
  for (std::size_t round = 0; round < rounds; ++round) {
    for (std::uint32_t word : words) {
      if (room == 0) Fail("the ring has no room after compaction");
      stream.TakeWord(word);
      --room;
      if (++inPass == wordsPerPass || room == 0) {
        stream.EndOfPass(host);
        inPass = 0;
        room = stream.MakeRoom();
      }
    }
  }
  stream.EndOfPass(host);
  if (stream.Waiting() > TSacStream::kMaxWaiting) Fail("the ring overflowed");
  return 0;
}
