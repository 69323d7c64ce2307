/*
 * Feeds words straight into ConsoleStream, without a socket, and compares the sends, bank and log
 * that FakeReceiver collects. TakeWord stores a word, EndOfPass decodes what is not held, and
 * EndOfConnection throws away what is unfinished or held and returns the counts. The table tests
 * cover decoding, broken records and the change from one console to the next. The later tests
 * flood the ring during a hold with seeded random records and compare the outcome with
 * ExpectedBank, which applies those records in plain order.
 */
#include <gtest/gtest.h>

#include <random>

#include "console/ConsoleStream.h"
#include "tests/console/FakeReceiver.h"
#include "tools/sacsend/SacSend.h"

namespace {

using Words = std::vector<std::uint32_t>;

// Runs one reading pass per entry; "--" in the result marks the end of each pass.
std::vector<std::string> RunPasses(ConsoleStream& stream, FakeReceiver& host,
                                   const std::vector<Words>& passes) {
  for (const auto& pass : passes) {
    for (auto word : pass) stream.TakeWord(word);
    stream.EndOfPass(host, host);
    // The marker goes into the same list as the sends, so the result also shows in which pass a
    // send happened.
    host.Record("--");
  }
  return host.Sends();
}

// Lists what is not zero on each of the 64 channels, so a change on a channel that a row does not
// expect fails the comparison. A gain set to 0 looks the same as an untouched one.
std::string BankText(const FakeReceiver& host) {
  std::string text;
  for (int n = 0; n < 64; ++n) {
    if (host.gains[n]) text += "g" + std::to_string(n) + "=" + std::to_string(host.gains[n]) + " ";
    if (host.phantom[n]) text += "p48:" + std::to_string(n) + " ";
    if (host.pad[n]) text += "pad:" + std::to_string(n) + " ";
  }
  return text;
}

struct StreamCase {
  const char* name;
  std::vector<Words> passes;
  std::vector<std::string> sends;
  std::string bank;
  // A row that leaves this out asserts that nothing was logged.
  std::vector<std::string> log = {};
};

void ExpectStreamCases(const std::vector<StreamCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleStream stream;
    FakeReceiver host;
    EXPECT_EQ(RunPasses(stream, host, c.passes), c.sends);
    EXPECT_EQ(BankText(host), c.bank);
    EXPECT_EQ(host.Log(), c.log);
  }
}

TEST(ConsoleStream, WordsBecomeBankChangesAndSends) {
  // The bank keeps the gain without the pad, and the send has 16 taken off while the pad is on: 42
  // goes out as 42 - 16 = 26, then as 42 again. Channel 70 makes a valid record without effect and
  // is not logged, unlike the out-of-range channel 300 in the next test.
  const std::vector<StreamCase> cases = {
      {"gain record", {{50000, 8, 5, 42}}, {"gain 5 42", "--"}, "g5=42 "},
      {"pad on and off",
       {{50000, 8, 5, 42, 50004, 8, 5, 1, 50004, 8, 5, 0}},
       {"gain 5 42", "gain 5 26", "gain 5 42", "--"},
       "g5=42 "},
      {"+48V", {{50003, 8, 17, 1}}, {"p48 17 1", "--"}, "p48:17 "},
      {"channel 70 consumed without effect",
       {{50003, 8, 70, 1, 50003, 8, 2, 1}},
       {"p48 2 1", "--"},
       "p48:2 "},
      {"second word not 8 skips four words",
       {{50000, 7, 5, 42, 50000, 8, 6, 1}},
       {"gain 6 1", "--"},
       "g6=1 "},
      {"50001 drops the next three; 42 is a stray",
       {{50001, 50000, 8, 5, 42, 50000, 8, 6, 9}},
       {"gain 6 9", "--"},
       "g6=9 "},
      {"50002 as 50001, 50007 dropped",
       {{50002, 1, 2, 3, 50007, 50000, 8, 3, 3}},
       {"gain 3 3", "--"},
       "g3=3 "},
      {"300 and 60000 between records",
       {{50000, 8, 1, 10, 300, 60000, 50003, 8, 2, 1}},
       {"gain 1 10", "p48 2 1", "--"},
       "g1=10 p48:2 "},
      {"record split across two passes",
       {{50000, 8, 5}, {42}},
       {"--", "gain 5 42", "--"},
       "g5=42 "},
      {"noAction holds, 50006 releases",
       {{50005, 0, 50000, 8, 5, 42}, {50006, 0}},
       {"--", "gain 5 42", "--"},
       "g5=42 "},
      {"two records for one channel, in order",
       {{50000, 8, 5, 1, 50000, 8, 5, 2}},
       {"gain 5 1", "gain 5 2", "--"},
       "g5=2 "},
      {"strays before a record are skipped",
       {{7, 8, 9, 50000, 8, 1, 2}},
       {"gain 1 2", "--"},
       "g1=2 "},
  };
  ExpectStreamCases(cases);
}

// No word of one record is ever taken as a word of another.
TEST(ConsoleStream, ABrokenRecordIsDroppedWholeAndTheNextStartBeginsAfresh) {
  // A dropped record is logged up to and including the word that broke it, and that word then
  // keeps its own meaning. In 50000 8 5 50000 the last word opens the next record; in 50000 8 5
  // 50001 it skips 50000 8 6, which leaves 42 as a stray. 0x10007 is 65536 + 7 = 65543, so a
  // reader that kept just the low 16 bits would wrongly switch channel 7.
  const std::vector<StreamCase> cases = {
      {"a +48V flag out of range",
       {{50003, 8, 0x10007, 0, 50000, 8, 8, 12}},
       {"gain 8 12", "--"},
       "g8=12 ",
       {"Console record dropped: 50003 8 65543"}},
      {"a gain value out of range",
       {{50000, 8, 5, 300, 50000, 8, 6, 42}},
       {"gain 6 42", "--"},
       "g6=42 ",
       {"Console record dropped: 50000 8 5 300"}},
      {"a record start as the gain value starts the next record",
       {{50000, 8, 5, 50000, 8, 6, 42}},
       {"gain 6 42", "--"},
       "g6=42 ",
       {"Console record dropped: 50000 8 5 50000"}},
      {"a record start as the second word",
       {{50003, 50000, 8, 2, 9}},
       {"gain 2 9", "--"},
       "g2=9 ",
       {"Console record dropped: 50003 50000"}},
      {"a channel out of range, the data words after it skipped",
       {{50004, 8, 300, 1, 50004, 8, 3, 1}},
       {"gain 3 -16", "--"},
       "pad:3 ",
       {"Console record dropped: 50004 8 300"}},
      {"a skip inside a record still skips",
       {{50000, 8, 5, 50001, 50000, 8, 6, 42, 50000, 8, 7, 1}},
       {"gain 7 1", "--"},
       "g7=1 ",
       {"Console record dropped: 50000 8 5 50001"}},
      {"a hold inside a record still holds",
       {{50000, 8, 50005, 0, 50000, 8, 6, 42}, {50006, 0}},
       {"--", "gain 6 42", "--"},
       "g6=42 ",
       {"Console record dropped: 50000 8 50005"}},
      {"broken across two passes",
       {{50000, 8, 5}, {300, 50000, 8, 6, 42}},
       {"--", "gain 6 42", "--"},
       "g6=42 ",
       {"Console record dropped: 50000 8 5 300"}},
      {"every broken record is logged",
       {{50000, 8, 5, 300, 50000, 8, 5, 300}},
       {"--"},
       "",
       {"Console record dropped: 50000 8 5 300", "Console record dropped: 50000 8 5 300"}},
  };
  ExpectStreamCases(cases);
}

struct ConnectionsCase {
  const char* name;
  std::vector<std::vector<Words>> connections;  // the reading passes of each console in turn
  // "--" ends a pass, "end n" a connection with n undecoded words, "held m" with m held changes.
  std::vector<std::string> sends;
};

// Each console connection starts a stream of its own, whatever the one before left unfinished.
TEST(ConsoleStream, EachConnectionStartsClean) {
  // Held changes count whole records that would have an effect. In the row that ends with 2 held
  // 2, the gain for channel 5 and the +48V for channel 7 count, channel 70 does not, and the
  // trailing 50000 8 gives the 2 undecoded words.
  const std::vector<ConnectionsCase> cases = {
      {"an unfinished +48V record is not finished by the next console",
       {{{50003, 8, 7}}, {{50000, 8, 9, 40}}},
       {"--", "end 3", "gain 9 40", "--", "end 0"}},
      {"an unfinished gain record does not swallow the next console's record",
       {{{50000, 8, 5}}, {{50000, 8, 6, 70}}},
       {"--", "end 3", "gain 6 70", "--", "end 0"}},
      {"whole records before the cut are still applied",
       {{{50000, 8, 1, 11, 50004, 8}}, {{50000, 8, 2, 22}}},
       {"gain 1 11", "--", "end 2", "gain 2 22", "--", "end 0"}},
      {"a trailing 50001 skips nothing of the next console",
       {{{50001}}, {{50000, 8, 6, 70}}},
       {"--", "end 0", "gain 6 70", "--", "end 0"}},
      {"a 50005 without its 50006 holds nothing of the next console",
       {{{50005}}, {{50000, 8, 6, 70}}},
       {"--", "end 0", "gain 6 70", "--", "end 0"}},
      {"records held when the console went are discarded",
       {{{50005, 0, 50000, 8, 5, 42}}, {{50000, 8, 6, 70}}},
       {"--", "end 0 held 1", "gain 6 70", "--", "end 0"}},
      {"held records, one without effect, and an unfinished one",
       {{{50005, 0, 50000, 8, 5, 42, 50003, 8, 70, 1, 50003, 8, 7, 1, 50000, 8}}},
       {"--", "end 2 held 2"}},
      {"records before the hold in the same pass are applied",
       {{{50000, 8, 4, 1, 50005, 0, 50000, 8, 5, 42}}},
       {"gain 4 1", "--", "end 0 held 1"}},
      {"records released before a new hold are applied",
       {{{50005, 0, 50000, 8, 5, 42, 50006, 0, 50000, 8, 6, 1, 50005, 0, 50003, 8, 7, 1}}},
       {"gain 5 42", "gain 6 1", "--", "end 0 held 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One stream serves all connections of a row, since what might carry over between them is the
    // point.
    ConsoleStream stream;
    FakeReceiver host;
    for (const auto& passes : c.connections) {
      RunPasses(stream, host, passes);
      // Must come between two consoles: it is the step that clears unfinished records, skips and
      // holds.
      const ConsoleStream::Leftover leftover = stream.EndOfConnection(host, host);
      host.Record("end " + std::to_string(leftover.undecodedWords) +
                  (leftover.heldChanges ? " held " + std::to_string(leftover.heldChanges) : ""));
    }
    EXPECT_EQ(host.Sends(), c.sends);
    EXPECT_EQ(stream.Waiting(), 0);
  }
}

TEST(ConsoleStream, RecordAcrossTheWrapDecodes) {
  ConsoleStream stream;
  FakeReceiver host;
  // The four words take positions 4095, 4096, 0 and 1, so the next write goes to 2. Decoding then
  // has to read across the same seam, and the read position catches up at 2.
  stream.StartAt(4095);
  for (auto word : {50000u, 8u, 5u, 42u}) stream.TakeWord(word);
  EXPECT_EQ(stream.WritePos(), 2);
  EXPECT_EQ(stream.Waiting(), 4);
  stream.DecodeWaiting(host, host);
  EXPECT_EQ(host.Sends(), std::vector<std::string>{"gain 5 42"});
  EXPECT_EQ(stream.ReadPos(), 2);
}

TEST(ConsoleStream, FailingSendKeepsDecoding) {
  ConsoleStream stream;
  FakeReceiver host;
  host.failNextSend = true;
  RunPasses(stream, host, {{50000, 8, 5, 42, 50000, 8, 6, 43}});
  // The failed send is not recorded, yet the bank holds its gain: the change is stored even when
  // the unit does not take it.
  EXPECT_EQ(host.Sends(), (std::vector<std::string>{"gain 6 43", "--"}));
  EXPECT_EQ(host.Log(), std::vector<std::string>{"Client error message: unit failed"});
  EXPECT_EQ(host.gains[5], 42);
}

// The fixed seed makes the records repeatable. Each is four words, so 3000 records give 12000
// words.
Words RandomRecords(int count, std::uint32_t seed) {
  return sacsend::GenerateRecords({.records = count, .kind = sacsend::Kind::Random, .seed = seed});
}

TEST(ConsoleStream, FullRingWhileHeldKeepsEveryChannelsLastValue) {
  std::mt19937 random(7);
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ConsoleStream stream;
    FakeReceiver host;
    // Start in the middle of the ring so that compaction also crosses the wrap.
    stream.StartAt(static_cast<int>(random() % ConsoleStream::kRingEntries));
    const Words records = RandomRecords(3000, 7 + run);
    Words words = {50005, 0};
    words.insert(words.end(), records.begin(), records.end());
    // Strays in front must change nothing.
    const Words strays(run, 7);
    // Placed behind 50005 0, so the strays arrive during the hold and ahead of the records.
    words.insert(words.begin() + 2, strays.begin(), strays.end());
    RunPasses(stream, host, {words});
    // Running out of room must not end the hold: nothing may be sent before 50006.
    EXPECT_EQ(host.Sends(), std::vector<std::string>{"--"});
    RunPasses(stream, host, {{50006, 0}});
    ExpectBank(host, [&] {
      ExpectedBank expected;
      expected.Apply(records);
      return expected;
    }());
    // A record overtaken by a later one for the same setting may be removed to make room, so fewer
    // sends than records shows that compaction took place.
    EXPECT_LT(host.Sends().size(), records.size() / 4);  // dropped, not lost
  }
}

// What a console sent before its hold stands when it floods the ring during the hold and leaves;
// nothing it held back is applied.
TEST(ConsoleStream, LeavingAfterAHeldFloodKeepsExactlyTheRecordsBeforeTheHold) {
  ConsoleStream stream;
  FakeReceiver host;
  const Words before = RandomRecords(500, 11);
  const Words held = RandomRecords(3000, 12);
  Words words = before;
  words.insert(words.end(), {50005, 0});
  words.insert(words.end(), held.begin(), held.end());
  // All words go in before EndOfPass is called. If a held record could push out one from before
  // the hold, discarding the held ones at the end would lose both values.
  RunPasses(stream, host, {words});
  const ConsoleStream::Leftover leftover = stream.EndOfConnection(host, host);
  ExpectedBank expected;
  expected.Apply(before);
  ExpectBank(host, expected);
  // How many held records survive compaction is not fixed here, just that some do.
  EXPECT_GT(leftover.heldChanges, 0);
  EXPECT_EQ(leftover.undecodedWords, 0);
}

TEST(ConsoleStream, CompactionKeepsAnUnfinishedRecordAtTheEnd) {
  ConsoleStream stream;
  FakeReceiver host;
  const Words records = RandomRecords(1024, 3);  // exactly 4096 waiting words
  Words words = {50005, 0};
  words.insert(words.end(), records.begin(), records.end());
  // A gain record for channel 9 that still lacks its value. Compaction must leave it whole at the
  // end, or the 77 of the next pass would be a stray.
  words.insert(words.end(), {50000, 8, 9});
  RunPasses(stream, host, {words});
  // Stops the test if the ring is not full, as it would then prove nothing about compaction.
  ASSERT_EQ(stream.Waiting(), ConsoleStream::kMaxWaiting);
  RunPasses(stream, host, {{77, 50006, 0}});
  ExpectedBank expected;
  expected.Apply(records);
  expected.gains[9] = 77;
  ExpectBank(host, expected);
  // The last entry is the pass marker, so the one before it is the last send. With the pad on for
  // channel 9 it reads 77 - 16 = 61.
  EXPECT_EQ(host.Sends().at(host.Sends().size() - 2),
            "gain 9 " + std::to_string(77 - (expected.pad[9] ? 16 : 0)));
}

}  // namespace
