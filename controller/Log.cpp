#include <QPlainTextEdit>
#include <cstdio>

#include "controller/TNetworkGainManager.h"

void TNetworkGainManager::Log(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  if (Memo1 != nullptr) Memo1->appendPlainText(QString::fromStdString(line));
}

void TNetworkGainManager::LogFromConsole(const std::string& line) {
  QMetaObject::invokeMethod(
      this, [this, line] { Log(line); }, Qt::QueuedConnection);
}

QStringList TNetworkGainManager::LogLines() const {
  return Memo1 == nullptr ? QStringList() : Memo1->toPlainText().split('\n');
}
