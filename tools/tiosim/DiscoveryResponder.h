#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stagebox/DiscoveryDatagram.h"

class QObject;
class QThread;
class QUdpSocket;

namespace tiosim {

struct DiscoveryResponderOptions {
  std::string bindAddress = "0.0.0.0";
  std::uint16_t port = kDiscoveryPort;
  // Also send each answer to the discovery group, on the interface the probe came in on.
  bool alsoMulticast = false;
  std::string group = kDiscoveryGroup;
};

// Answers every probe on the discovery port with one reply to the prober and, as an option,
// one to the group, on a thread of its own. The socket is made in the network namespace of the
// thread calling Start.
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
  void AnswerGroup(unsigned interfaceIndex);

  DiscoveryResponderOptions options_;
  std::vector<std::uint8_t> reply_;
  std::unique_ptr<QThread> thread_;
  std::unique_ptr<QObject> worker_;  // lives on thread_, as the socket does
  QUdpSocket* socket_ = nullptr;
  std::atomic<int> answered_{0};
};

}  // namespace tiosim
