/*
 * Holds outgoing lines and parameter changes in three queues and hands them out one at a time in
 * order of posting. Each entry gets a number from nextOrder, and Take picks the lowest among the
 * three fronts. A change usually replaces one still waiting for the same parameter and channel,
 * while Keep::Every asks for each value to be sent.
 */
#include "stagebox/LinkMailbox.h"

#include <algorithm>
#include <limits>

namespace {

// Stands for an empty queue; as the largest number it loses every comparison in Take.
constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

}  // namespace

void LinkMailbox::PostSet(tio::TioParameter parameter, int channel, tio::ChannelAddress address,
                          int value, Keep keep) {
  // Such a channel has no place in the table, so its command goes out as a plain line and is never
  // merged.
  if (channel < 0 || channel >= kChannels) {
    PostLine(tio::SetCommand(parameter, address, value));
    return;
  }
  const std::size_t place =
      static_cast<std::size_t>(parameter) * kChannels + static_cast<std::size_t>(channel);
  Change& change = changes[place];
  // A kept change after a waiting newest one would leave before it and be overtaken by it.
  if (keep == Keep::Every && !change.waiting && keptCount < kKeptChanges) {
    kept[(keptHead + keptCount) % kKeptChanges] = {nextOrder++, static_cast<std::uint16_t>(place),
                                                   value, address};
    ++keptCount;
    return;
  }
  // A waiting change takes the new value but keeps its number and turn: 5, 6 and 7 posted before a
  // Take send only 7. Kept changes also end up here when their ring is full.
  change.value = value;
  change.address = address;
  if (change.waiting) return;
  change.waiting = true;
  change.order = nextOrder++;
  changeQueue[(queueHead + waitingChanges) % kPlaces] = static_cast<std::uint16_t>(place);
  ++waitingChanges;
}

void LinkMailbox::PostLine(std::string line) {
  lines.push_back({nextOrder++, std::move(line)});
}

bool LinkMailbox::Take(std::string& line) {
  const std::uint64_t lineOrder = lines.empty() ? kNone : lines.front().order;
  const std::uint64_t newestOrder =
      waitingChanges > 0 ? changes[changeQueue[queueHead]].order : kNone;
  const std::uint64_t keptOrder = keptCount > 0 ? kept[keptHead].order : kNone;
  // The fronts are enough, as numbers rise within each queue.
  const std::uint64_t first = std::min({lineOrder, newestOrder, keptOrder});
  if (first == kNone) return false;
  if (first == lineOrder) {
    line = std::move(lines.front().text);
    lines.pop_front();
  } else if (first == newestOrder) {
    TakeNewest(line);
  } else {
    TakeKept(line);
  }
  return true;
}

void LinkMailbox::TakeNewest(std::string& line) {
  const std::size_t place = changeQueue[queueHead];
  Change& change = changes[place];
  tio::BuildSetCommand(line, static_cast<tio::TioParameter>(place / kChannels), change.address,
                       change.value);
  // Without this the next PostSet for the place would update the value but never queue it.
  change.waiting = false;
  queueHead = (queueHead + 1) % kPlaces;
  --waitingChanges;
}

void LinkMailbox::TakeKept(std::string& line) {
  const KeptChange& change = kept[keptHead];
  tio::BuildSetCommand(line, static_cast<tio::TioParameter>(change.place / kChannels),
                       change.address, change.value);
  keptHead = (keptHead + 1) % kKeptChanges;
  --keptCount;
}

void LinkMailbox::Clear() {
  // The flags must be cleared one by one, since a place left marked as waiting would never be
  // queued again.
  while (waitingChanges > 0) {
    changes[changeQueue[queueHead]].waiting = false;
    queueHead = (queueHead + 1) % kPlaces;
    --waitingChanges;
  }
  keptHead = 0;
  keptCount = 0;
  lines.clear();
}
