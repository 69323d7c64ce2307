/*
 * Checks discovery in two layers: the bytes of probes and replies, and what the unit table makes
 * of the replies. The first tests build datagrams by hand or with the responder's builder and
 * compare what the parser and the sender check return. The fixture then carries datagrams through
 * CheckReply into the rig, whose table enters, updates or refuses them and whose found list
 * collects the ids reported. Its tests call Scan before they deliver, because that empties the
 * table and, when no scan is listening, starts the counts afresh.
 */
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

#include "stagebox/DiscoveryDatagram.h"
#include "stagebox/UnitTable.h"
#include "tests/stagebox/LinkRig.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/Wait.h"
#include "tools/tiosim/DiscoveryResponder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A reply up to offset 40: address, MAC, service length and name, the name-block number.
Bytes ReplyHead(std::initializer_list<std::uint8_t> ip, std::uint16_t nameBlock = 0,
                const std::string& service = "_ypa-scp", std::uint8_t serviceLength = 8) {
  // Bytes 4 and 5 hold 0x0023, 35, which is 41 less the 6 bytes up to the end of that field.
  // Callers append name texts without raising it and still expect them to be read, so the parser
  // must go by the received size.
  Bytes d = {'Y', 'S', 'D', 'P', 0x00, 0x23, 0x01, 0x04};
  d.insert(d.end(), ip.begin(), ip.end());
  // The address ends before offset 12; zeros fill the gap up to offset 24, where the MAC starts.
  d.resize(24, 0x00);
  d.insert(d.end(), {0xAC, 0x44, 0xF2, 0x0B, 0xC1, 0x9E});
  // The length is a parameter apart from the text, so that a case can claim 7 or 9 bytes while
  // eight characters follow.
  d.push_back(serviceLength);
  d.insert(d.end(), service.begin(), service.end());
  // High byte first, so 0x0100 is written as 1 and then 0; with an eight-character service these
  // are offsets 39 and 40.
  d.push_back(static_cast<std::uint8_t>(nameBlock >> 8));
  d.push_back(static_cast<std::uint8_t>(nameBlock & 0xFF));
  return d;
}

// Works on a copy and returns it, so calls can be nested and a shared base such as withBlock stays
// unchanged for the next case.
Bytes With(Bytes d, std::initializer_list<std::uint8_t> tail) {
  d.insert(d.end(), tail.begin(), tail.end());
  return d;
}

// Adds the characters without a length byte or terminator. The length is put in front through
// With, which lets a case announce more text than follows.
Bytes WithText(Bytes d, const std::string& text) {
  d.insert(d.end(), text.begin(), text.end());
  return d;
}

// Parses from a heap block of exactly the datagram's size, so that a sanitizer build catches
// any read beyond it.
std::optional<UnitIdentity> ParseExact(const Bytes& datagram) {
  // A vector may own more room than its size, and a read into that room could go unnoticed; this
  // array ends with the datagram's last byte.
  auto block = std::make_unique<std::uint8_t[]>(datagram.size());
  std::memcpy(block.get(), datagram.data(), datagram.size());
  return ParseReply(block.get(), datagram.size());
}

// The expected ip, manu and name are compared only where accepted is true, so rejected cases leave
// them empty.
struct ReplyCase {
  const char* what;
  Bytes datagram;
  bool accepted;
  std::string ip, manu, name;
};

}  // namespace

TEST(DiscoveryDatagram, ProbeIsTheFortyOneBytesOfTheRequest) {
  // Byte 6 is 0 in a probe and 1 in a reply. The address is left at zero and the MAC is all 0xFF,
  // while the service name stands at the same offsets as in a reply.
  const Bytes expected = {'Y',  'S',  'D',  'P',  0x00, 0x23, 0x00, 0x04, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, '_',  'y',
                          'p',  'a',  '-',  's',  'c',  'p',  0x00, 0x00};
  EXPECT_EQ(BuildProbe(), expected);
}

TEST(DiscoveryDatagram, ReplyIsTheHeadThenItsThreeTexts) {
  // The three texts take 7, 10 and 5 bytes with their length bytes, which makes the name-block
  // number 22, 0x16. Added to the 41 bytes of the head that is 63, so the length field holds 57,
  // 0x39.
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
  // The address has to go into four bytes, so a host name cannot be encoded and the builder
  // throws.
  EXPECT_THROW(BuildDiscoveryReply({"tio.local", {}, "", "", std::nullopt}), std::invalid_argument);
}

TEST(DiscoveryDatagram, BuiltDatagramsReadBackAsBuilt) {
  const Bytes probe = BuildProbe();
  EXPECT_TRUE(IsDiscoveryProbe(probe.data(), probe.size()));
  EXPECT_FALSE(ParseExact(probe).has_value()) << "a probe is no unit's reply";
  // One byte short, 40 instead of 41, is enough for the probe to be refused.
  EXPECT_FALSE(IsDiscoveryProbe(probe.data(), probe.size() - 1));
  Bytes otherService = probe;
  // Offset 38 is the last character of the service name, which now reads _ypa-scq.
  otherService[38] = 'q';
  EXPECT_FALSE(IsDiscoveryProbe(otherService.data(), otherService.size()));

  const std::array<std::uint8_t, 6> mac = {0x00, 0xA0, 0xDE, 0x10, 0x20, 0xAB};
  // A text's length is sent in one byte, which reaches only to 255.
  const std::string longText(300, 'n');
  struct Case {
    const char* what;
    DiscoveryIdentity identity;
    std::string manu, name;
  };
  // A space joins the second name to the first. It is left out when the second is absent or empty,
  // but stays when only the first is empty, hence the leading space before x. The two UTF-8 bytes
  // of a character beyond ASCII become one question mark.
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
    // The length field counts the bytes after itself: the whole identity takes 63 bytes and
    // carries 57.
    EXPECT_EQ((reply[4] << 8) | reply[5], static_cast<int>(reply.size()) - 6);
    const auto device = ParseExact(reply);
    // The test must end here if nothing was parsed, because the lines below dereference the
    // result.
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->ip, c.identity.ip);
    EXPECT_EQ(device->mac, "00:A0:DE:10:20:AB");
    EXPECT_EQ(device->manufacturer, c.manu);
    EXPECT_EQ(device->name, c.name);
  }
}

TEST(DiscoveryDatagram, RepliesAreCheckedAndReadWithinTheirLength) {
  const Bytes plain = ReplyHead({192, 168, 0, 128});  // 41 bytes, up to offset 40
  const Bytes withBlock = ReplyHead({192, 168, 0, 128}, 1);
  // 40 bytes, one less than the shortest reply that is accepted.
  const Bytes shorter(plain.begin(), plain.end() - 1);
  Bytes noUnitFlag = plain;
  noUnitFlag[6] = 0;
  // A text length that reaches past the end does not reject a reply: the text is cut at the last
  // byte received, so a length of 10 before two bytes gives Ya, and the texts after it stay empty.
  // A name-block number of 1 is enough for all three texts to be read, so its value does not limit
  // them. A byte above 0x7F becomes U+FFFD, a control byte becomes a visible escape such as \x1b,
  // and a backslash is doubled to keep it apart from those escapes.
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
    // A rejected case has no identity to compare, and an empty optional must not be dereferenced.
    if (!device) continue;
    EXPECT_EQ(device->ip, c.ip);
    EXPECT_EQ(device->mac, "AC:44:F2:0B:C1:9E");
    EXPECT_EQ(device->manufacturer, c.manu);
    EXPECT_EQ(device->name, c.name);
  }
}

TEST(DiscoveryDatagram, AReplyCountsOnlyFromTheUnicastAddressItNames) {
  struct Case {
    std::array<std::uint8_t, 4> named;
    std::array<std::uint8_t, 4> sender;
    ReplyVerdict verdict;
  };
  const Case cases[] = {
      {{10, 0, 0, 12}, {10, 0, 0, 12}, ReplyVerdict::Unit},
      {{192, 168, 0, 128}, {192, 168, 0, 128}, ReplyVerdict::Unit},
      {{126, 255, 255, 255}, {126, 255, 255, 255}, ReplyVerdict::Unit},
      {{128, 0, 0, 1}, {128, 0, 0, 1}, ReplyVerdict::Unit},
      {{223, 255, 255, 254}, {223, 255, 255, 254}, ReplyVerdict::Unit},
      {{10, 0, 0, 12}, {10, 0, 0, 9}, ReplyVerdict::OtherSender},
      {{10, 0, 0, 9}, {10, 0, 0, 12}, ReplyVerdict::OtherSender},
      {{0, 0, 0, 0}, {10, 0, 0, 9}, ReplyVerdict::OtherSender},
      {{255, 255, 255, 255}, {10, 0, 0, 9}, ReplyVerdict::OtherSender},
      {{224, 0, 0, 1}, {10, 0, 0, 9}, ReplyVerdict::OtherSender},
      {{127, 0, 0, 1}, {10, 0, 0, 9}, ReplyVerdict::OtherSender},
      {{127, 0, 0, 1}, {127, 0, 0, 1}, ReplyVerdict::NoUnitAddress},
      {{127, 255, 255, 254}, {127, 255, 255, 254}, ReplyVerdict::NoUnitAddress},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, ReplyVerdict::NoUnitAddress},
      {{255, 255, 255, 255}, {255, 255, 255, 255}, ReplyVerdict::NoUnitAddress},
      {{224, 0, 0, 1}, {224, 0, 0, 1}, ReplyVerdict::NoUnitAddress},
      {{239, 192, 0, 64}, {239, 192, 0, 64}, ReplyVerdict::NoUnitAddress},
  };
  for (const Case& c : cases) {
    const Bytes reply = ReplyHead({c.named[0], c.named[1], c.named[2], c.named[3]});
    SCOPED_TRACE(DottedAddress(c.named) + " from " + DottedAddress(c.sender));
    const CheckedReply checked = CheckReply(reply.data(), reply.size(), c.sender);
    EXPECT_EQ(checked.verdict, c.verdict);
    // The named address is filled in for refused replies as well, not only for units.
    EXPECT_EQ(checked.device.ip, DottedAddress(c.named)) << "the address it names";
  }
  const Bytes probe = BuildProbe();
  EXPECT_EQ(CheckReply(probe.data(), probe.size(), {0, 0, 0, 0}).verdict, ReplyVerdict::NoReply);
  const Bytes shorter = ReplyHead({10, 0, 0, 12});
  // Named address and sender agree here too; only the missing last byte makes it no reply.
  EXPECT_EQ(CheckReply(shorter.data(), shorter.size() - 1, {10, 0, 0, 12}).verdict,
            ReplyVerdict::NoReply);
}

namespace {

// The device table's side of a scan, fed the replies as the discovery socket hands them on.
class DiscoveryTable : public ::testing::Test {
 protected:
  // What the bridge does for a probe: a scan that begins listening counts afresh, every probe
  // empties the table.
  void Scan() {
    // A further probe within the same scan must not reset the count of replies beyond the limit,
    // so BeginScan runs only when listening starts. Clear runs either way, because the units
    // answer each probe anew.
    if (!listening) table.BeginScan();
    listening = true;
    table.Clear();
  }
  // Changes only the fixture's flag, so that the next Scan begins a new scan; the table is told
  // nothing.
  void StopScanListening() { listening = false; }

  // A reply from the address it names.
  void Deliver(const Bytes& datagram) {
    Ipv4Bytes named{};
    if (datagram.size() >= 12)
      std::copy(datagram.begin() + 8, datagram.begin() + 12, named.begin());
    rig.DiscoveryReply(CheckReply(datagram.data(), datagram.size(), named));
  }
  void DeliverFrom(const Bytes& datagram, const std::string& sender) {
    Ipv4Bytes from{};
    // Stores the four bytes in network order, the same order in which a datagram names its
    // address.
    inet_pton(AF_INET, sender.c_str(), from.data());
    rig.DiscoveryReply(CheckReply(datagram.data(), datagram.size(), from));
  }

  // Only the last MAC byte varies, so a test can tell from the entry's MAC which of several
  // replies it was filled from.
  static Bytes Reply(const std::string& ip, std::uint8_t macLast, const std::string& name) {
    return BuildDiscoveryReply(
        {ip, {0xAC, 0x44, 0xF2, 0x0B, 0xC1, macLast}, "Yamaha", name, std::nullopt});
  }
  // An address of the documentation range: the table enters it, nothing here connects to it.
  static std::string Documented(int n) { return "192.0.2." + std::to_string(n); }

  // Declared before the references below, which bind to its parts; members are initialised in
  // order of declaration.
  testsupport::LinkRig rig;
  UnitTable& table = rig.table;
  // Ids in the order in which the table reported them, so it shows repeated and missing reports as
  // well.
  std::vector<int>& found = rig.found;
  bool listening = false;
};

}  // namespace

TEST_F(DiscoveryTable, ASecondReplyFromAUnitUpdatesItsEntryInPlaceWithoutASecondReport) {
  const std::string first = testsupport::PrivateUnitAddress();
  if (first.empty()) GTEST_SKIP() << "a unit address outside loopback needs the test's network";
  const std::string second = Documented(2);
  Scan();
  Deliver(Reply(first, 0x01, "Tio-A"));
  Deliver(Reply(second, 0x02, "Tio-B"));
  // The address is already entry 0, so the start gives that entry slot 2 and a link instead of
  // adding another; the count is still 2 below.
  table.StartUnit(first, 2, "");
  const LinkKey before = table.Entry(0)->link;

  // MAC and name differ from the first reply, so the match rests on the address alone.
  Deliver(Reply(first, 0x03, "Tio-C"));

  EXPECT_EQ(found, (std::vector<int>{0, 1}));
  ASSERT_EQ(table.EntryCount(), 2);
  const UnitEntry& updated = *table.Entry(0);
  EXPECT_EQ(updated.identity.ip, first);
  EXPECT_EQ(updated.identity.name, "Tio-C");
  EXPECT_EQ(updated.identity.manufacturer, "Yamaha");
  EXPECT_EQ(updated.identity.mac, "AC:44:F2:0B:C1:03");
  EXPECT_EQ(updated.slot, 2);
  EXPECT_EQ(updated.link, before);
  const UnitEntry& other = *table.Entry(1);
  EXPECT_EQ(other.identity.name, "Tio-B");
  // -1 stands for a channel count that is not known; a discovery reply carries none.
  EXPECT_EQ(other.settings.inputs, -1);
  EXPECT_EQ(other.settings.outputs, -1);
  EXPECT_EQ(other.slot, -1) << "a found unit belongs to no slot";
  EXPECT_EQ(other.link, kNoLink);
}

TEST_F(DiscoveryTable, AReplyForAnEntryTheScanDidNotEnterReportsThatEntry) {
  const std::string slotUnit = testsupport::PrivateUnitAddress();
  if (slotUnit.empty()) GTEST_SKIP() << "a unit address outside loopback needs the test's network";
  Scan();
  Deliver(Reply(Documented(1), 0x01, "Tio-A"));
  // Takes id 1 between the two found units. Nothing is reported for it yet, because no reply has
  // named it in this scan.
  table.StartUnit(slotUnit, 3, "");
  Deliver(Reply(Documented(2), 0x02, "Tio-B"));

  Deliver(Reply(slotUnit, 0x03, "Tio-C"));

  // A report follows a unit's first reply in the scan, not the making of its entry, so id 1 comes
  // last although it was there before id 2.
  EXPECT_EQ(found, (std::vector<int>{0, 2, 1}));
  EXPECT_EQ(table.Entry(1)->identity.name, "Tio-C");
  EXPECT_EQ(table.SlotOfEntry(1), 3);
}

TEST_F(DiscoveryTable, EachReplyReportsTheEntryItMatched) {
  Scan();
  Deliver(Reply(Documented(1), 0x01, "Tio-A"));
  Deliver(Reply(Documented(2), 0x02, "Tio-B"));
  table.Clear();  // a second probe: the table anew, the units report again
  // The units answer in the opposite order this time, so Documented(2) now gets id 0. Ids
  // remembered from the first round would be reported as 1, 0 instead.
  Deliver(Reply(Documented(2), 0x02, "Tio-B"));
  Deliver(Reply(Documented(1), 0x01, "Tio-A"));
  EXPECT_EQ(found, (std::vector<int>{0, 1, 0, 1}));
  // -1 means that there is nothing new to report, yet the entry is updated, as its name shows
  // below.
  EXPECT_EQ(table.EnterFound({Documented(2), "", "again", ""}), -1) << "reported in this scan";
  EXPECT_EQ(table.Entry(0)->identity.name, "again");
  EXPECT_EQ(table.IdOfAddress(Documented(1)), 1);
}

TEST_F(DiscoveryTable, AScanTakesSixtyFourUnitsAndCountsTheRepliesBeyond) {
  Scan();
  // Units 1 to 64 fill the table; 65 to 70 are the first six replies beyond the limit.
  for (int n = 1; n <= 70; ++n) Deliver(Reply(Documented(n), 1, "Tio"));
  // Replies are counted, not units, so unit 70 answering again makes it seven.
  Deliver(Reply(Documented(70), 1, "Tio"));
  // A unit already in the table is updated even when the table is full, and adds nothing to the
  // count.
  Deliver(Reply(Documented(64), 2, "Tio-again"));

  ASSERT_EQ(table.EntryCount(), 64);
  EXPECT_EQ(table.Entry(63)->identity.ip, Documented(64));
  EXPECT_EQ(table.Entry(63)->identity.name, "Tio-again");
  EXPECT_EQ(found.size(), 64u);
  EXPECT_EQ(table.RepliesBeyondLimit(), 7);

  Scan();  // a second probe while listening: the table anew, the count goes on
  // These are 65 new addresses, one more than fits, so the count goes from 7 to 8.
  for (int n = 101; n <= 165; ++n) Deliver(Reply(Documented(n), 1, "Tio"));
  EXPECT_EQ(table.EntryCount(), 64);
  EXPECT_EQ(table.RepliesBeyondLimit(), 8);

  StopScanListening();
  Scan();
  EXPECT_EQ(table.RepliesBeyondLimit(), 0) << "a new scan counts afresh";
}

TEST_F(DiscoveryTable, AUnitTheTableServedForASlotIsTakenBeyondTheLimit) {
  const std::string slotUnit = testsupport::PrivateUnitAddress();
  if (slotUnit.empty()) GTEST_SKIP() << "a unit address outside loopback needs the test's network";
  // Scan empties the table after this, so the entry is gone when the replies come; the table still
  // has to know the address as one it served for a slot.
  table.StartUnit(slotUnit, 2, "");
  Scan();
  // Of these 65 replies 64 are entered and one is counted. The slot's unit then becomes the 65th
  // entry, id 64, without being counted.
  for (int n = 1; n <= 65; ++n) Deliver(Reply(Documented(n), 1, "Tio"));
  Deliver(Reply(slotUnit, 2, "Slot"));

  ASSERT_EQ(table.EntryCount(), 65);
  EXPECT_EQ(table.Entry(64)->identity.ip, slotUnit);
  EXPECT_EQ(found.back(), 64);
  EXPECT_EQ(table.RepliesBeyondLimit(), 1);
}

TEST_F(DiscoveryTable, ForgedRepliesEnterNothingAndTheFirstOfEachScanIsKept) {
  Scan();
  Deliver(Reply(Documented(12), 0x01, "Tio-A"));
  // Sent by another address than the one it names, so it must not rename the entry or change its
  // MAC.
  DeliverFrom(Reply(Documented(12), 0x02, "Renamed"), Documented(9));
  DeliverFrom(Reply("0.0.0.0", 0x03, "x"), Documented(9));
  DeliverFrom(Reply("127.0.0.1", 0x04, "x"), "127.0.0.1");

  EXPECT_EQ(found, std::vector<int>{0});
  ASSERT_EQ(table.EntryCount(), 1);
  EXPECT_EQ(table.Entry(0)->identity.name, "Tio-A");
  EXPECT_EQ(table.Entry(0)->identity.mac, "AC:44:F2:0B:C1:01");
  // Three replies were refused, but only the first is noted, with both its addresses. Taking the
  // notes also empties them.
  const std::vector<IgnoredReply> ignored = table.TakeIgnoredReplies();
  ASSERT_EQ(ignored.size(), 1u);
  EXPECT_EQ(ignored[0].sender, Documented(9));
  EXPECT_EQ(ignored[0].named, Documented(12));
  EXPECT_EQ(ignored[0].verdict, ReplyVerdict::OtherSender);
  EXPECT_TRUE(table.TakeIgnoredReplies().empty());

  StopScanListening();
  Scan();
  DeliverFrom(Reply("127.0.0.1", 0x04, "x"), "127.0.0.1");
  const std::vector<IgnoredReply> next = table.TakeIgnoredReplies();
  ASSERT_EQ(next.size(), 1u) << "the next scan notes its own first";
  EXPECT_EQ(next[0].verdict, ReplyVerdict::NoUnitAddress);
  EXPECT_EQ(table.EntryCount(), 0);
}

TEST_F(DiscoveryTable, FoundUnitsDescribeThemselvesWithTheirNames) {
  const std::string address = Documented(7);
  Scan();
  Deliver(Reply(address, 0x01, "Tio-A"));
  // Unknown fields keep their places as empty texts between separators, so the position of a field
  // does not depend on what is known.
  EXPECT_EQ(table.InfoText(0, " - "), address + " -  - Tio-A -  -  - Inputs: -1 - Outputs: -1");
}

TEST_F(DiscoveryTable, DatagramsThatAreNoReplyChangeNothing) {
  Scan();
  Deliver(BuildProbe());
  Bytes otherService = Reply(Documented(3), 1, "x");
  // Offset 30 is the length of the service name; 7 instead of 8 means the datagram is no reply.
  otherService[30] = 7;
  Deliver(otherService);
  EXPECT_EQ(table.EntryCount(), 0);
  EXPECT_TRUE(found.empty());
  // A datagram that is no reply leaves no note, unlike a reply refused for its address.
  EXPECT_TRUE(table.TakeIgnoredReplies().empty());
}

TEST_F(DiscoveryTable, ScanClosesTheConnectionsThenEmptiesTheTable) {
  const std::string address = testsupport::UniqueLoopbackAddress();
  // An ordinary listening socket plays the unit. It does not block, so accept4 returns -1 at once
  // while no connection is waiting.
  const int unit = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(49280);
  inet_pton(AF_INET, address.c_str(), &local.sin_addr);
  ASSERT_EQ(bind(unit, reinterpret_cast<sockaddr*>(&local), sizeof local), 0)
      << std::strerror(errno);
  ASSERT_EQ(listen(unit, 4), 0);

  table.StartUnit(address, 1, "");
  // Stays -1 if nothing connects in time, which is checked after the scans.
  int control = -1;
  testsupport::WaitUntil(
      [&] {
        control = accept4(unit, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        return control >= 0;
      },
      3000);
  Scan();
  Scan();  // a second scan while listening: emptied again

  EXPECT_EQ(table.EntryCount(), 0);
  ASSERT_GE(control, 0) << "no control connection reached the unit";
  // Lines the unit was sent before the scan are not the point; they are drained while waiting.
  char lines[512];
  // A result of 0 is an orderly close, and an error such as a reset counts as closed too. EAGAIN
  // and EWOULDBLOCK only mean that nothing has arrived yet.
  const bool closed = testsupport::WaitUntil([&] {
    const ssize_t n = recv(control, lines, sizeof lines, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  });
  EXPECT_TRUE(closed) << "the unit's connection stayed open after the scan";
  // Leaves time for a late event to arrive before the list is checked.
  testsupport::Pump(100);
  // The scan may come before or after the link was reported as up, so an empty list is as good as
  // one that ends with up.
  EXPECT_TRUE(rig.events.empty() || rig.events.back().what == "up")
      << "a link the scan stopped reports nothing";
  close(control);
  close(unit);
}
