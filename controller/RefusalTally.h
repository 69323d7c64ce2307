#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

// The console port's refusals since start, by peer as the log folds them (an IPv6 /64 as one
// peer): the first few peers one by one, every further one in one count, so that a flood from
// ever new addresses keeps it small.
class RefusalTally {
 public:
  static constexpr std::size_t kMostPeers = 8;
  // Further peers told apart; beyond, they are still counted, but not as new peers.
  static constexpr std::size_t kMostOtherPeers = 65536;

  struct Peer {
    std::string name;
    std::size_t count = 0;
  };

  void Take(const std::string& peer);
  std::size_t Total() const { return total; }
  const std::vector<Peer>& Peers() const { return peers; }
  std::size_t OtherRefusals() const { return otherRefusals; }
  std::size_t OtherPeers() const { return otherPeers.size(); }

 private:
  std::size_t total = 0;
  std::vector<Peer> peers;
  std::size_t otherRefusals = 0;
  std::unordered_set<std::string> otherPeers;
};
