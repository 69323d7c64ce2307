/*
 * Feeds LogFolder timelines of lines and compares the resulting log, in order, with the expected
 * one. Take and TakeOfKind return what to show at once, Ended returns the counts of windows that
 * are over, and All closes those still open at exit. A window lasts 10 s from its first line, and
 * repeats inside it are counted instead of shown. Times are arguments, so nothing waits. Helpers
 * build long timelines and expected texts, and LogOf plays a timeline through to its exit.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/PeerLines.h"
#include "controller/LogFolder.h"

namespace {

using std::chrono::milliseconds;

// One step of a timeline: a line taken at a time, or (line empty) the window ends asked for.
struct Step {
  int atMs;
  std::string line;
};

struct FoldCase {
  const char* name;
  std::vector<Step> steps;
  int exitAtMs;
  std::vector<std::string> log;  // what the log shows, in order; exit's counts last
};

const std::string kRefused = "Client 10.0.0.9 refused";
const std::string kOther = "Client 10.0.0.8 refused";

TEST(LogFolder, RepeatsShowOnceAndTheirCountWhenTheWindowEnds) {
  // A count includes the line that was shown, so a window with one line adds none. Lengths are
  // given in whole seconds, from the window's start to the moment it is closed: a window open from
  // 10500 to the exit at 30000 lasted 19.5 s and reads "20 s", and one closed at exit after 3400
  // ms reads "3 s". A window that nobody asked about until 25000 says 25 s and not 10 s.
  const std::vector<FoldCase> cases = {
      {"a single line shows once and adds no count",
       {{0, kRefused}, {10000, ""}},
       20000,
       {kRefused}},
      {"twelve within the window: the first at once, the count at its end",
       [] {
         std::vector<Step> steps;
         // The lines fall at 0, 500 and so on up to 5500 ms, all inside the window that the first
         // one opens.
         for (int i = 0; i < 12; ++i) steps.push_back({i * 500, kRefused});
         // One millisecond before the end, this must add nothing. The same question at 10000
         // brings the count.
         steps.push_back({9999, ""});
         steps.push_back({10000, ""});
         return steps;
       }(),
       10000,
       {kRefused, kRefused + " (12 times in the last 10 s)"}},
      {"after the window the line shows at once again",
       {{0, kRefused}, {1000, kRefused}, {10000, ""}, {10500, kRefused}, {11000, kRefused}},
       30000,
       {kRefused, kRefused + " (2 times in the last 10 s)", kRefused,
        kRefused + " (2 times in the last 20 s)"}},
      {"two lines fold apart, counts in the order their windows began",
       {{0, kRefused}, {100, kOther}, {200, kRefused}, {300, kOther}, {400, kOther}, {10200, ""}},
       10200,
       {kRefused, kOther, kRefused + " (2 times in the last 10 s)",
        kOther + " (3 times in the last 10 s)"}},
      {"exit keeps an open window's count",
       {{0, kRefused}, {2000, kRefused}, {3000, kRefused}},
       3400,
       {kRefused, kRefused + " (3 times in the last 3 s)"}},
      {"a window ended late says how long it was",
       {{0, kRefused}, {1, kRefused}, {25000, ""}},
       25000,
       {kRefused, kRefused + " (2 times in the last 25 s)"}},
  };
  for (const FoldCase& c : cases) {
    SCOPED_TRACE(c.name);
    LogFolder folder;
    // The clock's epoch is as good a start as any, since windows are measured by differences.
    const LogFolder::Clock::time_point start{};
    std::vector<std::string> log;
    auto add = [&](const std::vector<std::string>& lines) {
      log.insert(log.end(), lines.begin(), lines.end());
    };
    for (const Step& step : c.steps) {
      const auto at = start + milliseconds(step.atMs);
      if (step.line.empty())
        add(folder.Ended(at));
      else
        add(folder.Take(step.line, at));
    }
    // Exit closes windows whether or not their time is up, and their counts come last in the log.
    add(folder.All(start + milliseconds(c.exitAtMs)));
    EXPECT_EQ(log, c.log);
    EXPECT_FALSE(folder.NextEnd()) << "nothing is left open after exit";
  }
}

TEST(LogFolder, TheNextEndIsTheOldestWindowsEnd) {
  LogFolder folder;
  const LogFolder::Clock::time_point start{};
  EXPECT_FALSE(folder.NextEnd());
  // This window runs from 100 to 10100 ms and the next from 300 to 10300 ms, so the older one sets
  // the next end until it is closed.
  folder.Take(kRefused, start + milliseconds(100));
  folder.Take(kOther, start + milliseconds(300));
  EXPECT_EQ(folder.NextEnd(), start + milliseconds(10100));
  // The ended window held a single line and so has no count to return. It must still be removed,
  // or NextEnd would stay at 10100.
  folder.Ended(start + milliseconds(10100));
  EXPECT_EQ(folder.NextEnd(), start + milliseconds(10300));
}

// A peer spraying from many addresses makes lines that all differ: they cost no more than the
// limit, and a repeated line is still folded among them.
TEST(LogFolder, DistinctLinesBeyondTheLimitEndTheOldestWindowsEarly) {
  LogFolder folder;
  const LogFolder::Clock::time_point start{};
  using Lines = std::vector<std::string>;
  EXPECT_EQ(folder.Take(kRefused, start), Lines{kRefused});
  EXPECT_EQ(folder.Take(kRefused, start + milliseconds(1000)), Lines{});
  // Starts at 1 because kRefused already holds one window, so the loop fills the folder exactly to
  // kMostFolds without ending any.
  for (std::size_t i = 1; i < LogFolder::kMostFolds; ++i) {
    const std::string line = "Client 10.1.0." + std::to_string(i) + " refused";
    ASSERT_EQ(folder.Take(line, start + milliseconds(1000)), Lines{line});
  }
  // One window too many: the oldest, open since 0, ends after 2 s. Its count comes before the new
  // line, so the log stays in order and the repeat is not lost.
  EXPECT_EQ(folder.Take(kOther, start + milliseconds(2000)),
            (Lines{kRefused + " (2 times in the last 2 s)", kOther}));
  // The new line got a window of its own, so its repeat is folded although the folder is full.
  EXPECT_EQ(folder.Take(kOther, start + milliseconds(2000)), Lines{});
  EXPECT_EQ(folder.Take(kRefused, start + milliseconds(2000)), Lines{kRefused})
      << "its window ended early, so it shows again at once";
}

// A timeline of lines about peers: a line taken at a time, or (none) the window ends asked for.
struct PeerStep {
  int atMs;
  std::optional<PeerLine> line;
};

struct PeerCase {
  const char* name;
  std::vector<PeerStep> steps;
  int exitAtMs;
  std::vector<std::string> log;  // what the log shows, in order; exit's counts last
};

// Plays the steps on a fresh folder and returns what the log would show. A step with a line goes
// to Take and one without asks for ended windows, and the exit then closes the rest. A window is
// not closed by the passing of time alone in a timeline: it needs such a step or the exit.
std::vector<std::string> LogOf(const std::vector<PeerStep>& steps, int exitAtMs) {
  LogFolder folder;
  const LogFolder::Clock::time_point start{};
  std::vector<std::string> log;
  auto add = [&](const std::vector<std::string>& lines) {
    log.insert(log.end(), lines.begin(), lines.end());
  };
  for (const PeerStep& step : steps) {
    const auto at = start + milliseconds(step.atMs);
    add(step.line ? folder.Take(*step.line, at) : folder.Ended(at));
  }
  add(folder.All(start + milliseconds(exitAtMs)));
  EXPECT_FALSE(folder.NextEnd()) << "nothing is left open after exit";
  return log;
}

// Refusals of the peers 10.0.0.first to 10.0.0.last, one each, at the time.
std::vector<PeerStep> RefusedEach(int first, int last, int atMs) {
  std::vector<PeerStep> steps;
  for (int n = first; n <= last; ++n)
    steps.push_back({atMs, peerlines::Refused("10.0.0." + std::to_string(n))});
  return steps;
}

std::vector<std::string> Refusals(int first, int last) {
  std::vector<std::string> lines;
  for (int n = first; n <= last; ++n)
    lines.push_back("Client 10.0.0." + std::to_string(n) + " refused");
  return lines;
}

// T is deduced from the first argument, so the second may be a bare braced list, as many of the
// cases below use it. The first is taken by value and extended, which leaves the caller's vector
// unchanged.
template <typename T>
std::vector<T> Joined(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(LogFolder, RefusalsFoldByPeerAnIPv6Slash64AsOneAndMorePeersTogether) {
  using peerlines::Refused;
  // Eight peers have windows of their own. In the row with twelve, peers 9 to 12 come once each
  // and 9 once more, which makes 5 connections from 4 peers, while peer 1 counts its second
  // refusal in its own window. A ninth peer is counted even when it came once, because its line
  // was never shown. The count names the single address while it is the same one, and the /64 as
  // soon as two addresses of it were seen.
  const std::vector<PeerCase> cases = {
      {"one IPv6 address again and again is named itself",
       {{0, Refused("fd00::7")}, {100, Refused("fd00::7")}, {200, Refused("fd00::7")}},
       10000,
       {"Client fd00::7 refused", "Client fd00::7 refused (3 times in the last 10 s)"}},
      {"addresses of one /64 are one peer, counted as the /64",
       {{0, Refused("fd00::7")}, {100, Refused("fd00::8")}, {200, Refused("fd00::ffff:1")}},
       10000,
       {"Client fd00::7 refused", "Client fd00::/64 refused (3 times in the last 10 s)"}},
      {"two /64s are two peers",
       {{0, Refused("fd00:0:0:1::7")}, {100, Refused("fd00:0:0:2::7")}},
       10000,
       {"Client fd00:0:0:1::7 refused", "Client fd00:0:0:2::7 refused"}},
      {"IPv4 neighbours are two peers",
       {{0, Refused("10.0.0.1")}, {100, Refused("10.0.0.2")}},
       10000,
       {"Client 10.0.0.1 refused", "Client 10.0.0.2 refused"}},
      {"a refusal while served folds apart from one by the list",
       {{0, Refused("10.0.0.1")},
        {100, peerlines::RefusedWhileServed("10.0.0.1")},
        {200, peerlines::RefusedWhileServed("10.0.0.1")}},
       10000,
       {"Client 10.0.0.1 refused", "Client 10.0.0.1 refused: a console is already connected",
        "Client 10.0.0.1 refused: a console is already connected (2 times in the last 10 s)"}},
      {"beyond eight peers the rest are counted together",
       Joined(Joined(RefusedEach(1, 12, 0), RefusedEach(9, 9, 500)), RefusedEach(1, 1, 600)), 10000,
       Joined(Refusals(1, 8),
              {"Client 10.0.0.1 refused (2 times in the last 10 s)",
               "Other clients refused: 5 connections from 4 peers in the last 10 s"})},
      {"one more peer alone is counted in the singular", RefusedEach(1, 9, 0), 3000,
       Joined(Refusals(1, 8), {"Other clients refused: 1 connection from 1 peer in the last 3 s"})},
      {"a peer's window that ended makes room for another",
       Joined(Joined(RefusedEach(1, 8, 0), {{10000, std::nullopt}}), RefusedEach(20, 21, 10500)),
       20000, Joined(Refusals(1, 8), Refusals(20, 21))},
  };
  for (const PeerCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LogOf(c.steps, c.exitAtMs), c.log);
  }
}

// The connect and disconnect lines of `cycles` console connections from the address, 1 ms apart,
// from the time on; with a last connect when `staysConnected`.
std::vector<PeerStep> Cycles(const std::string& address, int cycles, int atMs,
                             bool staysConnected = false) {
  std::vector<PeerStep> steps;
  for (int i = 0; i < cycles; ++i) {
    // Connects fall on even offsets and disconnects on odd ones, so 1000 cycles take 2 s and fit
    // into one window.
    steps.push_back({atMs + 2 * i, peerlines::Connected(address)});
    steps.push_back({atMs + 2 * i + 1, peerlines::Disconnected(address)});
  }
  if (staysConnected) steps.push_back({atMs + 2 * cycles, peerlines::Connected(address)});
  return steps;
}

TEST(LogFolder, ConnectionsFoldByPeerAndTheLastWordOnTheConsoleIsTrue) {
  const std::string connected = "Client: 127.0.0.1 connected";
  const std::string disconnected = "Client 127.0.0.1 disconnected";
  // A peer's first four connection lines show whole, enough for two connects with their
  // disconnects, before the rest are only counted.
  const std::vector<std::string> firstFour = {connected, disconnected, connected, disconnected};
  // Counts cover the whole window, including the lines shown. If the log's last shown line would
  // leave a wrong picture, the true last line is repeated after the count: after 1001 connects and
  // 1000 disconnects the last line shown was a disconnect, so "connected" follows. A storm that
  // ends disconnected needs no such line. In the /64 row, two cycles of fd00::1 and one of fd00::2
  // with a last connect give 4 connects and 3 disconnects, and the closing line names fd00::2.
  const std::vector<PeerCase> cases = {
      {"a console that restarts once shows whole",
       Cycles("127.0.0.1", 1, 0, true),
       10000,
       {connected, disconnected, connected}},
      {"a storm that ends disconnected: the count is the last word", Cycles("127.0.0.1", 1000, 0),
       10000,
       Joined(firstFour,
              {"Client 127.0.0.1: 1000 connects and 1000 disconnects in the last 10 s"})},
      {"a storm that ends connected says so after the count",
       Joined(Cycles("127.0.0.1", 1000, 0, true), {{10000, std::nullopt}}), 20000,
       Joined(firstFour, {"Client 127.0.0.1: 1001 connects and 1000 disconnects in the last 10 s",
                          connected})},
      {"after the fold a disconnect shows at once",
       Joined(Joined(Cycles("127.0.0.1", 3, 0, true), {{10000, std::nullopt}}),
              {{12000, peerlines::Disconnected("127.0.0.1")}}),
       20000,
       Joined(firstFour, {"Client 127.0.0.1: 4 connects and 3 disconnects in the last 10 s",
                          connected, disconnected})},
      {"addresses of one /64 are one peer, the true last line names the address",
       Joined(Cycles("fd00::1", 2, 0), Cycles("fd00::2", 1, 10, true)),
       10000,
       {"Client: fd00::1 connected", "Client fd00::1 disconnected", "Client: fd00::1 connected",
        "Client fd00::1 disconnected",
        "Client fd00::/64: 4 connects and 3 disconnects in the last 10 s",
        "Client: fd00::2 connected"}},
      {"beyond eight peers the rest are counted together, then the true last line",
       [] {
         std::vector<PeerStep> steps;
         // One cycle per peer, 10 ms apart, so peers 1 to 8 take the windows and 9 and 10 are
         // counted together. Peer 10's disconnect is the last event, and as it was never shown it
         // follows the count.
         for (int n = 1; n <= 10; ++n)
           steps = Joined(steps, Cycles("10.0.0." + std::to_string(n), 1, n * 10));
         return steps;
       }(),
       10000,
       [] {
         std::vector<std::string> lines;
         for (int n = 1; n <= 8; ++n)
           lines = Joined(lines, {"Client: 10.0.0." + std::to_string(n) + " connected",
                                  "Client 10.0.0." + std::to_string(n) + " disconnected"});
         return Joined(lines,
                       {"Other clients: 2 connects and 2 disconnects from 2 peers in the last 10 s",
                        "Client 10.0.0.10 disconnected"});
       }()},
  };
  for (const PeerCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LogOf(c.steps, c.exitAtMs), c.log);
  }
}

// Lines of one kind at the times, each from the make of step i.
std::vector<PeerStep> Each(int count, int atMs, PeerLine (*make)(int)) {
  std::vector<PeerStep> steps;
  for (int i = 0; i < count; ++i) steps.push_back({atMs + i, make(i)});
  return steps;
}

TEST(LogFolder, LinesOfAKindFoldWhateverTheirDetails) {
  using peerlines::HeldDiscarded;
  using peerlines::RecordDropped;
  using peerlines::WordsDiscarded;
  const std::string held = " held changes discarded: the console left during a hold";
  // Up to four different texts of a kind show per window, and a text already shown is only
  // counted. Values 256 to 259 therefore appear and the count has all 10000, while 1 + i % 3 makes
  // just three different texts, so three lines show. The held-changes text names no address, so
  // fd00::1 and fd00::2 with 2 changes share one line, and the 5 shows as a new text: two lines
  // for three events.
  const std::vector<PeerCase> cases = {
      {"a dropped record alone shows whole and adds no count",
       {{0, RecordDropped("50000 8 5 300")}},
       10000,
       {"Console record dropped: 50000 8 5 300"}},
      {"distinct dropped records: the first four show, the count has them all",
       Each(10000, 0, [](int i) { return RecordDropped("50000 8 5 " + std::to_string(256 + i)); }),
       10000,
       {"Console record dropped: 50000 8 5 256", "Console record dropped: 50000 8 5 257",
        "Console record dropped: 50000 8 5 258", "Console record dropped: 50000 8 5 259",
        "Console record dropped (10000 times in the last 10 s)"}},
      {"a dropped record shown already is only counted",
       {{0, RecordDropped("50000 8 5 300")},
        {100, RecordDropped("50000 8 5 300")},
        {200, RecordDropped("50003 8 65543")}},
       10000,
       {"Console record dropped: 50000 8 5 300", "Console record dropped: 50003 8 65543",
        "Console record dropped (3 times in the last 10 s)"}},
      {"a console that leaves half a record at every connection folds by peer",
       Each(100, 0, [](int i) { return WordsDiscarded("127.0.0.1", 1 + i % 3); }),
       10000,
       {"Client 127.0.0.1: 1 undecoded word discarded",
        "Client 127.0.0.1: 2 undecoded words discarded",
        "Client 127.0.0.1: 3 undecoded words discarded",
        "Client 127.0.0.1: undecoded words discarded (100 times in the last 10 s)"}},
      {"held changes fold by peer, an IPv6 /64 as one",
       {{0, HeldDiscarded("fd00::1", 2)},
        {100, HeldDiscarded("fd00::2", 2)},
        {200, HeldDiscarded("fd00::2", 5)}},
       10000,
       {"2" + held, "5" + held,
        "Client fd00::/64: held changes discarded (3 times in the last 10 s)"}},
      {"beyond eight peers the rest are counted together",
       Each(10, 0, [](int i) { return WordsDiscarded("10.0.0." + std::to_string(i + 1), 2); }),
       10000,
       [] {
         std::vector<std::string> lines;
         for (int n = 1; n <= 8; ++n)
           lines.push_back("Client 10.0.0." + std::to_string(n) + ": 2 undecoded words discarded");
         lines.push_back(
             "Other clients: undecoded words discarded (2 times from 2 peers in the last 10 s)");
         return lines;
       }()},
      {"one more peer's held changes are counted in the singular",
       Each(9, 0, [](int i) { return HeldDiscarded("10.0.0." + std::to_string(i + 1), 1); }), 3000,
       Joined(std::vector<std::string>(8, "1" + held),
              {"Other clients: held changes discarded (1 time from 1 peer in the last 3 s)"})},
      {"amid a reconnect storm the log's last word on the console stays true",
       [] {
         std::vector<PeerStep> steps;
         // Each turn adds a connect, a loss and a disconnect within 2 ms. The loss has the same
         // text throughout and shows once, between the first connect and disconnect, and it takes
         // none of the four places for connection lines.
         for (int i = 0; i < 1000; ++i) {
           steps.push_back({2 * i, peerlines::Connected("127.0.0.1")});
           steps.push_back({2 * i, WordsDiscarded("127.0.0.1", 3)});
           steps.push_back({2 * i + 1, peerlines::Disconnected("127.0.0.1")});
         }
         // A last connect at 2000 leaves the console connected. Its line has to come after both
         // counts, since the last connection line shown was a disconnect, and the counts
         // themselves stand in the order their windows began.
         return Joined(steps, {{2000, peerlines::Connected("127.0.0.1")}, {10000, std::nullopt}});
       }(),
       20000,
       {"Client: 127.0.0.1 connected", "Client 127.0.0.1: 3 undecoded words discarded",
        "Client 127.0.0.1 disconnected", "Client: 127.0.0.1 connected",
        "Client 127.0.0.1 disconnected",
        "Client 127.0.0.1: 1001 connects and 1000 disconnects in the last 10 s",
        "Client 127.0.0.1: undecoded words discarded (1000 times in the last 10 s)",
        "Client: 127.0.0.1 connected"}},
  };
  for (const PeerCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LogOf(c.steps, c.exitAtMs), c.log);
  }
}

// A unit's refusals of one input fold whatever the value; another input's show on their own.
TEST(LogFolder, LinesOfAUnitsKindFoldUnderTheKindsName) {
  LogFolder folder;
  const LogFolder::Clock::time_point start{};
  const std::string kind = "TIO 2 10.0.0.12 refused gain on input 3";
  std::vector<std::string> log;
  // The kind decides where a line is counted and the line is what may be shown, so the two are
  // passed apart.
  auto take = [&](const std::string& k, const std::string& line, int atMs) {
    for (const std::string& shown : folder.TakeOfKind(k, line, start + milliseconds(atMs)))
      log.push_back(shown);
  };
  for (int i = 0; i < 1000; ++i) {
    // i % 6 gives gains 70 to 75. The first four texts show, while 74 and 75 are only counted,
    // under the kind's name without a value.
    take(kind, "TIO 2 10.0.0.12 refused gain " + std::to_string(70 + i % 6) + " on input 3: X", i);
  }
  // Input 4 is another kind, so it has a window and four places of its own and shows although
  // input 3 has used up its places. It stands after them in the log because it is handed in after
  // the loop.
  take("TIO 2 10.0.0.12 refused gain on input 4", "TIO 2 10.0.0.12 refused gain 70 on input 4: X",
       5);
  // At 10000 the window of input 3, open since 0, has just ended. Input 4 has a single line and
  // adds no count.
  for (const std::string& count : folder.Ended(start + milliseconds(10000))) log.push_back(count);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "TIO 2 10.0.0.12 refused gain 70 on input 3: X",
                     "TIO 2 10.0.0.12 refused gain 71 on input 3: X",
                     "TIO 2 10.0.0.12 refused gain 72 on input 3: X",
                     "TIO 2 10.0.0.12 refused gain 73 on input 3: X",
                     "TIO 2 10.0.0.12 refused gain 70 on input 4: X",
                     "TIO 2 10.0.0.12 refused gain on input 3 (1000 times in the last 10 s)",
                 }));
}

}  // namespace
