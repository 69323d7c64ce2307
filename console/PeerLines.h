#pragma once

#include <string>

#include "console/ConsoleHost.h"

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
