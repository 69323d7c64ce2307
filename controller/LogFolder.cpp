#include "controller/LogFolder.h"

#include <algorithm>

std::vector<std::string> TLogFolder::Take(const std::string& line, Clock::time_point now) {
  std::vector<std::string> lines;
  if (const auto found = foldOf.find(line); found != foldOf.end()) {
    ++found->second->count;
    return lines;
  }
  if (folds.size() >= kMostFolds) CloseOldest(now, lines);
  foldOf.emplace(line, folds.insert(folds.end(), {line, now, 1}));
  lines.push_back(line);
  return lines;
}

std::vector<std::string> TLogFolder::Ended(Clock::time_point now) {
  return CloseWhile(
      [](const Fold& fold, Clock::time_point at) { return fold.start + kWindow <= at; }, now);
}

std::vector<std::string> TLogFolder::All(Clock::time_point now) {
  return CloseWhile([](const Fold&, Clock::time_point) { return true; }, now);
}

std::optional<TLogFolder::Clock::time_point> TLogFolder::NextEnd() const {
  if (folds.empty()) return std::nullopt;
  return folds.front().start + kWindow;
}

std::vector<std::string> TLogFolder::CloseWhile(bool (*ends)(const Fold&, Clock::time_point),
                                                Clock::time_point now) {
  std::vector<std::string> lines;
  while (!folds.empty() && ends(folds.front(), now)) CloseOldest(now, lines);
  return lines;
}

void TLogFolder::CloseOldest(Clock::time_point now, std::vector<std::string>& lines) {
  const Fold& fold = folds.front();
  // A line that came once has been shown whole.
  if (fold.count > 1) lines.push_back(CountLine(fold, now));
  foldOf.erase(fold.line);
  folds.pop_front();
}

std::string TLogFolder::CountLine(const Fold& fold, Clock::time_point now) {
  const auto seconds = std::chrono::round<std::chrono::seconds>(now - fold.start).count();
  return fold.line + " (" + std::to_string(fold.count) + " times in the last " +
         std::to_string(std::max<long long>(seconds, 1)) + " s)";
}
