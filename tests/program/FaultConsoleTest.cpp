#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/UnitsFixture.h"
#include "tests/support/Wait.h"

using testsupport::WaitUntil;

namespace {

// The little-endian bytes of the words, as a console sends them.
std::string WireBytes(const std::vector<std::uint32_t>& words) {
  std::string bytes;
  for (std::uint32_t word : words) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(word >> shift));
  }
  return bytes;
}

// A console that sends these bytes and hangs up.
bool SendAndHangUp(int port, const std::string& bytes) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool sent =
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return sent;
}

struct CutRecord {
  const char* name;
  std::size_t tornBytes;  // bytes of the record's fourth word sent before the hang-up
  bool errorLogged;       // a word cut in two ends the connection with an error
};

void PrintTo(const CutRecord& cut, std::ostream* out) {
  *out << cut.name;
}

class FaultConsole : public testsupport::UnitsFixture,
                     public ::testing::WithParamInterface<CutRecord> {};

TEST_P(FaultConsole, ARecordCutByAHangUpCompletesWithTheNextConsolesWord) {
  const CutRecord cut = GetParam();
  AddUnit(0);
  StoreInteger("Pad 5", 0);
  StoreInteger("Werte 5", 10);
  StartProgram();
  ASSERT_TRUE(WaitReady(0));
  ASSERT_TRUE(Unit(0).WaitForLineCount(9 + 8 + 48, 3000));
  const std::size_t pushed = SetLines(0).size();

  std::string bytes = WireBytes({50000, 8, 5});
  bytes += WireBytes({99}).substr(0, cut.tornBytes);
  ASSERT_TRUE(SendAndHangUp(window->ConsolePort(), bytes));
  ASSERT_TRUE(WaitForLog("Client 127.0.0.1 disconnected"));
  EXPECT_TRUE(LogHas("Client: 127.0.0.1 connected"));
  EXPECT_EQ(window->Werte(5), 10) << "three words are no record yet";
  EXPECT_EQ(SetLines(0).size(), pushed);

  console.Connect("127.0.0.1", window->ConsolePort());
  ASSERT_TRUE(WaitUntil([&] { return CountLog("Client: 127.0.0.1 connected") == 2; }));
  // The first console's lines all came before this one.
  EXPECT_EQ(!Log().filter("Client error message: ").isEmpty(), cut.errorLogged);
  SendWords({42});
  ASSERT_TRUE(WaitForLastLine(0, "set IO:Current/InCh/HAGain 5 0 42"));
  EXPECT_EQ(window->Werte(5), 42);
  EXPECT_EQ(SetLines(0).size(), pushed + 1);
  SendWords({50000, 8, 6, 7});
  EXPECT_TRUE(WaitUntil([&] { return window->Werte(6) == 7; })) << "in step again";
  console.Close();
  EXPECT_TRUE(WaitUntil([&] { return CountLog("Client 127.0.0.1 disconnected") == 2; }));
  Stop();
  EXPECT_EQ(StoredInteger("Werte 5"), 42);
}

INSTANTIATE_TEST_SUITE_P(Cuts, FaultConsole,
                         ::testing::Values(CutRecord{"BetweenWords", 0, false},
                                           CutRecord{"InsideAWord", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
