// Feeds the console stream's reader table, ring and decoder with words from the input, in
// reading passes as the console connection takes them, with console connections ending where the
// input says, and checks that the bank ends as the whole stream says, however full the ring
// became, that each connection end discards exactly the words of its unfinished record, and that
// no pass outside a hold of its own connection leaves whole records undecoded.
//
// Input: three header bytes, then the words. Header: the words per pass (1 to 4336, so a pass
// can be longer than the ring), how often the words are sent (1 to 256, so that a small
// input can fill the ring and a held decoder sees compaction) and the ring index of the first
// word (to place records across the wrap). Words: a byte 0xF8 to 0xFE is 50000 to 50006, the
// record start and control words; 0xFF takes the next four bytes, least significant first, as
// any word, except that FF FF FF FF ends the console connection; every other byte is that data
// word.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/SacStream.h"

namespace {

constexpr std::size_t kMostWords = 4 * TSacStream::kRingEntries;
// Stands in the word list for the end of a console connection.
constexpr std::uint32_t kConnectionEnd = 0xFFFFFFFF;

[[noreturn]] void Fail(const char* why) {
  std::fprintf(stderr, "console_stream: %s\n", why);
  std::abort();
}

// The channel bank's final state: -1 for an entry that no record has set.
struct Bank {
  std::array<int, TSacStream::kChannels> gain, phantom, pad;
  Bank() {
    gain.fill(-1);
    phantom.fill(-1);
    pad.fill(-1);
  }
  bool operator==(const Bank&) const = default;
};

class RecordingHost : public TConsoleHost {
 public:
  void LogFromConsole(const std::string&) override {}
  bool IsValidChannel(int n) override { return n >= 0 && n < TSacStream::kChannels; }
  void StoreGain(int n, std::uint8_t value) override { bank.gain[Checked(n)] = value; }
  void StorePhantom(int n, bool on) override { bank.phantom[Checked(n)] = on; }
  void StorePad(int n, bool on) override { bank.pad[Checked(n)] = on; }
  void UpdateValueDisplay() override {}
  void SendGain(int n) override { Checked(n); }
  void SendPhantom(int n) override { Checked(n); }

  Bank bank;

 private:
  // A channel outside the bank would be a write beyond it.
  int Checked(int n) {
    if (!IsValidChannel(n)) Fail("a record for an invalid channel was applied");
    return n;
  }
};

// What the bank must end as: the reader's table and the decoder over an unbounded list of words
// per connection. A full ring may drop records, but never a channel's last one.
class StreamModel {
 public:
  void Take(std::uint32_t word) {
    if (skip > 0) {
      --skip;
    } else if (word == 50001 || word == 50002) {
      skip = 3;
    } else if (word == 50005 || word == 50006) {
      held = word == 50005;
      skip = 1;
    } else if (word <= 255 || word == 50000 || word == 50003 || word == 50004) {
      stored.push_back(word);
    }
  }
  // Decodes every whole record, held or not; returns how many words were left over.
  std::size_t EndOfConnection() {
    std::size_t i = 0;
    while (stored.size() - i > 3) {
      const std::uint32_t word = stored[i];
      if (word < 50000) {
        ++i;
        continue;
      }
      const std::uint32_t channel = stored[i + 2], value = stored[i + 3];
      if (stored[i + 1] == 8 && channel < TSacStream::kChannels) {
        if (word == 50000) bank.gain[channel] = value & 0xFF;
        if (word == 50003) bank.phantom[channel] = value != 0;
        if (word == 50004) bank.pad[channel] = value != 0;
      }
      i += 4;
    }
    const std::size_t left = stored.size() - i;
    stored.clear();
    skip = 0;
    held = false;
    return left;
  }

  Bank bank;
  bool held = false;  // a 50005 of this connection waits for its 50006

 private:
  std::vector<std::uint32_t> stored;
  int skip = 0;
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

  RecordingHost host;
  TSacStream stream;
  StreamModel model;
  stream.StartAt(startIndex);
  std::size_t inPass = 0;
  int room = stream.MakeRoom();
  auto endConnection = [&] {
    const std::size_t discarded = static_cast<std::size_t>(stream.EndOfConnection(host));
    if (discarded != model.EndOfConnection()) Fail("a connection end discarded the wrong words");
    if (stream.Waiting() != 0) Fail("words outlived their connection");
    inPass = 0;
    room = stream.MakeRoom();
  };
  for (std::size_t round = 0; round < rounds; ++round) {
    for (std::uint32_t word : words) {
      if (word == kConnectionEnd) {
        endConnection();
        continue;
      }
      if (room == 0) Fail("the ring has no room after compaction");
      stream.TakeWord(word);
      model.Take(word);
      --room;
      if (++inPass == wordsPerPass || room == 0) {
        stream.EndOfPass(host);
        if (!model.held && stream.Waiting() > 3) Fail("whole records were held back");
        inPass = 0;
        room = stream.MakeRoom();
      }
    }
  }
  // The last connection ends too, so that what a held decoder kept back counts as well.
  endConnection();
  if (!(host.bank == model.bank)) Fail("the bank lost a channel's last change");
  return 0;
}
