#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "console/PeerLines.h"

// Folds a log line that an outside peer makes come again and again: the first shows at once, its
// repeats within the window are only counted, and when the window ends one line gives the count,
// as in "Client 10.0.0.9 refused (12 times in the last 10 s)". The caller gives the time.
//
// Lines about peers fold by peer, the addresses of an IPv6 /64 as one peer. Only a few peers fold
// one by one at a time: the refusals, or the connects and disconnects, of any further peer are
// counted together ("Other clients refused: 523 connections from 212 peers in the last 10 s"),
// so that a flood from ever new addresses still writes a few lines per window. When windows of
// connects and disconnects end and the last one shown is not the latest, the latest follows the
// counts: the log's last word on the console stays true.
//
// Lines that differ in their details fold by kind: a connection's discarded words or held changes
// by peer, a dropped record whatever its words. The first few different ones show, the rest are
// counted: "Console record dropped (57 times in the last 10 s)".
class LogFolder {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kWindow{10};
  // Lines folded at once. A further new line ends the oldest window early, so that a flood of
  // distinct lines neither grows this nor stops the folding of the next repeated line.
  static constexpr std::size_t kMostFolds = 1024;
  // Peers folded one by one, for refusals and for connections each.
  static constexpr std::size_t kMostPeers = 8;
  // A peer's connect and disconnect lines shown in a window before the rest are only counted: a
  // console that restarts once shows whole.
  static constexpr std::size_t kConnectionLinesShown = 4;
  // Different lines of a kind shown in a window before the rest are only counted.
  static constexpr std::size_t kKindLinesShown = 4;
  // Peers told apart in a count of many; beyond, the count says "or more".
  static constexpr std::size_t kMostPeersCounted = 65536;

  // What to show now: the line itself unless it is a repeat, which is only counted, after the
  // count line of a window that it ended early.
  std::vector<std::string> Take(const std::string& line, Clock::time_point now);
  std::vector<std::string> Take(const PeerLine& line, Clock::time_point now);
  // A line of a kind that a unit makes come again and again, such as its refusals of one input's
  // gain: the first few different ones show, the rest are counted under the kind's name.
  std::vector<std::string> TakeOfKind(const std::string& kind, const std::string& line,
                                      Clock::time_point now);
  // The count lines of the windows that have ended by now, in the order the windows began.
  std::vector<std::string> Ended(Clock::time_point now);
  // The count lines of every window, ended or not, so that no count is lost at exit.
  std::vector<std::string> All(Clock::time_point now);
  // When the next window ends; nothing while none is open.
  std::optional<Clock::time_point> NextEnd() const;

 private:
  enum Group {
    kLines,
    kRefusals,
    kConnections,
    kRecordsDropped,
    kWordsDiscarded,
    kHeldDiscarded,
    kUnitLines,
    kGroups
  };

  struct Fold {
    Group group = kLines;
    std::string key;  // the line, or the peer's range; empty for the count of many peers
    Clock::time_point start{};
    std::string name;       // what a count names: the peer, or its range once another came
    std::size_t count = 0;  // lines taken, the shown ones included
    std::size_t shown = 0;
    std::size_t connects = 0;
    std::size_t disconnects = 0;
    std::unordered_set<std::size_t> peers;  // whom a count of many peers counted
    std::vector<std::string> shownLines;    // of a kind, so that a repeat is only counted
  };
  using Folds = std::list<Fold>;

  static Group GroupOf(PeerLine::Kind kind);
  static bool Shows(Fold& fold, const std::string& line);
  static bool IsManyPeers(const Fold& fold);
  static std::string MapKey(Group group, const std::string& key);
  Fold* Find(Group group, const std::string& key);
  // Ends the oldest window of the group when it has kMostFolds open.
  void MakeRoom(Group group, Clock::time_point now, std::vector<std::string>& lines);
  Fold& Open(Group group, const std::string& key, const std::string& name, Clock::time_point now);
  void Show(Group group, const std::string& line, std::vector<std::string>& lines);
  std::vector<std::string> CloseWhile(bool (*ends)(const Fold&, Clock::time_point),
                                      Clock::time_point now);
  void Close(Folds::iterator fold, Clock::time_point now, std::vector<std::string>& lines);
  static std::optional<std::string> CountLine(const Fold& fold, Clock::time_point now);
  static std::string ManyPeersLine(const Fold& fold, const std::string& window);
  static std::string Connections(const Fold& fold);

  Folds folds;  // oldest window first
  std::unordered_map<std::string, Folds::iterator> foldOf;
  std::array<std::size_t, kGroups> openFolds{};  // by group, counts of many peers left out
  std::string latestConnectionLine;
  std::string lastShownConnectionLine;
};
