#include "tests/support/FakeScanner.h"

#include <arpa/inet.h>

#include <cstring>

#include "platform/SocketError.h"

namespace testsupport {
namespace {

class FakeScanner : public platform::DiscoverySocket {
 public:
  explicit FakeScanner(std::shared_ptr<FakeScannerState> state) : state_(std::move(state)) {}
  void Activate(Receiver receiver) override {
    if (state_->listening) return;
    if (!state_->failActivation.empty()) throw platform::SocketError(state_->failActivation);
    ++state_->openings;
    state_->listening = true;
    state_->receiver = std::move(receiver);
  }
  bool Listening() const override { return state_->listening; }
  void SendProbe(const std::vector<std::uint8_t>& datagram) override {
    if (!state_->failSend.empty()) throw platform::SocketError(state_->failSend);
    state_->probes.push_back(datagram);
  }
  void StopListening() override {
    if (!state_->listening) return;
    state_->listening = false;
    ++state_->stops;
  }

 private:
  std::shared_ptr<FakeScannerState> state_;
};

}  // namespace

void FakeScannerState::Deliver(const std::vector<std::uint8_t>& datagram) const {
  constexpr std::size_t kNamedAddress = 8;
  platform::Ipv4Bytes named{};
  if (datagram.size() >= kNamedAddress + named.size()) {
    std::memcpy(named.data(), datagram.data() + kNamedAddress, named.size());
  }
  if (listening && receiver) receiver(datagram.data(), datagram.size(), named);
}

void FakeScannerState::DeliverFrom(const std::vector<std::uint8_t>& datagram,
                                   const std::string& sender) const {
  platform::Ipv4Bytes from{};
  inet_pton(AF_INET, sender.c_str(), from.data());
  if (listening && receiver) receiver(datagram.data(), datagram.size(), from);
}

platform::DiscoverySocketFactory FakeScannerFactory(std::shared_ptr<FakeScannerState> state) {
  return [state] { return std::make_unique<FakeScanner>(state); };
}

}  // namespace testsupport
