/*
 * Checks three small pieces around serving one console at a time with tables of cases. RecordWatch
 * tells from the raw words whether a connection has ever sent a whole record, and NewcomerFate
 * uses such an answer, with the connection's age and the two addresses, to decide about a second
 * peer. The peerlines functions build the log lines for those events together with the shorter
 * texts under which repeats are counted. Times are passed in as values, so nothing here waits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "console/PeerLines.h"
#include "console/ServedConsole.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(RecordWatch, AWholeRecordIsAStartAndThreeDataWords) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> words;
    bool seen;
  };
  // A start word begins the count again wherever it stands: in 50000, 8, 50003, 8, 5 the last
  // three words are an incomplete record, and one more data word completes it. A word such as 300
  // breaks the record it falls in, so the 42 after it completes nothing. Once a whole record was
  // seen, later broken words do not take that back.
  const std::vector<Case> cases = {
      {"nothing", {}, false},
      {"a gain record", {50000, 8, 5, 42}, true},
      {"a +48V record", {50003, 8, 5, 1}, true},
      {"a pad record after a hold", {50005, 0, 50004, 8, 5, 1}, true},
      {"three words of a record", {50000, 8, 5}, false},
      {"data words alone", {8, 5, 42, 0, 1, 2}, false},
      {"a word out of range inside it", {50000, 8, 300, 42}, false},
      {"a skip word inside it", {50000, 8, 50001, 42}, false},
      {"a start inside it starts afresh", {50000, 8, 50003, 8, 5}, false},
      {"and then completes", {50000, 8, 50003, 8, 5, 1}, true},
      {"a broken one, then a whole one", {50000, 8, 60000, 50000, 8, 5, 42}, true},
      {"once seen, stays seen", {50000, 8, 5, 42, 60000, 50000}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordWatch watch;
    // The watch is fed word by word and asked once at the end, so a row gives the state after its
    // last word.
    for (std::uint32_t word : c.words) watch.Take(word);
    EXPECT_EQ(watch.Seen(), c.seen);
  }
}

TEST(NewcomerFate, OnlyTheSameAddressOrAConnectionThatNeverSentARecordMakesWay) {
  // The clock's epoch serves as the start, since the outcome depends on the difference to the time
  // passed in.
  const Clock::time_point since{};
  struct Case {
    const char* what;
    const char* peer;
    std::optional<ServedConsole> served;
    int ageMs;
    Newcomer fate;
  };
  // The same address replaces at once, whether or not records came. For another address the grace
  // ends at exactly 3000 ms: 2999 is refused, 3000 displaces. A connection that has sent records
  // is kept at any age tried here. Without a ServedConsole there is no start to measure from, so
  // even 600000 ms leads to a refusal.
  const std::vector<Case> cases = {
      {"the console again", "10.0.0.9", ServedConsole{since, true}, 100, Newcomer::Replaces},
      {"the silent peer again", "10.0.0.9", ServedConsole{since, false}, 100, Newcomer::Replaces},
      {"another address, records sent", "10.0.0.7", ServedConsole{since, true}, 60000,
       Newcomer::Refused},
      {"another address, silent within the grace", "10.0.0.7", ServedConsole{since, false}, 2999,
       Newcomer::Refused},
      {"another address, silent for the grace", "10.0.0.7", ServedConsole{since, false}, 3000,
       Newcomer::Displaces},
      {"another address, silent for long", "10.0.0.7", ServedConsole{since, false}, 600000,
       Newcomer::Displaces},
      {"another address before the served one's first event", "10.0.0.7", std::nullopt, 600000,
       Newcomer::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NewcomerFate(c.peer, "10.0.0.9", c.served, since + milliseconds(c.ageMs)), c.fate);
  }
}

TEST(PeerLines, ALineCountsUnderItsPeerItsSlash64OrItsKind) {
  struct Case {
    PeerLine line;
    PeerLine expected;
  };
  using Kind = PeerLine::Kind;
  // Rows are filled by position in the order kind, text, peer, range, who, level, address. Five of
  // these are strings, so two swapped values would still compile. For IPv6 the first four groups
  // are kept: 2001:db8:1:2:aa:bb:cc:dd becomes 2001:db8:1:2::/64, and fd00::7 becomes fd00::/64,
  // while an IPv4 address stands for itself.
  const std::vector<Case> cases = {
      {peerlines::Refused("10.0.0.9"),
       {Kind::Refused, "Client 10.0.0.9 refused", "Client 10.0.0.9 refused",
        "Client 10.0.0.9 refused", "10.0.0.9", platform::LogLevel::Warning, "10.0.0.9"}},
      {peerlines::Refused("2001:db8:1:2:aa:bb:cc:dd"),
       {Kind::Refused, "Client 2001:db8:1:2:aa:bb:cc:dd refused",
        "Client 2001:db8:1:2:aa:bb:cc:dd refused", "Client 2001:db8:1:2::/64 refused",
        "2001:db8:1:2::/64", platform::LogLevel::Warning, "2001:db8:1:2:aa:bb:cc:dd"}},
      {peerlines::RefusedWhileServed("fd00::7"),
       {Kind::Refused, "Client fd00::7 refused: a console is already connected",
        "Client fd00::7 refused: a console is already connected",
        "Client fd00::/64 refused: a console is already connected", "fd00::/64",
        platform::LogLevel::Warning, "fd00::7"}},
      {peerlines::Connected("fe80::1"),
       {Kind::Connected, "Client: fe80::1 connected", "Client fe80::1", "Client fe80::/64",
        "fe80::/64", platform::LogLevel::Info, "fe80::1"}},
      {peerlines::Disconnected("127.0.0.1"),
       {Kind::Disconnected, "Client 127.0.0.1 disconnected", "Client 127.0.0.1", "Client 127.0.0.1",
        "127.0.0.1", platform::LogLevel::Info, "127.0.0.1"}},
      {peerlines::WordsDiscarded("fd00::7", 1),
       {Kind::WordsDiscarded, "Client fd00::7: 1 undecoded word discarded",
        "Client fd00::7: undecoded words discarded", "Client fd00::/64: undecoded words discarded",
        "fd00::/64", platform::LogLevel::Warning, "fd00::7"}},
      {peerlines::WordsDiscarded("127.0.0.1", 3),
       {Kind::WordsDiscarded, "Client 127.0.0.1: 3 undecoded words discarded",
        "Client 127.0.0.1: undecoded words discarded",
        "Client 127.0.0.1: undecoded words discarded", "127.0.0.1", platform::LogLevel::Warning,
        "127.0.0.1"}},
      {peerlines::HeldDiscarded("fd00::7", 2),
       {Kind::HeldDiscarded, "2 held changes discarded: the console left during a hold",
        "Client fd00::7: held changes discarded", "Client fd00::/64: held changes discarded",
        "fd00::/64", platform::LogLevel::Warning, "fd00::7"}},
      {peerlines::RecordDropped("50000 8 5 300"),
       {Kind::RecordDropped, "Console record dropped: 50000 8 5 300", "Console record dropped",
        "Console record dropped", "", platform::LogLevel::Warning, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.text);
    EXPECT_EQ(c.line.kind, c.expected.kind);
    EXPECT_EQ(c.line.text, c.expected.text);
    // The peer and range texts leave out what varies from line to line, such as the 3 in "3
    // undecoded words", so that lines with different numbers can be counted under one text.
    EXPECT_EQ(c.line.peer, c.expected.peer);
    EXPECT_EQ(c.line.range, c.expected.range);
    // The held-changes text names no peer, so who and address are what ties that line to one. A
    // dropped record leaves both empty.
    EXPECT_EQ(c.line.who, c.expected.who);
    EXPECT_EQ(c.line.level, c.expected.level) << "refusals and losses are warnings";
    EXPECT_EQ(c.line.address, c.expected.address);
  }
}

}  // namespace
