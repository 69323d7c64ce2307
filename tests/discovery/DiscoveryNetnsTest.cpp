#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/SocketError.h"
#include "platform/UdpDiscoverySocket.h"
#include "stagebox/DiscoveryDatagram.h"
#include "stagebox/UnitTable.h"
#include "tests/support/NetnsRig.h"
#include "tests/support/UdpTestSocket.h"
#include "tests/support/Wait.h"
#include "tools/tiosim/DiscoveryResponder.h"

using testsupport::NetnsRig;
using testsupport::ScopedNetns;
using Bytes = std::vector<std::uint8_t>;

namespace {

using testsupport::TestSocket;

DiscoveryIdentity Unit(const std::string& ip, std::uint8_t number) {
  return {ip,
          {0x00, 0xA0, 0xDE, 0x10, 0x20, number},
          "Yamaha",
          "Tio1608-D",
          "#" + std::to_string(number)};
}

class DiscoveryInNamespaces : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      rig = std::make_unique<NetnsRig>();
    } catch (const testsupport::NetnsUnavailable& unavailable) {
      GTEST_SKIP() << unavailable.what();
    }
  }

  // A unit namespace on the network, answering probes.
  tiosim::DiscoveryResponder& AddUnit(const std::string& network, const std::string& ip,
                                      std::uint8_t number) {
    const std::string node = rig->AddNode();
    rig->Connect(node, network, ip + "/24");
    ScopedNetns inUnit(node);
    responders.push_back(std::make_unique<tiosim::DiscoveryResponder>(Unit(ip, number)));
    responders.back()->Start();
    return *responders.back();
  }

  // A namespace on the network with a socket on the discovery port, seeing what goes out there.
  std::unique_ptr<TestSocket> AddObserver(const std::string& network, const std::string& ip) {
    const std::string node = rig->AddNode();
    rig->Connect(node, network, ip + "/24");
    ScopedNetns inObserver(node);
    return std::make_unique<TestSocket>(kDiscoveryPort);
  }

  std::vector<platform::LPARAM> found;
  platform::MessageWindow window{
      [this](platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
        if (msg == kUnitMessage && w == kUnitFound) found.push_back(l);
      }};
  std::unique_ptr<NetnsRig> rig;  // outlives the responders, which are stopped first
  std::vector<std::unique_ptr<tiosim::DiscoveryResponder>> responders;
};

std::set<std::string> EntryAddresses(const UnitTable& manager) {
  std::set<std::string> addresses;
  for (int id = 0; id < manager.EntryCount(); ++id) {
    addresses.insert(manager.Entry(id).identity.ip);
  }
  return addresses;
}

}  // namespace

TEST_F(DiscoveryInNamespaces, ScanWithThreeRespondersEntersEachOnce) {
  const std::string network = rig->AddNetwork();
  const std::string host = rig->AddNode();
  rig->Connect(host, network, "10.77.0.1/24");
  for (std::uint8_t n = 1; n <= 3; ++n) AddUnit(network, "10.77.0.1" + std::to_string(n), n);

  ScopedNetns inHost(host);
  UnitTable manager(window.Handle());
  manager.Scan();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return found.size() >= 3; }))
      << found.size() << " of 3 units found";
  manager.StopScanListening();
  platform::ProcessPendingMessages();

  EXPECT_EQ(found, (std::vector<platform::LPARAM>{0, 1, 2}));
  EXPECT_EQ(EntryAddresses(manager),
            (std::set<std::string>{"10.77.0.11", "10.77.0.12", "10.77.0.13"}));
  for (int id = 0; id < manager.EntryCount(); ++id) {
    const UnitEntry entry = manager.Entry(id);
    const std::string number = entry.identity.ip.substr(entry.identity.ip.size() - 1);
    EXPECT_EQ(entry.identity.mac, "00:A0:DE:10:20:0" + number);
    EXPECT_EQ(entry.identity.manufacturer, "Yamaha");
    EXPECT_EQ(entry.identity.name, "Tio1608-D #" + number);
    EXPECT_EQ(entry.settings.inputs, -1);
    EXPECT_EQ(entry.link, nullptr);
  }
  for (const auto& responder : responders) EXPECT_EQ(responder->Answered(), 1);
}

TEST_F(DiscoveryInNamespaces, UnitOnTheSecondNetworkOfATwoNetworkHostIsFound) {
  const std::string first = rig->AddNetwork();
  const std::string second = rig->AddNetwork();
  const std::string host = rig->AddNode();
  rig->Connect(host, first, "10.77.1.1/24");
  rig->Connect(host, second, "10.77.2.1/24");
  tiosim::DiscoveryResponder& onSecond = AddUnit(second, "10.77.2.11", 2);

  ScopedNetns inHost(host);
  UnitTable manager(window.Handle());
  manager.Scan();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !found.empty(); }))
      << "the unit on the second network did not answer";
  manager.StopScanListening();
  platform::ProcessPendingMessages();
  EXPECT_EQ(EntryAddresses(manager), std::set<std::string>{"10.77.2.11"});
  EXPECT_EQ(onSecond.Answered(), 1);
}

TEST_F(DiscoveryInNamespaces, GroupIsJoinedOnEveryInterface) {
  const std::string first = rig->AddNetwork();
  const std::string second = rig->AddNetwork();
  const std::string host = rig->AddNode();
  rig->Connect(host, first, "10.77.1.1/24");
  rig->Connect(host, second, "10.77.2.1/24");
  std::vector<std::string> senders;
  senders.push_back(rig->AddNode());
  rig->Connect(senders.back(), first, "10.77.1.21/24");
  senders.push_back(rig->AddNode());
  rig->Connect(senders.back(), second, "10.77.2.21/24");

  std::mutex receivedLock;
  std::vector<Bytes> received;
  platform::UdpDiscoverySocket scanner(kDiscoveryPort, kDiscoveryGroup);
  {
    ScopedNetns inHost(host);
    scanner.Activate([&](const std::uint8_t* data, std::size_t length, const platform::Ipv4Bytes&) {
      std::lock_guard guard(receivedLock);
      received.emplace_back(data, data + length);
    });
  }
  std::vector<Bytes> sent;
  for (std::size_t i = 0; i < senders.size(); ++i) {
    ScopedNetns inSender(senders[i]);
    TestSocket sender(0);
    sent.push_back(BuildDiscoveryReply(Unit("10.77.9.1", static_cast<std::uint8_t>(i))));
    sender.SendTo(sent.back(), kDiscoveryGroup, kDiscoveryPort, "eth0");
  }
  const bool both = testsupport::WaitUntil([&] {
    std::lock_guard guard(receivedLock);
    return received.size() >= 2;
  });
  scanner.StopListening();
  EXPECT_TRUE(both) << "a datagram to the group did not arrive from one of the networks";
  std::sort(received.begin(), received.end());
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(received, sent) << "each datagram is delivered whole, once";
}

TEST_F(DiscoveryInNamespaces, PortHeldByAnotherSocketMakesActivationFailWithTheSystemsText) {
  const std::string network = rig->AddNetwork();
  const std::string host = rig->AddNode();
  rig->Connect(host, network, "10.77.0.1/24");
  const std::unique_ptr<TestSocket> observing = AddObserver(network, "10.77.0.30");
  ASSERT_TRUE(observing->Bound()) << observing->Error();

  ScopedNetns inHost(host);
  TestSocket holder(kDiscoveryPort);
  ASSERT_TRUE(holder.Bound()) << holder.Error();
  UnitTable manager(window.Handle());
  try {
    manager.Scan();
    FAIL() << "the scan started although the port is held";
  } catch (const platform::SocketError& error) {
    EXPECT_NE(std::string(error.what()).find(std::strerror(EADDRINUSE)), std::string::npos)
        << error.what();
  }
  sockaddr_in prober{};
  EXPECT_FALSE(observing->Receive(&prober, 500).has_value())
      << "a probe went out although activation failed";
}

TEST_F(DiscoveryInNamespaces, OwnProbeGoesOutWholeAndMakesNoEntry) {
  const std::string network = rig->AddNetwork();
  const std::string host = rig->AddNode();
  rig->Connect(host, network, "10.77.0.1/24");
  const std::unique_ptr<TestSocket> observing = AddObserver(network, "10.77.0.30");
  ASSERT_TRUE(observing->Bound()) << observing->Error();

  ScopedNetns inHost(host);
  UnitTable manager(window.Handle());
  manager.Scan();
  sockaddr_in prober{};
  const std::optional<Bytes> probe = observing->Receive(&prober, 5000);
  ASSERT_TRUE(probe.has_value()) << "no probe reached the network";
  EXPECT_EQ(*probe, BuildProbe());
  EXPECT_EQ(ntohs(prober.sin_port), kDiscoveryPort);
  char source[INET_ADDRSTRLEN];
  EXPECT_STREQ(inet_ntop(AF_INET, &prober.sin_addr, source, sizeof source), "10.77.0.1");

  // The host had its own probe back, if at all, before this reply: once the reply is entered,
  // the probe has been handled too. The observer's socket sends from the observer's namespace.
  observing->SendTo(BuildDiscoveryReply(Unit("10.77.0.30", 9)), "10.77.0.1", kDiscoveryPort);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !found.empty(); }));
  manager.StopScanListening();
  platform::ProcessPendingMessages();
  EXPECT_EQ(found, std::vector<platform::LPARAM>{0});
  EXPECT_EQ(EntryAddresses(manager), std::set<std::string>{"10.77.0.30"});
}
