#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/ConsoleReceiver.h"
#include "console/ConsoleServer.h"
#include "controller/ChannelBank.h"
#include "platform/DiscoverySocket.h"
#include "stagebox/UnitEvents.h"
#include "stagebox/UnitLinks.h"

// Everything of the bridge that lives on the network thread: the console server, the channel
// bank its records go to, the units' links and the discovery socket. Made, used and destroyed on
// that thread only. What happens here reaches the bridge as calls posted to its thread, in the
// order it happened.
class NetworkSide {
 public:
  // events and log are the bridge's, called on the bridge's thread; repaint is called here.
  NetworkSide(const controller::BankSnapshot& loaded, QObject& bridge, UnitEvents& events,
              ConsoleLog& log, const std::function<void()>& repaint,
              const platform::DiscoverySocketFactory& scanner);
  ~NetworkSide();
  NetworkSide(const NetworkSide&) = delete;
  NetworkSide& operator=(const NetworkSide&) = delete;

  ChannelBank& Bank() { return bank; }
  ConsoleServer& Console() { return *console; }
  UnitLinks& Links() { return links; }

  // The discovery socket listens (it may already); false when the run has none. Throws
  // platform::SocketError. wasListening tells whether a scan's listening goes on.
  bool ActivateScan(bool& wasListening);
  // Throws platform::SocketError.
  void SendProbe();
  void StopScanListening();
  // Shutdown: the console's last bytes read and sent on, the console dropped and the port closed,
  // then the links' queues written out until they are empty or the deadline has passed, then
  // every link stopped.
  void Drain(std::chrono::milliseconds deadline);

 private:
  class PostedEvents;
  class PostedLog;

  void ScannerRead(const std::uint8_t* data, std::size_t length, const platform::Ipv4Bytes& sender);

  std::unique_ptr<PostedEvents> postedEvents;
  std::unique_ptr<PostedLog> postedLog;
  UnitLinks links;
  ChannelBank bank;
  std::unique_ptr<ConsoleServer> console;
  std::unique_ptr<platform::DiscoverySocket> scanner;
};
