#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/SocketError.h"
#include "stagebox/DiscoveryDatagram.h"
#include "stagebox/YI_Manager.h"
#include "tests/support/FakeScanner.h"
#include "tests/support/Wait.h"
#include "tools/tiosim/DiscoveryResponder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A reply up to offset 40: address, MAC, service length and name, the name-block number.
Bytes ReplyHead(std::initializer_list<std::uint8_t> ip, std::uint16_t nameBlock = 0,
                const std::string& service = "_ypa-scp", std::uint8_t serviceLength = 8) {
  Bytes d = {'Y', 'S', 'D', 'P', 0x00, 0x23, 0x01, 0x04};
  d.insert(d.end(), ip.begin(), ip.end());
  d.resize(24, 0x00);
  d.insert(d.end(), {0xAC, 0x44, 0xF2, 0x0B, 0xC1, 0x9E});
  d.push_back(serviceLength);
  d.insert(d.end(), service.begin(), service.end());
  d.push_back(static_cast<std::uint8_t>(nameBlock >> 8));
  d.push_back(static_cast<std::uint8_t>(nameBlock & 0xFF));
  return d;
}

Bytes With(Bytes d, std::initializer_list<std::uint8_t> tail) {
  d.insert(d.end(), tail.begin(), tail.end());
  return d;
}

Bytes WithText(Bytes d, const std::string& text) {
  d.insert(d.end(), text.begin(), text.end());
  return d;
}

// Parses from a heap block of exactly the datagram's size, so that a sanitizer build catches
// any read beyond it.
std::optional<TYI_Device_Data> ParseExact(const Bytes& datagram) {
  auto block = std::make_unique<std::uint8_t[]>(datagram.size());
  std::memcpy(block.get(), datagram.data(), datagram.size());
  return ParseReply(block.get(), datagram.size());
}

struct ReplyCase {
  const char* what;
  Bytes datagram;
  bool accepted;
  std::string ip, manu, name;
};

}  // namespace

TEST(DiscoveryDatagram, ProbeIsTheFortyOneBytesOfTheRequest) {
  const Bytes expected = {'Y',  'S',  'D',  'P',  0x00, 0x23, 0x00, 0x04, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, '_',  'y',
                          'p',  'a',  '-',  's',  'c',  'p',  0x00, 0x00};
  EXPECT_EQ(BuildProbe(), expected);
}

TEST(DiscoveryDatagram, ReplyIsTheHeadThenItsThreeTexts) {
  const Bytes expected = {'Y',  'S',  'D',  'P',  0x00, 0x39, 0x01, 0x04, 0xC0, 0xA8, 0x00,
                          0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0xA0, 0xDE, 0x10, 0x20, 0xAB, 0x08, '_',  'y',
                          'p',  'a',  '-',  's',  'c',  'p',  0x00, 0x16, 0x06, 'Y',  'a',
                          'm',  'a',  'h',  'a',  0x09, 'T',  'i',  'o',  '1',  '6',  '0',
                          '8',  '-',  'D',  0x04, '#',  '1',  '7',  '1'};
  EXPECT_EQ(
      BuildDiscoveryReply(
          {"192.168.0.128", {0x00, 0xA0, 0xDE, 0x10, 0x20, 0xAB}, "Yamaha", "Tio1608-D", "#171"}),
      expected);
  EXPECT_THROW(BuildDiscoveryReply({"tio.local", {}, "", "", std::nullopt}), std::invalid_argument);
}

TEST(DiscoveryDatagram, BuiltDatagramsReadBackAsBuilt) {
  const Bytes probe = BuildProbe();
  EXPECT_TRUE(IsDiscoveryProbe(probe.data(), probe.size()));
  EXPECT_FALSE(ParseExact(probe).has_value()) << "a probe is no unit's reply";
  EXPECT_FALSE(IsDiscoveryProbe(probe.data(), probe.size() - 1));
  Bytes otherService = probe;
  otherService[38] = 'q';
  EXPECT_FALSE(IsDiscoveryProbe(otherService.data(), otherService.size()));

  const std::array<std::uint8_t, 6> mac = {0x00, 0xA0, 0xDE, 0x10, 0x20, 0xAB};
  const std::string longText(300, 'n');
  struct Case {
    const char* what;
    DiscoveryIdentity identity;
    std::string manu, name;
  };
  const Case cases[] = {
      {"whole identity",
       {"192.168.0.128", mac, "Yamaha", "Tio1608-D", "#171"},
       "Yamaha",
       "Tio1608-D #171"},
      {"no second name", {"10.0.0.7", mac, "", "Tio1608-D", std::nullopt}, "", "Tio1608-D"},
      {"empty second name", {"10.0.0.7", mac, "Yamaha", "Tio", ""}, "Yamaha", "Tio"},
      {"only a second name", {"10.0.0.7", mac, "Y", "", "x"}, "Y", " x"},
      {"text beyond ASCII",
       {"10.0.0.7", mac, "Yamaha", "B\xC3\xBChne", std::nullopt},
       "Yamaha",
       "B?hne"},
      {"texts cut at 255 bytes",
       {"255.255.255.255", mac, longText, longText, std::nullopt},
       longText.substr(0, 255),
       longText.substr(0, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes reply = BuildDiscoveryReply(c.identity);
    EXPECT_FALSE(IsDiscoveryProbe(reply.data(), reply.size()));
    EXPECT_EQ((reply[4] << 8) | reply[5], static_cast<int>(reply.size()) - 6);
    const auto device = ParseExact(reply);
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->ip, c.identity.ip);
    EXPECT_EQ(device->mac, "00:A0:DE:10:20:AB");
    EXPECT_EQ(device->Manu, c.manu);
    EXPECT_EQ(device->name, c.name);
  }
}

TEST(DiscoveryDatagram, RepliesAreCheckedAndReadWithinTheirLength) {
  const Bytes plain = ReplyHead({192, 168, 0, 128});  // 41 bytes, up to offset 40
  const Bytes withBlock = ReplyHead({192, 168, 0, 128}, 1);
  const Bytes shorter(plain.begin(), plain.end() - 1);
  Bytes noUnitFlag = plain;
  noUnitFlag[6] = 0;
  const ReplyCase cases[] = {
      {"41 bytes without name block", plain, true, "192.168.0.128", "", ""},
      {"40 bytes", shorter, false, "", "", ""},
      {"byte 6 is 0", noUnitFlag, false, "", "", ""},
      {"the probe itself", BuildProbe(), false, "", "", ""},
      {"service in capitals", ReplyHead({10, 0, 0, 7}, 0, "_YPA-SCP"), true, "10.0.0.7", "", ""},
      {"other service", ReplyHead({10, 0, 0, 7}, 0, "_ypa-scq"), false, "", "", ""},
      {"service length 7", ReplyHead({10, 0, 0, 7}, 0, "_ypa-scp", 7), false, "", "", ""},
      {"service length 9", With(ReplyHead({10, 0, 0, 7}, 0, "_ypa-scp", 9), {0}), false, "", "",
       ""},
      {"full name block",
       WithText(
           With(WithText(With(WithText(With(withBlock, {6}), "Yamaha"), {9}), "Tio1608-D"), {2}),
           "#1"),
       true, "192.168.0.128", "Yamaha", "Tio1608-D #1"},
      {"no second part", WithText(With(WithText(With(withBlock, {1}), "Y"), {3}), "Tio"), true,
       "192.168.0.128", "Y", "Tio"},
      {"M=0 N=0 S=3", WithText(With(withBlock, {0, 0, 3}), "abc"), true, "192.168.0.128", "",
       " abc"},
      {"byte above 0x7F", With(withBlock, {0, 3, 'a', 0xE9, 'b', 0}), true, "192.168.0.128", "",
       "a\xEF\xBF\xBD"
       "b"},
      {"control characters and a backslash",
       With(withBlock, {4, 0x1B, '[', '2', 'J', 4, 'T', 0x00, '\\', 'o'}), true, "192.168.0.128",
       R"(\x1b[2J)", R"(T\x00\\o)"},
      {"name block announced, datagram ends before it", withBlock, true, "192.168.0.128", "", ""},
      {"only the first length byte", With(ReplyHead({10, 0, 0, 7}, 0x0100), {4}), true, "10.0.0.7",
       "", ""},
      {"manufacturer runs past the end", WithText(With(withBlock, {10}), "Ya"), true,
       "192.168.0.128", "Ya", ""},
      {"name runs past the end", WithText(With(withBlock, {0, 200}), "Ti"), true, "192.168.0.128",
       "", "Ti"},
      {"second part runs past the end", WithText(With(withBlock, {0, 1, 'T', 50}), "x"), true,
       "192.168.0.128", "", "T x"},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto device = ParseExact(c.datagram);
    ASSERT_EQ(device.has_value(), c.accepted);
    if (!device) continue;
    EXPECT_EQ(device->ip, c.ip);
    EXPECT_EQ(device->mac, "AC:44:F2:0B:C1:9E");
    EXPECT_EQ(device->Manu, c.manu);
    EXPECT_EQ(device->name, c.name);
  }
}

namespace {

class DiscoveryTable : public ::testing::Test {
 protected:
  TYI_Manager& Manager() {
    if (!manager) {
      manager =
          std::make_unique<TYI_Manager>(window.Handle(), testsupport::FakeScannerFactory(scanner));
    }
    return *manager;
  }

  // A reply for a loopback address of this test, so that any connection made to it stays on
  // this machine.
  static Bytes Reply(const std::string& ip, std::uint8_t macLast, const std::string& name) {
    return BuildDiscoveryReply(
        {ip, {0xAC, 0x44, 0xF2, 0x0B, 0xC1, macLast}, "Yamaha", name, std::nullopt});
  }

  std::vector<platform::LPARAM> found;
  platform::MessageWindow window{
      [this](platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
        if (msg == WM_YI_MESSAGE && w == YI_DEVICE_FOUND) found.push_back(l);
      }};
  std::shared_ptr<testsupport::FakeScannerState> scanner =
      std::make_shared<testsupport::FakeScannerState>();
  std::unique_ptr<TYI_Manager> manager;
};

}  // namespace

TEST_F(DiscoveryTable, SecondReplyFromAnAddressUpdatesItsEntryInPlaceAndPostsTheLastIndex) {
  const std::string first = testsupport::UniqueLoopbackAddress();
  const std::string second = testsupport::UniqueLoopbackAddress();
  Manager().DoScan();
  ASSERT_EQ(scanner->probes, std::vector<Bytes>{BuildProbe()});
  scanner->Deliver(Reply(first, 0x01, "Tio-A"));
  scanner->Deliver(Reply(second, 0x02, "Tio-B"));
  Manager().StartYI(first, 2, "");
  const TYI_Managed_Device before = Manager().GetDeviceParmeter(0);

  scanner->Deliver(Reply(first, 0x03, "Tio-C"));
  platform::ProcessPendingMessages();

  EXPECT_EQ(found, (std::vector<platform::LPARAM>{0, 1, 1}));
  ASSERT_EQ(Manager().NumDevAvailable(), 2);
  const TYI_Managed_Device updated = Manager().GetDeviceParmeter(0);
  EXPECT_EQ(updated.DeviceParam.ip, first);
  EXPECT_EQ(updated.DeviceParam.name, "Tio-C");
  EXPECT_EQ(updated.DeviceParam.Manu, "Yamaha");
  EXPECT_EQ(updated.DeviceParam.mac, "AC:44:F2:0B:C1:03");
  EXPECT_EQ(updated.tioDevice, 2);
  EXPECT_EQ(updated.managerHandle, before.managerHandle);
  const TYI_Managed_Device other = Manager().GetDeviceParmeter(1);
  EXPECT_EQ(other.DeviceParam.name, "Tio-B");
  EXPECT_EQ(other.DeviceSettings.inputs, -1);
  EXPECT_EQ(other.DeviceSettings.outputs, -1);
  EXPECT_EQ(other.tioDevice, -1) << "a found unit belongs to no slot";
  EXPECT_EQ(other.managerHandle, nullptr);
}

TEST_F(DiscoveryTable, FoundUnitsDescribeThemselvesWithTheirNames) {
  const std::string address = testsupport::UniqueLoopbackAddress();
  Manager().DoScan();
  scanner->Deliver(Reply(address, 0x01, "Tio-A"));
  EXPECT_EQ(Manager().GetDeviceInfo(0), address + ": Yamaha: Tio-A");
  EXPECT_EQ(Manager().GetInfoString(0, " - "),
            address + " -  - Tio-A -  -  - Inputs: -1 - Outputs: -1");
  EXPECT_EQ(Manager().GetDeviceInfo(5), "Invalid Device ListId: 5");
  const std::string configured = testsupport::UniqueLoopbackAddress();
  Manager().StartYI(configured, 1, "");
  EXPECT_EQ(Manager().GetDeviceInfo(1), configured + ": ");
}

TEST_F(DiscoveryTable, DatagramsThatAreNoReplyChangeNothing) {
  Manager().DoScan();
  scanner->Deliver(BuildProbe());
  Bytes otherService = Reply(testsupport::UniqueLoopbackAddress(), 1, "x");
  otherService[30] = 7;
  scanner->Deliver(otherService);
  platform::ProcessPendingMessages();
  EXPECT_EQ(Manager().NumDevAvailable(), 0);
  EXPECT_TRUE(found.empty());
}

TEST_F(DiscoveryTable, ScanClosesTheConnectionsThenEmptiesTheTable) {
  const std::string address = testsupport::UniqueLoopbackAddress();
  const int unit = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(49280);
  inet_pton(AF_INET, address.c_str(), &local.sin_addr);
  ASSERT_EQ(bind(unit, reinterpret_cast<sockaddr*>(&local), sizeof local), 0)
      << std::strerror(errno);
  ASSERT_EQ(listen(unit, 4), 0);

  Manager().StartYI(address, 1, "");
  int control = -1;
  testsupport::WaitUntil(
      [&] {
        control = accept4(unit, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        return control >= 0;
      },
      3000);
  Manager().DoScan();
  Manager().DoScan();  // a second scan while listening: emptied again, probed again

  EXPECT_EQ(Manager().NumDevAvailable(), 0);
  EXPECT_EQ(scanner->openings, 1);
  EXPECT_EQ(scanner->probes, (std::vector<Bytes>{BuildProbe(), BuildProbe()}));
  ASSERT_GE(control, 0) << "no control connection reached the unit";
  // Lines the unit was sent before the scan are not the point; they are drained while waiting.
  char lines[512];
  const bool closed = testsupport::WaitUntil([&] {
    const ssize_t n = recv(control, lines, sizeof lines, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  });
  EXPECT_TRUE(closed) << "the unit's connection stayed open after the scan";
  close(control);
  close(unit);
}

TEST_F(DiscoveryTable, FailedActivationPropagatesAndLeavesTheTable) {
  Manager().DoScan();
  scanner->Deliver(Reply(testsupport::UniqueLoopbackAddress(), 1, "Tio-A"));
  scanner->Deliver(Reply(testsupport::UniqueLoopbackAddress(), 2, "Tio-B"));
  Manager().StopScanListening();
  scanner->failActivation = "Could not bind to port 54330: Address already in use";

  try {
    Manager().DoScan();
    FAIL() << "the activation error was swallowed";
  } catch (const platform::SocketError& error) {
    EXPECT_STREQ(error.what(), "Could not bind to port 54330: Address already in use");
  }
  EXPECT_EQ(Manager().NumDevAvailable(), 2);
  EXPECT_EQ(Manager().GetDeviceParmeter(1).DeviceParam.name, "Tio-B");
  EXPECT_EQ(scanner->probes.size(), 1u);
}
