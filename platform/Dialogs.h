#pragma once

#include <QString>

namespace platform {

// The values of the message box flags and answers that callers pass and test.
constexpr unsigned kYesNo = 0x4;
constexpr unsigned kErrorIcon = 0x10;
constexpr unsigned kWarningIcon = 0x30;
// A Yes/No question whose default answer is No.
constexpr unsigned kDefaultSecond = 0x100;
constexpr int kAnsweredOk = 1;
constexpr int kAnsweredYes = 6;
constexpr int kAnsweredNo = 7;

// The modal dialogs the program asks the user with; a test answers them without a person.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // True when confirmed; value holds the edited text then.
  virtual bool AskText(const QString& caption, const QString& prompt, QString& value) = 0;
  // The edited text when confirmed, the default when cancelled; asked through AskText.
  QString AskTextOr(const QString& caption, const QString& prompt, const QString& defaultText);
  virtual int ShowMessage(const QString& text, const QString& caption, unsigned flags) = 0;
};

}  // namespace platform
