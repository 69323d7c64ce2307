#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/DiscoverySocket.h"
#include "platform/FileDescriptor.h"
#include "platform/WakeUp.h"

namespace platform {

// The discovery socket on UDP: bound to 0.0.0.0 on the discovery port without address reuse,
// member of the discovery group on every interface, probes broadcast on every interface.
class UdpDiscoverySocket : public DiscoverySocket {
 public:
  UdpDiscoverySocket(std::uint16_t port, std::string group);
  ~UdpDiscoverySocket() override;
  UdpDiscoverySocket(const UdpDiscoverySocket&) = delete;
  UdpDiscoverySocket& operator=(const UdpDiscoverySocket&) = delete;

  void Activate(Receiver receiver) override;
  bool Listening() const override;
  void SendProbe(const std::vector<std::uint8_t>& datagram) override;
  void StopListening() override;

 private:
  void OpenAndJoin();
  void Listen(int fd, Receiver receiver);

  std::uint16_t port_;
  std::string group_;
  // Written only by the owner's thread; the listener reads the descriptor it was started with.
  FileDescriptor socket_;
  WakeUp stop_;  // tells the listener to end
  std::thread listener_;
  std::atomic<bool> listening_{false};
};

}  // namespace platform
