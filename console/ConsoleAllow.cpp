#include "console/ConsoleAllow.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <bit>
#include <cstring>
#include <sstream>

namespace {

using Address = std::array<std::uint8_t, 16>;

Address MappedFromIPv4(const in_addr& v4) {
  Address address{};
  address[10] = address[11] = 0xFF;
  std::memcpy(&address[12], &v4, 4);
  return address;
}

Address FromIPv6(const in6_addr& v6) {
  Address address{};
  std::memcpy(address.data(), &v6, 16);
  return address;
}

// Address text of either family; IPv4 comes back mapped, with the offset of its prefix.
std::optional<Address> ParseAddress(const std::string& text, int& prefixOffset) {
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    prefixOffset = 96;
    return MappedFromIPv4(v4);
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    prefixOffset = 0;
    return FromIPv6(v6);
  }
  return std::nullopt;
}

std::optional<int> ParsePrefix(const std::string& text, int largest) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  int prefix = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    prefix = prefix * 10 + (c - '0');
  }
  if (prefix > largest) return std::nullopt;
  return prefix;
}

int PrefixLength(const sockaddr* netmask) {
  const auto* bytes = netmask->sa_family == AF_INET
                          ? reinterpret_cast<const std::uint8_t*>(
                                &reinterpret_cast<const sockaddr_in*>(netmask)->sin_addr)
                          : reinterpret_cast<const std::uint8_t*>(
                                &reinterpret_cast<const sockaddr_in6*>(netmask)->sin6_addr);
  const int length = netmask->sa_family == AF_INET ? 4 : 16;
  int bits = 0;
  for (int i = 0; i < length; ++i) bits += std::popcount(bytes[i]);
  return bits;
}

}  // namespace

std::optional<TAddressRange> ParseAddressRange(const std::string& text) {
  const auto slash = text.find('/');
  int offset = 0;
  const auto address = ParseAddress(text.substr(0, slash), offset);
  if (!address) return std::nullopt;
  TAddressRange range{*address, 128};
  if (slash == std::string::npos) return range;
  const auto prefix = ParsePrefix(text.substr(slash + 1), 128 - offset);
  if (!prefix) return std::nullopt;
  range.prefix = offset + *prefix;
  return range;
}

std::optional<Address> ParsePeerAddress(const std::string& text) {
  int offset = 0;
  return ParseAddress(text, offset);
}

bool InRange(const TAddressRange& range, const Address& address) {
  const int wholeBytes = range.prefix / 8;
  if (std::memcmp(range.address.data(), address.data(), wholeBytes) != 0) return false;
  const int restBits = range.prefix % 8;
  if (restBits == 0) return true;
  const std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - restBits));
  return (range.address[wholeBytes] & mask) == (address[wholeBytes] & mask);
}

std::vector<TAddressRange> HostSubnets() {
  std::vector<TAddressRange> subnets = {*ParseAddressRange("127.0.0.0/8"),
                                        *ParseAddressRange("::1")};
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return subnets;
  for (const ifaddrs* i = interfaces; i; i = i->ifa_next) {
    if (!i->ifa_addr || !i->ifa_netmask || !(i->ifa_flags & IFF_UP)) continue;
    const int family = i->ifa_addr->sa_family;
    if (family == AF_INET) {
      const auto& v4 = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
      subnets.push_back({MappedFromIPv4(v4), 96 + PrefixLength(i->ifa_netmask)});
    } else if (family == AF_INET6) {
      const auto& v6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr;
      subnets.push_back({FromIPv6(v6), PrefixLength(i->ifa_netmask)});
    }
  }
  freeifaddrs(interfaces);
  return subnets;
}

std::vector<std::string> TConsoleAllow::Set(const std::string& allowList) {
  std::vector<std::string> ignored;
  ranges_.clear();
  std::istringstream entries(allowList);
  std::string entry;
  bool any = false;
  while (entries >> entry) {
    any = true;
    if (const auto range = ParseAddressRange(entry))
      ranges_.push_back(*range);
    else
      ignored.push_back(entry);
  }
  // A list that is all typos refuses everyone rather than silently opening the default.
  useDefault_ = !any;
  return ignored;
}

bool TConsoleAllow::Allows(const std::string& peerIp) const {
  const auto address = ParsePeerAddress(peerIp);
  if (!address) return false;
  const auto& ranges = useDefault_ ? HostSubnets() : ranges_;
  for (const auto& range : ranges)
    if (InRange(range, *address)) return true;
  return false;
}
