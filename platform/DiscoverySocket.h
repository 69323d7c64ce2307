#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// An IPv4 address, most significant part first.
using Ipv4Bytes = std::array<std::uint8_t, 4>;

// The UDP socket of a discovery scan: bound to port 54330 on every interface, member of the
// discovery group; it delivers every datagram whole, with the address it came from, on the
// thread it lives on.
class DiscoverySocket {
 public:
  using Receiver =
      std::function<void(const std::uint8_t* data, std::size_t length, const Ipv4Bytes& sender)>;
  virtual ~DiscoverySocket() = default;
  // Opens, binds and joins, and starts listening; nothing changes while it listens already.
  // Throws SocketError with the system's text.
  virtual void Activate(Receiver receiver) = 0;
  virtual bool Listening() const = 0;
  // Sends the probe to the limited broadcast address, port 54330, once on every interface.
  // Throws SocketError.
  virtual void SendProbe(const std::vector<std::uint8_t>& datagram) = 0;
  // Closes the socket; the receiver is not called after this returns.
  virtual void StopListening() = 0;
};

using DiscoverySocketFactory = std::function<std::unique_ptr<DiscoverySocket>()>;

}  // namespace platform
