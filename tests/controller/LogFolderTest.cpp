#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  const std::vector<FoldCase> cases = {
      {"a single line shows once and adds no count",
       {{0, kRefused}, {10000, ""}},
       20000,
       {kRefused}},
      {"twelve within the window: the first at once, the count at its end",
       [] {
         std::vector<Step> steps;
         for (int i = 0; i < 12; ++i) steps.push_back({i * 500, kRefused});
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
    TLogFolder folder;
    const TLogFolder::Clock::time_point start{};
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
    add(folder.All(start + milliseconds(c.exitAtMs)));
    EXPECT_EQ(log, c.log);
    EXPECT_FALSE(folder.NextEnd()) << "nothing is left open after exit";
  }
}

TEST(LogFolder, TheNextEndIsTheOldestWindowsEnd) {
  TLogFolder folder;
  const TLogFolder::Clock::time_point start{};
  EXPECT_FALSE(folder.NextEnd());
  folder.Take(kRefused, start + milliseconds(100));
  folder.Take(kOther, start + milliseconds(300));
  EXPECT_EQ(folder.NextEnd(), start + milliseconds(10100));
  folder.Ended(start + milliseconds(10100));
  EXPECT_EQ(folder.NextEnd(), start + milliseconds(10300));
}

// A peer spraying from many addresses makes lines that all differ: they cost no more than the
// limit, and a repeated line is still folded among them.
TEST(LogFolder, DistinctLinesBeyondTheLimitEndTheOldestWindowsEarly) {
  TLogFolder folder;
  const TLogFolder::Clock::time_point start{};
  using Lines = std::vector<std::string>;
  EXPECT_EQ(folder.Take(kRefused, start), Lines{kRefused});
  EXPECT_EQ(folder.Take(kRefused, start + milliseconds(1000)), Lines{});
  for (std::size_t i = 1; i < TLogFolder::kMostFolds; ++i) {
    const std::string line = "Client 10.1.0." + std::to_string(i) + " refused";
    ASSERT_EQ(folder.Take(line, start + milliseconds(1000)), Lines{line});
  }
  EXPECT_EQ(folder.Take(kOther, start + milliseconds(2000)),
            (Lines{kRefused + " (2 times in the last 2 s)", kOther}));
  EXPECT_EQ(folder.Take(kOther, start + milliseconds(2000)), Lines{});
  EXPECT_EQ(folder.Take(kRefused, start + milliseconds(2000)), Lines{kRefused})
      << "its window ended early, so it shows again at once";
}

}  // namespace
