#pragma once

#include <QUdpSocket>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DiscoverySocket.h"

namespace platform {

// The discovery socket on UDP: bound to 0.0.0.0 on the discovery port without address reuse,
// member of the discovery group on every interface, probes broadcast on every interface. Lives
// on the thread it is made on; the receiver is called there, from that thread's event loop.
class UdpDiscovery : public DiscoverySocket {
 public:
  UdpDiscovery(std::uint16_t port, std::string group);
  ~UdpDiscovery() override;
  UdpDiscovery(const UdpDiscovery&) = delete;
  UdpDiscovery& operator=(const UdpDiscovery&) = delete;

  void Activate(Receiver receiver) override;
  bool Listening() const override;
  void SendProbe(const std::vector<std::uint8_t>& datagram) override;
  void StopListening() override;

 private:
  void OpenAndJoin();
  void ReadPending();

  std::uint16_t port_;
  std::string group_;
  std::unique_ptr<QUdpSocket> socket_;
  Receiver receiver_;
};

}  // namespace platform
