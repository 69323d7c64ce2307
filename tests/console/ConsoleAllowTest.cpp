/*
 * Checks how ConsoleAllow decides which peer addresses may connect. Set takes a list of ranges and
 * hands back the entries it could not read, Allows judges one peer, and Admitted names the ranges
 * in force. The table tests build a fresh object per row, so no list carries over. The last two
 * tests never call Set and so exercise the default, which follows the host's interfaces; the final
 * one adds an interface and therefore needs a network namespace of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "console/ConsoleAllow.h"
#include "platform/HostAddresses.h"
#include "tests/support/Command.h"
#include "tests/support/PrivateNetwork.h"

namespace {

TEST(ConsoleAllow, ListedRangesDecide) {
  struct Case {
    const char* list;
    const char* peer;
    bool allowed;
  };
  const Case cases[] = {
      {"192.168.1.0/24", "192.168.1.77", true},
      {"192.168.1.0/24", "192.168.2.1", false},
      {"192.168.1.0/24", "::ffff:192.168.1.5", true},  // IPv4 seen through an IPv6 socket
      {"10.0.0.0/8", "127.0.0.1", false},
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.1.2.4", false},
      {"10.0.0.0/9", "10.128.0.1", false},
      {"10.0.0.0/9", "10.127.255.255", true},
      {"fd00::/8", "fd12:3456::1", true},
      {"fd00::/8", "fe80::1", false},
      {"fd00::/8", "10.0.0.1", false},
      {"0.0.0.0/0", "203.0.113.9", true},
      {"0.0.0.0/0", "2001:db8::1", false},
      {"0.0.0.0/0", "::1", false},  // the IPv4 /0 never reaches into IPv6
      {"0.0.0.0/0", "0.0.0.0", true},
      {"::/128", "0.0.0.0", false},   // the two unspecified addresses stay apart
      {"::/0", "203.0.113.9", true},  // IPv4 is held as IPv4-mapped IPv6
      {"10.1.2.3/32", "10.1.2.3", true},
      {"10.1.2.3/32", "10.1.2.2", false},
      {"fd00::1/128", "fd00::1", true},
      {"fd00::1/128", "fd00::2", false},
      {"1.2.3.4/024", "1.2.3.200", true},
      {"::ffff:10.0.0.0/104", "10.0.0.7", true},
      {"::ffff:10.0.0.0/104", "11.0.0.7", false},
      {"::ffff:10.0.0.1", "10.0.0.1", true},
      {"0.0.0.0/0", "010.0.0.1", false},  // peers are read as strictly as entries
      {"0.0.0.0/0", "127.1", false},
      {"fe80::/10", "fe80::1%eth0", false},
      {"192.168.1.0/24   fd00::/8\t127.0.0.1", "127.0.0.1", true},
      {"192.168.1.0/33 nonsense", "192.168.1.1", false},  // typos refuse, never open
      {"", "127.0.0.1", true},                            // default: loopback
      {"", "::1", true},
      {"", "203.0.113.9", false},  // a documentation address no test host owns
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.peer);
    ConsoleAllow allow;
    allow.Set(c.list);
    EXPECT_EQ(allow.Allows(c.peer), c.allowed);
  }
}

TEST(ConsoleAllow, ReportsEntriesItCannotRead) {
  ConsoleAllow allow;
  // The prefixes 40 and 129 exceed the 32 bits of IPv4 and the 128 of IPv6. Unread entries come
  // back in list order.
  EXPECT_EQ(allow.Set("10.0.0.0/8 10.0.0.0/40 fd00::/129 host.local 1.2.3.4/x"),
            (std::vector<std::string>{"10.0.0.0/40", "fd00::/129", "host.local", "1.2.3.4/x"}));
  // Shortened and octal IPv4, signed, long or netmask prefixes, zone ids and empty halves.
  const std::vector<std::string> unread = {
      "10.1.2",       "010.1.2.3", "127.1", "1.2.3.4/+8", "1.2.3.4/0008", "1.2.3.4/255.255.0.0",
      "fe80::1%eth0", "::1%",      "/8",    "1.2.3.4/",   "[::1]",        "1.2.3.4/8/8"};
  std::string list;
  for (const auto& entry : unread) list += entry + " ";
  EXPECT_EQ(allow.Set(list), unread);
  EXPECT_FALSE(allow.Allows("10.1.2.3"));  // and a list of nothing but those refuses everyone
}

TEST(ConsoleAllow, AdmittedNamesEachRangeOnceByItsFirstAddress) {
  using Ranges = std::vector<std::string>;
  // Host bits are cleared before ranges are compared, so fd12::/8 becomes fd00::/8 and counts as a
  // duplicate. Containment does not merge: ::/0 covers the other two ranges of its row, yet all
  // three stay.
  const std::vector<std::pair<const char*, Ranges>> cases = {
      {"10.1.2.3/8 192.168.1.20", {"10.0.0.0/8", "192.168.1.20/32"}},
      {"fd00::1/8 ::1 fd12::/8", {"fd00::/8", "::1/128"}},
      {"::ffff:10.0.0.0/104 10.0.0.0/8 10.9.9.9/8", {"10.0.0.0/8"}},
      {"::/0 0.0.0.0/0 ::/96", {"::/0", "0.0.0.0/0", "::/96"}},
      {"192.168.1.0/33 nonsense", {}},
  };
  for (const auto& [list, ranges] : cases) {
    SCOPED_TRACE(list);
    ConsoleAllow allow;
    allow.Set(list);
    EXPECT_EQ(allow.Admitted(), ranges);
  }
}

TEST(ConsoleAllow, DefaultTakesInTheHostsOwnSubnets) {
  ConsoleAllow allow;
  for (const auto& subnet : platform::HostSubnets()) {
    SCOPED_TRACE(subnet.address);
    EXPECT_TRUE(allow.Allows(subnet.address));
  }
  EXPECT_TRUE(allow.Allows("127.200.3.4"));
}

// A link of the test's own network with the host address 10.77.0.1/24, as on a console network.
class HostLink {
 public:
  HostLink() {
    // The link must exist before it can take an address or come up. The first failing command ends
    // the setup, and its output is kept because a constructor has no result to return.
    for (const auto& command : std::vector<std::vector<std::string>>{
             {"ip", "link", "add", kName, "type", "veth", "peer", "name", "vallow1"},
             {"ip", "addr", "add", "10.77.0.1/24", "dev", kName},
             {"ip", "link", "set", kName, "up"}}) {
      const auto result = testsupport::RunCommand(command);
      if (result.status != 0) {
        error_ = result.output;
        return;
      }
    }
  }
  // Deleting one end of a veth pair removes the other too.
  ~HostLink() { testsupport::RunCommand({"ip", "link", "delete", kName}); }
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;

  // Empty when the link is up with its address.
  const std::string& Error() const { return error_; }

 private:
  static constexpr const char* kName = "vallow0";
  std::string error_;
};

TEST(ConsoleAllow, DefaultTakesInTheSubnetOfAHostLinkAndNoMore) {
  // Without the private namespace the link would be added to the machine's real network.
  if (!testsupport::InPrivateNetwork()) GTEST_SKIP() << "needs the test's own network namespace";
  // Created before the link and asked again after it, so the default must reflect the interfaces
  // present when the question is put, not those at construction.
  ConsoleAllow allow;
  EXPECT_FALSE(allow.Allows("10.77.0.200"));
  EXPECT_EQ(allow.Admitted(), (std::vector<std::string>{"127.0.0.0/8", "::1/128"}));
  const HostLink link;
  ASSERT_EQ(link.Error(), "");
  EXPECT_TRUE(allow.Allows("10.77.0.200"));
  EXPECT_FALSE(allow.Allows("10.77.1.1"));
  const std::vector<std::string> admitted = allow.Admitted();
  EXPECT_NE(std::find(admitted.begin(), admitted.end(), "10.77.0.0/24"), admitted.end());
}

}  // namespace
