#pragma once

#include <QString>
#include <deque>
#include <optional>
#include <vector>

#include "platform/Dialogs.h"

namespace testsupport {

// Answers the program's dialogs from queued answers and records what was asked.
class FakeDialogs : public platform::Dialogs {
 public:
  struct Asked {
    QString caption;
    QString prompt;
    QString text;
    unsigned flags = 0;
  };

  // nullopt: cancelled.
  std::deque<std::optional<QString>> inputAnswers;
  std::deque<int> messageAnswers;
  std::vector<Asked> inputsAsked;
  std::vector<Asked> messagesShown;

  bool AskText(const QString& caption, const QString& prompt, QString& value) override;
  int ShowMessage(const QString& text, const QString& caption, unsigned flags) override;
};

}  // namespace testsupport
