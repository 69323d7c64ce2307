#pragma once

#include "platform/Dialogs.h"

// Dialogs with nobody to answer them: a question is declined, a message becomes a log line on
// standard error.
class HeadlessDialogs : public platform::Dialogs {
 public:
  bool AskText(const QString& caption, const QString& prompt, QString& value) override;
  int ShowMessage(const QString& text, const QString& caption, unsigned flags) override;
};
