/*
 * Stands in for the user: a call is recorded first, then takes the oldest queued answer. An empty
 * queue means cancelled or No, so a dialog without an answer never blocks.
 */
#include "tests/support/bridge/FakeDialogs.h"

namespace testsupport {

bool FakeDialogs::AskText(const QString& caption, const QString& prompt, QString& value) {
  inputsAsked.push_back({caption, prompt, value});
  std::optional<QString> answer;
  if (!inputAnswers.empty()) {
    answer = inputAnswers.front();
    inputAnswers.pop_front();
  }
  // Cancelled leaves value as the caller passed it.
  if (!answer) return false;
  value = *answer;
  return true;
}

int FakeDialogs::ShowMessage(const QString& text, const QString& caption, unsigned flags) {
  messagesShown.push_back({caption, QString(), text, flags});
  if (messageAnswers.empty()) return platform::kAnsweredNo;
  const int answer = messageAnswers.front();
  messageAnswers.pop_front();
  return answer;
}

}  // namespace testsupport
