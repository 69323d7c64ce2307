#pragma once

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/WakeUp.h"
#include "stagebox/DiscoveryDatagram.h"

namespace tiosim {

// What a simulated unit tells a prober about itself. Texts are UTF-8; on the wire they are ASCII.
struct DiscoveryIdentity {
  std::string ip;  // dotted IPv4, carried inside the reply
  std::array<std::uint8_t, 6> mac{};
  std::string manufacturer;
  std::string name;
  std::optional<std::string> secondName;  // sent as a part of its own, shown after a blank
};

// The reply datagram announcing `identity`; each text is cut at 255 bytes. Throws
// std::invalid_argument when `identity.ip` is no dotted IPv4 address.
std::vector<std::uint8_t> BuildDiscoveryReply(const DiscoveryIdentity& identity);

// Whether a datagram is a discovery probe: a request (byte 6 is 0) for the discovery service.
bool IsDiscoveryProbe(const std::uint8_t* data, std::size_t length);

struct DiscoveryResponderOptions {
  std::string bindAddress = "0.0.0.0";
  std::uint16_t port = kDiscoveryPort;
  // Also send each answer to the discovery group, on the interface the probe came in on.
  bool alsoMulticast = false;
  std::string group = kDiscoveryGroup;
};

// Answers every probe on the discovery port with one reply to the prober and, as an option,
// one to the group. The socket is made in the network namespace of the thread calling Start.
class DiscoveryResponder {
 public:
  explicit DiscoveryResponder(const DiscoveryIdentity& identity,
                              DiscoveryResponderOptions options = {});
  ~DiscoveryResponder();
  DiscoveryResponder(const DiscoveryResponder&) = delete;
  DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

  // Binds and starts answering. Throws platform::SocketError with the system's text.
  void Start();
  // Stops answering; returns once the thread has ended.
  void Stop();
  // Probes answered so far.
  int Answered() const { return answered_; }

 private:
  void Serve();
  void Answer(const sockaddr_in& prober, int interfaceIndex);

  DiscoveryResponderOptions options_;
  std::vector<std::uint8_t> reply_;
  platform::FileDescriptor socket_;
  platform::WakeUp stop_;
  std::thread thread_;
  std::atomic<int> answered_{0};
};

}  // namespace tiosim
