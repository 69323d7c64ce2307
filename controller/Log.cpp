#include <QLocale>
#include <QTime>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "controller/Bridge.h"

void Bridge::Log(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  view.AppendLog(line);
}

void Bridge::LogRepeatable(const std::string& line) {
  for (const std::string& shown : logFolder.Take(line, LogFolder::Clock::now())) Log(shown);
  if (!logFoldTimer->isActive()) EndLogFolds();
}

void Bridge::LogPeer(const PeerLine& line) {
  for (const std::string& shown : logFolder.Take(line, LogFolder::Clock::now())) Log(shown);
  if (!logFoldTimer->isActive()) EndLogFolds();
}

void Bridge::LogFromConsole(const std::string& line) {
  QueueConsoleLine({line, false, std::nullopt});
}

void Bridge::LogRepeatableFromConsole(const std::string& line) {
  QueueConsoleLine({line, true, std::nullopt});
}

void Bridge::LogPeerFromConsole(const PeerLine& line) {
  QueueConsoleLine({line.text, true, line});
}

// The lines wait in a queue of ours and a message of the window's own writes all that wait, so
// that they keep their order with the units' notifications and the hand-over is ordered by
// locks that every checker sees.
void Bridge::QueueConsoleLine(ConsoleLine line) {
  bool first;
  {
    std::lock_guard guard(consoleLogLock);
    first = consoleLog.empty();
    consoleLog.push_back(std::move(line));
  }
  if (first) platform::PostMessageW(Handle(), kConsoleLogMessage, 0, 0);
}

void Bridge::WriteConsoleLog() {
  std::vector<ConsoleLine> lines;
  {
    std::lock_guard guard(consoleLogLock);
    lines.swap(consoleLog);
  }
  for (const ConsoleLine& line : lines) {
    if (line.peer)
      LogPeer(*line.peer);
    else if (line.repeatable)
      LogRepeatable(line.text);
    else
      Log(line.text);
  }
}

// Writes the counts of the windows that have ended and waits for the next one to end.
void Bridge::EndLogFolds() {
  const auto now = LogFolder::Clock::now();
  for (const std::string& line : logFolder.Ended(now)) Log(line);
  if (const auto end = logFolder.NextEnd()) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*end - now);
    logFoldTimer->start(static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
  }
}

void Bridge::FlushLogFolds() {
  logFoldTimer->stop();
  for (const std::string& line : logFolder.All(LogFolder::Clock::now())) Log(line);
}

std::string Bridge::LongLocalTime() {
  return QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat).toStdString();
}
