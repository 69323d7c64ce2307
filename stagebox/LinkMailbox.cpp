#include "stagebox/LinkMailbox.h"

void LinkMailbox::PostSet(tio::TioParameter parameter, int channel, tio::ChannelAddress address,
                          int value) {
  if (channel < 0 || channel >= kChannels) {
    PostLine(tio::SetCommand(parameter, address, value));
    return;
  }
  const std::size_t place =
      static_cast<std::size_t>(parameter) * kChannels + static_cast<std::size_t>(channel);
  Change& change = changes[place];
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
  const Change* oldest = waitingChanges > 0 ? &changes[changeQueue[queueHead]] : nullptr;
  if (!lines.empty() && (oldest == nullptr || lines.front().order < oldest->order)) {
    line = std::move(lines.front().text);
    lines.pop_front();
    return true;
  }
  if (oldest == nullptr) return false;
  const std::size_t place = changeQueue[queueHead];
  const auto parameter = static_cast<tio::TioParameter>(place / kChannels);
  tio::BuildSetCommand(line, parameter, oldest->address, oldest->value);
  changes[place].waiting = false;
  queueHead = (queueHead + 1) % kPlaces;
  --waitingChanges;
  return true;
}

void LinkMailbox::Clear() {
  while (waitingChanges > 0) {
    changes[changeQueue[queueHead]].waiting = false;
    queueHead = (queueHead + 1) % kPlaces;
    --waitingChanges;
  }
  lines.clear();
}
