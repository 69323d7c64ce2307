#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileDescriptor.h"
#include "stagebox/DiscoveryDatagram.h"
#include "tools/posix/WakeUp.h"

namespace tiosim {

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
  posix::WakeUp stop_;
  std::thread thread_;
  std::atomic<int> answered_{0};
};

}  // namespace tiosim
