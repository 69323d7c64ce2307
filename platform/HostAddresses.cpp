#include "platform/HostAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>

#include "platform/SocketError.h"

namespace platform {

std::vector<HostIPv4Interface> HostIPv4Interfaces() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) throw SocketError("Could not list the interfaces", errno);
  std::vector<HostIPv4Interface> interfaces;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    interfaces.push_back({if_nametoindex(i->ifa_name),
                          reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr});
  }
  freeifaddrs(list);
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

}  // namespace platform
