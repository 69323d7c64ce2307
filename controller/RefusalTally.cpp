/*
 * Adds each refusal to the total and to one more count: its own peer's or, once the list is full,
 * the others'.
 */
#include "controller/RefusalTally.h"

#include <algorithm>

void RefusalTally::Take(const std::string& peer) {
  ++total;
  const auto known =
      std::find_if(peers.begin(), peers.end(), [&](const Peer& p) { return p.name == peer; });
  if (known != peers.end()) {
    ++known->count;
  } else if (peers.size() < kMostPeers) {
    peers.push_back({peer, 1});
  } else {
    ++otherRefusals;
    if (otherPeers.size() < kMostOtherPeers) otherPeers.insert(peer);
  }
}
