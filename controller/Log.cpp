#include <QLocale>
#include <QTime>
#include <cstdio>

#include "controller/TNetworkGainManager.h"

void TNetworkGainManager::Log(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  view.AppendLog(line);
}

// The lines wait in a queue of ours and a message of the window's own writes all that wait, so
// that they keep their order with the units' notifications and the hand-over is ordered by
// locks that every checker sees.
void TNetworkGainManager::LogFromConsole(const std::string& line) {
  bool first;
  {
    std::lock_guard guard(consoleLogLock);
    first = consoleLog.empty();
    consoleLog.push_back(line);
  }
  if (first) platform::PostMessageW(Handle(), kConsoleLogMessage, 0, 0);
}

void TNetworkGainManager::WriteConsoleLog() {
  std::vector<std::string> lines;
  {
    std::lock_guard guard(consoleLogLock);
    lines.swap(consoleLog);
  }
  for (const std::string& line : lines) Log(line);
}

std::string TNetworkGainManager::LongLocalTime() {
  return QLocale::system().toString(QTime::currentTime(), QLocale::LongFormat).toStdString();
}
