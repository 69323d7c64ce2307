/*
 * Checks the discovery socket on real networks built from network namespaces, each standing for a
 * host or a unit. A socket belongs to the namespace its thread is in when it is made, so a
 * ScopedNetns surrounds the creation of each responder, test socket and network thread.
 * HostScanner receives on its network thread and collects under a lock, while the test thread
 * waits on copies of the lists. Tests stop the scanner before they compare whole lists, so that
 * nothing is added meanwhile.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/NetworkThread.h"
#include "platform/SocketError.h"
#include "platform/UdpDiscovery.h"
#include "stagebox/DiscoveryDatagram.h"
#include "tests/support/NetnsRig.h"
#include "tests/support/UdpTestSocket.h"
#include "tests/support/Wait.h"
#include "tools/tiosim/DiscoveryResponder.h"

using testsupport::NetnsRig;
using testsupport::ScopedNetns;
using testsupport::TestSocket;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The number ends the MAC and forms the second name, so each unit can be told apart by either:
// number 2 gives a MAC ending in 02 and the name "Tio1608-D #2".
DiscoveryIdentity Unit(const std::string& ip, std::uint8_t number) {
  return {ip,
          {0x00, 0xA0, 0xDE, 0x10, 0x20, number},
          "Yamaha",
          "Tio1608-D",
          "#" + std::to_string(number)};
}

// The discovery socket as the program runs it: on a network thread started in the host's
// namespace. Keeps every datagram it delivered and the units among them, by the checks a scan
// applies to a reply and its sender.
class HostScanner {
 public:
  explicit HostScanner(const std::string& host) {
    // On Linux a new thread inherits the network namespace of the thread that creates it. The test
    // thread goes back at the end of this scope; the network thread stays in the host's namespace.
    const ScopedNetns inHost(host);
    network_ = std::make_unique<platform::NetworkThread>();
  }
  // Members are destroyed in reverse order, so the lock and the lists would go before the socket
  // whose callback uses them. Stop removes the socket first.
  ~HostScanner() { Stop(); }
  HostScanner(const HostScanner&) = delete;
  HostScanner& operator=(const HostScanner&) = delete;

  void Activate() {
    // An exception thrown on the network thread comes out of Run here; the test with the held port
    // depends on that to catch the SocketError.
    network_->Run([this] {
      socket_ = std::make_unique<platform::UdpDiscovery>(kDiscoveryPort, kDiscoveryGroup);
      socket_->Activate(
          [this](const std::uint8_t* data, std::size_t length, const platform::Ipv4Bytes& sender) {
            const CheckedReply reply = CheckReply(data, length, sender);
            const std::lock_guard guard(lock_);
            // Kept before the verdict counts, so datagrams that name no acceptable unit can be
            // compared too.
            datagrams_.emplace_back(data, data + length);
            if (reply.verdict == ReplyVerdict::Unit) units_.push_back(reply.device);
          });
    });
  }
  void Scan() {
    // If activation throws, the probe below is not sent.
    Activate();
    network_->Run([this] { socket_->SendProbe(BuildProbe()); });
  }
  void Stop() {
    // The socket is destroyed on the thread that uses it. A second call, as from the destructor
    // after a test's own Stop, resets an empty pointer and does nothing.
    network_->Run([this] { socket_.reset(); });
  }

  std::vector<UnitIdentity> Units() const {
    // The copy is made under the lock, so a caller can go through it while replies still arrive.
    const std::lock_guard guard(lock_);
    return units_;
  }
  std::vector<Bytes> Datagrams() const {
    const std::lock_guard guard(lock_);
    return datagrams_;
  }

 private:
  std::unique_ptr<platform::NetworkThread> network_;
  std::unique_ptr<platform::UdpDiscovery> socket_;  // on the network thread only
  mutable std::mutex lock_;
  std::vector<Bytes> datagrams_;
  std::vector<UnitIdentity> units_;
};

std::multiset<std::string> Addresses(const std::vector<UnitIdentity>& units) {
  // A multiset keeps duplicates: a unit entered twice makes the comparison fail instead of
  // vanishing.
  std::multiset<std::string> addresses;
  for (const UnitIdentity& unit : units) addresses.insert(unit.ip);
  return addresses;
}

class DiscoveryInNamespaces : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      rig = std::make_unique<NetnsRig>();
    } catch (const testsupport::NetnsUnavailable& unavailable) {
      // Skipping in SetUp keeps the test body from running, so the tests can use rig without a
      // null check.
      GTEST_SKIP() << unavailable.what();
    }
  }

  // A unit namespace on the network, answering probes.
  tiosim::DiscoveryResponder& AddUnit(const std::string& network, const std::string& ip,
                                      std::uint8_t number) {
    const std::string node = rig->AddNode();
    rig->Connect(node, network, ip + "/24");
    const ScopedNetns inUnit(node);
    // Held by pointer, so the reference returned for one unit stays valid when the vector grows
    // for the next.
    responders.push_back(std::make_unique<tiosim::DiscoveryResponder>(Unit(ip, number)));
    responders.back()->Start();
    return *responders.back();
  }

  // A namespace on the network with a socket on the discovery port, seeing what goes out there.
  std::unique_ptr<TestSocket> AddObserver(const std::string& network, const std::string& ip) {
    const std::string node = rig->AddNode();
    rig->Connect(node, network, ip + "/24");
    const ScopedNetns inObserver(node);
    // The discovery port can be bound here although the host uses it too, because each namespace
    // has its own ports.
    return std::make_unique<TestSocket>(kDiscoveryPort);
  }

  std::unique_ptr<NetnsRig> rig;  // outlives the responders, which are stopped first
  std::vector<std::unique_ptr<tiosim::DiscoveryResponder>> responders;
};

}  // namespace

TEST_F(DiscoveryInNamespaces, ScanWithThreeRespondersFindsEachOnce) {
  const std::string network = rig->AddNetwork();
  const std::string host = rig->AddNode();
  rig->Connect(host, network, "10.77.0.1/24");
  // The number is appended as text, so unit 2 gets an address ending in .12.
  for (std::uint8_t n = 1; n <= 3; ++n) AddUnit(network, "10.77.0.1" + std::to_string(n), n);

  HostScanner scanner(host);
  scanner.Scan();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return scanner.Units().size() >= 3; }))
      << scanner.Units().size() << " of 3 units found";
  // Stopped before the list is read, so the checks below all see the same final set.
  scanner.Stop();

  const std::vector<UnitIdentity> units = scanner.Units();
  EXPECT_EQ(Addresses(units),
            (std::multiset<std::string>{"10.77.0.11", "10.77.0.12", "10.77.0.13"}));
  for (const UnitIdentity& unit : units) {
    // The last digit of the address is the unit's number, which leads to the MAC and name it must
    // have. This works for single digits only.
    const std::string number = unit.ip.substr(unit.ip.size() - 1);
    EXPECT_EQ(unit.mac, "00:A0:DE:10:20:0" + number);
    EXPECT_EQ(unit.manufacturer, "Yamaha");
    EXPECT_EQ(unit.name, "Tio1608-D #" + number);
  }
  // One scan sends one probe to this network, so a second answer would mean that the probe went
  // out twice.
  for (const auto& responder : responders) EXPECT_EQ(responder->Answered(), 1);
}

TEST_F(DiscoveryInNamespaces, UnitOnTheSecondNetworkOfATwoNetworkHostIsFound) {
  const std::string first = rig->AddNetwork();
  const std::string second = rig->AddNetwork();
  const std::string host = rig->AddNode();
  rig->Connect(host, first, "10.77.1.1/24");
  rig->Connect(host, second, "10.77.2.1/24");
  tiosim::DiscoveryResponder& onSecond = AddUnit(second, "10.77.2.11", 2);

  HostScanner scanner(host);
  scanner.Scan();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !scanner.Units().empty(); }))
      << "the unit on the second network did not answer";
  scanner.Stop();
  EXPECT_EQ(Addresses(scanner.Units()), std::multiset<std::string>{"10.77.2.11"});
  // A count of 1 also shows that the probe left through the second interface, the only way to this
  // unit.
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

  HostScanner scanner(host);
  // Activate without a probe: nothing asks for replies, so what arrives comes through the group
  // membership alone.
  scanner.Activate();
  std::vector<Bytes> sent;
  for (std::size_t i = 0; i < senders.size(); ++i) {
    const ScopedNetns inSender(senders[i]);
    TestSocket sender(0);
    // The named address is not the sender's, which does not matter here because Datagrams ignores
    // the verdict. The index makes the two datagrams differ, so one delivered twice cannot pass
    // for both.
    sent.push_back(BuildDiscoveryReply(Unit("10.77.9.1", static_cast<std::uint8_t>(i))));
    // The interface is named because a multicast datagram needs one to leave by.
    sender.SendTo(sent.back(), kDiscoveryGroup, kDiscoveryPort, "eth0");
  }
  const bool both = testsupport::WaitUntil([&] { return scanner.Datagrams().size() >= 2; });
  scanner.Stop();
  EXPECT_TRUE(both) << "a datagram to the group did not arrive from one of the networks";
  std::vector<Bytes> received = scanner.Datagrams();
  // The two networks may deliver in either order, so both lists are sorted before they are
  // compared.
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

  std::unique_ptr<TestSocket> holder;
  {
    // Only the creation needs the host's namespace; the socket goes on holding the port there
    // after the scope ends.
    const ScopedNetns inHost(host);
    holder = std::make_unique<TestSocket>(kDiscoveryPort);
  }
  ASSERT_TRUE(holder->Bound()) << holder->Error();
  HostScanner scanner(host);
  try {
    scanner.Scan();
    FAIL() << "the scan started although the port is held";
  } catch (const platform::SocketError& error) {
    EXPECT_STREQ(
        error.what(),
        ("Could not bind to port 54330: " + std::string(std::strerror(EADDRINUSE))).c_str());
  }
  // The observer is on the same network, so half a second of silence there shows that no probe was
  // sent.
  EXPECT_FALSE(observing->Receive(500).has_value())
      << "a probe went out although activation failed";
}

TEST_F(DiscoveryInNamespaces, OwnProbeGoesOutWholeAndMakesNoEntry) {
  const std::string network = rig->AddNetwork();
  const std::string host = rig->AddNode();
  rig->Connect(host, network, "10.77.0.1/24");
  const std::unique_ptr<TestSocket> observing = AddObserver(network, "10.77.0.30");
  ASSERT_TRUE(observing->Bound()) << observing->Error();

  HostScanner scanner(host);
  scanner.Scan();
  const std::optional<testsupport::ReceivedDatagram> probe = observing->Receive(5000);
  ASSERT_TRUE(probe.has_value()) << "no probe reached the network";
  EXPECT_EQ(probe->data, BuildProbe());
  // The probe leaves from the discovery port, where the scanner listens for the replies.
  EXPECT_EQ(probe->senderPort, kDiscoveryPort);
  EXPECT_EQ(probe->sender, "10.77.0.1");

  // The host had its own probe back, if at all, before this reply: once the reply is found, the
  // probe has been handled too. The observer's socket sends from the observer's namespace.
  observing->SendTo(BuildDiscoveryReply(Unit("10.77.0.30", 9)), "10.77.0.1", kDiscoveryPort);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !scanner.Units().empty(); }));
  scanner.Stop();
  // The observer is the only entry, so the host's own probe was not taken for a unit.
  EXPECT_EQ(Addresses(scanner.Units()), std::multiset<std::string>{"10.77.0.30"});
}
