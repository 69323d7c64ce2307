#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An address range; IPv4 is held as IPv4-mapped IPv6 so that both families match alike.
struct TAddressRange {
  std::array<std::uint8_t, 16> address{};
  int prefix = 128;
};

// "192.168.1.0/24", "fd00::/8", "10.1.2.3" or "::1"; nothing for any other text.
std::optional<TAddressRange> ParseAddressRange(const std::string& text);
// The peer's address text ("127.0.0.1", "::1", "::ffff:10.0.0.1"); nothing when it is none.
std::optional<std::array<std::uint8_t, 16>> ParsePeerAddress(const std::string& text);
bool InRange(const TAddressRange& range, const std::array<std::uint8_t, 16>& address);
// Loopback and the subnet of every address of the host's interfaces that are up.
std::vector<TAddressRange> HostSubnets();

// Which peers the console port accepts.
class TConsoleAllow {
 public:
  // Addresses and ranges separated by blanks; blank text means the default (loopback and the
  // host's own subnets, read afresh at every check). Returns the entries that were not understood.
  std::vector<std::string> Set(const std::string& allowList);
  bool Allows(const std::string& peerIp) const;

 private:
  bool useDefault_ = true;
  std::vector<TAddressRange> ranges_;
};
