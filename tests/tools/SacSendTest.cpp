/*
 * Checks the sac-send tool from its parts to the whole command. The first tests call the library
 * directly: words from arguments, words from a file, and generated records of four words each. The
 * last runs the built command against a listener in the test and compares the bytes that arrive.
 */
#include <gtest/gtest.h>

#include <QNetworkProxy>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <fstream>
#include <set>
#include <stdexcept>

#include "tests/support/Wait.h"
#include "tests/tools/ConsolePort.h"
#include "tools/sacsend/SacSend.h"

namespace {

TEST(SacSend, ParsesDecimalAndHexWordsAndRefusesOthers) {
  EXPECT_EQ(sacsend::ParseWords({"50000", "8", "0x5", "4294967295"}),
            (sacsend::Words{50000, 8, 5, 4294967295u}));
  // 4294967296 is 2^32, one more than a 32-bit word holds.
  for (const char* bad : {"", "-1", "4294967296", "12abc", "gain"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(sacsend::ParseWords({bad}), std::invalid_argument);
  }
}

TEST(SacSend, ReadsWordsFromAFileWithComments) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("stream.txt").toStdString();
  // Covers a full comment line, commas as well as spaces between words, a comment after words, and
  // an empty line.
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
  // Steps from record to record: 600 records of four words make the 2400 checked above.
  for (std::size_t i = 0; i < mixed.size(); i += 4) {
    kinds.insert(mixed[i]);
    EXPECT_EQ(mixed[i + 1], 8u);
    EXPECT_LT(mixed[i + 2], 64u);
    // The limit depends on the record's first word: up to 255 for 50000, and 0 or 1 for the other
    // two.
    EXPECT_LE(mixed[i + 3], mixed[i] == 50000 ? 255u : 1u);
  }
  EXPECT_EQ(kinds, (std::set<std::uint32_t>{50000, 50003, 50004}));
  // The same options give the same words again, so a random run can be repeated.
  EXPECT_EQ(mixed, sacsend::GenerateRecords({.records = 600, .kind = sacsend::Kind::Random}));
  EXPECT_THROW(sacsend::GenerateRecords({.records = sacsend::kMaxRecords + 1}),
               std::invalid_argument);
}

TEST(SacSend, CommandSendsItsWordsLittleEndianAndCountsThem) {
  QTcpServer listener;
  Listen(listener, testsupport::FreeTcpPort());

  QProcess command;
  command.start(VORENTA_BINARY_DIR "/sac-send",
                {"--port", QString::number(listener.serverPort()), "50000", "8", "5", "0x2A"});
  ASSERT_TRUE(listener.waitForNewConnection(5000));
  QTcpSocket* peer = listener.nextPendingConnection();
  ASSERT_NE(peer, nullptr);
  QByteArray received;
  // Ends when the command closes the connection or sends nothing for five seconds; the read after
  // the loop takes what is still buffered.
  while (peer->state() == QAbstractSocket::ConnectedState && peer->waitForReadyRead(5000))
    received += peer->readAll();
  received += peer->readAll();
  ASSERT_TRUE(command.waitForFinished(5000));
  EXPECT_EQ(command.exitCode(), 0);
  EXPECT_EQ(command.readAllStandardOutput().replace("\r\n", "\n").toStdString(),
            "sent 4 words, 1 records\n");
  const std::vector<std::uint8_t> bytes(received.begin(), received.end());
  // 50000 is 0xC350, so its low byte 0x50 goes first, then 0xC3 and two zeros.
  EXPECT_EQ(bytes,
            (std::vector<std::uint8_t>{0x50, 0xC3, 0, 0, 8, 0, 0, 0, 5, 0, 0, 0, 0x2A, 0, 0, 0}));
}

}  // namespace
