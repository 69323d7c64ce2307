#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "stagebox/TioCommands.h"

// What waits for one unit's writer. While the unit has not taken the previous write, a channel
// change keeps only its newest value, so that a slow unit gets the latest state rather than a
// backlog; otherwise every change is kept, up to a bounded number. Every line leaves in the order
// in which it, or the change it carries, was first posted. Posting a change allocates nothing.
class LinkMailbox {
 public:
  static constexpr int kChannels = 256;
  static constexpr std::size_t kKeptChanges = 1024;

  enum class Keep { Newest, Every };

  // A channel beyond the mailbox's places travels as a line of its own. Keep::Every keeps this
  // change beside earlier ones for its channel, unless one of those waits as the newest already
  // or the room for kept changes is full.
  void PostSet(tio::TioParameter parameter, int channel, tio::ChannelAddress address, int value,
               Keep keep = Keep::Newest);
  void PostLine(std::string line);
  // The next line to write; false when nothing waits.
  bool Take(std::string& line);
  void Clear();
  bool Empty() const { return waitingChanges == 0 && keptCount == 0 && lines.empty(); }

 private:
  static constexpr std::size_t kPlaces = std::size_t{tio::kParameterCount} * kChannels;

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
  struct KeptChange {
    std::uint64_t order = 0;
    std::uint16_t place = 0;
    int value = 0;
    tio::ChannelAddress address{};
  };

  void TakeNewest(std::string& line);
  void TakeKept(std::string& line);

  std::array<Change, kPlaces> changes{};
  // The places of waiting changes, oldest first; each place is in it at most once.
  std::array<std::uint16_t, kPlaces> changeQueue{};
  std::size_t queueHead = 0;
  std::size_t waitingChanges = 0;
  std::array<KeptChange, kKeptChanges> kept{};
  std::size_t keptHead = 0;
  std::size_t keptCount = 0;
  std::deque<Line> lines;
  std::uint64_t nextOrder = 0;
};
