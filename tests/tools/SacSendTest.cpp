#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <set>
#include <stdexcept>
#include <thread>

#include "tests/support/Wait.h"
#include "tools/sacsend/SacSend.h"

namespace {

TEST(SacSend, ParsesDecimalAndHexWordsAndRefusesOthers) {
  EXPECT_EQ(sacsend::ParseWords({"50000", "8", "0x5", "4294967295"}),
            (sacsend::Words{50000, 8, 5, 4294967295u}));
  for (const char* bad : {"", "-1", "4294967296", "12abc", "gain"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(sacsend::ParseWords({bad}), std::invalid_argument);
  }
}

TEST(SacSend, ReadsWordsFromAFileWithComments) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("stream.txt").toStdString();
  std::ofstream(path) << "# gain of channel 5\n50000 8 5 42\n50004,8,5,1  # pad on\n\n";
  EXPECT_EQ(sacsend::ReadWordsFile(path), (sacsend::Words{50000, 8, 5, 42, 50004, 8, 5, 1}));
  EXPECT_THROW(sacsend::ReadWordsFile(dir.filePath("missing").toStdString()), std::runtime_error);
}

TEST(SacSend, GeneratesRecordsOfTheChosenKindsAndChannels) {
  const auto fixed = sacsend::GenerateRecords(
      {.records = 2, .kind = sacsend::Kind::Pad, .channel = 7, .value = 1, .seed = 1});
  EXPECT_EQ(fixed, (sacsend::Words{50004, 8, 7, 1, 50004, 8, 7, 1}));

  const auto mixed = sacsend::GenerateRecords({.records = 600, .kind = sacsend::Kind::Random});
  ASSERT_EQ(mixed.size(), 2400u);
  EXPECT_EQ(sacsend::CountRecords(mixed.data(), mixed.size()), 600u);
  std::set<std::uint32_t> kinds;
  for (std::size_t i = 0; i < mixed.size(); i += 4) {
    kinds.insert(mixed[i]);
    EXPECT_EQ(mixed[i + 1], 8u);
    EXPECT_LT(mixed[i + 2], 64u);
    EXPECT_LE(mixed[i + 3], mixed[i] == 50000 ? 255u : 1u);
  }
  EXPECT_EQ(kinds, (std::set<std::uint32_t>{50000, 50003, 50004}));
  EXPECT_EQ(mixed, sacsend::GenerateRecords({.records = 600, .kind = sacsend::Kind::Random}));
  EXPECT_THROW(sacsend::GenerateRecords({.records = sacsend::kMaxRecords + 1}),
               std::invalid_argument);
}

TEST(SacSend, CommandSendsItsWordsLittleEndianAndCountsThem) {
  const int port = testsupport::FreeTcpPort();
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);

  QProcess command;
  command.start(VORENTA_BINARY_DIR "/sac-send",
                {"--port", QString::number(port), "50000", "8", "5", "0x2A"});
  pollfd arrival{listener, POLLIN, 0};
  ASSERT_EQ(poll(&arrival, 1, 5000), 1);
  const int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[64];
  for (ssize_t n; (n = recv(peer, chunk, sizeof chunk, 0)) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + n);
  close(peer);
  close(listener);
  ASSERT_TRUE(command.waitForFinished(5000));
  EXPECT_EQ(command.exitCode(), 0);
  EXPECT_EQ(command.readAllStandardOutput().toStdString(), "sent 4 words, 1 records\n");
  EXPECT_EQ(bytes,
            (std::vector<std::uint8_t>{0x50, 0xC3, 0, 0, 8, 0, 0, 0, 5, 0, 0, 0, 0x2A, 0, 0, 0}));
}

// Where the words cannot reach the program, the command says why on standard error, prints no
// count and ends with status 1: a closed port, and a port that closes each connection at once as
// the console port does with a console it refuses.
TEST(SacSend, CommandFailsWhenItsWordsCannotReachTheProgram) {
  const int closedPort = testsupport::FreeTcpPort();
  const int refusingPort = testsupport::FreeTcpPort();
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(refusingPort));
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  std::thread refusing([listener] {
    pollfd arrival{listener, POLLIN, 0};
    if (poll(&arrival, 1, 5000) != 1) return;
    // A reset, as a refused console gets: an orderly close could come after the words and would
    // look like the end of a served stream.
    const int refused = accept(listener, nullptr, nullptr);
    const linger reset{1, 0};
    setsockopt(refused, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(refused);
  });

  struct Case {
    int port;
    const char* error;
  };
  for (const Case& c :
       {Case{closedPort, "Connection refused"}, Case{refusingPort, "Connection reset by peer"}}) {
    SCOPED_TRACE(c.error);
    QProcess command;
    command.start(VORENTA_BINARY_DIR "/sac-send",
                  {"--port", QString::number(c.port), "50000", "8", "5", "42"});
    ASSERT_TRUE(command.waitForFinished(10000));
    EXPECT_EQ(command.exitCode(), 1);
    const QByteArray error = command.readAllStandardError();
    EXPECT_TRUE(error.startsWith("sac-send: ") && error.contains(c.error)) << error.toStdString();
    EXPECT_TRUE(command.readAllStandardOutput().isEmpty());
  }
  refusing.join();
  close(listener);
}

}  // namespace
