/*
 * Writes log lines to standard error and the view, passing repeat-prone ones through the folder
 * first, which decides what is written now and what is counted. A single-shot timer then drives
 * EndFolds, which writes the ended counts and re-arms itself while the folder names a next end.
 */
#include "controller/BridgeLog.h"

#include <QLocale>
#include <QTime>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>

BridgeLog::BridgeLog(BridgeView& shownOn) : view(shownOn) {
  foldTimer.setSingleShot(true);
  // An exception must not leave a slot and reach Qt's event loop, so it ends here as a log line.
  QObject::connect(&foldTimer, &QTimer::timeout, &foldTimer, [this] {
    try {
      EndFolds();
    } catch (const std::exception& error) {
      Line(std::string("Error: ") + error.what());
    }
  });
}

void BridgeLog::Line(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  view.AppendLog(line);
}

void BridgeLog::Shown(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) Line(line);
  // A running timer is left alone: when it fires, EndFolds also finds the windows opened
  // meanwhile.
  if (!foldTimer.isActive()) EndFolds();
}

void BridgeLog::Repeatable(const std::string& line) {
  Shown(folder.Take(line, LogFolder::Clock::now()));
}

void BridgeLog::OfKind(const std::string& kind, const std::string& line) {
  Shown(folder.TakeOfKind(kind, line, LogFolder::Clock::now()));
}

void BridgeLog::AboutPeer(const PeerLine& line) {
  Shown(folder.Take(line, LogFolder::Clock::now()));
}

void BridgeLog::EndFolds() {
  const auto now = LogFolder::Clock::now();
  for (const std::string& line : folder.Ended(now)) Line(line);
  if (const auto end = folder.NextEnd()) {
    // Rounded up so that the timer does not fire early: 0.4 ms left waits 1 ms, not 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*end - now);
    foldTimer.start(static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
  }
}

void BridgeLog::Flush() {
  foldTimer.stop();
  for (const std::string& line : folder.All(LogFolder::Clock::now())) Line(line);
}

std::string BridgeLog::LongLocalTime() {
  return QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat).toStdString();
}
