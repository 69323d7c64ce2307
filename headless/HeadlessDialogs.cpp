#include "headless/HeadlessDialogs.h"

#include "platform/StandardError.h"

bool HeadlessDialogs::AskText(const QString&, const QString&, QString&) {
  return false;
}

int HeadlessDialogs::ShowMessage(const QString& text, const QString&, unsigned flags) {
  // The bridge logs every error before it shows it, so an error box adds no second line.
  const unsigned icon = flags & 0xF0;
  if (icon != platform::kErrorIcon) {
    platform::WriteStandardError(text.simplified().toStdString(), icon == platform::kWarningIcon
                                                                      ? platform::LogLevel::Warning
                                                                      : platform::LogLevel::Info);
  }
  // No one is there to confirm, so a question gets the answer that changes nothing.
  return (flags & 0xF) == platform::kYesNo ? platform::kAnsweredNo : platform::kAnsweredOk;
}
