#pragma once

#include <QTimer>
#include <string>

#include "console/ConsoleReceiver.h"
#include "console/PeerLines.h"
#include "controller/BridgeView.h"
#include "controller/LogFolder.h"

// The run's log: every line goes to standard error and to the view. Lines a peer can make come
// again and again are folded into counts, whose windows a timer of the bridge's thread ends.
class BridgeLog {
 public:
  explicit BridgeLog(BridgeView& view);
  BridgeLog(const BridgeLog&) = delete;
  BridgeLog& operator=(const BridgeLog&) = delete;

  void Line(const std::string& line);
  // A line an outside peer can make come again and again: its repeats are folded into a count.
  void Repeatable(const std::string& line);
  // A line of a kind a unit can make come again and again: folded by its kind.
  void OfKind(const std::string& kind, const std::string& line);
  // A line about a peer of the console port: folded by peer and across peers.
  void AboutPeer(const PeerLine& line);
  // Writes every count still open, so that none is lost at exit.
  void Flush();

  // The time of day as the log's report headers show it.
  static std::string LongLocalTime();

 private:
  // Writes the counts of the windows that have ended and waits for the next one to end.
  void EndFolds();
  void Shown(const std::vector<std::string>& lines);

  BridgeView& view;
  LogFolder folder;
  QTimer foldTimer;  // runs while a fold's window is open
};
