// Feeds the console stream's reader table, ring and decoder with words from the input, in
// reading passes as the console connection takes them, with console connections ending where the
// input says, and checks them against a model that takes the words one record at a time: that the
// bank ends as the whole stream says, however full the ring became, so that no word of one
// record is ever taken as a word of another; that every broken record is logged; that a
// connection end discards exactly the words of its unfinished record and applies nothing its
// hold kept back; and that no pass outside a hold leaves a record undecoded.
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
#include <string>
#include <vector>

#include "console/ConsoleStream.h"

namespace {

constexpr std::size_t kMostWords = 4 * ConsoleStream::kRingEntries;
// Stands in the word list for the end of a console connection.
constexpr std::uint32_t kConnectionEnd = 0xFFFFFFFF;

[[noreturn]] void Fail(const char* why) {
  std::fprintf(stderr, "console_stream: %s\n", why);
  std::abort();
}

// The channel bank's final state: -1 for an entry that no record has set.
struct Bank {
  std::array<int, ConsoleStream::kChannels> gain, phantom, pad;
  Bank() {
    gain.fill(-1);
    phantom.fill(-1);
    pad.fill(-1);
  }
  bool operator==(const Bank&) const = default;
};

class RecordingReceiver : public ConsoleReceiver, public ConsoleLog {
 public:
  void GainRecord(int n, std::uint8_t value) override { bank.gain[Checked(n)] = value; }
  void PhantomRecord(int n, bool on) override { bank.phantom[Checked(n)] = on; }
  void PadRecord(int n, bool on) override { bank.pad[Checked(n)] = on; }
  void EndOfPass() override {}
  void Line(const std::string&, platform::LogLevel) override {}
  void RepeatableLine(const std::string&, platform::LogLevel) override {}
  void LineAboutPeer(const PeerLine& line) override {
    if (line.kind == PeerLine::Kind::RecordDropped &&
        line.text.rfind("Console record dropped: ", 0) == 0)
      ++droppedRecords;
  }
  void ValuesChanged() override {}

  Bank bank;
  std::size_t droppedRecords = 0;

 private:
  // A channel outside the bank would be a write beyond it.
  static int Checked(int n) {
    if (n < 0 || n >= ConsoleStream::kChannels) Fail("a record for an invalid channel was applied");
    return n;
  }
};

// What the bank must end as: the reader's table over the words as they come, each record taken
// only when its start is followed by three data words, applied at once or, under a hold, at its
// release. A full ring may drop records, but never a channel's last one.
class StreamModel {
 public:
  using Record = std::vector<std::uint32_t>;

  void Take(std::uint32_t word) {
    if (skip > 0) {
      --skip;
      return;
    }
    const bool data = word <= 255;
    if (!open.empty() && !data) {
      ++droppedRecords;
      open.clear();
    }
    if (word == 50001 || word == 50002) {
      skip = 3;
    } else if (word == 50005) {
      held = true;
      skip = 1;
    } else if (word == 50006) {
      for (const Record& record : heldRecords) Apply(record);
      heldRecords.clear();
      held = false;
      skip = 1;
    } else if (word == 50000 || word == 50003 || word == 50004) {
      open = {word};
    } else if (!open.empty() && data) {
      open.push_back(word);
      if (open.size() == 4) {
        if (held)
          heldRecords.push_back(open);
        else
          Apply(open);
        open.clear();
      }
    }
  }
  // Returns how many words of an unfinished record were left over.
  std::size_t EndOfConnection() {
    const std::size_t left = open.size();
    open.clear();
    heldRecords.clear();
    skip = 0;
    held = false;
    return left;
  }
  // The held records that would change the bank.
  std::size_t HeldChanges() const {
    return static_cast<std::size_t>(
        std::count_if(heldRecords.begin(), heldRecords.end(), [](const Record& record) {
          return record[1] == 8 && record[2] < ConsoleStream::kChannels;
        }));
  }

  Bank bank;
  bool held = false;  // a 50005 of this connection waits for its 50006
  std::size_t droppedRecords = 0;

 private:
  void Apply(const Record& record) {
    const std::uint32_t channel = record[2], value = record[3];
    if (record[1] != 8 || channel >= ConsoleStream::kChannels) return;
    if (record[0] == 50000) bank.gain[channel] = static_cast<int>(value);
    if (record[0] == 50003) bank.phantom[channel] = value != 0;
    if (record[0] == 50004) bank.pad[channel] = value != 0;
  }

  Record open;  // the record being taken, empty outside one
  std::vector<Record> heldRecords;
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
  const int startIndex = data[2] * 16 % ConsoleStream::kRingEntries;

  RecordingReceiver host;
  ConsoleStream stream;
  StreamModel model;
  stream.StartAt(startIndex);
  std::size_t inPass = 0;
  int room = stream.MakeRoom();
  auto endConnection = [&] {
    const ConsoleStream::Leftover leftover = stream.EndOfConnection(host, host);
    // Compaction may have merged held records, never made one up or lost the last.
    const std::size_t held = static_cast<std::size_t>(leftover.heldChanges);
    if (held > model.HeldChanges() || (held == 0) != (model.HeldChanges() == 0))
      Fail("a connection end miscounted the held changes");
    if (static_cast<std::size_t>(leftover.undecodedWords) != model.EndOfConnection())
      Fail("a connection end discarded the wrong words");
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
        stream.EndOfPass(host, host);
        if (!model.held && stream.Waiting() != 0) Fail("whole records were held back");
        inPass = 0;
        room = stream.MakeRoom();
      }
    }
  }
  // The last connection ends too, so that what a held decoder kept back counts as well.
  endConnection();
  if (!(host.bank == model.bank)) Fail("the bank is not what the stream's records say");
  if (host.droppedRecords != model.droppedRecords) Fail("a broken record went unlogged");
  return 0;
}
