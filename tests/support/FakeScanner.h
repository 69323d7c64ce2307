#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DiscoverySocket.h"

namespace testsupport {

// What a fake discovery socket was asked to do, and a way to hand it datagrams as its listener
// would. Used on the window's thread only.
struct FakeScannerState {
  int openings = 0;
  int stops = 0;
  bool listening = false;
  std::string failActivation;  // when set, every activation throws with this text
  std::string failSend;        // when set, every probe throws with this text, unsent
  std::vector<std::vector<std::uint8_t>> probes;
  platform::DiscoverySocket::Receiver receiver;

  // As from the address the datagram names, as a unit's own reply comes.
  void Deliver(const std::vector<std::uint8_t>& datagram) const;
  void DeliverFrom(const std::vector<std::uint8_t>& datagram, const std::string& sender) const;
};

// A discovery socket that sends nothing anywhere: what a test gives the program unless it runs
// the real socket inside a namespace of its own.
platform::DiscoverySocketFactory FakeScannerFactory(std::shared_ptr<FakeScannerState> state);

}  // namespace testsupport
