#include "platform/HostAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <bit>
#include <cerrno>
#include <memory>

#include "platform/SocketError.h"

namespace platform {
namespace {

// Calls `visit` with every address of every interface that is up; throws SocketError with the
// system's text when the system cannot list them.
template <typename Visit>
void ForEachUpAddress(Visit visit) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) throw SocketError("Could not list the interfaces", errno);
  const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next)
    if (i->ifa_addr != nullptr && (i->ifa_flags & IFF_UP) != 0) visit(*i);
}

const std::uint8_t* AddressBytes(const sockaddr& address) {
  if (address.sa_family == AF_INET)
    return reinterpret_cast<const std::uint8_t*>(
        &reinterpret_cast<const sockaddr_in&>(address).sin_addr);
  return reinterpret_cast<const std::uint8_t*>(
      &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
}

int PrefixLength(const sockaddr& netmask) {
  const std::uint8_t* bytes = AddressBytes(netmask);
  const int length = netmask.sa_family == AF_INET ? 4 : 16;
  int bits = 0;
  for (int i = 0; i < length; ++i) bits += std::popcount(bytes[i]);
  return bits;
}

std::string AddressText(const sockaddr& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(address.sa_family, AddressBytes(address), text, sizeof text) == nullptr) return {};
  return text;
}

}  // namespace

std::vector<HostIPv4Interface> HostIPv4Interfaces() {
  std::vector<HostIPv4Interface> interfaces;
  ForEachUpAddress([&](const ifaddrs& i) {
    if (i.ifa_addr->sa_family != AF_INET || (i.ifa_flags & IFF_LOOPBACK) != 0) return;
    interfaces.push_back({if_nametoindex(i.ifa_name),
                          reinterpret_cast<const sockaddr_in*>(i.ifa_addr)->sin_addr.s_addr});
  });
  return interfaces;
}

AddressList HostIPv4Addresses() {
  AddressList addresses;
  try {
    for (const HostIPv4Interface& interface : HostIPv4Interfaces()) {
      char text[INET_ADDRSTRLEN] = {};
      const in_addr address{interface.address};
      if (inet_ntop(AF_INET, &address, text, sizeof text) != nullptr) addresses.emplace_back(text);
    }
  } catch (const SocketError&) {
  }
  return addresses;
}

std::vector<HostSubnet> HostSubnets() {
  std::vector<HostSubnet> subnets;
  try {
    ForEachUpAddress([&](const ifaddrs& i) {
      const int family = i.ifa_addr->sa_family;
      if (i.ifa_netmask == nullptr || (family != AF_INET && family != AF_INET6)) return;
      subnets.push_back({AddressText(*i.ifa_addr), PrefixLength(*i.ifa_netmask)});
    });
  } catch (const SocketError&) {
  }
  return subnets;
}

}  // namespace platform
