#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Folds a log line that an outside peer makes come again and again: the first shows at once, its
// repeats within the window are only counted, and when the window ends one line gives the count,
// as in "Client 10.0.0.9 refused (12 times in the last 10 s)". The caller gives the time.
class TLogFolder {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kWindow{10};
  // Lines folded at once. A further new line ends the oldest window early, so that a flood of
  // distinct lines (a peer spraying from many addresses) neither grows this nor stops the folding
  // of the next repeated line.
  static constexpr std::size_t kMostFolds = 1024;

  // What to show now: the line itself unless it is a repeat, which is only counted, after the
  // count line of a window that it ended early.
  std::vector<std::string> Take(const std::string& line, Clock::time_point now);
  // The count lines of the windows that have ended by now, in the order the windows began.
  std::vector<std::string> Ended(Clock::time_point now);
  // The count lines of every window, ended or not, so that no count is lost at exit.
  std::vector<std::string> All(Clock::time_point now);
  // When the next window ends; nothing while none is open.
  std::optional<Clock::time_point> NextEnd() const;

 private:
  struct Fold {
    std::string line;
    Clock::time_point start;
    int count;
  };

  std::vector<std::string> CloseWhile(bool (*ends)(const Fold&, Clock::time_point),
                                      Clock::time_point now);
  void CloseOldest(Clock::time_point now, std::vector<std::string>& lines);
  static std::string CountLine(const Fold& fold, Clock::time_point now);

  std::list<Fold> folds;  // oldest window first
  std::unordered_map<std::string, std::list<Fold>::iterator> foldOf;
};
