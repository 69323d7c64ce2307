#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DiscoverySocket.h"

namespace testsupport {

// What a fake discovery socket was asked to do, and a way to hand it datagrams as its socket
// would. The fake may live on another thread than the test: every field is written under `lock`,
// and a test reads them once the program's call into the fake has returned.
struct FakeScannerState : std::enable_shared_from_this<FakeScannerState> {
  mutable std::mutex lock;
  int openings = 0;
  int stops = 0;
  bool listening = false;
  std::string failActivation;  // when set, every activation throws with this text
  std::string failSend;        // when set, every probe throws with this text, unsent
  std::vector<std::vector<std::uint8_t>> probes;
  platform::DiscoverySocket::Receiver receiver;
  // Made on the thread the fake was activated on: datagrams are received there.
  QObject* activatedOn = nullptr;

  // As from the address the datagram names, as a unit's own reply comes. On the thread the fake
  // was activated on: at once when that is the caller's, else posted there.
  void Deliver(const std::vector<std::uint8_t>& datagram) const;
  void DeliverFrom(const std::vector<std::uint8_t>& datagram, const std::string& sender) const;

 private:
  void DeliverAs(const std::vector<std::uint8_t>& datagram, const platform::Ipv4Bytes& from) const;
};

// A discovery socket that sends nothing anywhere: what a test gives the program unless it runs
// the real socket inside a namespace of its own.
platform::DiscoverySocketFactory FakeScannerFactory(std::shared_ptr<FakeScannerState> state);

}  // namespace testsupport
