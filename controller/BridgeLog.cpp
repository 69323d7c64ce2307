#include "controller/BridgeLog.h"

#include <QLocale>
#include <QTime>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>

#include "platform/StandardError.h"

BridgeLog::BridgeLog(BridgeView& shownOn) : view(shownOn) {
  foldTimer.setSingleShot(true);
  QObject::connect(&foldTimer, &QTimer::timeout, &foldTimer, [this] {
    try {
      EndFolds();
    } catch (const std::exception& error) {
      Line(std::string("Error: ") + error.what(), platform::LogLevel::Error);
    }
  });
}

void BridgeLog::Line(const std::string& line, platform::LogLevel level) {
  platform::WriteStandardError(line, level);
  view.AppendLog(line);
}

void BridgeLog::Shown(const std::vector<LogLine>& lines) {
  for (const LogLine& line : lines) Line(line.text, line.level);
  if (!foldTimer.isActive()) EndFolds();
}

void BridgeLog::Repeatable(const std::string& line, platform::LogLevel level) {
  Shown(folder.Take(line, level, LogFolder::Clock::now()));
}

void BridgeLog::OfKind(const std::string& kind, const std::string& line, platform::LogLevel level) {
  Shown(folder.TakeOfKind(kind, line, level, LogFolder::Clock::now()));
}

void BridgeLog::AboutPeer(const PeerLine& line) {
  Shown(folder.Take(line, LogFolder::Clock::now()));
}

void BridgeLog::EndFolds() {
  const auto now = LogFolder::Clock::now();
  for (const LogLine& line : folder.Ended(now)) Line(line.text, line.level);
  if (const auto end = folder.NextEnd()) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*end - now);
    foldTimer.start(static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
  }
}

void BridgeLog::Flush() {
  foldTimer.stop();
  for (const LogLine& line : folder.All(LogFolder::Clock::now())) Line(line.text, line.level);
}

std::string BridgeLog::LongLocalTime() {
  return QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat).toStdString();
}
