#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// IPv4 addresses in dotted decimal, in the system's order.
using AddressList = std::vector<std::string>;
using AddressSource = std::function<AddressList()>;

// The IPv4 addresses of the interfaces that are up, loopback left out.
AddressList HostIPv4Addresses();

}  // namespace platform
