#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Whether the words a peer has sent hold a whole record: a record start and three data words
// after it. A peer that never gets that far is no console, whatever it connected for.
class RecordWatch {
 public:
  // True once the words so far, this one included, held a whole record.
  bool Take(std::uint32_t word);
  bool Seen() const { return seen_; }

 private:
  int wordsAfterStart_ = -1;  // -1: outside a record
  bool seen_ = false;
};

// The console connection being served, as far as a newcomer's fate needs it.
struct ServedConsole {
  std::chrono::steady_clock::time_point since;
  bool sentRecord = false;
};

enum class Newcomer {
  Refused,    // the served console keeps its place
  Replaces,   // the console itself again, restarted
  Displaces,  // the served connection never sent a record: it gives way
};

// How long a connection that sends no record may keep another address's console out.
inline constexpr std::chrono::seconds kSilentGrace{3};

// What becomes of an allowed peer that connects while a connection from servedPeerIp is served;
// `served` is empty until that connection's first event has run.
Newcomer NewcomerFate(const std::string& peerIp, const std::string& servedPeerIp,
                      const std::optional<ServedConsole>& served,
                      std::chrono::steady_clock::time_point now);
