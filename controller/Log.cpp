#include <QPlainTextEdit>
#include <cstdio>

#include "controller/TNetworkGainManager.h"

void TNetworkGainManager::Log(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  if (Memo1 != nullptr) Memo1->appendPlainText(QString::fromStdString(line));
}

// The lines wait in a queue of ours, so that their hand-over is ordered by a lock that every
// checker sees; one queued call writes all that are waiting, in order.
void TNetworkGainManager::LogFromConsole(const std::string& line) {
  bool first;
  {
    std::lock_guard guard(consoleLogLock);
    first = consoleLog.empty();
    consoleLog.push_back(line);
  }
  if (first)
    QMetaObject::invokeMethod(
        this, [this] { WriteConsoleLog(); }, Qt::QueuedConnection);
}

void TNetworkGainManager::WriteConsoleLog() {
  std::vector<std::string> lines;
  {
    std::lock_guard guard(consoleLogLock);
    lines.swap(consoleLog);
  }
  for (const std::string& line : lines) Log(line);
}

QStringList TNetworkGainManager::LogLines() const {
  return Memo1 == nullptr ? QStringList() : Memo1->toPlainText().split('\n');
}
