#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// IPv4 addresses in dotted decimal, in the system's order.
using AddressList = std::vector<std::string>;
using AddressSource = std::function<AddressList()>;

// An IPv4 address of an interface that is up, loopback left out.
struct HostIPv4Interface {
  unsigned index;         // the interface's index; 0 when the system no longer knows it
  std::uint32_t address;  // network byte order
};

// Every such address, in the system's order; empty when the system cannot list them.
std::vector<HostIPv4Interface> HostIPv4Interfaces();

// Their addresses as text; empty when the system cannot list them.
AddressList HostIPv4Addresses();

// An address of an interface that is up, loopback included, with its subnet.
struct HostSubnet {
  std::string address;  // IPv4 or IPv6 text, as the system writes it
  int prefixLength;
};

// Every such address of either family, in the system's order; empty when the system cannot list
// them.
std::vector<HostSubnet> HostSubnets();

}  // namespace platform
