#pragma once

#include <string>

#include "platform/LogLevel.h"

// A log line about a peer of the console port, with the names its repeats are counted under. The
// log folds the lines of a peer that comes again and again, the peers of one IPv6 /64 as one, and
// counts those of many peers together. A dropped record is named by its kind alone, so that its
// lines fold whatever their words and whoever sent them.
struct PeerLine {
  enum class Kind {
    Refused,
    Connected,
    Disconnected,
    RecordDropped,
    WordsDiscarded,
    HeldDiscarded
  };
  Kind kind;
  std::string text;   // as shown: "Client 2001:db8::7 refused"
  std::string peer;   // the peer alone, for a count: "Client 2001:db8::7 refused", "Client ::1"
  std::string range;  // the same for the peer's /64, for IPv4 the same as peer
  std::string who;    // the peer's address, or its /64; empty for a line of no one peer
  // Refusals and what a connection lost are warnings; a console coming and going is not.
  platform::LogLevel level = platform::LogLevel::Info;
  std::string address;  // the peer's address as it connected; empty for a dropped record
};

// The console port's log lines about its peers.
namespace peerlines {

PeerLine Refused(const std::string& peerIp);
PeerLine RefusedWhileServed(const std::string& peerIp);
PeerLine Connected(const std::string& peerIp);
PeerLine Disconnected(const std::string& peerIp);
// What a connection left when it ended: the words of its unfinished record, the changes a hold
// kept back.
PeerLine WordsDiscarded(const std::string& peerIp, int words);
PeerLine HeldDiscarded(const std::string& peerIp, int changes);
// A record the stream dropped, its words up to the one that broke it ("50000 8 5 300").
PeerLine RecordDropped(const std::string& words);

// An IPv6 address's /64 ("2001:db8:1:2::/64"); any other text as it is.
std::string RangeOf(const std::string& peerIp);

}  // namespace peerlines
