/*
 * Drives TSacStream with hand-made and generated words and checks what reaches the host: the sends
 * in order, the bank left behind, and how many words still wait. Words go in through TakeWord, and
 * EndOfPass decodes them unless a hold is on. RunPasses marks pass ends in the same list as the
 * sends, so a test also sees in which pass a record took effect. Later tests put records across
 * the ring's wrap and fill the ring during a hold, where superseded records have to give way.
 */
#include <gtest/gtest.h>

#include <random>

#include "console/SacStream.h"
#include "tests/console/FakeConsoleHost.h"
#include "tools/sacsend/SacSend.h"

namespace {

using Words = std::vector<std::uint32_t>;

// Runs one reading pass per entry; "--" in the result marks the end of each pass.
std::vector<std::string> RunPasses(TSacStream& stream, FakeConsoleHost& host,
                                   const std::vector<Words>& passes) {
  // The mark is recorded after EndOfPass, so sends stand in front of the "--" of the pass that
  // released them. The host's list is not cleared, so the result also holds the events of earlier
  // calls on the same host.
  for (const auto& pass : passes) {
    for (auto word : pass) stream.TakeWord(word);
    stream.EndOfPass(host);
    host.Record("--");
  }
  return host.Sends();
}

// Channels at zero or off are left out, so an expected text names just what changed, in channel
// order: "g1=10 p48:2 ". A gain of 0 therefore reads the same as a channel never touched.
std::string BankText(const FakeConsoleHost& host) {
  std::string text;
  for (int n = 0; n < 64; ++n) {
    if (host.werte[n]) text += "g" + std::to_string(n) + "=" + std::to_string(host.werte[n]) + " ";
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
};

TEST(SacStream, WordsBecomeBankChangesAndSends) {
  // Some rows need tracing. With the pad on, gain 42 goes out as 42 - 16 = 26, while the bank
  // keeps 42. After 50001 the words 50000, 8 and 5 are dropped, which leaves 42 outside any
  // record. 50000 as a gain value is 0xC350, and its low byte 0x50 is 80. A gain value of 300 is
  // dropped alone, so the record stays open and takes the next word, 7, as its value.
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
      {"start word as gain value keeps low 8 bits",
       {{50000, 8, 5, 50000}},
       {"gain 5 80", "--"},
       "g5=80 "},
      {"two records for one channel, in order",
       {{50000, 8, 5, 1, 50000, 8, 5, 2}},
       {"gain 5 1", "gain 5 2", "--"},
       "g5=2 "},
      {"gain value 300 dropped by the reader",
       {{50000, 8, 5, 300, 7}},
       {"gain 5 7", "--"},
       "g5=7 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSacStream stream;
    FakeConsoleHost host;
    EXPECT_EQ(RunPasses(stream, host, c.passes), c.sends);
    EXPECT_EQ(BankText(host), c.bank);
    // Each pass adds one "--" to the sends, so the difference is the number of real sends, and one
    // repaint is expected for each. The record for channel 70 adds neither.
    EXPECT_EQ(host.repaints, static_cast<int>(c.sends.size() - c.passes.size()));
  }
}

struct ConnectionsCase {
  const char* name;
  std::vector<std::vector<Words>> connections;  // the reading passes of each console in turn
  std::vector<std::string> sends;  // "--" ends a pass, "end n" a connection with n words discarded
};

// Each console connection starts a stream of its own, whatever the one before left unfinished.
TEST(SacStream, EachConnectionStartsClean) {
  // The number after "end" counts words of an unfinished record: 50003, 8, 7 gives 3, and the cut
  // 50004, 8 gives 2. A lone 50001 or 50005 counts as consumed, hence 0. In the last row the held
  // gain appears between "--" and "end 0", because the end of the connection applies it.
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
      {"records held when the console went are applied, not lost",
       {{{50005, 0, 50000, 8, 5, 42}}, {{50000, 8, 6, 70}}},
       {"--", "gain 5 42", "end 0", "gain 6 70", "--", "end 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TSacStream stream;
    FakeConsoleHost host;
    for (const auto& passes : c.connections) {
      RunPasses(stream, host, passes);
      // EndOfConnection runs while the argument is built, so whatever it releases is recorded
      // before the "end" event. The same stream object then serves the next connection, which is
      // what could carry leftovers over.
      host.Record("end " + std::to_string(stream.EndOfConnection(host)));
    }
    EXPECT_EQ(host.Sends(), c.sends);
    EXPECT_EQ(stream.Waiting(), 0);
  }
}

TEST(SacStream, RecordAcrossTheWrapDecodes) {
  TSacStream stream;
  FakeConsoleHost host;
  stream.StartAt(4095);
  for (auto word : {50000u, 8u, 5u, 42u}) stream.TakeWord(word);
  // Four steps from 4095 lead over 4096, 0 and 1 to 2, so positions run modulo 4097, one more than
  // the 4096 words that may wait.
  EXPECT_EQ(stream.WritePos(), 2);
  EXPECT_EQ(stream.Waiting(), 4);
  stream.ProcessSacData(host);
  EXPECT_EQ(host.Sends(), std::vector<std::string>{"gain 5 42"});
  EXPECT_EQ(stream.ReadPos(), 2);
}

TEST(SacStream, FailingSendKeepsDecoding) {
  TSacStream stream;
  FakeConsoleHost host;
  host.failNextSend = true;
  RunPasses(stream, host, {{50000, 8, 5, 42, 50000, 8, 6, 43}});
  EXPECT_EQ(host.Sends(), (std::vector<std::string>{"gain 6 43", "--"}));
  EXPECT_EQ(host.Log(), std::vector<std::string>{"Client error message: unit failed"});
  // The bank has the value although its send failed, and the record after it was still decoded in
  // the same pass.
  EXPECT_EQ(host.werte[5], 42);
}

Words RandomRecords(int count, std::uint32_t seed) {
  return sacsend::GenerateRecords({.records = count, .kind = sacsend::Kind::Random, .seed = seed});
}

TEST(SacStream, FullRingWhileHeldKeepsEveryChannelsLastValue) {
  std::mt19937 random(7);
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TSacStream stream;
    FakeConsoleHost host;
    // Start in the middle of the ring so that compaction also crosses the wrap.
    stream.StartAt(static_cast<int>(random() % TSacStream::kRingEntries));
    // 3000 records are 12000 words, about three times what may wait, so the hold cannot keep them
    // all.
    const Words records = RandomRecords(3000, 7 + run);
    Words words = {50005, 0};
    words.insert(words.end(), records.begin(), records.end());
    // A stray and a bad record in front shift where the ring fills against record bounds.
    const Words strays(run, 7);
    // The strays go behind the 50005 and its 0, so the hold is already on when they arrive. Runs 0
    // to 3 insert that many, which covers the four possible offsets within a record.
    words.insert(words.begin() + 2, strays.begin(), strays.end());
    RunPasses(stream, host, {words});
    EXPECT_EQ(host.Sends(), std::vector<std::string>{"--"});
    RunPasses(stream, host, {{50006, 0}});
    ExpectBank(host, [&] {
      ExpectedBank expected;
      // Computed from the full list, including records dropped in the ring: dropping is right only
      // where a later record for the same channel and kind sets the value anyway.
      expected.Apply(records);
      return expected;
    }());
    EXPECT_LT(host.Sends().size(), records.size() / 4);  // dropped, not lost
  }
}

TEST(SacStream, CompactionKeepsAnUnfinishedRecordAtTheEnd) {
  TSacStream stream;
  FakeConsoleHost host;
  const Words records = RandomRecords(1023, 3);
  Words words = {50005, 0, 7};  // the stray fills the ring to exactly 4096 waiting words
  words.insert(words.end(), records.begin(), records.end());
  // One stray, 1023 records of four words and these three make 1 + 4092 + 3 = 4096, with the last
  // record still lacking its value.
  words.insert(words.end(), {50000, 8, 9});
  RunPasses(stream, host, {words});
  ASSERT_EQ(stream.Waiting(), TSacStream::kMaxWaiting);
  // The ring is at its limit when 77 arrives, so room has to be made without losing 50000, 8, 9,
  // which 77 then completes. 50006 releases everything.
  RunPasses(stream, host, {{77, 50006, 0}});
  ExpectedBank expected;
  expected.Apply(records);
  // Set after Apply, because the split record is the newest one for channel 9 and must win over
  // the generated ones.
  expected.werte[9] = 77;
  ExpectBank(host, expected);
  // The last entry is the "--" of the second pass, so the newest send is the one before it: 77, or
  // 61 with the pad on.
  EXPECT_EQ(host.Sends().at(host.Sends().size() - 2),
            "gain 9 " + std::to_string(77 - (expected.pad[9] ? 16 : 0)));
}

}  // namespace
