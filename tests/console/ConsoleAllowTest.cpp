#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "console/ConsoleAllow.h"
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
      {"192.168.1.0/24   fd00::/8\t127.0.0.1", "127.0.0.1", true},
      {"192.168.1.0/33 nonsense", "192.168.1.1", false},  // typos refuse, never open
      {"", "127.0.0.1", true},                            // default: loopback
      {"", "::1", true},
      {"", "203.0.113.9", false},  // a documentation address no test host owns
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.peer);
    TConsoleAllow allow;
    allow.Set(c.list);
    EXPECT_EQ(allow.Allows(c.peer), c.allowed);
  }
}

TEST(ConsoleAllow, ReportsEntriesItCannotRead) {
  TConsoleAllow allow;
  EXPECT_EQ(allow.Set("10.0.0.0/8 10.0.0.0/40 fd00::/129 host.local 1.2.3.4/x"),
            (std::vector<std::string>{"10.0.0.0/40", "fd00::/129", "host.local", "1.2.3.4/x"}));
}

TEST(ConsoleAllow, DefaultTakesInTheHostsOwnSubnets) {
  TConsoleAllow allow;
  for (const auto& subnet : HostSubnets()) {
    char text[INET6_ADDRSTRLEN] = {};
    const bool v4 = subnet.prefix >= 96 && subnet.address[10] == 0xFF && subnet.address[11] == 0xFF;
    if (v4)
      inet_ntop(AF_INET, &subnet.address[12], text, sizeof text);
    else
      inet_ntop(AF_INET6, subnet.address.data(), text, sizeof text);
    SCOPED_TRACE(text);
    EXPECT_TRUE(allow.Allows(text));
  }
  EXPECT_TRUE(allow.Allows("127.200.3.4"));
}

// A link of the test's own network with the host address 10.77.0.1/24, as on a console network.
class HostLink {
 public:
  HostLink() {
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
  if (!testsupport::InPrivateNetwork()) GTEST_SKIP() << "needs the test's own network namespace";
  TConsoleAllow allow;
  EXPECT_FALSE(allow.Allows("10.77.0.200"));
  const HostLink link;
  ASSERT_EQ(link.Error(), "");
  EXPECT_TRUE(allow.Allows("10.77.0.200"));
  EXPECT_FALSE(allow.Allows("10.77.1.1"));
}

}  // namespace
