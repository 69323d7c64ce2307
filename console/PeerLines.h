#pragma once

#include <string>

#include "console/ConsoleHost.h"

// The console port's log lines about its peers.
namespace peerlines {

TPeerLine Refused(const std::string& peerIp);
TPeerLine RefusedWhileServed(const std::string& peerIp);
TPeerLine Connected(const std::string& peerIp);
TPeerLine Disconnected(const std::string& peerIp);

// An IPv6 address's /64 ("2001:db8:1:2::/64"); any other text as it is.
std::string RangeOf(const std::string& peerIp);

}  // namespace peerlines
