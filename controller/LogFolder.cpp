/*
 * Keeps repeated log lines from flooding the log: the first ones are returned for showing, the
 * rest only counted in a fold, whose count comes out when its time window closes. The folds stand
 * in a list in the order they were opened, with a map from group and key to the list entry and a
 * count of open folds per group; Open and Close keep the three in step. The Take calls feed the
 * folds; the caller must call Ended or All to get the counts of windows that are over.
 */
#include "controller/LogFolder.h"

#include <algorithm>
#include <functional>

namespace {

std::string Counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// A line sent three times within one window is returned once; the two repeats return nothing, and
// closing gives the line with "(3 times in the last ... s)".
std::vector<std::string> LogFolder::Take(const std::string& line, Clock::time_point now) {
  std::vector<std::string> lines;
  if (Fold* fold = Find(kLines, line)) {
    ++fold->count;
    return lines;
  }
  // Room is made before the new fold opens, so the count of the fold that had to go stands ahead
  // of the new line.
  MakeRoom(kLines, now, lines);
  Fold& fold = Open(kLines, line, line, now);
  fold.count = fold.shown = 1;
  lines.push_back(line);
  return lines;
}

// Here the key is the kind, not the text: different lines of one kind share a fold, and its count
// is given under the name of the kind.
std::vector<std::string> LogFolder::TakeOfKind(const std::string& kind, const std::string& line,
                                               Clock::time_point now) {
  std::vector<std::string> lines;
  Fold* fold = Find(kUnitLines, kind);
  if (!fold) {
    MakeRoom(kUnitLines, now, lines);
    fold = &Open(kUnitLines, kind, kind, now);
  }
  if (Shows(*fold, line)) lines.push_back(line);
  ++fold->count;
  return lines;
}

// Closes the group's oldest fold early, which is the first one found as the list runs by start.
// The limit must be above zero: Close erases what the search finds, so there has to be one.
void LogFolder::MakeRoom(Group group, Clock::time_point now, std::vector<std::string>& lines) {
  if (openFolds[group] < kMostFolds) return;
  Close(
      std::find_if(folds.begin(), folds.end(), [group](const Fold& f) { return f.group == group; }),
      now, lines);
}

std::vector<std::string> LogFolder::Take(const PeerLine& line, Clock::time_point now) {
  std::vector<std::string> lines;
  const Group group = GroupOf(line.kind);
  // Kept even when the line is not shown, so that CloseWhile can tell whether the log ends on an
  // outdated state.
  if (group == kConnections) latestConnectionLine = line.text;
  Fold* fold = Find(group, line.range);
  // Up to kMostPeers ranges get a fold each; any further range falls into one shared fold per
  // group, found by the empty key.
  if (!fold && openFolds[group] < kMostPeers) fold = &Open(group, line.range, line.peer, now);
  if (fold) {
    // The fold carries the peer's own name until a second peer of the same range turns up, and the
    // range's name from then on.
    if (fold->name != line.peer) fold->name = line.range;
    if (Shows(*fold, line.text)) Show(group, line.text, lines);
  } else {
    fold = Find(group, {});
    if (!fold) fold = &Open(group, {}, {}, now);
    // Hashes in a set count a range once however often it returns, and the limit bounds the memory
    // under a flood of them.
    if (fold->peers.size() < kMostPeersCounted)
      fold->peers.insert(std::hash<std::string>{}(line.range));
  }
  ++fold->count;
  if (line.kind == PeerLine::Kind::Connected) ++fold->connects;
  if (line.kind == PeerLine::Kind::Disconnected) ++fold->disconnects;
  return lines;
}

std::vector<std::string> LogFolder::Ended(Clock::time_point now) {
  // Each fold has the same window, so the one opened first ends first and CloseWhile may stop at
  // the first that is still open.
  return CloseWhile(
      [](const Fold& fold, Clock::time_point at) { return fold.start + kWindow <= at; }, now);
}

std::vector<std::string> LogFolder::All(Clock::time_point now) {
  return CloseWhile([](const Fold&, Clock::time_point) { return true; }, now);
}

std::optional<LogFolder::Clock::time_point> LogFolder::NextEnd() const {
  if (folds.empty()) return std::nullopt;
  return folds.front().start + kWindow;
}

LogFolder::Group LogFolder::GroupOf(PeerLine::Kind kind) {
  switch (kind) {
    case PeerLine::Kind::Refused:
      return kRefusals;
    case PeerLine::Kind::Connected:
    case PeerLine::Kind::Disconnected:
      return kConnections;
    case PeerLine::Kind::RecordDropped:
      return kRecordsDropped;
    case PeerLine::Kind::WordsDiscarded:
      return kWordsDiscarded;
    case PeerLine::Kind::HeldDiscarded:
      return kHeldDiscarded;
  }
  return kLines;
}

// Whether the line shows, counting it as shown if so. Of a kind, a line shown already is only
// counted.
bool LogFolder::Shows(Fold& fold, const std::string& line) {
  // Refusals and connections show their first lines even when the texts are equal; in the other
  // groups a repeated text uses up none of the places.
  const bool ofAKind = fold.group != kRefusals && fold.group != kConnections;
  const std::size_t most = fold.group == kRefusals      ? 1
                           : fold.group == kConnections ? kConnectionLinesShown
                                                        : kKindLinesShown;
  if (fold.shown >= most) return false;
  if (ofAKind) {
    const auto& shown = fold.shownLines;
    if (std::find(shown.begin(), shown.end(), line) != shown.end()) return false;
    fold.shownLines.push_back(line);
  }
  ++fold.shown;
  return true;
}

// The count of many peers has the empty key, which no peer's range has.
bool LogFolder::IsManyPeers(const Fold& fold) {
  // The group of plain lines is left out because an empty log line is a valid key there.
  return fold.group != kLines && fold.key.empty();
}

// The one leading character keeps equal keys of different groups apart, so a range can have a fold
// for refusals and another for connections.
std::string LogFolder::MapKey(Group group, const std::string& key) {
  return static_cast<char>('0' + group) + key;
}

LogFolder::Fold* LogFolder::Find(Group group, const std::string& key) {
  const auto found = foldOf.find(MapKey(group, key));
  // The map holds list iterators, which stay valid while other folds are added or erased.
  return found == foldOf.end() ? nullptr : &*found->second;
}

LogFolder::Fold& LogFolder::Open(Group group, const std::string& key, const std::string& name,
                                 Clock::time_point now) {
  // Folds are added at the end only; Ended, NextEnd and MakeRoom rely on the list being in order
  // of start.
  const auto fold = folds.emplace(folds.end());
  fold->group = group;
  fold->key = key;
  fold->start = now;
  fold->name = name;
  foldOf.emplace(MapKey(group, key), fold);
  // The shared fold of many peers takes no place in the limit. Close makes the same exception, or
  // the count would drift.
  if (!IsManyPeers(*fold)) ++openFolds[group];
  return *fold;
}

void LogFolder::Show(Group group, const std::string& line, std::vector<std::string>& lines) {
  lines.push_back(line);
  if (group == kConnections) lastShownConnectionLine = line;
}

std::vector<std::string> LogFolder::CloseWhile(bool (*ends)(const Fold&, Clock::time_point),
                                               Clock::time_point now) {
  std::vector<std::string> lines;
  bool connectionsCounted = false;
  while (!folds.empty() && ends(folds.front(), now)) {
    // Has to be read before Close, which erases the fold.
    connectionsCounted |= folds.front().group == kConnections;
    Close(folds.begin(), now, lines);
  }
  // After the counts, so that the log's last word on the console is true.
  if (connectionsCounted && latestConnectionLine != lastShownConnectionLine)
    Show(kConnections, latestConnectionLine, lines);
  return lines;
}

// The count line and the map key are both taken from the fold, so the list entry goes last.
void LogFolder::Close(Folds::iterator fold, Clock::time_point now,
                      std::vector<std::string>& lines) {
  if (const auto count = CountLine(*fold, now)) lines.push_back(*count);
  if (!IsManyPeers(*fold)) --openFolds[fold->group];
  foldOf.erase(MapKey(fold->group, fold->key));
  folds.erase(fold);
}

// The time is rounded to whole seconds but is at least 1: a fold closed after 0.4 s says "1 s",
// one closed after 1.6 s says "2 s".
std::optional<std::string> LogFolder::CountLine(const Fold& fold, Clock::time_point now) {
  const auto seconds = std::chrono::round<std::chrono::seconds>(now - fold.start).count();
  const std::string window =
      " in the last " + std::to_string(std::max<long long>(seconds, 1)) + " s";
  // Comes before the test below: none of the lines in the shared fold were shown, so its count is
  // given even for a single one.
  if (IsManyPeers(fold)) return ManyPeersLine(fold, window);
  // A line shown whole needs no count.
  if (fold.count <= fold.shown) return std::nullopt;
  if (fold.group == kConnections) return fold.name + ": " + Connections(fold) + window;
  return fold.name + " (" + std::to_string(fold.count) + " times" + window + ")";
}

std::string LogFolder::ManyPeersLine(const Fold& fold, const std::string& window) {
  // The set stops growing at the limit, so a full set can only be reported as "or more".
  const std::string peers = fold.peers.size() >= kMostPeersCounted
                                ? std::to_string(kMostPeersCounted) + " or more peers"
                                : Counted(fold.peers.size(), "peer", "peers");
  // The closing bracket matches the one opened in the texts that end with times; the others use
  // window without it.
  const std::string times = Counted(fold.count, "time", "times") + " from " + peers + window + ")";
  switch (fold.group) {
    case kRefusals:
      return "Other clients refused: " + Counted(fold.count, "connection", "connections") +
             " from " + peers + window;
    case kWordsDiscarded:
      return "Other clients: undecoded words discarded (" + times;
    case kHeldDiscarded:
      return "Other clients: held changes discarded (" + times;
    default:
      return "Other clients: " + Connections(fold) + " from " + peers + window;
  }
}

std::string LogFolder::Connections(const Fold& fold) {
  return Counted(fold.connects, "connect", "connects") + " and " +
         Counted(fold.disconnects, "disconnect", "disconnects");
}
