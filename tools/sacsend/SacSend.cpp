/*
 * Makes a stream of words from generator options, from texts or from a file, and sends it through
 * a Client. The three sources all end in the same flat Words vector, and file input goes through
 * the same parser as texts. SendWords then hands the vector to Client::Send in chunks, watching a
 * deadline and, if asked, a rate. Bad input throws, while a broken connection or a lapsed deadline
 * comes back in the SendReport.
 */
#include "tools/sacsend/SacSend.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

#include "console/ConsoleStream.h"

namespace sacsend {

namespace {

using consoleword::kGainRecord;
using consoleword::kPadRecord;
using consoleword::kPhantomRecord;

std::uint32_t StartWord(Kind kind) {
  switch (kind) {
    case Kind::Phantom:
      return kPhantomRecord;
    case Kind::Pad:
      return kPadRecord;
    // Kind::Random would land here too, so GenerateRecords picks a concrete kind before it calls.
    default:
      return kGainRecord;
  }
}

}  // namespace

Words GenerateRecords(const GeneratorOptions& options) {
  if (options.records < 0 || options.records > kMaxRecords)
    throw std::invalid_argument("record count outside 0.." + std::to_string(kMaxRecords));
  // The draws come in the order kind, channel, value, and a fixed option draws nothing. Fixing the
  // channel therefore changes the random values that the same seed gives.
  std::mt19937 random(options.seed);
  Words words;
  words.reserve(static_cast<std::size_t>(options.records) * 4);
  for (int i = 0; i < options.records; ++i) {
    // The remainder 0..2 relies on Gain, Phantom and Pad being the first three enumerators, with
    // Random after them.
    const Kind kind = options.kind == Kind::Random ? static_cast<Kind>(random() % 3) : options.kind;
    const std::uint32_t channel = options.channel == kRandom
                                      ? random() % ConsoleStream::kChannels
                                      : static_cast<std::uint32_t>(options.channel);
    const std::uint32_t value = options.value != kRandom ? static_cast<std::uint32_t>(options.value)
                                : kind == Kind::Gain     ? random() % 256
                                                         : random() % 2;
    words.insert(words.end(), {StartWord(kind), consoleword::kRecordMarker, channel, value});
  }
  return words;
}

Words ParseWords(const std::vector<std::string>& texts) {
  Words words;
  for (const auto& text : texts) {
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
      value = std::stoull(text, &used, 0);
    } catch (const std::exception&) {
      used = 0;
    }
    // A partly read text such as "12x" has used at 2 of 3 characters. The minus sign is refused by
    // hand because stoull accepts it and wraps the value round.
    if (used != text.size() || text.empty() || text[0] == '-' || value > 0xFFFFFFFFull)
      throw std::invalid_argument("not a 32-bit word: " + text);
    words.push_back(static_cast<std::uint32_t>(value));
  }
  return words;
}

Words ReadWordsFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::vector<std::string> texts;
  std::string line;
  while (std::getline(file, line)) {
    // Without a '#', find gives npos and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::size_t at = 0;
    while ((at = line.find_first_not_of(" \t\r,", at)) != std::string::npos) {
      // Commas and carriage returns separate too, so "50000, 8 # x" gives "50000" and "8". At the
      // last word end is npos, which also ends the loop.
      const std::size_t end = line.find_first_of(" \t\r,", at);
      texts.push_back(line.substr(at, end - at));
      at = end;
    }
  }
  return ParseWords(texts);
}

std::size_t CountRecords(const std::uint32_t* words, std::size_t count) {
  // Each word is judged by itself, not by its place in a record, so the counts of separate chunks
  // add up to that of the whole.
  return static_cast<std::size_t>(std::count_if(words, words + count, consoleword::IsRecordStart));
}

// Leaves kind untouched when it returns false.
bool ParseKind(const std::string& text, Kind& kind) {
  if (text == "gain")
    kind = Kind::Gain;
  else if (text == "phantom")
    kind = Kind::Phantom;
  else if (text == "pad")
    kind = Kind::Pad;
  else if (text == "random")
    kind = Kind::Random;
  else
    return false;
  return true;
}

SendReport SendWords(Client& client, const Words& words, const Pace& pace) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration<double>(pace.maxSeconds);
  // With a rate, one record goes per turn; at full speed 16384 words, or 65536 bytes, go between
  // two looks at the deadline.
  const std::size_t chunk = pace.recordsPerSecond > 0 ? 4 : 16384;
  SendReport report;
  while (report.words < words.size()) {
    if (Clock::now() > deadline) return report;
    if (pace.recordsPerSecond > 0) {
      const std::size_t recordsSent = report.words / 4;
      // Counted from the start, not from the previous record, so delays do not add up: at 10
      // records per second, after 20 words (5 records) the next is due at 0.5 s.
      const auto due = start + std::chrono::duration<double>(static_cast<double>(recordsSent) /
                                                             pace.recordsPerSecond);
      // Capped at the deadline, so that a slow rate cannot sleep past it.
      std::this_thread::sleep_until(
          std::min(std::chrono::time_point_cast<Clock::duration>(due),
                   std::chrono::time_point_cast<Clock::duration>(deadline)));
      if (Clock::now() > deadline) return report;
    }
    const std::size_t count = std::min(chunk, words.size() - report.words);
    if (!client.Send(words.data() + report.words, count)) {
      report.broken = true;
      return report;
    }
    // Counted only after Send took the chunk whole; a chunk that broke off midway is in neither
    // total.
    report.records += CountRecords(words.data() + report.words, count);
    report.words += count;
  }
  report.complete = true;
  return report;
}

}  // namespace sacsend
