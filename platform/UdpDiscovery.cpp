#include "platform/UdpDiscovery.h"

#include <utility>

namespace platform {

UdpDiscovery::UdpDiscovery(std::uint16_t port, std::string group)
    : port_(port), group_(std::move(group)) {}

UdpDiscovery::~UdpDiscovery() = default;

void UdpDiscovery::Activate(Receiver receiver) {
  receiver_ = std::move(receiver);
}

bool UdpDiscovery::Listening() const {
  return socket_ != nullptr;
}

void UdpDiscovery::SendProbe(const std::vector<std::uint8_t>&) {}

void UdpDiscovery::StopListening() {
  socket_.reset();
}

}  // namespace platform
