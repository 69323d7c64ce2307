#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QElapsedTimer>
#include <atomic>
#include <thread>

#include "tests/support/RawConsole.h"
#include "tests/support/Wait.h"
#include "tests/support/program/UnitsFixture.h"

using testsupport::WaitUntil;

namespace {

std::string Gain(int channel, int value) {
  return "set IO:Current/InCh/HAGain " + std::to_string(channel) + " 0 " + std::to_string(value);
}

std::string Phantom(int channel, int on) {
  return "set IO:Current/InCh/48VOn " + std::to_string(channel) + " 0 " + std::to_string(on);
}

// Connects to the console port and reports whether the program closed the connection again.
bool ClosedAtOnce(int port, const char* from = nullptr) {
  testsupport::RawConsole console("127.0.0.1", port, AF_INET, from);
  return console.connected() && console.ClosedByServer(5000);
}

// The program with units in slots 0 and 1, plain gains (pad off) and a console connected after
// the units have had their push.
class ConsoleLinkProgram : public testsupport::UnitsFixture {
 protected:
  void StartWithUnits(int unitCount) {
    for (int s = 0; s < unitCount; ++s) AddUnit(s, testsupport::TakeEveryConsoleGain);
    for (int n = 0; n < 64; ++n) StoreInteger("Pad " + std::to_string(n), 0);
    StartProgram();
    for (int s = 0; s < unitCount; ++s) {
      ASSERT_TRUE(WaitReady(s)) << "slot " << s;
      ASSERT_TRUE(WaitUntil([&] { return SetLines(s).size() == 48; })) << "push of slot " << s;
    }
    ConnectConsole();
  }

  // Sends a gain record for channel 15 and 31 (the last channel of slots 0 and 1) with a value
  // not sent before and waits until both units have it, so that everything the console sent
  // earlier has been decoded and sent.
  void Fence() {
    fenceValue = (fenceValue + 1) % 256;
    const auto v = static_cast<std::uint32_t>(fenceValue);
    SendWords({50000, 8, 15, v, 50000, 8, 31, v});
    ASSERT_TRUE(WaitForLastLine(0, Gain(15, fenceValue)));
    ASSERT_TRUE(WaitForLastLine(1, Gain(15, fenceValue)));
  }

  // The set lines of the slot after the first `from`, without the fence lines (device channel 15).
  std::vector<std::string> LinesSince(int slot, std::size_t from) const {
    std::vector<std::string> lines;
    const std::vector<std::string> all = SetLines(slot);
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i].rfind("set IO:Current/InCh/HAGain 15 0 ", 0) != 0) lines.push_back(all[i]);
    }
    return lines;
  }

  int fenceValue = 0;
};

struct StreamCase {
  const char* what;
  std::vector<std::uint32_t> words;
  std::vector<std::string> slot0;
  std::vector<std::string> slot1;
};

TEST_F(ConsoleLinkProgram, RecordsReachTheUnitsAsTheStreamSays) {
  StartWithUnits(2);
  const std::vector<StreamCase> cases = {
      {"gain record", {50000, 8, 5, 42}, {Gain(5, 42)}, {}},
      {"pad on sends the gain less 16", {50004, 8, 5, 1}, {Gain(5, 26)}, {}},
      {"pad off sends the gain again", {50004, 8, 5, 0}, {Gain(5, 42)}, {}},
      {"+48V on and off", {50003, 8, 5, 1, 50003, 8, 5, 0}, {Phantom(5, 1), Phantom(5, 0)}, {}},
      {"a channel of slot 1", {50003, 8, 20, 1, 50000, 8, 20, 7}, {}, {Phantom(4, 1), Gain(4, 7)}},
      {"channel 70 is consumed", {50003, 8, 70, 1}, {}, {}},
      {"a second word of 7 skips the record", {50000, 7, 5, 43}, {}, {}},
      {"50001 drops the next three words", {50001, 50000, 8, 5, 44}, {}, {}},
      {"300 and 60000 between records",
       {50000, 8, 6, 10, 300, 60000, 50000, 8, 7, 11},
       {Gain(6, 10), Gain(7, 11)},
       {}},
      {"a record start as the gain value starts the next record",
       {50000, 8, 5, 50000, 8, 10, 3},
       {Gain(10, 3)},
       {}},
      {"two records for one channel",
       {50000, 8, 9, 1, 50000, 8, 9, 2},
       {Gain(9, 1), Gain(9, 2)},
       {}},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t from0 = SetLines(0).size();
    const std::size_t from1 = SetLines(1).size();
    SendWords(c.words);
    Fence();
    EXPECT_EQ(LinesSince(0, from0), c.slot0);
    EXPECT_EQ(LinesSince(1, from1), c.slot1);
  }
  EXPECT_EQ(bridge->Gain(5), 42);
  EXPECT_FALSE(bridge->Pad(5));
  EXPECT_TRUE(bridge->Phantom(20));
  EXPECT_FALSE(bridge->Phantom(5));
}

TEST_F(ConsoleLinkProgram, ARecordSplitOverTwoSendsIsSentWhenItsLastWordArrives) {
  StartWithUnits(1);
  SendWords({50000, 8, 5});
  testsupport::Pump(100);  // lets the first three words end a reading pass of their own
  EXPECT_EQ(SetLines(0).size(), 48u) << "three words are no record";
  SendWords({42});
  EXPECT_TRUE(WaitForLastLine(0, Gain(5, 42)));
  EXPECT_EQ(SetLines(0).size(), 49u);
}

TEST_F(ConsoleLinkProgram, HeldRecordsAreSentInOrderOnRelease) {
  StartWithUnits(1);
  const int before = bridge->Gain(5);
  SendWords({50005, 0, 50000, 8, 5, 42, 50003, 8, 6, 1, 50000, 8, 5, 43});
  testsupport::Pump(200);
  EXPECT_EQ(SetLines(0).size(), 48u) << "nothing is sent while the decoder is held";
  EXPECT_EQ(bridge->Gain(5), before);
  SendWords({50006, 0});
  ASSERT_TRUE(WaitForLastLine(0, Gain(5, 43)));
  const std::vector<std::string> lines = SetLines(0);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 48, lines.end()),
            (std::vector<std::string>{Gain(5, 42), Phantom(6, 1), Gain(5, 43)}));
}

TEST_F(ConsoleLinkProgram, ARecordAcrossTheRingsWrapIsSent) {
  StartWithUnits(1);
  // The ring starts empty at index 0 and this console is its first writer: 1024 records fill
  // indices 0 to 4095, so the next record lies at 4096, 0, 1, 2.
  std::vector<std::uint32_t> lead;
  for (std::uint32_t i = 0; i < 1024; ++i) lead.insert(lead.end(), {50000, 8, 1, i % 256});
  SendWords(lead);
  ASSERT_TRUE(WaitForLastLine(0, Gain(1, 1023 % 256)));
  SendWords({50000, 8, 5, 42});
  EXPECT_TRUE(WaitForLastLine(0, Gain(5, 42)));
  SendWords({50000, 8, 6, 43});
  EXPECT_TRUE(WaitForLastLine(0, Gain(6, 43)));
  EXPECT_EQ(SetLines(0).size(), 48u + 1024 + 2);
}

TEST_F(ConsoleLinkProgram, AConsoleFromAnotherAddressIsRefusedWhileTheFirstStreamsOn) {
  StartWithUnits(1);
  SendWords({50000, 8, 1, 11});
  ASSERT_TRUE(WaitForLastLine(0, Gain(1, 11)));
  EXPECT_TRUE(ClosedAtOnce(bridge->ConsolePort(), "127.0.0.2"));
  EXPECT_TRUE(WaitForLog("Client 127.0.0.2 refused: a console is already connected"));
  SendWords({50000, 8, 2, 22});
  EXPECT_TRUE(WaitForLastLine(0, Gain(2, 22)));
  EXPECT_EQ(CountLog("Client: 127.0.0.1 connected"), 1);
  EXPECT_FALSE(LogHas("Client 127.0.0.1 disconnected"));
  EXPECT_FALSE(LogHas("Client: 127.0.0.2 connected"));

  console.Close();
  EXPECT_TRUE(WaitForLog("Client 127.0.0.1 disconnected"));
  EXPECT_EQ(CountLogAfterPause("Client 127.0.0.1 disconnected"), 1);
}

// The console restarted after dying without closing: its old connection still looks open.
TEST_F(ConsoleLinkProgram, AConsoleFromTheSameAddressReplacesTheOldConnectionAtOnce) {
  StartWithUnits(1);
  SendWords({50000, 8, 1, 11});
  ASSERT_TRUE(WaitForLastLine(0, Gain(1, 11)));
  sacsend::Client restarted;
  restarted.Connect("127.0.0.1", bridge->ConsolePort());
  EXPECT_TRUE(console.WaitClosed(5000)) << "the old connection is closed at once";
  ASSERT_TRUE(WaitUntil([&] { return CountLog("Client: 127.0.0.1 connected") == 2; }));
  EXPECT_EQ(Log().filter("Client"),
            (QStringList{"Client: 127.0.0.1 connected", "Client 127.0.0.1 disconnected",
                         "Client: 127.0.0.1 connected"}));
  const std::uint32_t record[] = {50000, 8, 2, 22};
  ASSERT_TRUE(restarted.Send(record, 4));
  EXPECT_TRUE(WaitForLastLine(0, Gain(2, 22)));
}

TEST_F(ConsoleLinkProgram, AfterAHeldFloodEveryChannelHoldsTheConsolesLastValue) {
  StartWithUnits(4);

  sacsend::GeneratorOptions options;
  options.records = 3000;
  options.kind = sacsend::Kind::Random;
  options.seed = 7;
  const sacsend::Words records = sacsend::GenerateRecords(options);
  int gains[64], phantom[64], pad[64];
  for (int n = 0; n < 64; ++n) {
    gains[n] = bridge->Gain(n);
    phantom[n] = bridge->Phantom(n);
    pad[n] = bridge->Pad(n);
  }
  for (std::size_t i = 0; i + 3 < records.size(); i += 4) {
    const auto n = records[i + 2];
    const auto value = records[i + 3];
    if (records[i] == 50000) gains[n] = static_cast<int>(value % 256);
    if (records[i] == 50003) phantom[n] = value != 0;
    if (records[i] == 50004) pad[n] = value != 0;
  }

  SendWords({50005, 0});
  SendWords(records);
  SendWords({50006, 0});
  auto matches = [&](int n) {
    const tiosim::ChannelState state = Unit(n / 16).Channel(n % 16);
    return state.gain == gains[n] - (pad[n] ? 16 : 0) && state.p48 == (phantom[n] != 0);
  };
  EXPECT_TRUE(WaitUntil([&] {
    for (int n = 0; n < 64; ++n)
      if (!matches(n)) return false;
    return true;
  }));
  for (int n = 0; n < 64; ++n) {
    EXPECT_TRUE(matches(n)) << "channel " << n;
    EXPECT_EQ(bridge->Gain(n), gains[n]) << "channel " << n;
  }
}

TEST_F(ConsoleLinkProgram, APeerOutsideConsoleAllowIsRefused) {
  AddUnit(0);
  StoreString("ConsoleAllow", "10.0.0.0/8");
  StartProgram();
  EXPECT_TRUE(ClosedAtOnce(bridge->ConsolePort()));
  EXPECT_TRUE(WaitForLog("Client 127.0.0.1 refused"));
  EXPECT_FALSE(LogHas("Client: 127.0.0.1 connected"));
}

// A hostile network: refused peers from ever new addresses, then one peer again and again. A few
// show, the rest are only counted, and the console streams on.
TEST_F(ConsoleLinkProgram, ARefusalFloodFromManyAddressesShowsAFewAndCountsTheRest) {
  StoreString("ConsoleAllow", "127.0.0.0/24");
  StartProgram();
  ConnectConsole();
  SetGainFromConsole(4, 44);  // a console that has sent a record keeps its place
  ASSERT_TRUE(WaitForLog("Tio 4 No valid Ip found"));
  const qsizetype linesBefore = Log().size();
  const int port = bridge->ConsolePort();
  constexpr int kEach = 10000;
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < kEach; ++i) {
    const std::string from = "127.1." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1);
    ASSERT_TRUE(ClosedAtOnce(port, from.c_str())) << from;
  }
  for (int i = 0; i < kEach; ++i) ASSERT_TRUE(ClosedAtOnce(port, "127.0.0.2"));
  SendWords({50000, 8, 5, 42});
  ASSERT_TRUE(WaitUntil([&] { return bridge->Gain(5) == 42; })) << "the console streams on";
  // The console's lines reach the log through the window's queue, after the bank.
  ASSERT_TRUE(WaitForLog("Client 127.1.0.8 refused"));

  const QStringList flood = Log().mid(linesBefore);
  // A window of 10 s shows at most 8 peers one by one, each with its count, and one count of the
  // rest; the windows of the flood are as many as it spans, and one more.
  EXPECT_LE(flood.size(), (clock.elapsed() / 10000 + 2) * (2 * 8 + 1));
  EXPECT_EQ(flood.mid(0, 8), (QStringList{"Client 127.1.0.1 refused", "Client 127.1.0.2 refused",
                                          "Client 127.1.0.3 refused", "Client 127.1.0.4 refused",
                                          "Client 127.1.0.5 refused", "Client 127.1.0.6 refused",
                                          "Client 127.1.0.7 refused", "Client 127.1.0.8 refused"}));
}

TEST_F(ConsoleLinkProgram, AUnitDroppedMidStreamLeavesTheConsoleConnected) {
  StartWithUnits(2);
  std::vector<std::uint32_t> words;
  for (std::uint32_t i = 0; i < 4000; ++i)
    words.insert(words.end(), {50000, 8, 3, i % 256, 50000, 8, 17, i % 256});
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    sacsend::Pace pace;
    pace.recordsPerSecond = 20000;
    pace.maxSeconds = 10;
    sent = sacsend::SendWords(console, words, pace).complete;
  });
  EXPECT_TRUE(WaitUntil([&] { return SetLines(1).size() > 48 + 100; }));
  Unit(1).DropConnection();
  EXPECT_TRUE(WaitUntil([&] { return sent.load(); }, 15000));
  sender.join();
  EXPECT_TRUE(WaitForLastLine(0, Gain(3, 3999 % 256)));
  EXPECT_TRUE(WaitForLog(ProblemLine(1, "the unit closed the connection")));
  SendWords({50000, 8, 4, 77});
  EXPECT_TRUE(WaitForLastLine(0, Gain(4, 77)));
  EXPECT_FALSE(LogHas("Client 127.0.0.1 disconnected"));
}

}  // namespace
