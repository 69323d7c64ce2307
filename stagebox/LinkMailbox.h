#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "stagebox/TioCommands.h"

// What waits for one unit's writer. A channel change keeps only its newest value while it waits,
// so a unit that takes its writes slowly gets the latest state rather than a backlog; every line
// leaves in the order in which it, or the change it carries, was first posted. Posting a change
// allocates nothing: the mailbox holds one place for each parameter and channel.
class LinkMailbox {
 public:
  static constexpr int kChannels = 256;

  // A channel beyond the mailbox's places travels as a line of its own.
  void PostSet(tio::TioParameter parameter, int channel, tio::ChannelAddress address, int value);
  void PostLine(std::string line);
  // The next line to write; false when nothing waits.
  bool Take(std::string& line);
  void Clear();
  bool Empty() const { return waitingChanges == 0 && lines.empty(); }

 private:
  static constexpr std::size_t kPlaces = tio::kParameterCount * kChannels;

  struct Change {
    int value = 0;
    tio::ChannelAddress address{};
    std::uint64_t order = 0;
    bool waiting = false;
  };
  struct Line {
    std::uint64_t order;
    std::string text;
  };

  std::array<Change, kPlaces> changes{};
  // The places of waiting changes, oldest first; each place is in it at most once.
  std::array<std::uint16_t, kPlaces> changeQueue{};
  std::size_t queueHead = 0;
  std::size_t waitingChanges = 0;
  std::deque<Line> lines;
  std::uint64_t nextOrder = 0;
};
