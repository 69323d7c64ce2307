#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "stagebox/TioCommands.h"

// One command line sent to a unit, as far as its answer concerns the link.
struct SentLine {
  enum class Verb : std::uint8_t { Other, Set, Get };
  Verb verb = Verb::Other;
  tio::TioParameter parameter{};
  int channel = -1;  // the device channel of a per-channel set or get; -1 for any other address
  int value = 0;     // of a set
};

// What a command line asks, read back from its text; the channel from x and y by the unit's gain
// extent, as the line was built.
SentLine ReadSentLine(std::string_view line, int gainXExtent);

// The lines sent to a unit that it has not answered yet. A unit answers every line, in order, so
// each "OK" or "ERROR" belongs to the oldest of them. No socket.
class SentLines {
 public:
  // A unit this far behind in its answers is out of step: what it answers is matched to nothing
  // until the next connection.
  static constexpr std::size_t kMostUnanswered = 8192;

  void Sent(const SentLine& line);
  // The line the answer that arrived belongs to; empty when none waits or the unit is out of step.
  std::optional<SentLine> Answered();
  void Clear();
  bool OutOfStep() const { return outOfStep; }

 private:
  std::deque<SentLine> unanswered;
  bool outOfStep = false;
};
